// The panel's extension in the real host, stopped with SIGTERM: every stop is clean (exit 0) and
// over within the host's limit, whatever the browsers and the database do.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "HostProcess.h"
#include "HttpClient.h"
#include "tests/support/ScratchDatabase.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A copy of the build's application folder whose config.ini names `location`.
class AppFolder {
 public:
  explicit AppFolder(const std::string& location) {
    char name[] = "/tmp/painel-stop-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
    fs::copy(PAINEL_APP_DIR, path_, fs::copy_options::recursive);
    std::ofstream(path_ / "files" / "config.ini")
        << "[Conexao]\r\nDataBase=" << location
        << "\r\nSenhaAdmin=" << TestServer::SysdbaPassword() << "\r\n";
  }
  ~AppFolder() { fs::remove_all(path_); }
  std::vector<std::string> HostArgs() const {
    return {"--listen", "127.0.0.1:0", "--extension", (path_ / "painel.so").string()};
  }

 private:
  fs::path path_;
};

// A loopback listener that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd_); }  // the kernel keeps accepting into the backlog until then
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A loopback port on which nothing listens.
uint16_t ClosedPort() {
  SilentServer taken;
  return taken.Port();
}

std::string Location(uint16_t port, const std::string& path) {
  return "127.0.0.1/" + std::to_string(port) + ":" + path;
}

std::string SessionIdOf(const std::string& page) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex(R"re("sid":"([0-9a-f]{32})")re"))) return "";
  return match[1].str();
}

HttpResponse PostEvent(uint16_t port, const std::string& sid, int seq, const std::string& comp,
                       const std::string& event) {
  const std::string body = R"({"sid":")" + sid + R"(","seq":)" + std::to_string(seq) +
                           R"(,"comp":")" + comp + R"(","event":")" + event + R"("})";
  return Exchange(port, BuildRequest("POST", "/m/event", {"Content-Type: application/json"}, body));
}

// SIGTERM, then the exit: status 0 within the limit.
void StopCleanly(HostProcess& host) {
  const auto signalled = Clock::now();
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(), 0) << host.Stderr();
  EXPECT_LT(MillisecondsSince(signalled), HostProcess::kStopLimit.count());
}

int Rounds() {
  const char* rounds = std::getenv("PAINEL_STOP_ROUNDS");
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 60;
}

// A page load makes the session's connection, then the host is stopped: one round with a real
// attachment (and its after-show queries), the next with a connect that fails. The database
// client's own signal handling once raced the host's stop here (a crash in about one stop of
// eight), so it takes many rounds; PAINEL_STOP_ROUNDS sets how many.
TEST(PanelStopTest, EveryStopIsCleanAndPrompt) {
  ScratchDatabase db;
  const AppFolder reachable(db.DataBaseSetting());
  const AppFolder unreachable(Location(ClosedPort(), "/nowhere/tickets.fdb"));
  const int rounds = Rounds();
  int clean = 0;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool real = round % 2 == 0;
    HostProcess host((real ? reachable : unreachable).HostArgs());
    ASSERT_NE(host.Port(), 0) << host.Stderr();
    const HttpResponse page = Get(host.Port(), "/m");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("\"op\":\"alert\"") == std::string::npos, real) << page.body;
    if (real) {
      const std::string sid = SessionIdOf(page.body);
      EXPECT_EQ(PostEvent(host.Port(), sid, 1, "MainmForm", "afterShow").status, 200);
    }
    const auto signalled = Clock::now();
    host.Signal(SIGTERM);
    const int status = host.Wait();
    const long long took = MillisecondsSince(signalled);
    EXPECT_EQ(status, 0) << host.Stderr();
    EXPECT_LT(took, HostProcess::kStopLimit.count());
    if (status == 0 && took < HostProcess::kStopLimit.count()) ++clean;
  }
  std::printf("%d stops, %d clean (exit 0 within %lld ms)\n", rounds, clean,
              static_cast<long long>(HostProcess::kStopLimit.count()));
  EXPECT_EQ(clean, rounds);
}

// An event whose predecessor never arrives waits for its turn; the stop refuses it at once and
// runs no handler for it.
TEST(PanelStopTest, RequestWaitingForItsTurnIsRefusedAtTheStop) {
  ScratchDatabase db;
  const AppFolder app(db.DataBaseSetting());
  HostProcess host(app.HostArgs());
  ASSERT_NE(host.Port(), 0) << host.Stderr();
  const std::string sid = SessionIdOf(Get(host.Port(), "/m").body);
  ASSERT_FALSE(sid.empty());
  const uint16_t port = host.Port();
  auto waiting = std::async(std::launch::async,
                            [&] { return PostEvent(port, sid, 5, "MainmForm", "afterShow"); });
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  StopCleanly(host);
  EXPECT_EQ(waiting.get().status, 503);
}

// A database server that takes the connection and never answers: the page gets the connect
// failure within the connect time-out, and a stop meanwhile does not wait for it.
TEST(PanelStopTest, SilentDatabaseHoldsNeitherThePageNorTheStop) {
  SilentServer silent;
  const AppFolder app(Location(silent.Port(), "/silent/tickets.fdb"));
  {
    HostProcess host(app.HostArgs());
    ASSERT_NE(host.Port(), 0) << host.Stderr();
    const auto asked = Clock::now();
    const HttpResponse page = Get(host.Port(), "/m");
    EXPECT_LT(MillisecondsSince(asked), 12000);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("\"op\":\"alert\""), std::string::npos) << page.body;
    StopCleanly(host);
  }
  HostProcess host(app.HostArgs());
  ASSERT_NE(host.Port(), 0) << host.Stderr();
  const uint16_t port = host.Port();
  auto loading = std::async(std::launch::async, [port] { return Get(port, "/m"); });
  ASSERT_EQ(loading.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  StopCleanly(host);
  EXPECT_EQ(loading.get().status, 0);  // cut with the process
}

}  // namespace
}  // namespace hosttest
