/*
 * Implements the loopback HTTP test client over blocking TCP sockets. Each exchange opens a
 * Socket, which closes on scope exit, writes the request with SendAll, and reads with Receive.
 * Receive polls and appends bytes until a predicate accepts them. ReadResponse uses Complete as
 * that predicate, both to decide when a whole answer has arrived and to parse it. An answer cut
 * short by the server's close comes back as an HttpResponse with status 0. RawClient and
 * CanConnect hold or probe a connection directly.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hosttest {
namespace {

// A connection to the port on 127.0.0.1 from `source`, or -1.
int Connect(uint16_t port, const std::string& source = "127.0.0.1") {
  // SOCK_CLOEXEC keeps the socket out of any child the test process later forks and execs, such as
  // the host.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1)
    throw std::runtime_error("bad source address " + source);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed bind or a failed connect returns -1 rather than throwing, so CanConnect can treat
  // either as refusal.
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class Socket {
 public:
  // Throws rather than keeping -1, so fd() always refers to a connected socket.
  explicit Socket(uint16_t port) : fd_(Connect(port)) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~Socket() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

void SendAll(int fd, const std::string& raw) {
  // A server that answers early may stop reading; its answer is still read afterwards.
  for (size_t sent = 0; sent < raw.size();) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE.
    ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    // Stops silently on an error; ReadResponse then gets whatever the server sent, or the close.
    if (n <= 0) return;
    sent += n;
  }
}

// The answer once `raw` holds all of it: headers and Content-Length bytes of body (none for an
// answer to HEAD), or, without a length, everything up to the close.
std::optional<HttpResponse> Complete(const std::string& raw, bool closed, bool head) {
  // Until the blank line that ends the head has arrived, more data is needed; if the connection
  // has closed instead, the result is status 0.
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    if (closed) return HttpResponse{};
    return std::nullopt;
  }
  HttpResponse response;
  // The status is the three digits after "HTTP/1.1 "; any other version leaves it at 0.
  if (raw.compare(0, 9, "HTTP/1.1 ") == 0) response.status = std::stoi(raw.substr(9, 3));
  // Header lines start after the status line. The name runs up to the first colon; the value
  // starts after the leading spaces, and trailing spaces are kept.
  for (size_t line = raw.find("\r\n") + 2; line < head_end;) {
    size_t end = raw.find("\r\n", line);
    std::string text = raw.substr(line, end - line);
    size_t colon = text.find(':');
    size_t value = text.find_first_not_of(' ', colon + 1);
    response.headers.emplace_back(text.substr(0, colon),
                                  value == std::string::npos ? "" : text.substr(value));
    line = end + 2;
  }
  std::string length = response.Header("Content-Length");
  // For example, Content-Length: 6 takes 6 body bytes, and a HEAD answer takes 0 even when it has
  // a length. Without a length, every byte after the head is taken.
  size_t body_size = head ? 0 : length.empty() ? raw.size() - head_end - 4 : std::stoull(length);
  // Without a length, the body is complete only once the server closes, so the code waits for the
  // close.
  if (raw.size() - head_end - 4 < body_size || (length.empty() && !head && !closed)) {
    // If the connection closes before the whole body arrives, the partial answer is dropped and
    // status 0 is returned.
    if (closed) return HttpResponse{};
    return std::nullopt;
  }
  response.body = raw.substr(head_end + 4, body_size);
  return response;
}

// Reads what arrives, appending it to `received`, until `enough` says so, given whether the
// server has closed the connection.
template <typename Enough>
void Receive(int fd, std::string& received, Enough enough) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // The 20 s deadline covers the whole read, not each recv.
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("no answer within 20 s");
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) received.append(buffer, n);
    // n <= 0 means the peer closed or the read failed; both are passed to the predicate as closed.
    if (enough(n <= 0)) return;
  }
}

HttpResponse ReadResponse(int fd, bool head) {
  std::string received;
  std::optional<HttpResponse> response;
  // Each arrival parses all of received again, from the start.
  Receive(fd, received, [&](bool closed) {
    response = Complete(received, closed, head);
    return response.has_value();
  });
  // Receive returns only after the predicate has set response; otherwise it throws.
  return *response;
}

}  // namespace

std::vector<std::string> HttpResponse::Headers(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
  return values;
}

std::string HttpResponse::Header(const std::string& name) const {
  auto values = Headers(name);
  return values.empty() ? "" : values.front();
}

std::string BuildRequest(const std::string& method, const std::string& target,
                         const std::vector<std::string>& header_lines, const std::string& body) {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& line : header_lines) raw += line + "\r\n";
  // An empty body gets no Content-Length, so a plain GET carries none.
  if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return raw + "\r\n" + body;
}

std::vector<HttpResponse> ExchangeInTurn(uint16_t port, const std::vector<std::string>& requests,
                                         std::chrono::milliseconds pause) {
  Socket socket(port);
  std::vector<HttpResponse> responses;
  for (const auto& raw : requests) {
    // The pause falls between one answer and the next request, never before the first request.
    if (!responses.empty()) std::this_thread::sleep_for(pause);
    SendAll(socket.fd(), raw);
    // For a request that starts with "HEAD ", only the head of its answer is read.
    responses.push_back(ReadResponse(socket.fd(), raw.rfind("HEAD ", 0) == 0));
  }
  return responses;
}

HttpResponse Exchange(uint16_t port, const std::string& raw, bool finish_sending) {
  Socket socket(port);
  SendAll(socket.fd(), raw);
  // Half-closing tells the server that no more request bytes will come; the answer can still be
  // read.
  if (finish_sending) shutdown(socket.fd(), SHUT_WR);
  return ReadResponse(socket.fd(), false);
}

std::string ExchangeToClose(uint16_t port, const std::string& raw) {
  Socket socket(port);
  SendAll(socket.fd(), raw);
  shutdown(socket.fd(), SHUT_WR);
  std::string received;
  Receive(socket.fd(), received, [](bool closed) { return closed; });
  return received;
}

HttpResponse Get(uint16_t port, const std::string& target,
                 const std::vector<std::string>& header_lines) {
  return Exchange(port, BuildRequest("GET", target, header_lines));
}

RawClient::RawClient(uint16_t port, const std::string& raw, const std::string& source)
    : fd_(Connect(port, source)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  if (!Send(raw)) throw std::runtime_error("cannot send");
}

RawClient::~RawClient() {
  close(fd_);
}

bool RawClient::Send(const std::string& bytes) {
  // A partial write counts as failure; it is not retried.
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawClient::ClosedByServer() {
  char byte;
  // Peeks without consuming a byte or blocking. A result of 0 means an orderly close; an error
  // other than would-block means a reset.
  const ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool CanConnect(uint16_t port) {
  int fd = Connect(port);
  if (fd < 0) return false;
  // A listener that is shut down may still complete the handshake and reset at once.
  pollfd p{fd, POLLIN, 0};
  char byte;
  // The port counts as open when nothing happens within 200 ms, or when a byte is readable. An
  // event with no data (a close or a reset) counts as not listening.
  bool open = poll(&p, 1, 200) == 0 || recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
  close(fd);
  return open;
}

}  // namespace hosttest
