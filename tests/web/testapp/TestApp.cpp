/*
 * Implements the test application. Each form records itself under its session id in a
 * mutex-guarded table when it is built and removes itself when freed, so tests can reach a
 * session's form through FormOf or LastForm. The next form built takes over any actions set with
 * SetNextFormActions. Every handler goes through Run, which logs the handler and its thread, then
 * runs the test's action or else the default. Under the web server, ParamStr(1) picks an
 * after-show scenario, and Register also runs when the program loads.
 */
#include "tests/web/testapp/TestApp.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "rtl/SysUtils.h"

namespace testapp {

namespace {

// Guards the three tables below; every function here that reads or writes them takes this lock
// first.
std::mutex g_forms_mutex;
std::map<std::string, TTestForm*> g_forms;
TTestForm* g_last_form = nullptr;
std::map<std::string, std::function<void(TTestForm&)>> g_next_actions;

// An unset or empty variable gives the fallback; any other text is read by atoi.
int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// Under the web server the host's first parameter says what the after-show handler does.
void RunScenario(TTestForm& form, const std::string& scenario) {
  // Queues three snippets that push 1, 2 and 3, so the browser can check that queued scripts run
  // in the order they were added.
  if (scenario == "scripts") {
    for (int i = 1; i <= 3; ++i)
      form.UniApplication()->AddJS("(window.__order = window.__order || []).push(" +
                                   std::to_string(i) + ");");
  } else if (scenario == "throw") {
    throw std::runtime_error("Falha de teste no afterShow");
  } else if (scenario == "terminate") {
    form.UniApplication()->Terminate("<b>Fim do teste</b>");
  } else if (scenario == "markup") {
    form.lText->SetCaption("<b>x</b> & <i>");
  } else if (scenario == "slow") {
    // tOther's first tick outlasts several of its intervals and turns it off; the browser counts
    // the ticks as they fire.
    form.tOther->ClientEvent = "window.__ticks = (window.__ticks || 0) + 1;";
    // Example: with an interval of 500 ms the handler holds its request for 2000 ms, long enough
    // for several client ticks, then switches the timer off and sets the caption.
    form.actions["tOther"] = [](TTestForm& f) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4 * f.tOther->Interval()));
      f.tOther->SetEnabled(false);
      f.lText->SetCaption("slow done");
    };
    // Switched on last, once its handler and client event are in place.
    form.tOther->SetEnabled(true);
  }
}

}  // namespace

std::string TTestDataSet::DisplayText(std::size_t row, std::string_view field) const {
  if (row >= rows_.size()) return {};
  // CODE maps to column 0 and NAME to column 1. Any other field maps to 2, which is past the two
  // columns of the default rows, so it reads as empty.
  const std::size_t column = field == "CODE" ? 0 : field == "NAME" ? 1 : 2;
  return column < rows_[row].size() ? rows_[row][column] : std::string();
}

void TTestDataSet::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  // Changed is called only after the new rows are in place, so anything it notifies sees them.
  Changed();
}

void TTestServerModule::Publish(rtl::TPublished& p) {
  // Time-outs from the environment, so that tests can make sessions and requests short.
  p.Handler("TestServerModuleCreate", [this](rtl::TObject*) {
    // SessionTimeout keeps its own value when its variable is unset, while AjaxTimeout falls back
    // to 30000.
    SessionTimeout = FromEnvironment("WEB_TESTAPP_SESSION_TIMEOUT_MS", SessionTimeout);
    AjaxTimeout = FromEnvironment("WEB_TESTAPP_AJAX_TIMEOUT_MS", 30000);
  });
}

TTestForm::TTestForm(web::TUniGUIApplication& app) : web::TUnimForm(app) {
  // Registers under the session id, replacing any earlier form of that session, and becomes the
  // last form.
  std::lock_guard lock(g_forms_mutex);
  g_forms[app.SessionId()] = this;
  g_last_form = this;
  // std::exchange takes the pending actions and leaves the table empty, so they apply to this form
  // only and the next form starts with none.
  actions = std::exchange(g_next_actions, {});
}

TTestForm::~TTestForm() {
  std::lock_guard lock(g_forms_mutex);
  g_forms.erase(UniApplication()->SessionId());
  // Clears LastForm only if no newer form has taken its place since.
  if (g_last_form == this) g_last_form = nullptr;
}

void TTestForm::Publish(rtl::TPublished& p) {
  p.Field("lTick", lTick);
  p.Field("lText", lText);
  p.Field("pTop", pTop);
  p.Field("gData", gData);
  p.Field("tbData", tbData);
  p.Field("dsData", dsData);
  p.Field("tTick", tTick);
  p.Field("tAction", tAction);
  p.Field("tOther", tOther);
  p.Field("tOnce", tOnce);
  p.Handler("FormCreate", [this](rtl::TObject*) { Run("create"); });
  p.Handler("FormShow", [this](rtl::TObject*) { Run("show"); });
  p.Handler("FormAfterShow", [this](rtl::TObject*) {
    // The scenario runs only when no test action is set for afterShow.
    Run("afterShow", [this] { RunScenario(*this, rtl::ParamStr(1)); });
  });
  p.Handler("tTickTimer", [this](rtl::TObject*) {
    // ticks counts only default runs of this handler, and each run shows the new count on lTick.
    Run("tTick", [this] { lTick->SetCaption("tick " + std::to_string(++ticks)); });
  });
  p.Handler("tActionTimer", [this](rtl::TObject*) { Run("tAction"); });
  p.Handler("tOtherTimer", [this](rtl::TObject*) { Run("tOther"); });
  p.Handler("tOnceTimer", [this](rtl::TObject*) { Run("tOnce"); });
}

void TTestForm::Run(const std::string& handler, const std::function<void()>& default_action) {
  // Logged before the action runs, so a handler that throws still appears in log and threads.
  log.push_back(handler);
  threads.push_back(std::this_thread::get_id());
  // A test action replaces the default entirely; the default runs only when none is set for this
  // handler.
  if (auto it = actions.find(handler); it != actions.end()) {
    it->second(*this);
  } else if (default_action) {
    default_action();
  }
}

void SetNextFormActions(std::map<std::string, std::function<void(TTestForm&)>> actions) {
  std::lock_guard lock(g_forms_mutex);
  g_next_actions = std::move(actions);
}

TTestForm* FormOf(const std::string& sid) {
  std::lock_guard lock(g_forms_mutex);
  auto it = g_forms.find(sid);
  return it == g_forms.end() ? nullptr : it->second;
}

TTestForm* LastForm() {
  std::lock_guard lock(g_forms_mutex);
  return g_last_form;
}

void Register() {
  rtl::RegisterDBClasses();
  web::RegisterClasses();
  rtl::RegisterComponentClass<TTestDataSet>("TTestDataSet");
  web::RegisterServerModuleClass(
      []() -> web::TUniGUIServerModule* { return new TTestServerModule; });
  web::RegisterMainModuleClass([](web::TUniGUIApplication& app) -> web::TUniGUIMainModule* {
    return new TTestMainModule(app);
  });
  web::RegisterAppFormClass<TTestForm>("TTestForm");
}

namespace {
__attribute__((constructor)) void RegisterAtLoad() {
  Register();
}
}  // namespace

}  // namespace testapp
