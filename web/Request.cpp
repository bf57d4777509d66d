/*
 * Builds answers meant for a single request. Each helper sets the status and a UTF-8 content type,
 * adds Cache-Control: no-store through Uncached, and moves the body in.
 */
#include "web/Request.h"

#include <utility>

namespace web {

namespace {

Response Uncached(int status, std::string_view content_type, std::string body) {
  Response r;
  r.status = status;
  r.content_type = content_type;
  // The header list is assigned rather than appended to, so callers add their own headers
  // afterwards, such as Allow or Retry-After.
  r.headers = {{"Cache-Control", "no-store"}};
  r.body = std::move(body);
  return r;
}

}  // namespace

Response JsonResponse(int status, std::string body) {
  return Uncached(status, "application/json; charset=utf-8", std::move(body));
}

Response HtmlResponse(int status, std::string page) {
  return Uncached(status, "text/html; charset=utf-8", std::move(page));
}

Response TextResponse(int status, std::string text) {
  return Uncached(status, "text/plain; charset=utf-8", std::move(text));
}

}  // namespace web
