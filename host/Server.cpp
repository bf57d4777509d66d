#include "host/Server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/HttpSyntax.h"
#include "host/RequestCheck.h"

namespace host {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One request from its first line to the end of its answer; the ECB's HCONN points here.
struct Request {
  Request(Server* owner, Arrival* clock, const char* received)
      : server(owner), arrival(clock), uri(received ? received : "") {}

  Server* server;
  Arrival* arrival;  // the connection's request clock
  std::string uri;   // as received, query string included
  bool started = false;
  bool too_large = false;
  bool dispatched = false;  // handed to the extension; the stop waits for its answer
  std::string body;

  // Set while the extension runs: the connection's own strings, valid until the answer is queued.
  // Server variables are read from the connection when asked for.
  MHD_Connection* connection = nullptr;
  const char* method = "";
  const char* path = "";
  const char* protocol = "";
  const char* query = "";
  const char* content_type = "";

  // The answer, written by the extension through the ECB.
  bool headers_sent = false;
  unsigned status = 200;
  Fields response_headers;
  std::string response_body;

  std::optional<std::string> Variable(std::string_view name) const;
  bool SendHeaders(const HSE_SEND_HEADER_EX_INFO& info);
};

namespace {

// "Accept-Encoding" -> "ACCEPT_ENCODING", the form of a header inside a server variable name.
std::string VariableForm(std::string_view header) {
  std::string out(header);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '-') c = '_';
  }
  return out;
}

// Whether `header` reads as `wanted` (already in variable form), without building the form.
bool HasVariableForm(std::string_view header, std::string_view wanted) {
  if (header.size() != wanted.size()) return false;
  for (size_t i = 0; i < header.size(); ++i) {
    char c = header[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '-') c = '_';
    if (c != wanted[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// "404 Not Found" or "404": the code, which must be a final status.
std::optional<unsigned> ParseStatus(std::string_view line) {
  line = Trim(line);
  if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return std::nullopt;
  unsigned code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  if (code < 200 || code > 599) return std::nullopt;
  return code;
}

// "Name: value" lines separated by CRLF or LF; blank lines are skipped.
std::optional<Fields> ParseHeaderBlock(std::string_view block) {
  Fields fields;
  while (!block.empty()) {
    size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (Trim(line).empty()) continue;
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    for (unsigned char c : name)
      if (!IsTokenChar(c)) return std::nullopt;
    std::string_view value = Trim(line.substr(colon + 1));
    for (unsigned char c : value)
      if (!IsFieldValueChar(c)) return std::nullopt;
    fields.emplace_back(name, value);
  }
  return fields;
}

std::string_view Bounded(const char* text, uint32_t length) {
  if (text == nullptr) return {};
  return length > 0 ? std::string_view(text, strnlen(text, length)) : std::string_view(text);
}

// The port a connection came in on, read from its socket.
std::string LocalPort(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (info == nullptr ||
      getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return "";
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&local);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&local);
  return std::to_string(ntohs(local.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port));
}

std::string AddressText(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr == nullptr) return text;
  if (addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  else if (addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
  return text;
}

// The ECB's entry points back into the host.
Request* RequestOf(HCONN connection) {
  return static_cast<Request*>(connection);
}

int EcbGetServerVariable(HCONN connection, const char* name, void* buffer, uint32_t* size) {
  if (connection == nullptr || name == nullptr || size == nullptr) return 0;
  std::optional<std::string> value = RequestOf(connection)->Variable(name);
  if (!value) {
    *size = 0;
    return 0;
  }
  const auto needed = static_cast<uint32_t>(value->size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return 0;
  }
  std::memcpy(buffer, value->c_str(), needed);
  *size = needed;
  return 1;
}

int EcbWriteClient(HCONN connection, const void* buffer, uint32_t* bytes, uint32_t) {
  if (connection == nullptr || bytes == nullptr || (buffer == nullptr && *bytes > 0)) return 0;
  if (*bytes > 0)
    RequestOf(connection)->response_body.append(static_cast<const char*>(buffer), *bytes);
  return 1;
}

int EcbReadClient(HCONN connection, void*, uint32_t* size) {
  if (connection == nullptr || size == nullptr) return 0;
  *size = 0;  // the whole body is already in lpbData
  return 1;
}

int EcbServerSupportFunction(HCONN connection, uint32_t request, void* buffer, uint32_t*,
                             uint32_t*) {
  if (connection == nullptr || request != HSE_REQ_SEND_RESPONSE_HEADER_EX || buffer == nullptr)
    return 0;
  return RequestOf(connection)->SendHeaders(*static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer));
}

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr Refusal kStopping{MHD_HTTP_SERVICE_UNAVAILABLE, "Stopping\n"};
constexpr Refusal kBodyTooLarge{MHD_HTTP_CONTENT_TOO_LARGE, "Request body too large\n"};

// Answers the request in the host's own words and closes the connection after the answer.
MHD_Result Refuse(MHD_Connection* connection, Request& request, const Refusal& refusal) {
  if (!request.arrival->Arrived()) return MHD_NO;
  MHD_Response* response = MHD_create_response_from_buffer(
      std::strlen(refusal.text), const_cast<char*>(refusal.text), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kPlainText);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_Result result = MHD_queue_response(connection, refusal.status, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result QueueAnswer(MHD_Connection* connection, Request& request) {
  auto* body = new std::string(std::move(request.response_body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); }, body);
  if (response == nullptr) {
    delete body;
    return MHD_NO;
  }
  for (const auto& [name, value] : request.response_headers) {
    // The length and the framing are the server's business.
    if (EqualsIgnoreCase(name, MHD_HTTP_HEADER_CONTENT_LENGTH) ||
        EqualsIgnoreCase(name, MHD_HTTP_HEADER_TRANSFER_ENCODING))
      continue;
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  MHD_Result result = MHD_queue_response(connection, request.status, response);
  MHD_destroy_response(response);
  return result;
}

// A header wanted by its variable form; one sent more than once reads as one list, cookies with
// their own separator.
struct HeaderLookup {
  std::string_view wanted;
  std::optional<std::string> joined;
};

MHD_Result JoinHeader(void* context, MHD_ValueKind, const char* name, const char* value) {
  auto& lookup = *static_cast<HeaderLookup*>(context);
  if (!HasVariableForm(name, lookup.wanted)) return MHD_YES;
  if (lookup.joined)
    *lookup.joined += (lookup.wanted == "COOKIE" ? "; " : ", ");
  else
    lookup.joined.emplace();
  *lookup.joined += value ? value : "";
  return MHD_YES;
}

MHD_Result ListHeader(void* context, MHD_ValueKind, const char* name, const char* value) {
  auto& all = *static_cast<std::string*>(context);
  all += "HTTP_" + VariableForm(name) + ":" + (value ? value : "") + "\n";
  return MHD_YES;
}

// The connection this thread serves, from its first request line on: libmicrohttpd gives each
// connection a thread of its own, and tells its logger nothing else about the connection.
thread_local Arrival* this_connection = nullptr;

// libmicrohttpd 0.9.75 refuses some requests itself once their header block is in (a bad
// Content-Length, for one) and then sends its status line and headers twice. It logs each of its
// refusals first, on the connection's own thread and before writing any of it: the host writes one
// answer of its own there and shuts the socket's sending side, so the library's cannot go out.
constexpr std::string_view kLibraryRefusal = "Error processing request (HTTP response code is %u";

void AnswerInsteadOfTheLibrary(Arrival& connection, unsigned status) {
  if (!connection.Arrived()) return;
  const char* reason = MHD_get_reason_phrase_for(status);
  const std::string body = std::string(reason) + "\n";
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nConnection: close\r\nContent-Type: " + kPlainText +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                             body;
  // Nothing else is being sent on the connection, so a short answer fits the socket's buffer.
  ssize_t ignored = send(connection.fd(), answer.data(), answer.size(), MSG_NOSIGNAL);
  (void)ignored;
  shutdown(connection.fd(), SHUT_WR);
}

void Log(void*, const char* format, va_list args) {
  if (this_connection != nullptr && std::string_view(format).starts_with(kLibraryRefusal)) {
    va_list status;
    va_copy(status, args);
    AnswerInsteadOfTheLibrary(*this_connection, va_arg(status, unsigned));
    va_end(status);
  }
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::string_view line = Trim(text);
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::fprintf(stderr, "isapi-host: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

std::optional<std::string> Request::Variable(std::string_view name) const {
  if (name == "REQUEST_METHOD") return method;
  if (name == "PATH_INFO") return path;
  if (name == "QUERY_STRING") return query;
  if (name == "CONTENT_TYPE") return content_type;
  if (name == "CONTENT_LENGTH") return std::to_string(body.size());
  if (name == "SERVER_PROTOCOL") return protocol;
  if (name == "REMOTE_ADDR") {
    const MHD_ConnectionInfo* client =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return AddressText(client ? client->client_addr : nullptr);
  }
  if (name == "SERVER_PORT") return LocalPort(connection);
  if (name == "ALL_HTTP") {
    std::string all;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &ListHeader, &all);
    return all;
  }
  if (name.substr(0, 5) != "HTTP_") return std::nullopt;
  HeaderLookup lookup{name.substr(5), std::nullopt};
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &JoinHeader, &lookup);
  return std::move(lookup.joined);
}

bool Request::SendHeaders(const HSE_SEND_HEADER_EX_INFO& info) {
  if (headers_sent || !response_body.empty()) return false;
  std::optional<unsigned> code =
      info.pszStatus ? ParseStatus(Bounded(info.pszStatus, info.cchStatus)) : 200;
  std::optional<Fields> fields = ParseHeaderBlock(Bounded(info.pszHeader, info.cchHeader));
  if (!code || !fields) return false;
  headers_sent = true;
  status = *code;
  response_headers = std::move(*fields);
  return true;
}

struct Callbacks {
  static void Connection(void* server, MHD_Connection* connection, void** socket_context,
                         MHD_ConnectionNotificationCode code) {
    RequestDeadline& deadline = static_cast<Server*>(server)->deadline_;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* socket =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      *socket_context = deadline.Open(socket->connect_fd);
    } else if (*socket_context != nullptr) {
      deadline.Close(static_cast<Arrival*>(*socket_context));
      *socket_context = nullptr;
    }
  }
  static void* UriLog(void* server, const char* uri, MHD_Connection* connection) {
    this_connection = static_cast<Arrival*>(
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
    return new Request(static_cast<Server*>(server), this_connection, uri);
  }
  static MHD_Result Access(void* server, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* data,
                           size_t* data_size, void** context) {
    return static_cast<MHD_Result>(static_cast<Server*>(server)->Handle(
        connection, url, method, version, data, data_size, context));
  }
  static void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) return;
    *context = nullptr;
    request->arrival->Answered();
    request->server->Finished(request);
  }
};

Server::Server(PFN_HttpExtensionProc proc, const HostOptions& options)
    : proc_(proc),
      options_(options),
      deadline_(std::chrono::seconds(options.request_timeout_seconds)) {}

Server::~Server() {
  if (daemon_ == nullptr) return;
  Quiesce();
  WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  Stop();
}

bool Server::Start(std::string& error) {
  // A thread per connection: the extension runs on it, so a slow request holds up only its own
  // connection, which HTTP/1.1 would hold up anyway. The connection limit bounds the threads.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_AUTO |
                   MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (options_.listen_addr.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  deadline_.Start();
  // The logger comes first so that every message of the library goes through it. The library is
  // left at its middle strictness: at the strict setting it answers a request without Host twice
  // and closes on a space in the target without an answer. CheckRequest() refuses both, and more.
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Callbacks::Access, this, MHD_OPTION_EXTERNAL_LOGGER, &Log,
      nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&options_.listen_addr),
      MHD_OPTION_CONNECTION_TIMEOUT, options_.timeout_seconds, MHD_OPTION_CONNECTION_LIMIT,
      options_.max_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      options_.max_connections_per_client, MHD_OPTION_STRICT_FOR_CLIENT, 0,
      MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::Connection, this, MHD_OPTION_URI_LOG_CALLBACK,
      &Callbacks::UriLog, this, MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::Completed, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = "cannot serve HTTP on " + options_.listen;
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  return true;
}

void Server::Quiesce() {
  stopping_ = true;
  if (daemon_ == nullptr || quiesced_socket_ != -1) return;
  quiesced_socket_ = MHD_quiesce_daemon(daemon_);
  // Refuse connections waiting in the backlog and new ones at once; the descriptor itself is
  // closed only after the network threads are gone.
  if (quiesced_socket_ != -1) shutdown(quiesced_socket_, SHUT_RDWR);
}

unsigned Server::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(idle_mutex_);
  idle_.wait_until(lock, deadline, [this] { return active_ == 0; });
  return active_;
}

void Server::Stop() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  deadline_.Stop();
  if (quiesced_socket_ != -1) close(quiesced_socket_);
  quiesced_socket_ = -1;
}

int Server::Handle(MHD_Connection* connection, const char* url, const char* method,
                   const char* version, const char* data, size_t* data_size, void** context) {
  auto* request = static_cast<Request*>(*context);
  if (request == nullptr) return MHD_NO;

  if (!request->started) {
    request->started = true;
    if (stopping_) return Refuse(connection, *request, kStopping);
    if (std::optional<Refusal> refusal = CheckRequest(connection, method, version, request->uri))
      return Refuse(connection, *request, *refusal);
    // A declared length over the cap is refused before any of the body is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strtoull(length, nullptr, 10) > options_.max_body)
      return Refuse(connection, *request, kBodyTooLarge);
    return MHD_YES;
  }

  if (*data_size > 0) {
    // A chunked body over the cap is read to its end and thrown away, so the answer is not lost
    // to a reset connection.
    if (!request->too_large && request->body.size() + *data_size > options_.max_body) {
      request->too_large = true;
      std::string().swap(request->body);
    }
    if (!request->too_large) request->body.append(data, *data_size);
    *data_size = 0;
    return MHD_YES;
  }
  if (request->too_large) return Refuse(connection, *request, kBodyTooLarge);

  // The whole request is in hand: the request deadline no longer runs for it. From here on the
  // stop waits for it, unless the stop has begun.
  if (!request->arrival->Arrived()) return MHD_NO;
  ++active_;
  if (stopping_) {
    Idle();
    return Refuse(connection, *request, kStopping);
  }
  request->dispatched = true;
  // What the extension may ask for stays on the connection until the answer is queued.
  request->connection = connection;
  request->method = method;
  request->path = OriginPath(url);
  request->protocol = version;
  const size_t mark = request->uri.find('?');
  if (mark != std::string::npos) request->query = request->uri.c_str() + mark + 1;
  const char* type =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
  if (type != nullptr) request->content_type = type;

  Run(*request);
  return QueueAnswer(connection, *request);
}

void Server::Run(Request& request) {
  EXTENSION_CONTROL_BLOCK ecb{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  ecb.ConnID = &request;
  ecb.dwHttpStatusCode = 200;
  ecb.lpszMethod = request.method;
  ecb.lpszQueryString = request.query;
  ecb.lpszPathInfo = request.path;
  ecb.lpszContentType = request.content_type;
  ecb.cbTotalBytes = static_cast<uint32_t>(request.body.size());
  ecb.cbAvailable = ecb.cbTotalBytes;
  ecb.lpbData = reinterpret_cast<const uint8_t*>(request.body.data());
  ecb.GetServerVariable = &EcbGetServerVariable;
  ecb.WriteClient = &EcbWriteClient;
  ecb.ReadClient = &EcbReadClient;
  ecb.ServerSupportFunction = &EcbServerSupportFunction;

  uint32_t result = HSE_STATUS_ERROR;
  try {
    result = proc_(&ecb);
  } catch (...) {
    std::fprintf(stderr, "isapi-host: the extension threw on %s %s\n", request.method,
                 request.path);
  }
  if (result != HSE_STATUS_SUCCESS && !request.headers_sent) {
    request.status = MHD_HTTP_INTERNAL_SERVER_ERROR;
    request.response_headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    request.response_body = "Internal Server Error\n";
  }
}

void Server::Finished(Request* request) {
  const bool dispatched = request->dispatched;
  delete request;
  if (dispatched) Idle();
}

void Server::Idle() {
  if (--active_ > 0) return;
  // Under the lock, so that a stop between its look at active_ and its sleep cannot miss this.
  std::lock_guard lock(idle_mutex_);
  idle_.notify_all();
}

}  // namespace host
