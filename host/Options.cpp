/*
 * Turns the command line into HostOptions. A first argument that is not an option is kept apart,
 * and every other argument is an option given as "--name value" or "--name=value". Numbers are
 * checked against a fixed range for each option, and the listen text is turned into a socket
 * address only after every option is read. The file also builds the default extension path next to
 * the executable and the usage text.
 */
#include "host/Options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace host {
namespace {

// The whole text must be digits: from_chars accepts no sign or space, and "12x" fails because it
// stops before the end. A value too big for the type fails with result_out_of_range. On failure
// `out` is left untouched.
bool ParseUnsigned(std::string_view text, unsigned long long min, unsigned long long max,
                   unsigned long long& out) {
  if (text.empty()) return false;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < min || value > max) return false;
  out = value;
  return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, sockaddr_storage& addr, socklen_t& len) {
  // A leading '[' marks an IPv6 address, which must be bracketed because it contains colons
  // itself.
  const bool v6 = !text.empty() && text[0] == '[';
  std::string host;
  std::string_view port_text;
  if (v6) {
    size_t close = text.find(']');
    // "[::1]:9077" gives host "::1" and port "9077". "[::1]" with no ":" is refused here, and
    // "[::1]:" passes only to fail on its empty port.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    host = text.substr(1, close - 1);
    port_text = std::string_view(text).substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port_text = std::string_view(text).substr(colon + 1);
  }
  unsigned long long port = 0;
  // Port 0 is accepted: the system picks a free port.
  if (!ParseUnsigned(port_text, 0, 65535, port)) return false;

  // Zeroed so the bytes that neither address form sets stay zero.
  addr = {};
  if (v6) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) return false;
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in6);
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof(sockaddr_in);
  }
  return true;
}

bool ParseOptions(int argc, const char* const* argv, HostOptions& out, std::string& error) {
  out = HostOptions{};
  int i = 1;
  // Only argv[1] may be a parameter, and only when it does not start with "--". For example,
  // "isapi-host design --timeout 5" keeps "design".
  if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) {
    out.first_param = argv[1];
    i = 2;
  }
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      out.help = true;
      continue;
    }
    if (arg.substr(0, 2) != "--") {
      error = "unexpected argument '" + std::string(arg) +
              "' (only the first argument may be a parameter)";
      return false;
    }
    // "--help" was handled above and takes no value. "--help=x" therefore reaches the chain below
    // as the name "--help" and is reported as unknown.
    std::string name(arg);
    std::string value;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken as the value even when it starts with "--".
      value = argv[++i];
    }

    unsigned long long number = 0;
    // Parses `value` into `number` within [min, max]. On failure it writes a reason that names the
    // range, such as "from 1 to 86400".
    auto number_in = [&](unsigned long long min, unsigned long long max) {
      if (ParseUnsigned(value, min, max, number)) return true;
      error = "option " + name + " needs a number from " + std::to_string(min) + " to " +
              std::to_string(max) + ", not '" + value + "'";
      return false;
    };
    if (name == "--listen") {
      // A repeated option overwrites the earlier one, so the last one wins. The address is checked
      // only at the end.
      out.listen = value;
    } else if (name == "--extension") {
      if (value.empty()) {
        error = "option --extension needs a path";
        return false;
      }
      out.extension = value;
    } else if (name == "--max-body") {
      // The cap is 1ull << 31 = 2147483648 bytes.
      if (!number_in(0, 1ull << 31)) return false;
      out.max_body = number;
    } else if (name == "--timeout") {
      if (!number_in(1, 86400)) return false;
      out.timeout_seconds = static_cast<unsigned>(number);
    } else if (name == "--request-timeout") {
      if (!number_in(1, 86400)) return false;
      out.request_timeout_seconds = static_cast<unsigned>(number);
    } else if (name == "--max-connections") {
      if (!number_in(1, 100000)) return false;
      out.max_connections = static_cast<unsigned>(number);
    } else if (name == "--max-connections-per-client") {
      // Unlike --max-connections, 0 is accepted here.
      if (!number_in(0, 100000)) return false;
      out.max_connections_per_client = static_cast<unsigned>(number);
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  // Parsed after the loop, so the default address is checked too when --listen is not given.
  if (!ParseListenAddress(out.listen, out.listen_addr, out.listen_addr_len)) {
    error = "cannot use listen address '" + out.listen + "' (expected ADDR:PORT)";
    return false;
  }
  return true;
}

std::string DefaultExtensionPath(const std::string& executable) {
  namespace fs = std::filesystem;
  // "/opt/h/bin/isapi-host" gives "/opt/h/app-folder/painel.so". A bare "isapi-host" has an empty
  // parent and gives "../app-folder/painel.so", relative to the working directory.
  return (fs::path(executable).parent_path() / ".." / "app-folder" / "painel.so")
      .lexically_normal()
      .string();
}

std::string UsageText() {
  return R"(usage: isapi-host [FIRST-PARAM] [options]

Serves HTTP and hands every request to an ISAPI-style extension library.
FIRST-PARAM, when given, must come first: it stays the process's argv[1], which the
extension reads as its first parameter (e.g. "design").

options:
  --listen ADDR:PORT      address to serve (default 127.0.0.1:9077; a display on another
                          machine needs 0.0.0.0:9077; [::1]:9077 for IPv6; port 0 picks a
                          free port). Printed as "listening on http://ADDR:PORT/" when ready.
  --extension PATH        extension library (default <dir of isapi-host>/../app-folder/painel.so)
  --max-body BYTES        request body cap, larger bodies get 413 (default 1048576)
  --timeout SECONDS       idle connection time-out, also while a request is being
                          received (default 60); a request inside the extension has none
  --request-timeout SECONDS
                          time for a whole request (request line, headers and body) to
                          arrive, counted from the connection's start or the end of the
                          previous answer; a client sending slowly does not extend it. The
                          connection is cut when it passes (default 10)
  --max-connections N     simultaneous connections, each served by its own thread, which
                          also runs the extension for it (default 1000)
  --max-connections-per-client N
                          simultaneous connections from one client address; more are
                          closed at once (default 200; 0: no limit). Behind a reverse proxy
                          every display comes from the proxy's address: raise it or use 0
  --help                  this text

SIGINT or SIGTERM stops it: no new connections; the extension's TerminateExtension runs
at once and ends its work while the requests it still runs are answered; then the process
exits 0. Requests still running 3.5 s after the signal are not waited for (exit 0 all the
same); a stop not over in 4.5 s, or a second signal, exits at once with status 1. Any
failure to start exits 1.
)";
}

}  // namespace host
