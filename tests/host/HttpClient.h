#pragma once
// A minimal HTTP/1.1 client over a loopback socket: one request per connection.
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

// "METHOD target HTTP/1.1" with Host and Connection: close, the given header lines and body;
// Content-Length is added when a body is given.
std::string BuildRequest(const std::string& method, const std::string& target,
                         const std::vector<std::string>& header_lines = {},
                         const std::string& body = {});

// Sends `raw`, half-closes when `finish_sending`, and reads until the server closes.
// Throws std::runtime_error when it cannot connect or the answer takes over 20 s.
HttpResponse Exchange(uint16_t port, const std::string& raw, bool finish_sending = false);

HttpResponse Get(uint16_t port, const std::string& target,
                 const std::vector<std::string>& header_lines = {});

// A client that sends `raw` and then keeps the connection open, silent, until destroyed.
class IdleClient {
 public:
  IdleClient(uint16_t port, const std::string& raw);
  ~IdleClient();
  IdleClient(const IdleClient&) = delete;
  IdleClient& operator=(const IdleClient&) = delete;

 private:
  int fd_;
};

// True when a TCP connection to the port is accepted.
bool CanConnect(uint16_t port);

}  // namespace hosttest
