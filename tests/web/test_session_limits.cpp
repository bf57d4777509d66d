// What sessions may cost: a page that sends no event is ended soon, live sessions are capped, and
// the memory of ended session ids keeps to its limit.
#include <cstdio>
#include <thread>
#include <vector>

#include "WebTest.h"

namespace webtest {
namespace {

TEST_F(WebTest, PageThatSendsNoEventIsEndedAfterTheFirstEventWindow) {
  SetTimeouts(2000, 1800000);
  const std::string silent = OpenPage();
  const std::string shown = OpenPage();
  ASSERT_EQ(Ops(Event(shown, 1, "TestForm", "afterShow")), json::array());
  Advance(web::kFirstEventWindow - 1ms);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 2u);
  Advance(1ms);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 1u);
  EXPECT_EQ(testapp::FormOf(silent), nullptr);
  EXPECT_NE(testapp::FormOf(shown), nullptr);
  // Should its page run after all, it loads itself anew, once.
  EXPECT_EQ(Ops(Event(silent, 1, "TestForm", "afterShow")), kReloadOps);
  EXPECT_EQ(Ops(Event(silent, 2, "tTick")), json::array());
}

struct LimitCase {
  const char* name;
  const char* setting;  // WEB_MAX_SESSIONS, nullptr for none
  std::size_t limit;
};

class SessionLimit : public WebTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SessionLimit, PageLoadPastItGets503AndMakesNoSession) {
  const LimitCase& c = GetParam();
  SetMaxSessions(c.setting);
  const std::string kept = OpenPage();
  ASSERT_EQ(Ops(Event(kept, 1, "TestForm", "afterShow")), json::array());
  for (std::size_t i = 1; i < c.limit; ++i) OpenPage();
  const testapp::TTestForm* last_built = testapp::LastForm();

  const web::Response refused = Get("/m");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(Header(refused, "Retry-After"), "30");
  EXPECT_NE(refused.body.find("O servidor já atende o número máximo de painéis."),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(refused.body.find("\"sid\""), std::string::npos);
  EXPECT_EQ(server().SessionCount(), c.limit);
  EXPECT_EQ(testapp::LastForm(), last_built);

  // The pages that sent no event end, and page loads are served again.
  Advance(web::kFirstEventWindow);
  server().Sweep();
  EXPECT_EQ(server().SessionCount(), 1u);
  EXPECT_EQ(Get("/m").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Settings, SessionLimit,
                         ::testing::Values(LimitCase{"Default", nullptr, 2000},
                                           LimitCase{"Set", "3", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebTest, ConcurrentPageLoadsNeverPassTheLimit) {
  SetMaxSessions("5");
  server();  // made before the threads share it
  std::atomic<int> served{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 8; ++i) ++(Get("/m").status == 200 ? served : refused);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(served, 5);
  EXPECT_EQ(refused, 59);
  EXPECT_EQ(server().SessionCount(), 5u);
}

TEST_F(WebTest, ARunOfRefusedLoadsIsLoggedWhenItBeginsAndWhenItEnds) {
  SetMaxSessions("1");
  OpenPage();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("/m").status, 503);
  Advance(web::kFirstEventWindow);
  server().Sweep();
  EXPECT_EQ(Get("/m").status, 200);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "web: session limit of 1 reached: page loads get 503 until sessions end\n"
            "web: page loads served again after 3 were refused at the session limit of 1\n");
}

// A session id, different for every `n`.
std::string IdOf(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032zx", n);
  return id;
}

TEST_F(WebTest, EndedIdMemoryForgetsTheLeastRecentlyNamedIdPastItsLimit) {
  for (std::size_t n = 0; n < web::kMaxEndedIds; ++n)
    ASSERT_EQ(Ops(Event(IdOf(n), 1, "tTick")), kReloadOps) << n;
  // Named again, 0 is now the most recently named; 1 is the least.
  EXPECT_EQ(Ops(Event(IdOf(0), 2, "tTick")), json::array());
  EXPECT_EQ(Ops(Event(IdOf(web::kMaxEndedIds), 1, "tTick")), kReloadOps);
  EXPECT_EQ(Ops(Event(IdOf(0), 3, "tTick")), json::array());
  EXPECT_EQ(Ops(Event(IdOf(2), 2, "tTick")), json::array());
  EXPECT_EQ(Ops(Event(IdOf(1), 2, "tTick")), kReloadOps);
}

}  // namespace
}  // namespace webtest
