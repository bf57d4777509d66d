#pragma once
// Command line of the host: isapi-host [FIRST-PARAM] [options].
#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>

namespace host {

struct HostOptions {
  // argv[1] unless it starts with "--"; the extension reads it as the process's first parameter.
  std::optional<std::string> first_param;
  std::string listen = "127.0.0.1:9077";
  sockaddr_storage listen_addr{};
  socklen_t listen_addr_len = 0;
  std::string extension;  // empty: DefaultExtensionPath()
  size_t max_body = 1 << 20;
  unsigned timeout_seconds = 60;
  unsigned request_timeout_seconds = 10;  // for a whole request to arrive, however it trickles in
  unsigned max_connections = 1000;        // also the most threads: one per connection
  unsigned max_connections_per_client = 200;  // from one address; 0: no limit
  bool help = false;
};

// Parses argv; on failure returns false with a one-line reason in `error`.
bool ParseOptions(int argc, const char* const* argv, HostOptions& out, std::string& error);

// "ADDR:PORT" with a numeric IPv4 address or "[IPv6]"; port 0 asks for an ephemeral one.
bool ParseListenAddress(const std::string& text, sockaddr_storage& addr, socklen_t& len);

// The application folder sits beside the host's own folder: <exe dir>/../app-folder/painel.so.
std::string DefaultExtensionPath(const std::string& executable);

std::string UsageText();

}  // namespace host
