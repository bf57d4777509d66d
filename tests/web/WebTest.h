#pragma once
// Drives the framework in-process: requests go straight to a web::Server, whose clock the test
// moves by hand, and no thread looks for expired sessions but the test's own Sweep calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/web/testapp/TestApp.h"
#include "web/Server.h"

namespace webtest {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::string kAppDir = WEB_TESTAPP_DIR;
// What an event naming no live session gets the first time: its page loads itself anew.
inline const json kReloadOps = json::parse(R"j([{"op":"js","code":"location.reload()"}])j");

// The value of header `name` of `r`, empty when there is none.
inline std::string Header(const web::Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// Waits for `signal` up to `limit`; past it the test fails, naming `what` it waited for.
[[nodiscard]] inline bool Await(std::future<void> signal, std::string_view what,
                                std::chrono::milliseconds limit = 10s) {
  if (signal.wait_for(limit) == std::future_status::ready) return true;
  ADD_FAILURE() << "waited " << limit.count() << " ms for " << what;
  return false;
}

class WebTest : public ::testing::Test {
 protected:
  // Settings the test application's create handler reads; call before the first request.
  static void SetTimeouts(int ajax_ms, int session_ms = 600000) {
    setenv("WEB_TESTAPP_AJAX_TIMEOUT_MS", std::to_string(ajax_ms).c_str(), 1);
    setenv("WEB_TESTAPP_SESSION_TIMEOUT_MS", std::to_string(session_ms).c_str(), 1);
  }

  // The session limit a server reads at its start; nullptr: none set, the default.
  static void SetMaxSessions(const char* value) {
    if (value)
      setenv("WEB_MAX_SESSIONS", value, 1);
    else
      unsetenv("WEB_MAX_SESSIONS");
  }

  WebTest() {
    SetTimeouts(2000);
    SetMaxSessions(nullptr);
  }

  web::ServerOptions Options(std::string library_path = kAppDir + "/web_testapp.so") {
    web::ServerOptions o;
    o.library_path = std::move(library_path);
    o.now = [this] { return base_ + std::chrono::milliseconds(elapsed_ms_.load()); };
    o.sweep_thread = false;
    return o;
  }

  web::Server& server() {
    if (!server_) server_ = std::make_unique<web::Server>(Options());
    return *server_;
  }

  void Advance(std::chrono::milliseconds ms) { elapsed_ms_ += ms.count(); }

  static web::Request MakeGet(std::string path, std::string accept_encoding = {}) {
    web::Request r;
    r.method = "GET";
    r.path = std::move(path);
    r.accept_encoding = std::move(accept_encoding);
    return r;
  }

  web::Response Get(std::string path, std::string accept_encoding = {}) {
    return server().Handle(MakeGet(std::move(path), std::move(accept_encoding)));
  }

  web::Response PostBody(std::string body) {
    web::Request r;
    r.method = "POST";
    r.path = "/m/event";
    r.content_length = body.size();
    r.body = std::move(body);
    return server().Handle(r);
  }

  web::Response Event(const std::string& sid, std::int64_t seq, const std::string& comp,
                      const std::string& event = "timer") {
    return PostBody(json{{"sid", sid}, {"seq", seq}, {"comp", comp}, {"event", event}}.dump());
  }

  // Opens the page; returns the new session's id.
  std::string OpenPage() {
    const web::Response page = Get("/m");
    EXPECT_EQ(page.status, 200);
    const std::string key = "\"sid\":\"";
    const auto at = page.body.find(key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no session id in the page";
      return {};
    }
    return page.body.substr(at + key.size(), 32);
  }

  static json Body(const web::Response& r) { return json::parse(r.body); }
  static json Ops(const web::Response& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return Body(r).value("ops", json::array());
  }
  // Only the ops of kind `kind`.
  static json OpsOf(const web::Response& r, std::string_view kind) {
    json out = json::array();
    for (const auto& op : Ops(r))
      if (op.at("op") == kind) out.push_back(op);
    return out;
  }

  static testapp::TTestForm& Form(const std::string& sid) {
    testapp::TTestForm* form = testapp::FormOf(sid);
    if (!form) throw std::runtime_error("no form for session " + sid);
    return *form;
  }

  const web::Clock::time_point base_ = web::Clock::now();
  std::atomic<std::int64_t> elapsed_ms_{0};
  std::unique_ptr<web::Server> server_;
};

}  // namespace webtest
