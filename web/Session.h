#pragma once
// One browser session: its main module and form, the order of its event requests, the scripts and
// alerts queued for the answer being built, and its end by Terminate.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "web/Answer.h"
#include "web/Clock.h"
#include "web/Framework.h"
#include "web/Request.h"

namespace web {

// How long a terminated session stays before it counts as expired.
inline constexpr std::chrono::milliseconds kTerminateGrace{2000};
// How long a session stays whose page has sent no event: a browser reports the form shown within
// milliseconds of the load, so a load that runs no script (an uptime monitor, a crawler) holds its
// form and the form's database connections for this long only.
inline constexpr std::chrono::milliseconds kFirstEventWindow{60000};

// What a browser reports: "afterShow" of the form, or "timer" of a timer.
struct Event {
  std::int64_t seq = 0;
  std::string comp;
  std::string event;
};

class Session final : public TUniGUIApplication {
 public:
  Session(std::string id, const TUniGUIServerModule& module, ClockFunction now,
          std::string app_path);
  ~Session() override;

  // Builds the main module and the form from their stored layouts and runs the form's create and
  // show handlers (their exceptions become alerts). Raises when the session cannot be built.
  void Build();
  // The answer to the page request that started the session: the whole page, or the terminate
  // page when a handler ended the session.
  Response FirstPage();
  // An event request of this session, answered in the browser's order.
  Response HandleEvent(const Event& event);

  // Requests waiting for their turn give up at once (503); a running handler finishes.
  void Close();
  // True when no request is running or waiting and the session has expired by `now`: terminated
  // kTerminateGrace ago, no event within kFirstEventWindow of the page, or none for
  // `session_timeout`.
  bool Expired(TimePoint now, std::chrono::milliseconds session_timeout) const;

  void AddJS(std::string_view script) override;
  void Terminate(std::string_view message = {}) override;
  TUniGUIMainModule* MainModule() const override { return main_module_.get(); }
  TUnimForm* MainForm() const override { return form_.get(); }
  const std::string& SessionId() const override { return id_; }

 private:
  // The answer of one event request, under mutex_.
  struct Outcome {
    bool done = false;
    std::string answer;  // JSON
  };

  void RunHandler(const rtl::TNotifyEvent& handler, rtl::TObject* sender);
  // Runs the handler of an event, a tick of `timer` or the form's after-show (nullptr), and
  // returns its answer.
  std::string RunEvent(TUnimTimer* timer);
  // Keeps the answer of the event that ran for a retry, and ends the session's turn.
  void Finish(Outcome& outcome, std::string answer);
  // What the handlers changed, as the answer of an event request.
  std::string TakeAnswer();
  std::string TerminatePage() const;
  // Waits (`lock` holds mutex_) for `outcome` up to the Ajax time-out, then answers it.
  Response AnswerOf(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Outcome>& outcome);
  std::chrono::milliseconds AjaxTimeout() const;

  const std::string id_;
  const TUniGUIServerModule& module_;
  const ClockFunction now_;
  const std::string app_path_;

  std::unique_ptr<TUniGUIMainModule> main_module_;
  std::unique_ptr<TUnimForm> form_;  // freed before the main module

  // Touched only by the thread running a handler of this session (one at a time).
  Ops queued_;                      // js and alert ops
  bool terminate_pending_ = false;  // the answer being built is the terminate page
  std::string terminate_message_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::int64_t last_seq_ = 0;      // the last event request let through
  std::shared_ptr<Outcome> last_;  // its outcome, for a retry
  bool busy_ = false;              // its handler is running
  int waiting_ = 0;                // requests waiting for their turn
  bool terminated_ = false;
  bool closing_ = false;
  bool page_ran_ = false;  // an event request of its page has arrived
  TimePoint last_request_;
  TimePoint terminated_at_;
};

}  // namespace web
