// The stop, and the ISAPI entry points over a control block of our own.
#include <cstring>
#include <future>
#include <map>

#include "WebTest.h"
#include "isapi/isapi.h"
#include "rtl/Shutdown.h"

extern "C" {
// The library's ISAPI entry points, declared with C linkage as a web server would call them.
int GetExtensionVersion(HSE_VERSION_INFO* version);
uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
int TerminateExtension(uint32_t flags);
}

namespace webtest {
namespace {

using testapp::TTestForm;

TEST_F(WebTest, StopWaitsForTheRunningRequestThenFreesEverything) {
  const std::string sid = OpenPage();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  // The handler signals its start, runs 300 ms, then marks itself finished.
  Form(sid).actions["tAction"] = [&](TTestForm&) {
    started.set_value();
    std::this_thread::sleep_for(300ms);
    finished = true;
  };
  auto running = std::async(std::launch::async, [&] { return Event(sid, 1, "tAction"); });
  ASSERT_TRUE(Await(started.get_future(), "the handler to start"));

  // Stop runs on another thread because it blocks until the running request has ended.
  auto stop = std::async(std::launch::async, [&] { server().Stop(); });
  // Gives Stop time to begin refusing requests.
  std::this_thread::sleep_for(50ms);
  // Refused at once while the running one finishes.
  EXPECT_EQ(Get("/").status, 503);
  EXPECT_EQ(Event(sid, 2, "tTick").status, 503);
  // Stop returns only after the handler has finished.
  stop.get();
  EXPECT_TRUE(finished);
  // The request that was running when Stop began still answers 200.
  EXPECT_EQ(running.get().status, 200);

  EXPECT_EQ(testapp::FormOf(sid), nullptr);
  EXPECT_EQ(server().SessionCount(), 0u);
  EXPECT_EQ(server().Module(), nullptr);
  EXPECT_EQ(web::UniServerModule(), nullptr);
  // Once stopped, the server refuses page loads with 503.
  EXPECT_EQ(Get("/m").status, 503);
  server().Stop();  // again: nothing
}

TEST_F(WebTest, StopDoesNotWaitForRequestsWaitingTheirTurn) {
  // A 20 s time-out, so request 2 would wait that long for the missing 1.
  SetTimeouts(20000);
  const std::string sid = OpenPage();
  auto waiting = std::async(std::launch::async, [&] { return Event(sid, 2, "tTick"); });
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  server().Stop();
  // Stop returns long before the time-out, and the waiting request is answered 503.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(waiting.get().status, 503);
}

// The stop asks the running work to give up before it waits for it.
TEST_F(WebTest, StopCancelsRunningWorkBeforeItWaits) {
  // Static so the shutdown callback is registered once per process, even when the test is run
  // several times.
  static std::atomic<bool> cancelled{false};
  static const bool registered = [] {
    rtl::RegisterShutdown([] { cancelled = true; }, nullptr);
    return true;
  }();
  (void)registered;
  // Reset on every run, since the flag outlives the test.
  cancelled = false;
  const std::string sid = OpenPage();
  std::promise<void> started;
  Form(sid).actions["tAction"] = [&](TTestForm&) {
    started.set_value();
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    // The handler gives up after 5 s even if never cancelled.
    while (!cancelled && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(1ms);
  };
  auto running = std::async(std::launch::async, [&] { return Event(sid, 1, "tAction"); });
  ASSERT_TRUE(Await(started.get_future(), "the handler to start"));
  const auto start = std::chrono::steady_clock::now();
  // Stop returns true when the running work ended within its wait.
  EXPECT_TRUE(server().Stop());
  // Well under the handler's 5 s, so Stop ran the shutdown callback before it waited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(running.get().status, 200);
}

// Work that does not give up is left running after kStopWait; what it uses stays.
TEST_F(WebTest, StopGivesUpOnWorkThatOutlastsItAndLeavesItWhatItUses) {
  // A 20 s time-out keeps the blocked request from being given up on during the test.
  SetTimeouts(20000);
  const std::string sid = OpenPage();
  std::promise<void> started;
  std::atomic<bool> finished{false};
  Form(sid).actions["tAction"] = [&](TTestForm& form) {
    started.set_value();
    // Sleeps past kStopWait, ignoring any request to give up.
    std::this_thread::sleep_for(web::kStopWait + 500ms);
    form.lTick->SetCaption("after the stop");  // the form is still there
    finished = true;
  };
  auto running = std::async(std::launch::async, [&] { return Event(sid, 1, "tAction"); });
  ASSERT_TRUE(Await(started.get_future(), "the handler to start"));
  const auto start = std::chrono::steady_clock::now();
  // Stop returns false when it gives up waiting.
  EXPECT_FALSE(server().Stop());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, web::kStopWait);
  // Stop waits about kStopWait and no longer.
  EXPECT_LT(took, web::kStopWait + 400ms);
  EXPECT_FALSE(finished);
  EXPECT_FALSE(server().Stop());  // again: the same answer, at once
  EXPECT_EQ(Get("/m").status, 503);
  // The handler finishes later and its request still answers 200, its form untouched.
  EXPECT_EQ(running.get().status, 200);
  EXPECT_TRUE(finished);
}

// A web server's side of one request.
struct FakeConnection {
  // variables answers GetServerVariable; status, headers and body collect what the library sends.
  std::map<std::string, std::string> variables;
  std::string status, headers, body;

  // ConnID holds a pointer to this object, which Of casts back.
  static FakeConnection& Of(HCONN c) { return *static_cast<FakeConnection*>(c); }

  // The block points at this object, so the object must outlive every call made through the block.
  EXTENSION_CONTROL_BLOCK Block(const char* method, const char* path) {
    EXTENSION_CONTROL_BLOCK ecb{};
    ecb.cbSize = sizeof ecb;
    ecb.ConnID = this;
    ecb.lpszMethod = method;
    ecb.lpszPathInfo = path;
    ecb.lpszQueryString = "";
    ecb.lpszContentType = "";
    // When the buffer is too small it writes the size needed and returns 0, so the caller can try
    // again with a larger buffer.
    ecb.GetServerVariable = [](HCONN c, const char* name, void* buffer, uint32_t* size) -> int {
      auto& vars = Of(c).variables;
      auto it = vars.find(name);
      if (it == vars.end()) return 0;
      // One more byte for the terminating NUL, which memcpy copies too.
      const uint32_t need = static_cast<uint32_t>(it->second.size() + 1);
      if (*size < need) {
        *size = need;
        return 0;
      }
      std::memcpy(buffer, it->second.c_str(), need);
      *size = need;
      return 1;
    };
    ecb.WriteClient = [](HCONN c, const void* buffer, uint32_t* bytes, uint32_t) -> int {
      // Appends exactly *bytes bytes; the flags are ignored.
      Of(c).body.append(static_cast<const char*>(buffer), *bytes);
      return 1;
    };
    ecb.ServerSupportFunction = [](HCONN c, uint32_t request, void* buffer, uint32_t*,
                                   uint32_t*) -> int {
      // Only sending the response header is handled; any other request fails with 0.
      if (request != HSE_REQ_SEND_RESPONSE_HEADER_EX) return 0;
      const auto* info = static_cast<HSE_SEND_HEADER_EX_INFO*>(buffer);
      // Status and headers take their lengths from the cch fields, not from a NUL.
      Of(c).status.assign(info->pszStatus, info->cchStatus);
      Of(c).headers.assign(info->pszHeader, info->cchHeader);
      return 1;
    };
    return ecb;
  }
};

// The only test of the library's own server: it stops it for good.
TEST(Extension, EntryPointsAdaptTheControlBlock) {
  HSE_VERSION_INFO version{};
  // GetExtensionVersion returns 1 when it fills in the version.
  ASSERT_EQ(GetExtensionVersion(&version), 1);
  EXPECT_EQ(version.dwExtensionVersion, 0x20000u);
  EXPECT_STREQ(version.lpszExtensionDesc, "Painel Web Framework");

  FakeConnection root;
  root.variables["HTTP_ACCEPT_ENCODING"] =
      std::string(300, ' ') + "gzip";  // longer than a first try
  EXTENSION_CONTROL_BLOCK ecb = root.Block("GET", "/");
  EXPECT_EQ(HttpExtensionProc(&ecb), static_cast<uint32_t>(HSE_STATUS_SUCCESS));
  EXPECT_EQ(ecb.dwHttpStatusCode, 200u);
  EXPECT_EQ(root.status, "200 OK");
  EXPECT_NE(root.headers.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(root.body.find("location.replace"), std::string::npos);

  FakeConnection event;
  // A JSON body cut short, which must be answered with 400.
  const std::string body = "{\"sid\":";
  ecb = event.Block("POST", "/m/event");
  ecb.lpbData = reinterpret_cast<const uint8_t*>(body.data());
  // The whole body is available at once.
  ecb.cbAvailable = ecb.cbTotalBytes = static_cast<uint32_t>(body.size());
  HttpExtensionProc(&ecb);
  EXPECT_EQ(event.status, "400 Bad Request");

  // A null control block is answered with an error status.
  EXPECT_EQ(HttpExtensionProc(nullptr), static_cast<uint32_t>(HSE_STATUS_ERROR));
  // TerminateExtension stops the library's server for good, so a later request gets 503.
  EXPECT_EQ(TerminateExtension(HSE_TERM_MUST_UNLOAD), 1);
  FakeConnection late;
  ecb = late.Block("GET", "/");
  HttpExtensionProc(&ecb);
  EXPECT_EQ(late.status, "503 Service Unavailable");
}

}  // namespace
}  // namespace webtest
