#pragma once
// A minimal HTTP/1.1 client over a loopback socket.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hosttest {

struct HttpResponse {
  int status = 0;  // 0: the connection closed before an answer
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or "" when absent.
  std::string Header(const std::string& name) const;
  std::vector<std::string> Headers(const std::string& name) const;
};

// "METHOD target HTTP/1.1" with a Host header, the given header lines and body;
// Content-Length is added when a body is given.
std::string BuildRequest(const std::string& method, const std::string& target,
                         const std::vector<std::string>& header_lines = {},
                         const std::string& body = {});

// Sends each request on one connection, reading its answer (by Content-Length, or up to the
// close; only the head of an answer to HEAD) and waiting `pause` before sending the next. Throws
// std::runtime_error when it cannot connect or an answer takes over 20 s.
std::vector<HttpResponse> ExchangeInTurn(uint16_t port, const std::vector<std::string>& requests,
                                         std::chrono::milliseconds pause = {});

// One request on its own connection; with `finish_sending` the client half-closes after it.
HttpResponse Exchange(uint16_t port, const std::string& raw, bool finish_sending = false);

// Sends `raw`, half-closes and returns every byte received until the server closes the
// connection. Throws std::runtime_error when that takes over 20 s.
std::string ExchangeToClose(uint16_t port, const std::string& raw);

HttpResponse Get(uint16_t port, const std::string& target,
                 const std::vector<std::string>& header_lines = {});

// A connection that sends `raw` and then only what the test sends on it, from a loopback address
// of the test's choosing; it stays open until destroyed or closed by the server.
class RawClient {
 public:
  explicit RawClient(uint16_t port, const std::string& raw = "",
                     const std::string& source = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // False when the server has closed or reset the connection.
  bool Send(const std::string& bytes);
  // Whether the server has closed or reset the connection, without waiting.
  bool ClosedByServer();

 private:
  int fd_;
};

// True when a TCP connection to the port is accepted.
bool CanConnect(uint16_t port);

}  // namespace hosttest
