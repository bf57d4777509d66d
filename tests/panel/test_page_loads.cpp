// Page loads of the real panel through the framework in-process, against the private server, with
// a clock the test moves: what loads whose page never runs its script cost the database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/Library.h"
#include "tests/panel/test_ciclo_sessao.h"
#include "tests/support/ScratchDatabase.h"
#include "web/Server.h"

namespace {

using namespace std::chrono_literals;

// The panel's registrations, made into a registry of the test's own: the test program registers
// nothing at load.
web::TRegistry PanelRegistry() {
  web::TRegistry registry;
  TRegistrador r = RegistradorDoFramework();
  r.RegisterServerModuleClass = [&](web::ServerModuleFactory f) {
    registry.ServerModuleClass = std::move(f);
  };
  r.RegisterMainModuleClass = [&](web::MainModuleFactory f) {
    registry.MainModuleClass = std::move(f);
  };
  r.RegisterAppFormClass = [&](std::string_view name, bool login, bool mobile, web::FormFactory f) {
    registry.Forms[login][mobile] = std::move(f);
    registry.FormNames[login][mobile] = std::string(name);
  };
  RegistraAplicacao(r);
  return registry;
}

class PageLoads : public testing::Test {
 protected:
  PageLoads() {
    unsetenv("WEB_MAX_SESSIONS");
    // The library's folder as the server sees it: files/config.ini naming the scratch database.
    std::filesystem::create_directories(app_.Path() + "files");
    std::ofstream(app_.Path() + "files/config.ini") << paneltest::ConfigIni(db_.DataBaseSetting());
  }

  web::Server& Server() {
    if (!server_) {
      web::ServerOptions o;
      o.registry = &registry_;
      o.library_path = app_.Path() + "painel.so";
      o.now = [this] { return base_ + std::chrono::milliseconds(elapsed_ms_.load()); };
      o.sweep_thread = false;
      server_ = std::make_unique<web::Server>(std::move(o));
    }
    return *server_;
  }

  int Load() {
    web::Request r;
    r.method = "GET";
    r.path = "/m";
    return Server().Handle(r).status;
  }

  // Attachments to the scratch database besides the one that counts them.
  int Attachments() {
    const auto rows = db_.Query(
        "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS "
        "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    return std::stoi(rows.at(0).at("N").value());
  }

  void AdvanceAndSweep(std::chrono::milliseconds ms) {
    elapsed_ms_ += ms.count();
    Server().Sweep();
  }

  testsupport::ScratchDatabase db_;
  paneltest::TFilesFolder app_;  // a temporary folder, here the library's
  const web::TRegistry registry_ = PanelRegistry();
  const web::Clock::time_point base_ = web::Clock::now();
  std::atomic<std::int64_t> elapsed_ms_{0};
  std::unique_ptr<web::Server> server_;
};

TEST_F(PageLoads, AttachmentsOfPagesThatNeverRunEndWhenTheirSessionsAreEndedEarly) {
  constexpr int kThreads = 4;
  constexpr int kLoadsEach = 5;
  Server();  // made before the threads share it
  std::atomic<int> served{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadsEach; ++i) served += Load() == 200;
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(served, kThreads * kLoadsEach);
  // Each show handler left its company query open on an attachment of its own.
  EXPECT_EQ(Attachments(), kThreads * kLoadsEach);

  AdvanceAndSweep(web::kFirstEventWindow - 1ms);
  EXPECT_EQ(Server().SessionCount(), static_cast<std::size_t>(kThreads * kLoadsEach));
  EXPECT_EQ(Attachments(), kThreads * kLoadsEach);
  AdvanceAndSweep(1ms);
  EXPECT_EQ(Server().SessionCount(), 0u);
  EXPECT_EQ(Attachments(), 0);
}

TEST_F(PageLoads, LoadPastTheSessionLimitMakesNoAttachment) {
  setenv("WEB_MAX_SESSIONS", "3", 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Load(), 200);
  EXPECT_EQ(Load(), 503);
  EXPECT_EQ(Server().SessionCount(), 3u);
  EXPECT_EQ(Attachments(), 3);
}

}  // namespace
