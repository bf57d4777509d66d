#include "web/Server.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "rtl/Resources.h"
#include "rtl/Shutdown.h"
#include "web/Caching.h"
#include "web/Escape.h"
#include "web/EventBody.h"
#include "web/Internal.h"

namespace web {

namespace {

constexpr std::size_t kMaxStaticFile = 32 * 1024 * 1024;
// Below this a compressed body saves less than the header costs.
constexpr std::size_t kMinCompressed = 256;

Response MethodNotAllowed(std::string_view allow) {
  Response r = TextResponse(405, "Method not allowed");
  r.headers.emplace_back("Allow", std::string(allow));
  return r;
}

std::string NewSessionId() {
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
  return sid.size() == 32 && std::all_of(sid.begin(), sid.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "gzip" listed in Accept-Encoding with a non-zero quality.
bool AcceptsGzip(std::string_view header) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    const auto semi = item.find(';');
    if (Lower(TrimBlanks(item.substr(0, semi))) != "gzip") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = TrimBlanks(item.substr(semi + 1));
    if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
    return std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
  }
  return false;
}

bool Compressible(std::string_view content_type) {
  return content_type.starts_with("text/") || content_type.starts_with("application/json") ||
         content_type.starts_with("image/svg+xml");
}

std::string Gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string{};
}

// Whether the answer goes in its gzip form, which then has a tag of its own.
bool ChooseGzip(const Request& request, Response& response) {
  if (!Compressible(response.content_type)) return false;
  response.headers.emplace_back("Vary", "Accept-Encoding");
  if (response.body.size() < kMinCompressed || !AcceptsGzip(request.accept_encoding)) return false;
  TagGzipForm(response);
  return true;
}

// A body that gzip does not make smaller goes plain, under the gzip form's tag: the same bytes
// every time, so the tag still names one body.
void Compress(Response& response) {
  std::string packed = Gzip(response.body);
  if (packed.empty() || packed.size() >= response.body.size()) return;
  response.body = std::move(packed);
  response.headers.emplace_back("Content-Encoding", "gzip");
}

// The type of a file served, by the extension of its name; nullptr for a type not served.
const char* ContentTypeOf(std::string_view name) {
  static const std::pair<std::string_view, const char*> kTypes[] = {
      {"wav", "audio/wav"},
      {"ico", "image/x-icon"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
  };
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
    return nullptr;
  const std::string extension = Lower(name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return nullptr;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// WEB_MAX_SESSIONS: a whole number above 0; unset or empty for the default. Anything else fails
// the start, so that a mistyped limit is seen at once rather than replaced by another.
std::size_t MaxSessionsSetting() {
  const char* text = std::getenv("WEB_MAX_SESSIONS");
  if (!text || !*text) return kDefaultMaxSessions;
  const char* end = text + std::strlen(text);
  std::size_t value = 0;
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
    response = ErrorPage(request, e.what());
  } catch (...) {
    response = ErrorPage(request, "Unknown error");
  }
  const bool gzip = ChooseGzip(request, response);
  if (!AnswerNotModified(request, response) && gzip) Compress(response);
  return response;
}

bool Server::EnsureStarted(Response& failure) {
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
  if (UniServerModule() == module_.get()) SetUniServerModule(nullptr);
  module_.reset();
  state_ = State::kFailed;
  failure = TextResponse(500, "The server module failed to start: " + error);
  return false;
}

void Server::StartModule() {
  max_sessions_ = MaxSessionsSetting();
  if (!registry_.ServerModuleClass)
    throw std::runtime_error("No server module class is registered");
  module_.reset(registry_.ServerModuleClass());
  {
    ModuleStartScope scope(registry_, library_path_);
    module_->FirstInitialisation();
  }
  if (!module_->initialised_)
    throw std::runtime_error("FirstInitialisation did not hand the server module to the framework");
  ReadStoredSettings(*module_);
  if (module_->OnCreate) module_->OnCreate(module_.get());

  start_path_real_ = RealPath(module_->StartPath());
  struct stat library {};
  if (stat(library_path_.c_str(), &library) == 0) library_modified_ = library.st_mtim.tv_sec;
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
    return name == kRuntimeScript || name == kRuntimeTheme ? EmbeddedFile(request, name)
                                                           : NotFound(request);
  }
  if (path == "/favicon.ico") return EmbeddedFile(request, module_->Favicon);
  if (path.starts_with("/m/")) return NotFound(request);
  return StaticFile(request);
}

Response Server::RootPage(const Request& request) {
  return HtmlResponse(200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                               HTMLEncode(module_->Title) + "</title><script>location.replace(\"" +
                               JSEscape(request.app_path + "/m") +
                               "\");</script></head><body></body></html>\n");
}

Response Server::NewSession(const Request& request) {
  if (!TakeSessionSlot()) return SessionLimitReached();
  try {
    auto session =
        std::make_shared<Session>(NewSessionId(), *module_, now_, request.app_path);
    session->Build();
    Response page = session->FirstPage();
    std::lock_guard lock(sessions_mutex_);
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
  do {
    if (taken >= max_sessions_) {
      if (refused_loads_.fetch_add(1) == 0)
        LogLine("session limit of " + std::to_string(max_sessions_) +
                " reached: page loads get 503 until sessions end");
      return false;
    }
  } while (!session_slots_.compare_exchange_weak(taken, taken + 1));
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
  if (request.content_length > kMaxEventBody || request.body.size() > kMaxEventBody)
    return JsonResponse(413, ErrorAnswer("event body too large"));
  if (request.body.size() < request.content_length)
    return JsonResponse(400, ErrorAnswer("truncated event body"));
  std::optional<EventBody> body = ParseEventBody(request.body);
  if (!body || !IsSessionId(body->sid))
    return JsonResponse(400, ErrorAnswer("malformed event body"));

  Event event{body->seq, std::move(body->comp), std::move(body->event)};
  if (event.event != "afterShow" && event.event != "timer")
    return JsonResponse(400, ErrorAnswer("unknown event"));
  const std::string& sid = body->sid;
  std::shared_ptr<Session> session;
  {
    std::shared_lock lock(sessions_mutex_);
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
  std::string page =
      ReplaceAll(messages.InvalidSessionTemplate, kUrlMarker, HTMLEncode(request.app_path + "/"));
  page = ReplaceAll(std::move(page), kMessageMarker,
                    HTMLEncode(messages.InvalidSessionMessage + " (" + detail + ")"));
  return HtmlResponse(404, std::move(page));
}

Response Server::ErrorPage(const Request& request, const std::string& message) {
  if (state_ != State::kRunning || !module_) return TextResponse(500, message);
  std::string page = ReplaceAll(module_->ServerMessages.ExceptionTemplate, kUrlMarker,
                                HTMLEncode(request.app_path + "/"));
  return HtmlResponse(500, ReplaceAll(std::move(page), kMessageMarker, HTMLEncode(message)));
}

Response Server::NotFound(const Request& request) {
  return InvalidSessionPage(request, request.path);
}

// Files compiled into the library: they change only with it.
Response Server::EmbeddedFile(const Request& request, std::string_view name) {
  const auto bytes = name.empty() ? std::nullopt : rtl::FindResource(name);
  const char* type = ContentTypeOf(name);
  if (!bytes || !type) return NotFound(request);
  return CacheableResponse(type, std::string(*bytes), "\"" + ContentVersion(*bytes) + "\"",
                           library_modified_);
}

// Files of the application folder; nothing outside it, whatever the path or its links say.
Response Server::StaticFile(const Request& request) {
  const std::string relative = request.path.substr(1);
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos ||
      relative.find('\\') != std::string::npos)
    return TextResponse(400, "Bad path");
  std::string_view rest = relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == ".." || segment == ".") return TextResponse(400, "Bad path");
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  const char* type = ContentTypeOf(relative);
  if (!type || start_path_real_.empty()) return NotFound(request);

  const std::string real = RealPath(module_->StartPath() + relative);
  struct stat st {};
  if (real.empty() || !real.starts_with(start_path_real_ + "/") || stat(real.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxStaticFile)
    return NotFound(request);
  std::ifstream in(real, std::ios::binary);
  if (!in) return NotFound(request);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return CacheableResponse(type, std::move(body),
                           FileTag(static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                           st.st_mtim.tv_sec);
}

bool Server::Stop() {
  std::lock_guard stop_lock(stop_mutex_);
  if (stopping_.exchange(true)) return stopped_cleanly_;
  {
    std::shared_lock lock(sessions_mutex_);
    for (auto& [id, session] : sessions_) session->Close();
  }
  rtl::CancelRunningWork();
  const auto deadline = Clock::now() + kStopWait;
  while (active_ > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool clean = active_ == 0;
  {
    std::lock_guard lock(sweep_mutex_);
    sweep_stop_ = true;
  }
  sweep_cv_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();

  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(sessions_mutex_);
    sessions.swap(sessions_);
  }
  ended_ids_.Clear();
  // Sessions that no request holds go now, with their forms and connections.
  sessions.clear();
  std::lock_guard lock(start_mutex_);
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
  return state_ == State::kRunning ? module_.get() : nullptr;
}

}  // namespace web
