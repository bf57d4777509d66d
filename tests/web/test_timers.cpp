// Browser timers as handlers see them: what each tick runs and which start or stop its answer
// carries.
#include "WebTest.h"

namespace webtest {
namespace {

using testapp::TTestForm;
using Action = std::function<void(TTestForm&)>;

// One tick of `timer` whose handler does `action` (nothing when empty).
struct Tick {
  // The timer that ticks. Its handler is keyed by the same name in the form's actions, because the
  // form runs each timer handler under its timer's name.
  std::string timer;
  // Installed as the handler's action for this tick. An empty action erases any earlier one, so
  // the handler falls back to its default.
  Action action;
};

struct TimerCase {
  const char* name;
  std::vector<Tick> ticks;
  json last_timer_ops;    // timer ops of the last tick's answer
  bool last_handler_ran;  // whether the last tick ran its handler
};

// The op an answer carries to start `id`; client stays empty for every timer these cases start.
json Start(const char* id, int interval, bool once = false) {
  return {{"op", "timer"},        {"id", id},     {"action", "start"},
          {"interval", interval}, {"once", once}, {"client", ""}};
}
json Stop(const char* id) {
  return {{"op", "timer"}, {"id", id}, {"action", "stop"}};
}

// Switches the named component on or off; the name must belong to a timer.
Action Enable(const char* timer, bool on) {
  return
      [=](TTestForm& f) { static_cast<web::TUnimTimer*>(f.FindComponent(timer))->SetEnabled(on); };
}

// At load tTick runs every 200 ms and tOther is off with an interval of 500 ms. The expected ops
// below rely on this.
const TimerCase kTimerCases[] = {
    {"EnablingSendsAStart",
     {{"tAction", Enable("tOther", true)}},
     json::array({Start("tOther", 500)}),
     true},
    {"DisablingSendsAStop",
     {{"tAction", Enable("tOther", true)}, {"tAction", Enable("tOther", false)}},
     json::array({Stop("tOther")}),
     true},
    {"OffAndOnInOneHandlerRestarts",
     {{"tAction",
       [](TTestForm& f) {
         // Both steps run in one handler and still leave a start, because switching a timer off
         // and on again restarts its interval.
         f.tTick->SetEnabled(false);
         f.tTick->SetEnabled(true);
       }}},
     json::array({Start("tTick", 200)}),
     true},
    {"EnablingAnEnabledTimerSendsNothing",
     {{"tAction", Enable("tTick", true)}},
     json::array(),
     true},
    {"DisablingADisabledTimerSendsNothing",
     {{"tAction", Enable("tOther", false)}},
     json::array(),
     true},
    {"TickOfADisabledTimerRunsNothingAndStopsItAgain",
     {{"tOther", {}}},
     json::array({Stop("tOther")}),
     false},
    {"StopIsSentAgainAtEveryLateTick",
     {{"tAction", Enable("tOther", true)},
      {"tAction", Enable("tOther", false)},
      {"tOther", {}},
      {"tOther", {}}},
     json::array({Stop("tOther")}),
     false},
    {"HandlerDisablingItsOwnTimer",
     {{"tTick", Enable("tTick", false)}},
     json::array({Stop("tTick")}),
     true},
    {"RunOnceTimerIsOffAfterItsTick",
     {{"tAction", Enable("tOnce", true)}, {"tOnce", {}}},
     json::array(),
     true},
    {"RunOnceTimerStartedAgainByItsHandler",
     {{"tAction", Enable("tOnce", true)}, {"tOnce", Enable("tOnce", true)}},
     json::array({Start("tOnce", 300, true)}),
     true},
    {"NewIntervalOfARunningTimerRestartsIt",
     {{"tAction", [](TTestForm& f) { f.tTick->SetInterval(1000); }}},
     json::array({Start("tTick", 1000)}),
     true},
};

class Timers : public WebTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(Timers, Rule) {
  const TimerCase& c = GetParam();
  const std::string sid = OpenPage();
  TTestForm& form = Form(sid);
  web::Response last;
  std::size_t log_before = 0;
  std::int64_t seq = 0;
  // Each tick sets or clears its handler's action before the request, so no action carries over
  // from one tick to the next.
  for (const Tick& tick : c.ticks) {
    const std::string handler = tick.timer;
    if (tick.action)
      form.actions[handler] = tick.action;
    else
      form.actions.erase(handler);
    // The size is taken again before every event, so only the last tick's growth of the log
    // counts.
    log_before = form.log.size();
    // Sequence numbers rise from 1 with each event of the session.
    last = Event(sid, ++seq, tick.timer);
    ASSERT_EQ(last.status, 200) << last.body;
  }
  EXPECT_EQ(OpsOf(last, "timer"), c.last_timer_ops);
  // The handler ran exactly when the last tick added to the form's log.
  EXPECT_EQ(form.log.size() > log_before, c.last_handler_ran);
}

INSTANTIATE_TEST_SUITE_P(All, Timers, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebTest, RunOnceTimerReadsOffAfterItsTick) {
  const std::string sid = OpenPage();
  TTestForm& form = Form(sid);
  form.actions["tAction"] = Enable("tOnce", true);
  ASSERT_EQ(Event(sid, 1, "tAction").status, 200);
  ASSERT_EQ(Event(sid, 2, "tOnce").status, 200);
  // On the server side, too, the run-once timer reads as off once its tick has been handled.
  EXPECT_FALSE(form.tOnce->Enabled());
  // Its next tick would be a late one: no handler, a stop.
  EXPECT_EQ(OpsOf(Event(sid, 3, "tOnce"), "timer"), json::array({Stop("tOnce")}));
}

// Only checks that the timer's id and its interval appear somewhere in the page text.
TEST_F(WebTest, PageStartsTheTimersEnabledAtLoad) {
  const web::Response page = Get("/m");
  EXPECT_NE(page.body.find("\"tTick\""), std::string::npos);
  EXPECT_NE(page.body.find("\"interval\":200"), std::string::npos);
}

}  // namespace
}  // namespace webtest
