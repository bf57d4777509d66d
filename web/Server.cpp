/*
 * Serves every request of the application. Handle counts the request, starts the server module
 * once on first use (EnsureStarted, StartModule), routes the request, and then picks compression
 * or a not-modified answer. Page loads at "/m" create Sessions, bounded by an atomic slot count,
 * and store them in a table under a shared mutex; events at "/m/event" look their session up
 * there. Sweep removes expired sessions and returns their slots. Stop closes the sessions, waits a
 * bounded time for requests still running, and frees the module only if none are left.
 */
#include "web/Server.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtl/Shutdown.h"
#include "web/Caching.h"
#include "web/Compression.h"
#include "web/Escape.h"
#include "web/EventBody.h"
#include "web/Internal.h"

namespace web {

namespace {

Response MethodNotAllowed(std::string_view allow) {
  Response r = TextResponse(405, "Method not allowed");
  r.headers.emplace_back("Allow", std::string(allow));
  return r;
}

std::string NewSessionId() {
  // Sixteen bytes from getrandom, retried on partial reads and EINTR, become 32 lowercase hex
  // digits; any other failure throws, so no session gets an id without random bytes.
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random bytes for a session id");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 0xF];
  }
  return id;
}

bool IsSessionId(std::string_view sid) {
  // Accepts exactly the form NewSessionId writes, so any other text is refused before the table is
  // searched.
  return sid.size() == 32 && std::all_of(sid.begin(), sid.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// WEB_MAX_SESSIONS: a whole number above 0; unset or empty for the default. Anything else fails
// the start, so that a mistyped limit is seen at once rather than replaced by another.
std::size_t MaxSessionsSetting() {
  const char* text = std::getenv("WEB_MAX_SESSIONS");
  if (!text || !*text) return kDefaultMaxSessions;
  const char* end = text + std::strlen(text);
  std::size_t value = 0;
  // from_chars must consume the whole text: "12" gives 12, while "12x", "-3", " 5" and "0" all
  // make the start fail.
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value == 0)
    throw std::runtime_error("WEB_MAX_SESSIONS is \"" + std::string(text) +
                             "\"; it must be a whole number above 0");
  return value;
}

}  // namespace

Server::Server(ServerOptions options)
    : registry_(options.registry ? *options.registry : LoadedRegistry()),
      library_path_(options.library_path.empty() ? LoadedLibraryPath() : options.library_path),
      now_(options.now ? std::move(options.now) : ClockFunction([] { return Clock::now(); })),
      sweep_thread_wanted_(options.sweep_thread) {}

Server::~Server() {
  Stop();
}

Response Server::Handle(const Request& request) {
  // The count rises before the stopping check, so Stop's wait for active_ to reach zero also
  // covers requests refused here; Leave lowers it on every way out.
  ++active_;
  struct Leave {
    std::atomic<int>& active;
    ~Leave() { --active; }
  } leave{active_};
  if (stopping_) return TextResponse(503, "The application is stopping.");

  Response response;
  try {
    if (EnsureStarted(response)) response = Route(request);
  } catch (const std::exception& e) {
    // Exceptions from the start or from routing become an error page rather than leaving Handle.
    response = ErrorPage(request, e.what());
  } catch (...) {
    response = ErrorPage(request, "Unknown error");
  }
  // The gzip choice is made on the full answer; compression happens only when AnswerNotModified
  // returns false.
  const bool gzip = ChooseGzip(request, response);
  if (!AnswerNotModified(request, response) && gzip) Compress(response);
  return response;
}

bool Server::EnsureStarted(Response& failure) {
  // Read without the lock once running; under start_mutex_ the state is read again, so concurrent
  // first requests start the module only once.
  if (state_ == State::kRunning) return true;
  std::lock_guard lock(start_mutex_);
  switch (state_.load()) {
    case State::kRunning:
      return true;
    case State::kFailed:
      failure = TextResponse(500, "The server module is not initialised.");
      return false;
    case State::kStopped:
      failure = TextResponse(503, "The application is stopping.");
      return false;
    case State::kLoaded:
      break;
  }
  std::string error;
  try {
    StartModule();
    state_ = State::kRunning;
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Unknown error";
  }
  // A failed start is never tried again.
  LogLine("the server module failed to start: " + error);
  // The global is cleared only when it points at the module about to be freed.
  if (UniServerModule() == module_.get()) SetUniServerModule(nullptr);
  module_.reset();
  state_ = State::kFailed;
  failure = TextResponse(500, "The server module failed to start: " + error);
  return false;
}

void Server::StartModule() {
  // Read first, so a bad WEB_MAX_SESSIONS fails the start before any module exists.
  max_sessions_ = MaxSessionsSetting();
  if (!registry_.ServerModuleClass)
    throw std::runtime_error("No server module class is registered");
  module_.reset(registry_.ServerModuleClass());
  {
    // The scope makes InitServerModule, reached from FirstInitialisation, use this server's
    // registry and library path; it ends before the next step.
    ModuleStartScope scope(registry_, library_path_);
    module_->FirstInitialisation();
  }
  if (!module_->initialised_)
    throw std::runtime_error("FirstInitialisation did not hand the server module to the framework");
  // Stored settings are read once the module knows its start path, and OnCreate then sees them.
  ReadStoredSettings(*module_);
  if (module_->OnCreate) module_->OnCreate(module_.get());

  // StartPath comes from InitServerModule; the sweeper starts last, after every step that can
  // throw.
  files_ = StaticFiles(module_->StartPath(), library_path_);
  if (sweep_thread_wanted_) sweeper_ = std::thread([this] { SweepLoop(); });
}

Response Server::Route(const Request& request) {
  const std::string& path = request.path;
  if (path == "/m/event")
    return request.method == "POST" ? EventRequest(request) : MethodNotAllowed("POST");
  // HEAD is answered as GET; the web server sends the answer's headers without its body.
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) return MethodNotAllowed("GET, HEAD");
  if (path.empty() || path == "/") return RootPage(request);
  // A session would cost the form and its database attachment, for a body nobody receives: the
  // page's headers come without one (and so without the length that only the page has).
  if (path == "/m") return head ? HtmlResponse(200, {}) : NewSession(request);
  if (path.starts_with(kRuntimeFolder)) {
    const std::string_view name = std::string_view(path).substr(kRuntimeFolder.size());
    if (name == kRuntimeScript || name == kRuntimeTheme)
      return Found(request, files_.Embedded(name));
    return NotFound(request);
  }
  if (path == "/favicon.ico") return Found(request, files_.Embedded(module_->Favicon));
  if (path.starts_with("/m/")) return NotFound(request);
  return Found(request, files_.FromFolder(path));
}

Response Server::RootPage(const Request& request) {
  // The root redirects by script to app_path + "/m", escaped for the JavaScript string, with the
  // title encoded for HTML.
  return HtmlResponse(200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                               HTMLEncode(module_->Title) + "</title><script>location.replace(\"" +
                               JSEscape(request.app_path + "/m") +
                               "\");</script></head><body></body></html>\n");
}

Response Server::NewSession(const Request& request) {
  // The slot is taken before anything is built; if building throws, the catch gives it back and
  // rethrows.
  if (!TakeSessionSlot()) return SessionLimitReached();
  try {
    auto session = std::make_shared<Session>(NewSessionId(), *module_, now_, request.app_path);
    session->Build();
    Response page = session->FirstPage();
    std::lock_guard lock(sessions_mutex_);
    // The session enters the table only after its first page is made, so no event can reach a
    // half-built session.
    sessions_.emplace(session->SessionId(), std::move(session));
    return page;
  } catch (...) {
    --session_slots_;
    throw;
  }
}

// A run of refusals makes two log lines however long it lasts: when it begins, and when a page
// load is served again.
bool Server::TakeSessionSlot() {
  std::size_t taken = session_slots_.load();
  // When another thread changed the count, compare_exchange_weak reloads taken and the limit is
  // checked again with the new value.
  do {
    if (taken >= max_sessions_) {
      // Only the refusal that finds the counter at zero writes the first line.
      if (refused_loads_.fetch_add(1) == 0)
        LogLine("session limit of " + std::to_string(max_sessions_) +
                " reached: page loads get 503 until sessions end");
      return false;
    }
  } while (!session_slots_.compare_exchange_weak(taken, taken + 1));
  // The relaxed read keeps the usual path cheap, and exchange(0) lets one thread alone report the
  // count: with three loads refused and then one served, the served load logs "after 3".
  if (refused_loads_.load(std::memory_order_relaxed) > 0) {
    if (const std::size_t refused = refused_loads_.exchange(0))
      LogLine("page loads served again after " + std::to_string(refused) +
              " were refused at the session limit of " + std::to_string(max_sessions_));
  }
  return true;
}

// Building no session, and so opening no database connection of a form.
Response Server::SessionLimitReached() {
  Response r = HtmlResponse(503, SessionLimitPage(kSessionLimitRetrySeconds));
  r.headers.emplace_back("Retry-After", std::to_string(kSessionLimitRetrySeconds));
  return r;
}

Response Server::EventRequest(const Request& request) {
  // Both the declared and the received size are held to kMaxEventBody; a body shorter than its
  // declared length is refused as truncated.
  if (request.content_length > kMaxEventBody || request.body.size() > kMaxEventBody)
    return JsonResponse(413, ErrorAnswer("event body too large"));
  if (request.body.size() < request.content_length)
    return JsonResponse(400, ErrorAnswer("truncated event body"));
  std::optional<EventBody> body = ParseEventBody(request.body);
  if (!body || !IsSessionId(body->sid))
    return JsonResponse(400, ErrorAnswer("malformed event body"));

  Event event{body->seq, std::move(body->comp), std::move(body->event)};
  // Only afterShow and timer events are passed to sessions.
  if (event.event != "afterShow" && event.event != "timer")
    return JsonResponse(400, ErrorAnswer("unknown event"));
  const std::string& sid = body->sid;
  std::shared_ptr<Session> session;
  {
    std::shared_lock lock(sessions_mutex_);
    // The lookup needs only the shared lock, and the shared_ptr copy keeps the session alive even
    // if Sweep or Stop takes it from the table while the event runs.
    if (auto it = sessions_.find(sid); it != sessions_.end()) session = it->second;
  }
  if (!session) return EndedSession(sid);
  return session->HandleEvent(event);
}

// The page of an ended session loads itself anew (a new session); the same id is then answered
// with nothing for a while, so a page that keeps asking does not keep reloading.
Response Server::EndedSession(const std::string& sid) {
  if (ended_ids_.Named(sid)) return JsonResponse(200, kNoOps);
  Ops reload;
  reload.Js("location.reload()");
  return JsonResponse(200, OpsAnswer(reload));
}

Response Server::InvalidSessionPage(const Request& request, const std::string& detail) {
  const auto& messages = module_->ServerMessages;
  // The url placeholder is filled first, then the message with the detail in parentheses; both are
  // HTML-encoded, and the answer is a 404.
  std::string page =
      ReplaceAll(messages.InvalidSessionTemplate, kUrlMarker, HTMLEncode(request.app_path + "/"));
  page = ReplaceAll(std::move(page), kMessageMarker,
                    HTMLEncode(messages.InvalidSessionMessage + " (" + detail + ")"));
  return HtmlResponse(404, std::move(page));
}

Response Server::ErrorPage(const Request& request, const std::string& message) {
  // Without a running module there is no template, so the message goes out as plain text.
  if (state_ != State::kRunning || !module_) return TextResponse(500, message);
  std::string page = ReplaceAll(module_->ServerMessages.ExceptionTemplate, kUrlMarker,
                                HTMLEncode(request.app_path + "/"));
  return HtmlResponse(500, ReplaceAll(std::move(page), kMessageMarker, HTMLEncode(message)));
}

Response Server::NotFound(const Request& request) {
  // Unknown paths get the invalid-session page, with the path as its detail.
  return InvalidSessionPage(request, request.path);
}

Response Server::Found(const Request& request, std::optional<Response> file) {
  return file ? std::move(*file) : NotFound(request);
}

bool Server::Stop() {
  std::lock_guard stop_lock(stop_mutex_);
  // stop_mutex_ serialises callers; a later Stop does nothing more and returns what the first one
  // returned.
  if (stopping_.exchange(true)) return stopped_cleanly_;
  {
    std::shared_lock lock(sessions_mutex_);
    // Sessions are closed under the shared lock and stay in the table until the swap below.
    for (auto& [id, session] : sessions_) session->Close();
  }
  rtl::CancelRunningWork();
  const auto deadline = Clock::now() + kStopWait;
  // Polls every 5 ms until no request is active or kStopWait has passed.
  while (active_ > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool clean = active_ == 0;
  {
    std::lock_guard lock(sweep_mutex_);
    sweep_stop_ = true;
  }
  sweep_cv_.notify_all();
  // The sweeper ends before the table is emptied, so it cannot sweep it meanwhile.
  if (sweeper_.joinable()) sweeper_.join();

  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(sessions_mutex_);
    // Swapped out under the exclusive lock, so the sessions are destroyed after it is released.
    sessions.swap(sessions_);
  }
  ended_ids_.Clear();
  // Sessions that no request holds go now, with their forms and connections.
  sessions.clear();
  std::lock_guard lock(start_mutex_);
  // Set under start_mutex_, so EnsureStarted reads kStopped from here on and never starts the
  // module again.
  state_ = State::kStopped;
  if (!clean) {
    // A request that still runs keeps its session; it also needs the server module, which is
    // therefore never freed.
    LogLine("the stop left work running; what it uses is not freed");
    (void)module_.release();
    stopped_cleanly_ = false;
    return false;
  }
  if (module_ && UniServerModule() == module_.get()) SetUniServerModule(nullptr);
  module_.reset();
  return true;
}

void Server::Sweep() {
  if (state_ != State::kRunning) return;
  const TimePoint now = Now();
  // SessionTimeout is taken as a number of milliseconds.
  const std::chrono::milliseconds timeout(module_->SessionTimeout);
  std::vector<std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(sessions_mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->Expired(now, timeout)) {
        ended.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ended_ids_.Expire();
  // Freed outside the table's lock, with their forms and connections; only then may page loads
  // take their places.
  const std::size_t freed = ended.size();
  ended.clear();
  session_slots_ -= freed;
}

void Server::SweepLoop() {
  std::unique_lock lock(sweep_mutex_);
  // wait_for returns true once sweep_stop_ is set, which ends the loop; after each timeout the
  // lock is released for the sweep, so Stop can set the flag meanwhile.
  while (!sweep_cv_.wait_for(lock, kSweepInterval, [this] { return sweep_stop_; })) {
    lock.unlock();
    Sweep();
    lock.lock();
  }
}

std::size_t Server::SessionCount() const {
  std::shared_lock lock(sessions_mutex_);
  return sessions_.size();
}

TUniGUIServerModule* Server::Module() const {
  std::lock_guard lock(start_mutex_);
  // nullptr unless the module is running, which includes after a failed start or a stop.
  return state_ == State::kRunning ? module_.get() : nullptr;
}

}  // namespace web
