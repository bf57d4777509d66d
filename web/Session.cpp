#include "web/Session.h"

#include <algorithm>
#include <utility>

#include "rtl/Resources.h"
#include "web/Caching.h"
#include "web/Escape.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

namespace {

// The address of one of the framework's browser files. The browser keeps them; the version of the
// content in the query makes a new install's file a new address, taken at once.
std::string RuntimeFileUrl(const std::string& app_path, std::string_view name) {
  std::string url = app_path;
  url.append(kRuntimeFolder).append(name);
  if (const auto bytes = rtl::FindResource(name)) url.append("?v=").append(ContentVersion(*bytes));
  return url;
}

// What a failure that escaped the application's code shows in the browser.
std::string AlertAnswer(std::string_view text) {
  Ops ops;
  ops.Alert(text);
  return OpsAnswer(ops);
}

}  // namespace

Session::Session(std::string id, const TUniGUIServerModule& module, ClockFunction now,
                 std::string app_path)
    : id_(std::move(id)),
      module_(module),
      now_(std::move(now)),
      app_path_(std::move(app_path)),
      last_request_(now_()) {}

Session::~Session() = default;

void Session::Build() {
  const TRegistry& registry = module_.Registry();
  main_module_.reset(registry.MainModuleClass ? registry.MainModuleClass(*this)
                                              : new TUniGUIMainModule(*this));
  ReadStoredSettings(*main_module_);
  const FormFactory& make_form = registry.Forms[false][true];
  if (!make_form) throw std::runtime_error("No main form is registered for the touch platform");
  form_.reset(make_form(*this));
  ReadStoredSettings(*form_);
  RunHandler(form_->OnCreate, form_.get());
  RunHandler(form_->OnShow, form_.get());
}

Response Session::FirstPage() {
  if (terminate_pending_) {
    terminate_pending_ = false;
    return HtmlResponse(200, TerminatePage());
  }
  const auto& texts = main_module_->ServerMessages;
  const auto& recovery = module_.ConnectionFailureRecovery;
  PageInfo info;
  info.title = module_.Title;
  info.favicon_url = app_path_ + "/favicon.ico";
  info.runtime_url = RuntimeFileUrl(app_path_, kRuntimeScript);
  info.theme_url = RuntimeFileUrl(app_path_, kRuntimeTheme);
  info.sid = id_;
  info.app_path = app_path_;
  info.ajax_timeout_ms = static_cast<int>(AjaxTimeout().count());
  info.loading_text = texts.LoadingMessage.empty() ? "Carregando..." : texts.LoadingMessage;
  info.comm_error_text =
      texts.UnavailableErrMsg.empty() ? "Erro de comunicação" : texts.UnavailableErrMsg;
  info.conn_error_text = recovery.ErrorMessage.empty() ? "Erro de conexão" : recovery.ErrorMessage;
  info.retry_text = recovery.RetryMessage.empty() ? "Repetindo..." : recovery.RetryMessage;
  info.initial_ops = std::exchange(queued_, {});
  return HtmlResponse(200, Renderer::Page(*form_, info));
}

Response Session::HandleEvent(const Event& event) {
  std::unique_lock lock(mutex_);
  last_request_ = now_();
  page_ran_ = true;
  if (event.seq <= last_seq_) {
    // The browser sends a request again when its answer was lost: it gets that answer, and
    // nothing runs twice. Anything older was given up.
    if (event.seq == last_seq_ && last_) return AnswerOf(lock, last_);
    return JsonResponse(200, kNoOps);
  }

  ++waiting_;
  if (!cv_.wait_for(lock, AjaxTimeout(),
                    [&] { return closing_ || (!busy_ && event.seq == last_seq_ + 1); })) {
    // The missing earlier requests are given up; handlers still run one at a time.
    cv_.wait_for(lock, AjaxTimeout(), [&] { return closing_ || !busy_; });
  }
  --waiting_;
  if (busy_ || closing_) return JsonResponse(503, kNoOps);
  if (event.seq <= last_seq_) return JsonResponse(200, kNoOps);  // a later one went first

  last_seq_ = event.seq;
  const auto outcome = last_ = std::make_shared<Outcome>();
  // Answered without a handler; a retry gets nothing to do, and the next event may go on.
  const auto refuse = [&](int status, std::string body) {
    outcome->done = true;
    cv_.notify_all();
    return JsonResponse(status, std::move(body));
  };
  // A terminated session's page is gone; nothing more runs in it.
  if (terminated_) return refuse(200, kNoOps);
  TUnimTimer* timer = nullptr;
  if (event.event == "afterShow") {
    if (event.comp != form_->Name())
      return refuse(400, ErrorAnswer("afterShow names no form of this session"));
  } else if (event.event == "timer") {
    timer = FindTimer(*form_, event.comp);
    if (!timer) return refuse(400, ErrorAnswer("timer names no timer of this session"));
  } else {
    return refuse(400, ErrorAnswer("unknown event"));
  }

  // The handler runs on this request's thread, in the session's turn: busy_ keeps the next event
  // and the sweep away, and a retry of this one waits for its answer.
  busy_ = true;
  lock.unlock();
  std::string answer = RunEvent(timer);
  Finish(*outcome, answer);
  return JsonResponse(200, std::move(answer));
}

Response Session::AnswerOf(std::unique_lock<std::mutex>& lock,
                           const std::shared_ptr<Outcome>& outcome) {
  // A handler that outlasts the time-out keeps its answer for the browser's retry.
  if (!cv_.wait_for(lock, AjaxTimeout(), [&] { return outcome->done; }))
    return JsonResponse(503, kNoOps);
  return JsonResponse(200, outcome->answer);
}

std::string Session::RunEvent(TUnimTimer* timer) {
  try {
    if (!timer)
      RunHandler(form_->OnAfterShow, form_.get());
    else if (timer->Tick())
      RunHandler(timer->OnTimer, timer);
    return TakeAnswer();
  } catch (const std::exception& e) {
    return AlertAnswer(e.what());
  } catch (...) {
    return AlertAnswer("Unknown error");
  }
}

void Session::Finish(Outcome& outcome, std::string answer) {
  {
    std::lock_guard lock(mutex_);
    outcome.answer = std::move(answer);
    outcome.done = true;
    busy_ = false;
  }
  // Outside the lock: a waiter woken here does not wait again for the lock.
  cv_.notify_all();
}

std::string Session::TakeAnswer() {
  if (terminate_pending_) {
    terminate_pending_ = false;
    queued_ = {};
    return TerminateAnswer(TerminatePage());
  }
  Ops ops = Renderer::Changes(*form_);
  ops.Append(std::exchange(queued_, {}));
  return OpsAnswer(ops);
}

void Session::RunHandler(const rtl::TNotifyEvent& handler, rtl::TObject* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (const std::exception& e) {
    queued_.Alert(e.what());
  } catch (...) {
    queued_.Alert("Unknown error");
  }
}

void Session::AddJS(std::string_view script) {
  queued_.Js(script);
}

void Session::Terminate(std::string_view message) {
  const std::string& fallback = main_module_->ServerMessages.TerminateMessage;
  terminate_message_ = !message.empty()    ? std::string(message)
                       : !fallback.empty() ? fallback
                                           : std::string("Sessão finalizada.");
  terminate_pending_ = true;
  std::lock_guard lock(mutex_);
  if (!terminated_) {
    terminated_ = true;
    terminated_at_ = now_();
  }
}

std::string Session::TerminatePage() const {
  const std::string& page = main_module_->ServerMessages.TerminateTemplate;
  // The address first: a message may itself contain the address marker.
  std::string html = ReplaceAll(page.empty() ? DefaultTerminateTemplate() : page, kUrlMarker,
                                HTMLEncode(app_path_ + "/m"));
  return ReplaceAll(std::move(html), kMessageMarker, terminate_message_);
}

void Session::Close() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  cv_.notify_all();
}

bool Session::Expired(TimePoint now, std::chrono::milliseconds session_timeout) const {
  std::lock_guard lock(mutex_);
  if (busy_ || waiting_ > 0) return false;
  if (terminated_ && now - terminated_at_ >= kTerminateGrace) return true;
  const auto idle = now - last_request_;
  return idle >= session_timeout || (!page_ran_ && idle >= kFirstEventWindow);
}

std::chrono::milliseconds Session::AjaxTimeout() const {
  return std::chrono::milliseconds(std::max(module_.AjaxTimeout, 1));
}

}  // namespace web
