// The server module's start: once, on the first request, and never again after a failure.
#include <thread>
#include <vector>

#include "WebTest.h"
#include "web/Internal.h"

namespace webtest {
namespace {

TEST_F(WebTest, RootAddressLeadsToTheTouchPage) {
  const web::Response r = Get("/");
  EXPECT_EQ(r.status, 200);
  // The root answers a small page that replaces the location with /m and carries the module's
  // title.
  EXPECT_NE(r.body.find("location.replace(\"/m\")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<title>Web Test App</title>"), std::string::npos);
}

TEST_F(WebTest, FirstRequestBuildsTheModuleFromItsSettings) {
  // No module exists before the first request; that request builds it.
  EXPECT_EQ(server().Module(), nullptr);
  ASSERT_EQ(Get("/").status, 200);
  web::TUniGUIServerModule* module = server().Module();
  ASSERT_NE(module, nullptr);
  // The global UniServerModule() returns the same object the server holds.
  EXPECT_EQ(web::UniServerModule(), module);
  EXPECT_NE(dynamic_cast<testapp::TTestServerModule*>(module), nullptr);
  EXPECT_EQ(module->StartPath(), kAppDir + "/");
  EXPECT_EQ(module->ProcessName(), "web_testapp.so");
  EXPECT_EQ(module->FilesFolderPath(), kAppDir + "/files/");
  EXPECT_EQ(module->Title, "Web Test App");
  EXPECT_EQ(module->AjaxTimeout, 2000);  // set by the create handler, after the stored settings
  EXPECT_EQ(module->Options.count("soRestartSessionOnTimeout"), 1u);
  EXPECT_EQ(module->ServerMessages.InvalidSessionMessage, "Sessão inválida de teste.");
  // A template stored as lines.
  EXPECT_NE(
      module->ServerMessages.ExceptionTemplate.find("<p id=\"message\">[###message###]</p>\n"),
      std::string::npos);
  // The registry holds a form class and its name "TTestForm" in the [false][true] slot.
  EXPECT_TRUE(module->Registry().Forms[false][true]);
  EXPECT_EQ(module->Registry().FormNames[false][true], "TTestForm");
}

TEST_F(WebTest, ConcurrentFirstRequestsBuildOneModule) {
  server();  // made before the threads share it
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  // Eight threads race to make the first request, and every one gets 200.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ok += Get("/").status == 200; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  // After the race the global module and the server's are the same object.
  EXPECT_EQ(web::UniServerModule(), server().Module());
}

// A server module whose start fails at one of its steps.
class TFailingModule : public testapp::TTestServerModule {
 public:
  // kLayout names a layout that does not exist, kCreate keeps the real layout, and kNoInit skips
  // InitServerModule; Publish's create handler throws in every step.
  enum class Step { kLayout, kCreate, kNoInit };
  explicit TFailingModule(Step step) : step_(step) {}
  // Only kLayout points at a missing resource, so its start fails while reading stored settings.
  std::string_view LayoutName() const override {
    return step_ == Step::kLayout ? "NoSuch.layout.json" : "TestServerModule.layout.json";
  }
  void Publish(rtl::TPublished& p) override {
    p.Handler("TestServerModuleCreate",
              [](rtl::TObject*) { throw std::runtime_error("create handler failed"); });
  }
  void FirstInitialisation() override {
    // Every step but kNoInit calls InitServerModule with this module, as a working start needs.
    if (step_ != Step::kNoInit) web::InitServerModule(this);
  }

 private:
  Step step_;
};

struct FailedStartCase {
  const char* name;
  std::optional<TFailingModule::Step> step;  // nullopt: no server-module class registered
  // A piece of text the first answer's body must contain.
  const char* failure;
};

class FailedStart : public WebTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStart, AnswersTheErrorOnceThenNotInitialised) {
  const FailedStartCase& c = GetParam();
  // A local copy of the loaded registry, edited for this server alone.
  web::TRegistry registry = web::LoadedRegistry();
  int built = 0;
  // Cleared first, so the NoClass case has no server-module class at all.
  registry.ServerModuleClass = nullptr;
  if (c.step)
    registry.ServerModuleClass = [&built, step = *c.step]() -> web::TUniGUIServerModule* {
      ++built;
      return new TFailingModule(step);
    };
  web::ServerOptions options = Options();
  options.registry = &registry;
  web::Server failing(options);

  const web::Response first = failing.Handle(MakeGet("/m"));
  EXPECT_EQ(first.status, 500);
  EXPECT_NE(first.body.find(c.failure), std::string::npos) << first.body;
  // After the failed start every path, a static file included, gets 500 with one fixed text.
  for (const char* path : {"/m", "/", "/sound/Ring06.wav"}) {
    const web::Response later = failing.Handle(MakeGet(path));
    EXPECT_EQ(later.status, 500);
    EXPECT_EQ(later.body, "The server module is not initialised.");
  }
  // The factory was called only by the first request; later requests do not try to start again.
  EXPECT_EQ(built, c.step ? 1 : 0);
  EXPECT_EQ(failing.Module(), nullptr);
  EXPECT_EQ(web::UniServerModule(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedStart,
    ::testing::Values(FailedStartCase{"StoredSettings", TFailingModule::Step::kLayout,
                                      "Resource NoSuch.layout.json not found"},
                      FailedStartCase{"CreateHandler", TFailingModule::Step::kCreate,
                                      "create handler failed"},
                      FailedStartCase{"NoFirstInitialisation", TFailingModule::Step::kNoInit,
                                      "FirstInitialisation"},
                      FailedStartCase{"NoClass", std::nullopt, "No server module class"}),
    [](const auto& info) { return std::string(info.param.name); });

// A session limit that is no whole number above 0 fails the start, before the module is built.
class BadSessionLimit : public WebTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadSessionLimit, FailsTheStart) {
  SetMaxSessions(GetParam());
  // The message quotes the value exactly as it was set.
  const std::string failure =
      "WEB_MAX_SESSIONS is \"" + std::string(GetParam()) + "\"; it must be a whole number above 0";
  // Stderr is captured to check the one line logged for the failed start.
  testing::internal::CaptureStderr();
  const web::Response first = Get("/m");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "web: the server module failed to start: " + failure + "\n");
  EXPECT_EQ(first.status, 500);
  EXPECT_NE(first.body.find(failure), std::string::npos) << first.body;
  EXPECT_EQ(Get("/").body, "The server module is not initialised.");
}

// Zero, a negative, a leading plus sign, a space before or after, a fraction, a word and a number
// too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(Values, BadSessionLimit,
                         ::testing::Values("0", "-3", "+3", " 3", "3 ", "3.5", "drei",
                                           "99999999999999999999999"));

}  // namespace
}  // namespace webtest
