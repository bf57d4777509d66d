#include "web/Render.h"

#include <cctype>
#include <typeinfo>

#include "web/Escape.h"

namespace web {

namespace {

template <class F>
void ForEachComponent(const rtl::TComponent& root, F& visit) {
  for (rtl::TComponent* c : root.Components()) {
    visit(*c);
    ForEachComponent(*c, visit);
  }
}

// `c` as a W, or nullptr. The widgets' own classes are told by their type at once; anything else
// (a subclass, or no widget at all) takes the general cast. This runs for every component at every
// event.
template <class W>
W* As(rtl::TComponent& c) {
  const std::type_info& type = typeid(c);
  if (type == typeid(W)) return static_cast<W*>(&c);
  if (type == typeid(TUnimLabel) || type == typeid(TUnimDBGrid) || type == typeid(TUnimTimer) ||
      type == typeid(TUnimPanel))
    return nullptr;
  return dynamic_cast<W*>(&c);
}

const rtl::TDataSet* DataSetOf(const TUnimDBGrid& grid) {
  return grid.DataSource ? grid.DataSource->DataSet() : nullptr;
}

// Cell texts of the grid's columns, row by row; none while its data set is closed.
std::vector<std::vector<std::string>> GridRows(const TUnimDBGrid& grid) {
  std::vector<std::vector<std::string>> rows;
  const rtl::TDataSet* dataset = DataSetOf(grid);
  if (!dataset || !dataset->Active()) return rows;
  const std::size_t count = dataset->RecordCount();
  rows.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    auto& row = rows.emplace_back();
    row.reserve(grid.Columns.size());
    for (const TUnimDBGridColumn& column : grid.Columns)
      row.push_back(dataset->DisplayText(r, column.FieldName));
  }
  return rows;
}

// Theme classes of a grid cell or title (see theme.css); the runtime copies a column's classes from
// its <col> to the cells it makes.
std::string CellClass(TAlignment alignment, bool bold) {
  std::string cls = alignment == TAlignment::taCenter         ? "ac"
                    : alignment == TAlignment::taRightJustify ? "ar"
                                                              : "";
  if (bold) cls += cls.empty() ? "b" : " b";
  return cls;
}

// ` class="..."`, or nothing for no classes.
std::string ClassAttr(const std::string& cls) {
  return cls.empty() ? std::string() : " class=\"" + cls + '"';
}

std::string Px(std::string_view property, int value) {
  return std::string(property) + ':' + std::to_string(value) + "px;";
}

// Font names reach a style attribute: keep what a face name is made of.
std::string FontFamily(std::string_view name) {
  std::string face;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') face += c;
  const bool serif =
      face.find("Times") != std::string::npos || face.find("Serif") != std::string::npos;
  return "font-family:'" + face + "'," + (serif ? "serif;" : "sans-serif;");
}

std::string FontStyle(const TFont& font) {
  std::string css;
  if (!font.Name.empty()) css += FontFamily(font.Name);
  if (font.Size > 0) css += Px("font-size", font.Size);
  if (font.Bold) css += "font-weight:700;";
  if (font.Italic) css += "font-style:italic;";
  if (font.Underline) css += "text-decoration:underline;";
  if (!font.Color.empty()) css += "color:" + font.Color + ';';
  return css;
}

// What is left of the parent's area while its aligned children take their strips, in px from each
// edge.
struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
};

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
    case TAlign::alClient:
      return Px("left", e.left + m.Left) + Px("top", e.top + m.Top) +
             Px("right", e.right + m.Right) + Px("bottom", e.bottom + m.Bottom);
    case TAlign::alNone:
      break;
  }
  const auto* label = dynamic_cast<const TUnimLabel*>(&c);
  if (label && label->AutoSize)
    return Px("left", c.Left) + Px("top", c.Top) + "white-space:nowrap;";
  return Px("left", c.Left) + Px("top", c.Top) + Px("width", c.Width) + Px("height", c.Height);
}

// Positions of the children of `parent`, by index: the aligned ones take their strips as a desktop
// toolkit does (tops, bottoms, lefts, rights, then clients, each kind in creation order).
std::vector<std::string> Boxes(const TUnimControl& parent) {
  const auto& children = parent.Controls();
  std::vector<std::string> boxes(children.size());
  Edges edges;
  for (TAlign kind : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                      TAlign::alClient, TAlign::alNone})
    for (std::size_t i = 0; i < children.size(); ++i)
      if (children[i]->Align == kind) boxes[i] = Place(*children[i], edges);
  return boxes;
}

class PageWriter {
 public:
  explicit PageWriter(std::string& out) : out_(out) {}

  void Form(const TUnimForm& form) {
    Open(form, "uf", form.Color.empty() ? "" : "background:" + form.Color + ';');
    if (form.TitleVisible) {
      out_ += "<div class=\"ut\">" + HTMLEncode(form.Caption) + "</div><div class=\"uc\">";
      Children(form);
      out_ += "</div>";
    } else {
      Children(form);
    }
    out_ += "</div>";
  }

 private:
  std::string& out_;

  void Open(const TUnimControl& c, std::string_view cls, const std::string& style) {
    out_ += "<div id=\"u-" + HTMLEncode(c.Name()) + "\" class=\"";
    out_ += cls;
    out_ += '"';
    if (!style.empty()) out_ += " style=\"" + HTMLEncode(style) + '"';
    out_ += '>';
  }

  void Children(const TUnimControl& parent) {
    const auto boxes = Boxes(parent);
    for (std::size_t i = 0; i < boxes.size(); ++i) Control(*parent.Controls()[i], boxes[i]);
  }

  void Control(const TUnimControl& c, std::string style) {
    if (!c.Color.empty()) style += "background:" + c.Color + ';';
    if (const auto* label = dynamic_cast<const TUnimLabel*>(&c)) {
      const char* cls = label->Alignment == TAlignment::taCenter         ? "ul c"
                        : label->Alignment == TAlignment::taRightJustify ? "ul r"
                                                                         : "ul";
      Open(c, cls, style + FontStyle(label->Font));
      out_ += HTMLEncode(label->Caption());
    } else if (const auto* grid = dynamic_cast<const TUnimDBGrid*>(&c)) {
      Open(c, "ug", style);
      Grid(*grid);
    } else {
      const auto* panel = dynamic_cast<const TUnimPanel*>(&c);
      Open(c, panel && panel->BorderVisible ? "up ub" : "up", style);
    }
    Children(c);
    out_ += "</div>";
  }

  void Grid(const TUnimDBGrid& grid) {
    int width = 0;
    for (const auto& column : grid.Columns) width += column.Width;
    std::vector<std::string> classes;
    out_ += "<table style=\"" + Px("width", width) + "\"><colgroup>";
    for (const auto& column : grid.Columns) {
      classes.push_back(CellClass(column.Alignment, column.Bold));
      out_ += "<col" + ClassAttr(classes.back()) + " style=\"" + Px("width", column.Width) + "\">";
    }
    out_ += "</colgroup><thead><tr>";
    for (const auto& column : grid.Columns)
      out_ += "<th" + ClassAttr(CellClass(column.TitleAlignment, column.TitleBold)) + ">" +
              HTMLEncode(column.TitleCaption) + "</th>";
    out_ += "</tr></thead><tbody>";
    for (const auto& row : GridRows(grid)) {
      out_ += "<tr>";
      for (std::size_t i = 0; i < row.size(); ++i)
        out_ += "<td" + ClassAttr(classes[i]) + ">" + HTMLEncode(row[i]) + "</td>";
      out_ += "</tr>";
    }
    out_ += "</tbody></table>";
  }
};

}  // namespace

Ops Renderer::Collect(TUnimForm& form, bool whole) {
  Ops ops;
  auto visit = [&](rtl::TComponent& c) {
    if (auto* label = As<TUnimLabel>(c)) {
      if (label->caption_changed_ && !whole) ops.Caption(label->Name(), label->caption_);
      label->caption_changed_ = false;
    } else if (auto* grid = As<TUnimDBGrid>(c)) {
      const rtl::TDataSet* dataset = DataSetOf(*grid);
      const bool active = dataset && dataset->Active();
      const std::uint64_t version = dataset ? dataset->Version() : 0;
      if (!whole && (dataset != grid->sent_dataset_ || active != grid->sent_active_ ||
                     version != grid->sent_version_))
        ops.Grid(grid->Name(), GridRows(*grid));
      grid->sent_dataset_ = dataset;
      grid->sent_active_ = active;
      grid->sent_version_ = version;
    } else if (auto* timer = As<TUnimTimer>(c)) {
      // Setting the value a timer already has owes nothing (restart_ stays false), so a running
      // interval is kept; a tick that came while off owes its stop again.
      if (timer->enabled_ && (whole || timer->restart_))
        ops.TimerStart(timer->Name(), timer->Interval(), timer->RunOnce, timer->ClientEvent);
      else if (!timer->enabled_ && !whole && (timer->browser_enabled_ || timer->resend_stop_))
        ops.TimerStop(timer->Name());
      timer->browser_enabled_ = timer->enabled_;
      timer->restart_ = false;
      timer->resend_stop_ = false;
    }
  };
  ForEachComponent(form, visit);
  return ops;
}

Ops Renderer::Changes(TUnimForm& form) {
  return Collect(form, false);
}

std::string Renderer::Page(TUnimForm& form, const PageInfo& info) {
  Ops ops = Collect(form, true);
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
  PageWriter(page).Form(form);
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
    if (!found && c.Name() == name) found = As<TUnimTimer>(c);
  };
  ForEachComponent(form, visit);
  return found;
}

}  // namespace web
