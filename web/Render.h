#pragma once
// What the browser receives of a form: the whole page at the first load, then, with each event's
// answer, the operations for what changed since (see web/client/runtime.js for their meaning).
#include <string>
#include <string_view>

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

struct Renderer {
  // Whole first-load page for `form`; marks every widget as sent. Timers enabled at load and
  // `info.initial_ops` go into the page's boot data, to run once the page is shown.
  static std::string Page(TUnimForm& form, const PageInfo& info);
  // Widget ops for what changed since the last render (captions, grids, timers), marks sent.
  static Ops Changes(TUnimForm& form);

 private:
  // Ops of the widgets under `form` in creation order: with `whole`, the starts of the enabled
  // timers only (the page itself carries captions and rows); otherwise every change.
  static Ops Collect(TUnimForm& form, bool whole);
};

// The timer named `name` among the form's components, or nullptr.
TUnimTimer* FindTimer(TUnimForm& form, std::string_view name);

}  // namespace web
