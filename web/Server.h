#pragma once
// The application as the web server sees it: builds the server module on the first request,
// routes every request (pages, events, static files), keeps the session table with its limit and
// time-out, and stops. Thread-safe: the web server calls Handle from many threads at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "web/EndedSessionIds.h"
#include "web/Framework.h"
#include "web/Request.h"
#include "web/Session.h"
#include "web/StaticFiles.h"

namespace web {

// How often expired sessions are looked for.
inline constexpr std::chrono::milliseconds kSweepInterval{5000};
// Event bodies are a few dozen bytes; anything near this is not from our page.
inline constexpr std::size_t kMaxEventBody = 64 * 1024;
// Live sessions at most, unless the environment variable WEB_MAX_SESSIONS, read when the server
// module starts, says otherwise. A page load past it gets 503 and makes no session.
inline constexpr std::size_t kDefaultMaxSessions = 2000;
// What a refused page load is told to wait before it tries again, in seconds.
inline constexpr int kSessionLimitRetrySeconds = 30;
// How long the stop waits for running requests once it has asked their work to give up.
inline constexpr std::chrono::milliseconds kStopWait{2000};

struct ServerOptions {
  const TRegistry* registry = nullptr;  // nullptr: what the application registered at load
  std::string library_path;             // empty: the library the framework is linked into
  ClockFunction now;                    // empty: the steady clock
  bool sweep_thread = true;             // false: only Sweep() looks for expired sessions
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Response Handle(const Request& request);
  // Refuses new requests at once and ends the waiting ones (503), asks the work of the running
  // ones to give up (rtl::CancelRunningWork), waits for them up to kStopWait, then frees the
  // sessions and the server module. Returns false when requests were still running: what they use
  // (their sessions, the server module) is then left to them, never freed. Later calls do nothing
  // and return the first call's result.
  bool Stop();
  // One look for expired sessions.
  void Sweep();

  std::size_t SessionCount() const;
  // Nullptr before the start, after a failed start and after the stop.
  TUniGUIServerModule* Module() const;

 private:
  enum class State { kLoaded, kRunning, kFailed, kStopped };

  // Starts the server module when nobody did; false with `failure` filled when it is not running.
  bool EnsureStarted(Response& failure);
  void StartModule();
  Response Route(const Request& request);
  Response RootPage(const Request& request);
  Response NewSession(const Request& request);
  // Counts a session to be built; false (and the refusal counted) at the limit.
  bool TakeSessionSlot();
  Response SessionLimitReached();
  Response EventRequest(const Request& request);
  Response EndedSession(const std::string& sid);
  Response InvalidSessionPage(const Request& request, const std::string& detail);
  Response ErrorPage(const Request& request, const std::string& message);
  // The invalid-session page: the request names no live session and no page.
  Response NotFound(const Request& request);
  // `file`, or the answer for an address that names nothing.
  Response Found(const Request& request, std::optional<Response> file);
  void SweepLoop();
  TimePoint Now() const { return now_(); }

  const TRegistry& registry_;
  const std::string library_path_;
  const ClockFunction now_;
  const bool sweep_thread_wanted_;

  std::atomic<int> active_{0};
  std::atomic<bool> stopping_{false};
  std::mutex stop_mutex_;
  bool stopped_cleanly_ = true;  // the result of the stop, under stop_mutex_

  mutable std::mutex start_mutex_;
  std::atomic<State> state_{State::kLoaded};
  std::unique_ptr<TUniGUIServerModule> module_;
  StaticFiles files_;  // of StartPath and the library

  // The session limit, from WEB_MAX_SESSIONS at the start.
  std::size_t max_sessions_ = kDefaultMaxSessions;
  // Sessions being built, in the table or being freed; page loads compare it with the limit
  // without a lock.
  std::atomic<std::size_t> session_slots_{0};
  // Page loads refused since the limit was last reached.
  std::atomic<std::size_t> refused_loads_{0};

  // Every event request looks its session up here: readers share it.
  mutable std::shared_mutex sessions_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  EndedSessionIds ended_ids_{now_};

  std::mutex sweep_mutex_;
  std::condition_variable sweep_cv_;
  bool sweep_stop_ = false;
  std::thread sweeper_;
};

}  // namespace web
