#pragma once
// One HTTP request and its answer as the framework sees them, whatever carried them: the ISAPI
// entry points adapt the web server's control block to these, tests build them directly.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct Request {
  std::string method;    // "GET", "POST", ...
  std::string app_path;  // where the application is mounted, without a trailing '/'; "" at the root
  std::string path;      // below app_path, percent-decoded, beginning with '/'
  std::string body;      // what arrived of the body
  std::size_t content_length = 0;  // declared length; more than body.size() for a truncated body
  std::string accept_encoding;
  // What a browser that keeps a copy asks with (GET and HEAD only).
  std::string if_none_match;
  std::string if_modified_since;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// Answers built for one request only: none may be cached (Cache-Control: no-store).
Response JsonResponse(int status, std::string body);
Response HtmlResponse(int status, std::string page);
Response TextResponse(int status, std::string text);

}  // namespace web
