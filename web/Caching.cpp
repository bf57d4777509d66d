#include "web/Caching.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace web {

namespace {

// The application's files change only with a new install, so a browser may keep them: a display
// then fetches the ring once, not at every call. A day bounds how long a display plays an old
// file after an install (the page names the framework's own runtime and theme by their version,
// so those change at once); after the day, checking a kept copy costs a 304 without the body.
constexpr std::string_view kCacheControl = "public, max-age=86400";

constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string* FindHeader(Response& response, std::string_view name) {
  for (auto& [n, value] : response.headers)
    if (n == name) return &value;
  return nullptr;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday].data(),
                tm.tm_mday, kMonths[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

// The time of an HTTP date: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), or one of the two
// obsolete forms that recipients still take, RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and
// asctime ("Sun Nov  6 08:49:37 1994"). The names of the day are not checked.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  const std::string s(text);
  char day[10], month[4];
  std::tm tm{};
  int year = 0;
  // A form is taken only when it reads the whole text (%n: where its reading stopped).
  const auto reads = [&](const char* format, auto*... fields) {
    int end = -1;
    return std::sscanf(s.c_str(), format, fields..., &end) == static_cast<int>(sizeof...(fields)) &&
           end == static_cast<int>(s.size());
  };
  const bool fixdate = reads("%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", day, &tm.tm_mday,
                             month, &year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  const bool rfc850 =
      !fixdate && reads("%9[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", day, &tm.tm_mday, month,
                        &year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  if (rfc850) year += year < 70 ? 2000 : 1900;
  if (!fixdate && !rfc850 &&
      !reads("%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", day, month, &tm.tm_mday, &tm.tm_hour,
             &tm.tm_min, &tm.tm_sec, &year))
    return std::nullopt;
  const auto named = std::find(std::begin(kMonths), std::end(kMonths), std::string_view(month));
  const auto within = [](int value, int low, int high) { return value >= low && value <= high; };
  if (named == std::end(kMonths) || year < 1970 || !within(tm.tm_mday, 1, 31) ||
      !within(tm.tm_hour, 0, 23) || !within(tm.tm_min, 0, 59) || !within(tm.tm_sec, 0, 60))
    return std::nullopt;
  tm.tm_mon = static_cast<int>(named - std::begin(kMonths));
  tm.tm_year = year - 1900;
  return timegm(&tm);
}

// Whether the If-None-Match list `header` names `etag`. Compared weakly, as that field is: a
// "W/" in front of either tag does not count. A list that stops making sense names nothing more.
bool NamesTag(std::string_view header, std::string_view etag) {
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  for (;;) {
    while (!header.empty() &&
           (header.front() == ' ' || header.front() == '\t' || header.front() == ','))
      header.remove_prefix(1);
    if (header.empty()) return false;
    if (header.front() == '*') return true;
    if (header.starts_with("W/")) header.remove_prefix(2);
    // A tag may hold a comma, so the list is read tag by tag, not split at commas.
    const auto close = header.starts_with('"') ? header.find('"', 1) : std::string_view::npos;
    if (close == std::string_view::npos) return false;
    if (header.substr(0, close + 1) == etag) return true;
    header.remove_prefix(close + 1);
  }
}

bool StillCurrent(const Request& request, Response& response) {
  if (!request.if_none_match.empty()) {
    const std::string* etag = FindHeader(response, "ETag");
    return etag && NamesTag(request.if_none_match, *etag);
  }
  if (request.if_modified_since.empty()) return false;
  const std::string* modified = FindHeader(response, "Last-Modified");
  if (!modified) return false;
  const auto since = ParseHttpDate(request.if_modified_since);
  const auto last = ParseHttpDate(*modified);
  return since && last && *last <= *since;
}

}  // namespace

Response CacheableResponse(std::string_view content_type, std::string body, std::string etag,
                           std::time_t modified) {
  Response r;
  r.content_type = content_type;
  r.headers = {{"Cache-Control", std::string(kCacheControl)},
               {"ETag", std::move(etag)},
               {"Last-Modified", HttpDate(modified)}};
  r.body = std::move(body);
  return r;
}

// FNV-1a: the tag only has to change with the content, not to resist anyone.
std::string ContentVersion(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return Hex(hash);
}

std::string FileTag(std::uint64_t size, const timespec& modified) {
  const auto nanoseconds = static_cast<std::uint64_t>(modified.tv_sec) * 1000000000ull +
                           static_cast<std::uint64_t>(modified.tv_nsec);
  return "\"" + Hex(size) + "-" + Hex(nanoseconds) + "\"";
}

void TagGzipForm(Response& response) {
  std::string* etag = FindHeader(response, "ETag");
  if (etag && etag->ends_with('"')) etag->insert(etag->size() - 1, "-gzip");
}

bool AnswerNotModified(const Request& request, Response& response) {
  if (response.status != 200 || !StillCurrent(request, response)) return false;
  // What a cache needs to freshen its copy stays (tag, date, lifetime, Vary); the body goes.
  response.status = 304;
  response.content_type.clear();
  response.body.clear();
  return true;
}

}  // namespace web
