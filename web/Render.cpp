/*
 * Builds what the browser gets of a form, in two passes. RenderAll lets the form, then every
 * widget among its components, write into one Renderer. On the first page each control stores its
 * element through Element; in later passes the widgets add operations instead. Page turns the
 * stored elements into nested markup along the Controls() tree, placing each child by the
 * aligned-layout rules of Places, and appends the boot data as JSON, while Changes keeps only the
 * operations. Each Renderer serves a single pass and is then discarded.
 */
#include "web/Render.h"

#include <utility>
#include <vector>

#include "web/Escape.h"
#include "web/Internal.h"

namespace web {

namespace {

// Depth first, each component before its own components, in the order Components() lists them.
template <class F>
void ForEachComponent(const rtl::TComponent& root, F& visit) {
  for (rtl::TComponent* c : root.Components()) {
    visit(*c);
    ForEachComponent(*c, visit);
  }
}

// What is left of the parent's area while its aligned children take their strips, in px from each
// edge.
struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Aligned kinds move the shared edges before placing the control. Two alTop children of heights 20
// and 30 without margins: e.top goes 0→20 with top 0, then 20→50 with top 20. With Margins Top 5
// and Bottom 3, a height of 20 moves e.top by 28 and the top comes out as 28-20-3 = 5.
std::string Place(const TUnimControl& c, Edges& e) {
  const TMargins m = c.AlignWithMargins ? c.Margins : TMargins{0, 0, 0, 0};
  switch (c.Align) {
    case TAlign::alTop:
      e.top += c.Height + m.Top + m.Bottom;
      return Px("left", e.left + m.Left) + Px("right", e.right + m.Right) +
             Px("top", e.top - c.Height - m.Bottom) + Px("height", c.Height);
    case TAlign::alBottom:
      e.bottom += c.Height + m.Top + m.Bottom;
      return Px("left", e.left + m.Left) + Px("right", e.right + m.Right) +
             Px("bottom", e.bottom - c.Height - m.Top) + Px("height", c.Height);
    case TAlign::alLeft:
      e.left += c.Width + m.Left + m.Right;
      return Px("top", e.top + m.Top) + Px("bottom", e.bottom + m.Bottom) +
             Px("left", e.left - c.Width - m.Right) + Px("width", c.Width);
    case TAlign::alRight:
      e.right += c.Width + m.Left + m.Right;
      return Px("top", e.top + m.Top) + Px("bottom", e.bottom + m.Bottom) +
             Px("right", e.right - c.Width - m.Left) + Px("width", c.Width);
    // A client control fills what the earlier strips left and does not move the edges.
    case TAlign::alClient:
      return Px("left", e.left + m.Left) + Px("top", e.top + m.Top) +
             Px("right", e.right + m.Right) + Px("bottom", e.bottom + m.Bottom);
    case TAlign::alNone:
      break;
  }
  // A control that sizes itself gets only its position, and nowrap keeps its text on one line.
  if (c.SizesItself()) return Px("left", c.Left) + Px("top", c.Top) + "white-space:nowrap;";
  return Px("left", c.Left) + Px("top", c.Top) + Px("width", c.Width) + Px("height", c.Height);
}

// Places of the children of `parent`, by index: the aligned ones take their strips as a desktop
// toolkit does (tops, bottoms, lefts, rights, then clients, each kind in creation order).
std::vector<std::string> Places(const TUnimControl& parent) {
  // Kinds are placed in a fixed order, so a bottom child created before a top one still takes its
  // strip after the tops; alNone comes last and never moves the edges.
  const auto& children = parent.Controls();
  std::vector<std::string> places(children.size());
  Edges edges;
  for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                      TAlign::alClient, TAlign::alNone})
    for (std::size_t i = 0; i < children.size(); ++i)
      if (children[i]->Align == kind) places[i] = Place(*children[i], edges);
  return places;
}

}  // namespace

void Renderer::Element(const TUnimControl& control, std::string_view classes, std::string style,
                       std::string content, std::string after_children) {
  // A second call for the same control replaces its element.
  elements_[&control] = {std::string(classes), std::move(style), std::move(content),
                         std::move(after_children)};
}

void Renderer::RenderAll(TUnimForm& form) {
  form.Render(*this);
  auto visit = [this](rtl::TComponent& c) {
    // Components that are not TUniComponent write nothing.
    if (auto* widget = dynamic_cast<TUniComponent*>(&c)) widget->Render(*this);
  };
  ForEachComponent(form, visit);
}

void Renderer::Markup(std::string& out, const TUnimControl& control,
                      const std::string& place) const {
  const auto written = elements_.find(&control);
  // A control that stored no element is left out, and with it all of its children.
  if (written == elements_.end()) return;
  const Written& w = written->second;
  std::string style = place;
  // Order is place, background colour, then the widget's own style, so the widget's declarations
  // come last and win in CSS.
  if (!control.Color.empty()) style += "background:" + control.Color + ';';
  style += w.style;
  out += "<div id=\"u-" + HTMLEncode(control.Name()) + "\" class=\"" + w.classes + '"';
  // The whole style is HTML-encoded for the attribute, while the content goes in as the markup the
  // widget built.
  if (!style.empty()) out += " style=\"" + HTMLEncode(style) + '"';
  out += '>';
  out += w.content;
  const auto places = Places(control);
  // places[i] belongs to Controls()[i], since Places builds them by the same index.
  for (std::size_t i = 0; i < places.size(); ++i) Markup(out, *control.Controls()[i], places[i]);
  out += w.after_children;
  out += "</div>";
}

Ops Renderer::Changes(TUnimForm& form) {
  Renderer changes(false);
  changes.RenderAll(form);
  // Only the operations leave this pass; no element is written in it.
  return std::move(changes.ops_);
}

std::string Renderer::Page(TUnimForm& form, const PageInfo& info) {
  Renderer page_of(true);
  page_of.RenderAll(form);
  Ops& ops = page_of.ops_;
  // Operations the widgets added during the pass come first, then those queued in info.
  ops.Append(info.initial_ops);
  std::string boot = "{\"ajax\":" + std::to_string(info.ajax_timeout_ms) + ",\"app\":";
  AppendJSONString(boot, info.app_path);
  boot += ",\"form\":";
  AppendJSONString(boot, form.Name());
  boot += ",\"ops\":[" + ops.Items() + "],\"sid\":";
  AppendJSONString(boot, info.sid);
  boot += ",\"texts\":{\"comm\":";
  AppendJSONString(boot, info.comm_error_text);
  boot += ",\"conn\":";
  AppendJSONString(boot, info.conn_error_text);
  boot += ",\"retry\":";
  AppendJSONString(boot, info.retry_text);
  boot += "}}";

  std::string page;
  page.reserve(4096);
  page +=
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
      "content=\"width=device-width,initial-scale=1,user-scalable=no\"><title>";
  page += HTMLEncode(info.title) + "</title>";
  if (!info.favicon_url.empty())
    page += "<link rel=\"icon\" href=\"" + HTMLEncode(info.favicon_url) + "\">";
  page += "<link rel=\"stylesheet\" href=\"" + HTMLEncode(info.theme_url) + "\"><script src=\"" +
          HTMLEncode(info.runtime_url) + "\" defer></script></head><body>";
  page +=
      "<div id=\"ld\" class=\"ld\"><i></i><span>" + HTMLEncode(info.loading_text) + "</span></div>";
  // The form is the root, and an empty place gives it no position of its own.
  page_of.Markup(page, form, {});
  page += "<script type=\"application/json\" id=\"boot\">";
  // No "<" may stand in script data ("</script>", "<!--"); inside JSON strings \u003c reads the
  // same.
  for (char c : boot) {
    if (c == '<')
      page += "\\u003c";
    else
      page += c;
  }
  page += "</script></body></html>";
  return page;
}

TUnimTimer* FindTimer(TUnimForm& form, std::string_view name) {
  TUnimTimer* found = nullptr;
  auto visit = [&](rtl::TComponent& c) {
    if (!found && c.Name() == name) found = dynamic_cast<TUnimTimer*>(&c);
  };
  ForEachComponent(form, visit);
  return found;
}

}  // namespace web
