// A small extension for driving the host over HTTP. Each path shows one thing the host does:
//   /echo...        the request as the extension sees it, as JSON
//   /sleep?ms=N     answers after N ms
//   /error          returns HSE_STATUS_ERROR without an answer
//   /status?code=N  sends status N and its own headers (X-Method: the method), then a body
//   /bad-headers    tries header calls the host must refuse, then writes a body
//   /big?bytes=N    writes N bytes in pieces
//   /variable?NAME  reads one server variable the two-step way
//   /param          the process's first command-line argument
// TerminateExtension appends a line to the file named by HOST_TEST_TERMINATE_FILE, returns 0 when
// HOST_TEST_TERMINATE_RESULT is 0, and never returns when HOST_TEST_TERMINATE_HANGS is set.
// GetExtensionVersion refuses to load when HOST_TEST_REFUSE is set.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "isapi/isapi.h"

namespace {

// Counts the requests that are inside HttpExtensionProc right now; TerminateExtension reports the
// count, so a test can see whether the stop came while requests were running.
std::atomic<int> running{0};

// A two-step read. The first call, with no buffer, asks for the size, which includes the
// terminating NUL; a failure that leaves the size at 0 means the variable is absent.
std::string Variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  uint32_t size = 0;
  if (!ecb->GetServerVariable(ecb->ConnID, name, nullptr, &size) && size == 0) return {};
  std::string value(size, '\0');
  if (!ecb->GetServerVariable(ecb->ConnID, name, value.data(), &size)) return {};
  // Drops the terminating NUL that size counts.
  value.resize(size - 1);
  return value;
}

// Neither the result nor the count written back is checked.
void Write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
  auto size = static_cast<uint32_t>(text.size());
  ecb->WriteClient(ecb->ConnID, text.data(), &size, 0);
}

// The lengths leave out any terminating NUL; the result tells whether the host accepted the
// headers.
bool SendHeaders(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* headers) {
  HSE_SEND_HEADER_EX_INFO info{};
  info.pszStatus = status;
  info.cchStatus = static_cast<uint32_t>(std::strlen(status));
  info.pszHeader = headers;
  info.cchHeader = static_cast<uint32_t>(std::strlen(headers));
  return ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr,
                                    nullptr);
}

void SendJson(EXTENSION_CONTROL_BLOCK* ecb, const nlohmann::json& value) {
  SendHeaders(ecb, "200 OK", "Content-Type: application/json\r\n");
  Write(ecb, value.dump());
}

uint32_t Echo(EXTENSION_CONTROL_BLOCK* ecb) {
  // A 16-byte probe read: read_client reports how many bytes ReadClient gave, and the tests expect
  // 0 when the whole body has already come in lpbData.
  char probe[16];
  uint32_t read = sizeof probe;
  ecb->ReadClient(ecb->ConnID, probe, &read);
  // body takes exactly cbAvailable bytes of lpbData, so a NUL inside the body is kept.
  SendJson(ecb,
           {{"method", ecb->lpszMethod},
            {"path", ecb->lpszPathInfo},
            {"query", ecb->lpszQueryString},
            {"content_type", ecb->lpszContentType},
            {"total_bytes", ecb->cbTotalBytes},
            {"available", ecb->cbAvailable},
            {"body", std::string(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable)},
            {"read_client", read},
            {"cookie", Variable(ecb, "HTTP_COOKIE")},
            {"accept_encoding", Variable(ecb, "HTTP_ACCEPT_ENCODING")},
            {"remote_addr", Variable(ecb, "REMOTE_ADDR")},
            {"server_port", Variable(ecb, "SERVER_PORT")},
            {"request_method", Variable(ecb, "REQUEST_METHOD")},
            {"content_length", Variable(ecb, "CONTENT_LENGTH")}});
  return HSE_STATUS_SUCCESS;
}

uint32_t ReadVariable(EXTENSION_CONTROL_BLOCK* ecb) {
  const char* name = ecb->lpszQueryString;
  uint32_t needed = 0;
  // first holds the result of the size call with no buffer; needed holds the size it reported.
  int first = ecb->GetServerVariable(ecb->ConnID, name, nullptr, &needed);
  std::string value(needed, '\0');
  uint32_t size = needed;
  // When no size was reported, the second call is skipped and found is false.
  int second = needed ? ecb->GetServerVariable(ecb->ConnID, name, value.data(), &size) : 0;
  if (second) value.resize(size - 1);
  SendJson(ecb, {{"first", first},
                 {"needed", needed},
                 {"found", second != 0},
                 {"value", second ? value : ""}});
  return HSE_STATUS_SUCCESS;
}

uint32_t Status(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string query = ecb->lpszQueryString;
  // The status is the text after '=' followed by " Custom": ?code=404 gives "404 Custom".
  std::string status = query.substr(query.find('=') + 1) + " Custom";
  // The extension sends its own Content-Length of 999 and a value padded with spaces, so the tests
  // can see what the host replaces or trims.
  std::string headers =
      "Content-Type: text/plain\r\nX-Test:  one \r\nSet-Cookie: a=1\r\n"
      "Set-Cookie: b=2\r\nContent-Length: 999\r\nX-Method: " +
      std::string(ecb->lpszMethod) + "\r\n\r\n";
  SendHeaders(ecb, status.c_str(), headers.c_str());
  Write(ecb, "custom");
  return HSE_STATUS_SUCCESS;
}

uint32_t BadHeaders(EXTENSION_CONTROL_BLOCK* ecb) {
  // Each of these calls should be refused; every result is written into the body as JSON.
  nlohmann::json refused = {
      {"status_99", SendHeaders(ecb, "99 Too Small", "")},
      {"status_text", SendHeaders(ecb, "OK", "")},
      {"line_without_colon", SendHeaders(ecb, "200 OK", "X-Fine: 1\r\nno colon here\r\n")},
      {"space_in_name", SendHeaders(ecb, "200 OK", "Bad Name: 1\r\n")},
      {"unknown_request", ecb->ServerSupportFunction(ecb->ConnID, 1, nullptr, nullptr, nullptr)}};
  // Two header calls that are each valid: first_good and second_good record whether each one was
  // accepted.
  refused["first_good"] = SendHeaders(ecb, "202 Accepted", "X-Kept: yes\r\n");
  refused["second_good"] = SendHeaders(ecb, "203 Again", "X-Dropped: yes\r\n");
  Write(ecb, refused.dump());
  return HSE_STATUS_SUCCESS;
}

uint32_t Big(EXTENSION_CONTROL_BLOCK* ecb) {
  // N is the number after the first '=' of the query: bytes=100000 gives 100000.
  const size_t total = std::strtoull(std::strchr(ecb->lpszQueryString, '=') + 1, nullptr, 10);
  SendHeaders(ecb, "200 OK", "Content-Type: application/octet-stream\r\n");
  std::string piece;
  for (size_t written = 0; written < total; written += piece.size()) {
    piece.clear();
    // Byte i is 'a' + i % 26, continued across pieces of at most 65536 bytes, so a test can check
    // any offset; offset 27 is 'b'.
    for (size_t i = written; i < total && piece.size() < 65536; ++i)
      piece.push_back(static_cast<char>('a' + i % 26));
    Write(ecb, piece);
  }
  return HSE_STATUS_SUCCESS;
}

uint32_t FirstParam(EXTENSION_CONTROL_BLOCK* ecb) {
  // /proc/self/cmdline holds the arguments separated by NUL, program name first; argument one is
  // the text between the first NUL and the next.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t first = all.find('\0');
  std::string param = first == std::string::npos ? "" : all.substr(first + 1);
  param = param.substr(0, param.find('\0'));
  Write(ecb, param);
  return HSE_STATUS_SUCCESS;
}

uint32_t Route(EXTENSION_CONTROL_BLOCK* ecb) {
  const std::string path = ecb->lpszPathInfo;
  if (path.rfind("/echo", 0) == 0) return Echo(ecb);
  if (path == "/sleep") {
    // Skips the three characters "ms=" of the query: ?ms=50 sleeps 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ecb->lpszQueryString + 3)));
    Write(ecb, "slept");
    return HSE_STATUS_SUCCESS;
  }
  if (path == "/error") return HSE_STATUS_ERROR;
  if (path == "/status") return Status(ecb);
  if (path == "/bad-headers") return BadHeaders(ecb);
  if (path == "/big") return Big(ecb);
  if (path == "/variable") return ReadVariable(ecb);
  if (path == "/param") return FirstParam(ecb);
  // Any other path gets a 404 with no body.
  SendHeaders(ecb, "404 Not Found", "");
  return HSE_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(HSE_VERSION_INFO* version) {
  // Returning 0 refuses the load.
  if (std::getenv("HOST_TEST_REFUSE") != nullptr) return 0;
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  std::snprintf(version->lpszExtensionDesc, sizeof version->lpszExtensionDesc,
                "host test extension");
  return 1;
}

__attribute__((visibility("default"))) uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  // Counts around Route, so that TerminateExtension sees the requests still inside.
  ++running;
  uint32_t result = Route(ecb);
  --running;
  return result;
}

__attribute__((visibility("default"))) int TerminateExtension(uint32_t flags) {
  if (const char* file = std::getenv("HOST_TEST_TERMINATE_FILE")) {
    // Appends one line per call, with flags and running printed as numbers.
    std::ofstream(file, std::ios::app)
        << "terminated flags=" << flags << " running=" << running.load() << "\n";
  }
  if (std::getenv("HOST_TEST_TERMINATE_HANGS") != nullptr)
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  const char* result = std::getenv("HOST_TEST_TERMINATE_RESULT");
  // Returns 1 when the variable is unset, otherwise its value through atoi, so "0" returns 0.
  return result != nullptr ? std::atoi(result) : 1;
}
}
