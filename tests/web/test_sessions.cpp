// Sessions: page loads, handlers and their threads, AddJS, alerts, the order of event requests,
// Terminate and the time-out.
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "WebTest.h"

namespace webtest {
namespace {

using testapp::TTestForm;

// Each OpenPage is one page load, and every load must get its own id, its own form and its own
// main module, so no state is shared between the two sessions.
TEST_F(WebTest, EveryPageLoadStartsItsOwnSession) {
  const std::string a = OpenPage();
  const std::string b = OpenPage();
  // 128 random bits as hex digits.
  ASSERT_EQ(a.size(), 32u);
  // find_first_not_of returns npos only when every character is a lower-case hex digit, so an
  // upper-case digit would fail here as well.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(server().SessionCount(), 2u);
  TTestForm& form = Form(a);
  EXPECT_NE(&form, &Form(b));
  // Comparing the main modules as well as the forms checks that the application object belongs to
  // one session, not to the whole server.
  EXPECT_NE(form.UniApplication()->MainModule(), Form(b).UniApplication()->MainModule());
  // Create and show in the page's request, on its thread.
  ASSERT_EQ(form.log, (std::vector<std::string>{"create", "show"}));
  // Entries 0 and 1 of threads line up with "create" and "show" in log, so both ran on the test
  // thread that made the page request.
  EXPECT_EQ(form.threads[0], std::this_thread::get_id());
  EXPECT_EQ(form.threads[1], std::this_thread::get_id());
  // EnableSynchronousOperations is read from the main module made for this session.
  EXPECT_TRUE(form.UniApplication()->MainModule()->EnableSynchronousOperations);
}

TEST_F(WebTest, PageCarriesTitleTextsAndTheGrid) {
  // Get("/m") is the page load itself; the body is searched for each text, and the one missing is
  // streamed into the failure message.
  const web::Response page = Get("/m");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  for (const char* text : {"Web Test App", "Carregando...", "Primeira", "Segunda", "/favicon.ico",
                           "/_rt/runtime.js", "/_rt/theme.css"})
    EXPECT_NE(page.body.find(text), std::string::npos) << text;
}

// Each event's handler runs on the thread of its own request, in the session's turn: the web
// server gives every connection a thread, and the session lets one event through at a time.
TEST_F(WebTest, EventHandlersRunOnTheirRequestsThreadsOneAtATime) {
  const std::string sid = OpenPage();
  // afterShow takes sequence number 1 and answers with no ops, so the tick on the other thread
  // must carry 2 to run next.
  ASSERT_EQ(Ops(Event(sid, 1, "TestForm", "afterShow")).size(), 0u);
  std::thread::id ticker;
  // The thread is joined at once, so the tick's handler must report that thread's id, not the test
  // thread's.
  std::thread([&] {
    ticker = std::this_thread::get_id();
    EXPECT_EQ(Ops(Event(sid, 2, "tTick")).size(), 1u);
  }).join();
  TTestForm& form = Form(sid);
  ASSERT_EQ(form.log, (std::vector<std::string>{"create", "show", "afterShow", "tTick"}));
  // Entry 2 is afterShow, sent from the test thread; entry 3 is the tick from the joined thread.
  EXPECT_EQ(form.threads[2], std::this_thread::get_id());
  EXPECT_EQ(form.threads[3], ticker);
}

// Handling events starts no thread of its own: none is left behind by the web server's threads,
// which come and go with its connections.
TEST_F(WebTest, EventsLeaveNoThreadBehind) {
  // Counts the entries of /proc/self/task, one per thread of this process on Linux.
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  // Each loop's thread is joined before the next loop begins, so any thread left by event handling
  // would raise the count measured here.
  const auto before = threads();
  for (int i = 0; i < 10; ++i) {
    const std::string sid = OpenPage();
    // A tick as the first event of a fresh session answers with one op, its caption.
    std::thread([&] { EXPECT_EQ(Ops(Event(sid, 1, "tTick")).size(), 1u); }).join();
  }
  EXPECT_EQ(threads(), before);
}

TEST_F(WebTest, ScriptsComeAfterWidgetChangesInTheOrderAdded) {
  const std::string sid = OpenPage();
  // Scripts are added before and after the caption change, yet the answer lists the caption first
  // and then the scripts in the order AddJS got them.
  Form(sid).actions["tAction"] = [](TTestForm& f) {
    f.UniApplication()->AddJS("first()");
    // The caption text reaches the op as given, markup included.
    f.lText->SetCaption("<b>not markup</b>");
    f.UniApplication()->AddJS("second()");
    f.UniApplication()->AddJS("third()");
  };
  const json ops = Ops(Event(sid, 1, "tAction"));
  const json expected = json::parse(R"j([
    {"op":"caption","id":"lText","text":"<b>not markup</b>"},
    {"op":"js","code":"first()"}, {"op":"js","code":"second()"}, {"op":"js","code":"third()"}])j");
  EXPECT_EQ(ops, expected);
  // Sent once: the next answer carries nothing of it.
  Form(sid).actions.erase("tAction");
  // Number 2, because sending 1 again would return the stored answer of the first request instead
  // of running anything.
  EXPECT_EQ(Ops(Event(sid, 2, "tAction")), json::array());
}

TEST_F(WebTest, ExceptionInAHandlerIsAnAlertAndTheSessionStays) {
  const std::string sid = OpenPage();
  // The script added before the throw is kept and sent ahead of the alert, which carries the
  // exception's text with its angle brackets as they are.
  Form(sid).actions["tAction"] = [](TTestForm& f) {
    f.UniApplication()->AddJS("before()");
    throw std::runtime_error("falhou <aqui>");
  };
  const json expected =
      json::parse(R"j([{"op":"js","code":"before()"}, {"op":"alert","text":"falhou <aqui>"}])j");
  EXPECT_EQ(Ops(Event(sid, 1, "tAction")), expected);
  EXPECT_EQ(server().SessionCount(), 1u);
  // A later tick still runs and answers with its caption, so the form survived the exception.
  EXPECT_EQ(OpsOf(Event(sid, 2, "tTick"), "caption").size(), 1u);
}

TEST_F(WebTest, ExceptionInShowStillSendsThePageWithItsAlert) {
  // SetNextFormActions applies to the form the next page load builds: its create handler queues a
  // script and its show handler throws.
  testapp::SetNextFormActions({
      {"create", [](TTestForm& f) { f.UniApplication()->AddJS("created()"); }},
      {"show", [](TTestForm&) { throw std::runtime_error("show failed"); }},
  });
  const web::Response page = Get("/m");
  ASSERT_EQ(page.status, 200);
  const auto js = page.body.find("created()");
  const auto alert = page.body.find("show failed");
  EXPECT_NE(js, std::string::npos);
  EXPECT_NE(alert, std::string::npos);
  // The script queued in create must come earlier in the page than the alert from the failing
  // show.
  EXPECT_LT(js, alert);
  EXPECT_EQ(server().SessionCount(), 1u);
}

TEST_F(WebTest, HandlerTextThatIsNoUtf8StillAnswers) {
  const std::string sid = OpenPage();
  // The byte 0xE3 followed by 'o' is not a valid UTF-8 sequence.
  Form(sid).actions["tAction"] = [](TTestForm& f) { f.lText->SetCaption("Jo\xe3o"); };
  const json ops = Ops(Event(sid, 1, "tAction"));
  ASSERT_EQ(ops.size(), 1u);
  // The invalid byte becomes the UTF-8 form of the replacement character U+FFFD, so the rest of
  // the text and the answer survive.
  EXPECT_EQ(ops[0]["text"], "Jo\xef\xbf\xbdo");
}

// ---------------------------------------------------------------------------------------------
// Order of event requests

TEST_F(WebTest, LaterRequestWaitsForTheMissingEarlierOne) {
  const std::string sid = OpenPage();
  // Sequence 2 is sent first; it must not run until 1 arrives.
  auto second = std::async(std::launch::async, [&] { return Event(sid, 2, "tTick"); });
  // After 200 ms request 2 is still unanswered, so it is held, neither run ahead nor refused.
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout);
  const web::Response first = Event(sid, 1, "tTick");
  // The caption counts handler runs, so "tick 1" on the first request and "tick 2" on the second
  // show they ran in sequence order, not in arrival order.
  EXPECT_EQ(OpsOf(first, "caption")[0]["text"], "tick 1");
  EXPECT_EQ(OpsOf(second.get(), "caption")[0]["text"], "tick 2");
}

TEST_F(WebTest, ManyRequestsOutOfOrderRunInSequence) {
  const std::string sid = OpenPage();
  constexpr int kCount = 16;
  // Slot 0 stays unused so that each index equals its sequence number.
  std::vector<std::future<web::Response>> answers(kCount + 1);
  // Launched from 16 down to 1, so many requests arrive before those they must follow.
  for (int seq = kCount; seq >= 1; --seq)
    answers[seq] = std::async(std::launch::async, [&, seq] { return Event(sid, seq, "tTick"); });
  for (int seq = 1; seq <= kCount; ++seq)
    EXPECT_EQ(OpsOf(answers[seq].get(), "caption")[0]["text"], "tick " + std::to_string(seq));
}

TEST_F(WebTest, MissingRequestIsGivenUpAfterTheAjaxTimeout) {
  // The missing request is waited for 300 ms.
  SetTimeouts(300);
  const std::string sid = OpenPage();
  const auto start = std::chrono::steady_clock::now();
  // Request 1 is never sent; once the time-out passes, request 2 runs anyway, and as the first
  // handler run its caption is "tick 1".
  const web::Response late = Event(sid, 2, "tTick");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  // The upper bound leaves room for a busy machine while still catching a wait far past the
  // time-out.
  EXPECT_LT(waited, 1500ms);
  EXPECT_EQ(OpsOf(late, "caption")[0]["text"], "tick 1");
  // The one given up runs nothing when it comes at last.
  EXPECT_EQ(Ops(Event(sid, 1, "tTick")), json::array());
  // The late request 1 ran no handler, so ticks stays at 1.
  EXPECT_EQ(Form(sid).ticks, 1);
}

TEST_F(WebTest, RepeatedRequestGetsTheSameAnswerWithoutRunningAgain) {
  const std::string sid = OpenPage();
  const web::Response once = Event(sid, 1, "tTick");
  // The same sequence number again returns the stored body, identical to the first, and the
  // handler does not run a second time.
  const web::Response again = Event(sid, 1, "tTick");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, once.body);
  EXPECT_EQ(Form(sid).ticks, 1);
}

TEST_F(WebTest, HandlerOutlastingTheAjaxTimeoutKeepsItsAnswerForTheRetry) {
  // Long enough for the other session's tick below on a busy machine.
  SetTimeouts(1000);
  const std::string sid = OpenPage();
  // started tells the test that the handler is running; release lets it finish.
  std::promise<void> started, release;
  auto released = release.get_future().share();
  Form(sid).actions["tAction"] = [&started, released](TTestForm& f) {
    started.set_value();
    // The 10 s bound keeps a failing test from hanging forever; the caption is set only if
    // released in time.
    if (released.wait_for(10s) == std::future_status::ready) f.lText->SetCaption("done");
  };
  // The browser gives up on this request after the time-out and sends it again.
  auto first = std::async(std::launch::async, [&] { return Event(sid, 1, "tAction"); });
  ASSERT_TRUE(Await(started.get_future(), "the handler to start"));
  // While sequence 1 is still inside its handler, a second request with that number gets 503
  // rather than running it again or waiting.
  EXPECT_EQ(Event(sid, 1, "tAction").status, 503);
  // Meanwhile other sessions' handlers still run.
  const std::string other = OpenPage();
  // The other session's tick answers while this session's handler blocks, so sessions do not wait
  // on one another.
  EXPECT_EQ(Ops(Event(other, 1, "tTick")).size(), 1u);
  release.set_value();
  EXPECT_EQ(OpsOf(first.get(), "caption")[0]["text"], "done");
  // A retry made after the handler has finished gets the stored answer without running it.
  const web::Response retry = Event(sid, 1, "tAction");
  EXPECT_EQ(OpsOf(retry, "caption")[0]["text"], "done");
  EXPECT_EQ(Form(sid).log.size(), 3u);  // create, show, and tAction once
}

// ---------------------------------------------------------------------------------------------
// Terminate

struct TerminateCase {
  // name labels the instance, message is passed to Terminate, and shown is the text the terminate
  // page must contain.
  const char* name;
  std::string message;
  std::string shown;
};

class Terminate : public WebTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(Terminate, AnswersTheTerminatePageAndTheSessionGoesTwoSecondsLater) {
  const std::string sid = OpenPage();
  const std::string message = GetParam().message;
  // message is copied into the lambda because the handler runs later, in the event request.
  Form(sid).actions["tAction"] = [message](TTestForm& f) {
    f.UniApplication()->AddJS("dropped()");
    f.UniApplication()->Terminate(message);
  };
  // After Terminate the answer is an object with a "terminate" member holding the page, not a list
  // of ops.
  const json answer = Body(Event(sid, 1, "tAction"));
  ASSERT_TRUE(answer.contains("terminate")) << answer;
  const std::string page = answer["terminate"];
  EXPECT_NE(page.find(GetParam().shown), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"/m\">Restart application</a>"), std::string::npos) << page;
  // The script queued before Terminate is dropped, not placed in the page.
  EXPECT_EQ(page.find("dropped()"), std::string::npos);

  // Nothing more runs in it; it is still there until two seconds have passed.
  EXPECT_EQ(Ops(Event(sid, 2, "tTick")), json::array());
  EXPECT_EQ(Form(sid).ticks, 0);
  // At 1999 ms the sweep keeps the session; at 2000 ms it ends, and its form goes with it.
  Advance(1999ms);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 1u);
  Advance(1ms);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 0u);
  EXPECT_EQ(testapp::FormOf(sid), nullptr);
}

// The Markup case expects the message in the page exactly as given, not escaped; the Empty case
// expects a default text in its place.
INSTANTIATE_TEST_SUITE_P(Messages, Terminate,
                         ::testing::Values(TerminateCase{"Markup", "<b>Fim</b> & cia",
                                                         "<b>Fim</b> & cia"},
                                           TerminateCase{"Empty", "", "Sessão finalizada."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebTest, TerminateWhileShowingAnswersThePageRequest) {
  // Terminate is called from the show handler, inside the page request.
  testapp::SetNextFormActions(
      {{"show", [](TTestForm& f) { f.UniApplication()->Terminate("Sem tipos"); }}});
  const web::Response page = Get("/m");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Sem tipos"), std::string::npos);
  EXPECT_NE(page.body.find("Restart application"), std::string::npos);
  // No "sid" in the page, so the browser is given no session to send events to.
  EXPECT_EQ(page.body.find("\"sid\""), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Time-out and ended sessions

TEST_F(WebTest, SessionEndsAfterTheTimeoutWithoutRequests) {
  // With a session time-out of 60000 ms, Advance moves the test clock and Sweep ends each session
  // whose time is up.
  SetTimeouts(2000, 60000);
  const std::string sid = OpenPage();
  Advance(59999ms);
  server().Sweep();
  ASSERT_EQ(server().SessionCount(), 1u);
  EXPECT_EQ(Ops(Event(sid, 1, "tTick")).size(), 1u);  // a request starts the time-out again
  // Counted from the tick, 59999 ms keeps the session and one more millisecond ends it.
  Advance(59999ms);
  server().Sweep();
  ASSERT_EQ(server().SessionCount(), 1u);
  Advance(1ms);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 0u);
  EXPECT_EQ(testapp::FormOf(sid), nullptr);
}

TEST_F(WebTest, ServerLooksForExpiredSessionsByItself) {
  SetTimeouts(2000, 1000);
  // A server of its own with sweep_thread on, so the test never calls Sweep and the expiry must
  // come from the server's own thread.
  web::ServerOptions options = Options();
  options.sweep_thread = true;
  web::Server server(options);
  ASSERT_EQ(server.Handle(MakeGet("/m")).status, 200);
  Advance(1000ms);
  // The next look comes within one interval.
  const auto deadline = std::chrono::steady_clock::now() + web::kSweepInterval + 2s;
  // Polls every 50 ms until the session is gone or the deadline passes.
  while (server.SessionCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.SessionCount(), 0u);
}

TEST_F(WebTest, EndedSessionReloadsOnceThenIsAnsweredWithNothing) {
  SetTimeouts(2000, 60000);
  const std::string sid = OpenPage();
  // Exactly the time-out ends the session.
  Advance(60000ms);
  server().Sweep();
  // The first event to an ended session, whatever its sequence number, is answered with the reload
  // ops.
  EXPECT_EQ(Ops(Event(sid, 5, "tTick")), kReloadOps);
  // Remembered for 300000 ms after each such request.
  Advance(299999ms);
  // Within 300000 ms it is answered with nothing, and this request starts the 300000 ms again.
  EXPECT_EQ(Ops(Event(sid, 6, "tTick")), json::array());
  Advance(299999ms);
  server().Sweep();
  // A sweep 299999 ms after the last request still keeps the id remembered.
  EXPECT_EQ(Ops(Event(sid, 7, "tTick")), json::array());
  Advance(300000ms);
  server().Sweep();
  // After a full 300000 ms without a request the id is forgotten, so it reloads again.
  EXPECT_EQ(Ops(Event(sid, 8, "tTick")), kReloadOps);
}

TEST_F(WebTest, UnknownSessionIdIsTreatedAsEnded) {
  // A well-formed id that the server never issued.
  const std::string sid(32, 'a');
  // It gets the one reload op of an ended session, then nothing, and no session is made for it.
  EXPECT_EQ(Ops(Event(sid, 1, "tTick")).size(), 1u);
  EXPECT_EQ(Ops(Event(sid, 2, "tTick")), json::array());
  EXPECT_EQ(server().SessionCount(), 0u);
}

}  // namespace
}  // namespace webtest
