// The library's three ISAPI entry points: the control block of each request is adapted once to a
// Request, the framework's Server answers it, and nothing of C++ crosses back to the web server.
#include <cstring>
#include <string>

#include "isapi/isapi.h"
#include "rtl/Shutdown.h"
#include "web/Internal.h"
#include "web/Server.h"

#define WEB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Never deleted: the web server may still call in while the library is being unloaded, and
// TerminateExtension has freed everything the server held by then.
web::Server& TheServer() {
  static web::Server* server = new web::Server();
  return *server;
}

std::string ServerVariable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  if (!ecb->GetServerVariable) return {};
  // Most values fit here; a longer one is asked for again with the size it needs.
  char small[256];
  uint32_t size = sizeof small;
  if (ecb->GetServerVariable(ecb->ConnID, name, small, &size))
    return std::string(small, size > 0 ? size - 1 : 0);  // without the trailing NUL
  if (size <= sizeof small || size > 64 * 1024) return {};
  std::string value(size, '\0');
  if (!ecb->GetServerVariable(ecb->ConnID, name, value.data(), &size)) return {};
  value.resize(size > 0 ? size - 1 : 0);
  return value;
}

web::Request ToRequest(EXTENSION_CONTROL_BLOCK* ecb) {
  web::Request r;
  r.method = ecb->lpszMethod ? ecb->lpszMethod : "";
  r.path = ecb->lpszPathInfo ? ecb->lpszPathInfo : "";
  if (ecb->lpbData && ecb->cbAvailable > 0)
    r.body.assign(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
  r.content_length = ecb->cbTotalBytes;
  r.accept_encoding = ServerVariable(ecb, "HTTP_ACCEPT_ENCODING");
  // Only what may be answered from a kept copy asks for more; an event request does not.
  if (r.method == "GET" || r.method == "HEAD") {
    r.if_none_match = ServerVariable(ecb, "HTTP_IF_NONE_MATCH");
    r.if_modified_since = ServerVariable(ecb, "HTTP_IF_MODIFIED_SINCE");
  }
  return r;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool Send(EXTENSION_CONTROL_BLOCK* ecb, const web::Response& response) {
  if (!ecb->ServerSupportFunction) return false;
  const std::string status = std::to_string(response.status) + " " + Reason(response.status);
  std::string headers;
  headers.reserve(128);
  const auto add = [&](std::string_view name, std::string_view value) {
    headers.append(name).append(": ").append(value).append("\r\n");
  };
  if (!response.content_type.empty()) add("Content-Type", response.content_type);
  for (const auto& [name, value] : response.headers) add(name, value);
  HSE_SEND_HEADER_EX_INFO info{};
  info.pszStatus = status.c_str();
  info.cchStatus = static_cast<uint32_t>(status.size());
  info.pszHeader = headers.c_str();
  info.cchHeader = static_cast<uint32_t>(headers.size());
  info.fKeepConn = 1;
  ecb->dwHttpStatusCode = static_cast<uint32_t>(response.status);
  if (!ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr,
                                  nullptr))
    return false;
  if (response.body.empty()) return true;
  if (!ecb->WriteClient) return false;
  uint32_t bytes = static_cast<uint32_t>(response.body.size());
  return ecb->WriteClient(ecb->ConnID, response.body.data(), &bytes, 0) != 0;
}

}  // namespace

WEB_EXPORT int GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (!version) return 0;
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  const std::string_view name = web::kFrameworkName;
  const std::size_t n = std::min(name.size(), sizeof version->lpszExtensionDesc - 1);
  std::memcpy(version->lpszExtensionDesc, name.data(), n);
  version->lpszExtensionDesc[n] = '\0';
  return 1;
}

WEB_EXPORT uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  if (!ecb) return HSE_STATUS_ERROR;
  try {
    return Send(ecb, TheServer().Handle(ToRequest(ecb))) ? HSE_STATUS_SUCCESS : HSE_STATUS_ERROR;
  } catch (...) {
    try {
      web::Response failure;
      failure.status = 500;
      failure.content_type = "text/plain; charset=utf-8";
      failure.body = "Internal server error";
      Send(ecb, failure);
    } catch (...) {
    }
    return HSE_STATUS_ERROR;
  }
}

// The libraries are finalized (the database client shut down) only when nothing of the
// application runs any more.
WEB_EXPORT int TerminateExtension(uint32_t /*flags*/) {
  try {
    if (!TheServer().Stop()) return 0;
    rtl::Finalize();
    return 1;
  } catch (...) {
    return 0;
  }
}
