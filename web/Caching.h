#pragma once
// Files a browser may keep, and the answer to a browser that asks whether its copy is still
// current: entity tags, HTTP dates and conditional requests (If-None-Match, If-Modified-Since).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "web/Request.h"

namespace web {

// An answer carrying `body` that a browser may keep for a while and then check again with `etag`
// (a strong entity tag, quotes included) or `modified`.
Response CacheableResponse(std::string_view content_type, std::string body, std::string etag,
                           std::time_t modified);

// The version of `bytes` from their content, in hex digits: the tag of bytes without a
// modification time of their own.
std::string ContentVersion(std::string_view bytes);
// The strong tag of a file, from its size and modification time.
std::string FileTag(std::uint64_t size, const timespec& modified);

// Makes `response` the gzip form of what it carries: a strong tag names exactly one body, so that
// form gets a tag of its own.
void TagGzipForm(Response& response);

// Turns a cacheable 200 into a 304 without a body when `request` holds a copy that is still
// current: a tag of If-None-Match that matches (weakly, as that field is compared), or, only when
// no If-None-Match is sent, an If-Modified-Since not earlier than the last modification.
// True when it did.
bool AnswerNotModified(const Request& request, Response& response);

}  // namespace web
