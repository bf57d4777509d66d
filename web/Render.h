#pragma once
// What the browser receives of a form: the whole page at the first load, then, with each event's
// answer, the operations for what changed since (see web/client/runtime.js for their meaning).
// Both come from one pass in which every widget of the form writes itself (TUniComponent::Render).
#include <string>
#include <string_view>
#include <unordered_map>

#include "web/Answer.h"
#include "web/Framework.h"

namespace web {

// The page's surroundings, which the session knows and the form does not.
struct PageInfo {
  std::string title, favicon_url, runtime_url, theme_url, sid, app_path;
  int ajax_timeout_ms = 30000;
  std::string loading_text, comm_error_text, conn_error_text, retry_text;
  Ops initial_ops;  // js/alert ops queued by create/show
};

class Renderer {
 public:
  // The whole first-load page of `form`. Timers enabled at load and `info.initial_ops` go into the
  // page's boot data, to run once the page is shown.
  static std::string Page(TUnimForm& form, const PageInfo& info);
  // The operations for what changed since the last render (captions, grids, timers).
  static Ops Changes(TUnimForm& form);

  // For the widgets. True while the first page is written: a widget writes all it holds.
  bool Whole() const { return whole_; }
  // A control's element on the first page: its classes, its own style and its content (markup).
  // Its place among its parent's children is worked out here; its children's elements follow its
  // content, and `after_children` closes what the content opened around them.
  void Element(const TUnimControl& control, std::string_view classes, std::string style,
               std::string content, std::string after_children = {});
  // Operations for the browser: the changes of an answer, or, on the first page, what the browser
  // runs rather than shows (a timer's start).
  Ops& Operations() { return ops_; }

 private:
  struct Written {
    std::string classes, style, content, after_children;
  };

  explicit Renderer(bool whole) : whole_(whole) {}
  // Every widget of `form` writes itself, in the order they were created.
  void RenderAll(TUnimForm& form);
  // The element of `control`, at `place` (CSS), with its children's inside.
  void Markup(std::string& out, const TUnimControl& control, const std::string& place) const;

  const bool whole_;
  Ops ops_;
  std::unordered_map<const TUnimControl*, Written> elements_;
};

// The timer named `name` among the form's components, or nullptr.
TUnimTimer* FindTimer(TUnimForm& form, std::string_view name);

}  // namespace web
