#include "host/RequestCheck.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host/HttpSyntax.h"

namespace host {
namespace {

constexpr Refusal kBadTarget{MHD_HTTP_BAD_REQUEST, "Bad request target\n"};
constexpr Refusal kNulInPath{MHD_HTTP_BAD_REQUEST, "NUL in the request path\n"};
constexpr Refusal kMalformedHead{MHD_HTTP_BAD_REQUEST, "Malformed request line or header\n"};
constexpr Refusal kHostMissing{MHD_HTTP_BAD_REQUEST, "Missing Host header\n"};
constexpr Refusal kHostTwice{MHD_HTTP_BAD_REQUEST, "More than one Host header\n"};
constexpr Refusal kLengthTwice{MHD_HTTP_BAD_REQUEST, "More than one Content-Length header\n"};
constexpr Refusal kFramingConflict{MHD_HTTP_BAD_REQUEST, "Conflicting request body framing\n"};
constexpr Refusal kCodingUnknown{MHD_HTTP_NOT_IMPLEMENTED, "Transfer-Encoding not supported\n"};

// Where the path of a target starts: 0 in origin form, after the authority in absolute form (at
// the end when there is no path, which means "/"). None for any other form, and for an
// authority with a percent sign: decoding would move the path's start.
std::optional<size_t> PathStart(std::string_view target) {
  if (!target.empty() && target[0] == '/') return 0;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() || !EqualsIgnoreCase(target.substr(0, scheme.size()), scheme))
      continue;
    const size_t path = std::min(target.find_first_of("/?", scheme.size()), target.size());
    const std::string_view authority = target.substr(scheme.size(), path - scheme.size());
    if (authority.empty() || authority.find('%') != std::string_view::npos) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

std::optional<Refusal> CheckTarget(std::string_view target) {
  for (unsigned char c : target)
    if (c <= ' ' || c == 127) return kBadTarget;
  const std::optional<size_t> path_start = PathStart(target);
  if (!path_start) return kBadTarget;
  // The library decodes the path and the extension gets it as a C string: a %00 would cut it.
  const std::string_view path = target.substr(0, target.find('?')).substr(*path_start);
  if (path.find("%00") != std::string_view::npos) return kNulInPath;
  return std::nullopt;
}

// libmicrohttpd 0.9.75 parses a request's head (request line and header block) in place and
// hands over pointers into it: the head starts at the method and is REQUEST_HEADER_SIZE bytes
// long, every CRLF and each name's colon are overwritten with NULs, and the names and values point
// into it in the order received, a value starting after its leading whitespace and ending at its
// first NUL. The head is taken only when these account for every one of its bytes, line by line,
// as "name:" OWS value CRLF. What the library silently rewrote or dropped shows as bytes nothing
// accounts for: text after a NUL in a value, a folded line (whose text the library appends to the
// name, moved out of the head), a line without a name, a line that ends in a bare LF.
class Head {
 public:
  Head(const char* method, size_t size) : start_(method), size_(size), next_(method) {}

  // "METHOD SP target SP version CRLF", with `target` as received.
  bool RequestLine(std::string_view target, const char* version) {
    const char* expected_version = start_ + std::strlen(start_) + 1 + target.size() + 1;
    return version == expected_version && LineEndAt(version + std::strlen(version));
  }

  bool Field(std::string_view name, std::string_view value) {
    if (name.data() != next_ || name.empty() || !Holds(name.data(), name.size() + 1) ||
        name.data()[name.size()] != '\0')
      return false;
    for (unsigned char c : name)
      if (!IsTokenChar(c)) return false;
    const char* at = name.data() + name.size() + 1;
    while (at != value.data() && Holds(at, 1) && (*at == ' ' || *at == '\t')) ++at;
    if (at != value.data() || !Holds(value.data(), value.size())) return false;
    for (unsigned char c : value)
      if (!IsFieldValueChar(c)) return false;
    return LineEndAt(value.data() + value.size());
  }

  // The empty line that ends the head, and nothing after it.
  bool End() { return LineEndAt(next_) && next_ == start_ + size_; }

 private:
  // Whether [at, at + length) lies inside the head; `at` may point anywhere.
  bool Holds(const char* at, size_t length) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(start_);
    return offset <= size_ && length <= size_ - offset;
  }

  // A CRLF at `at`; the next line starts after it.
  bool LineEndAt(const char* at) {
    if (!Holds(at, 2) || at[0] != '\0' || at[1] != '\0') return false;
    next_ = at + 2;
    return true;
  }

  const char* const start_;
  const size_t size_;
  const char* next_;  // where the next line must start
};

struct Fields {
  Head head;
  bool well_formed = true;
  unsigned hosts = 0;
  unsigned lengths = 0;
  unsigned encodings = 0;
  bool chunked = false;
};

MHD_Result VisitField(void* context, MHD_ValueKind, const char* name, size_t name_size,
                      const char* value, size_t value_size) {
  auto& fields = *static_cast<Fields*>(context);
  const std::string_view name_text(name, name_size), value_text(value, value_size);
  if (!fields.head.Field(name_text, value_text)) {
    fields.well_formed = false;
    return MHD_NO;
  }
  if (EqualsIgnoreCase(name_text, MHD_HTTP_HEADER_HOST)) {
    ++fields.hosts;
  } else if (EqualsIgnoreCase(name_text, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    ++fields.lengths;
  } else if (EqualsIgnoreCase(name_text, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    ++fields.encodings;
    fields.chunked = EqualsIgnoreCase(value_text, "chunked");
  }
  return MHD_YES;
}

}  // namespace

std::optional<Refusal> CheckRequest(MHD_Connection* connection, const char* method,
                                    const char* version, std::string_view target) {
  if (std::optional<Refusal> refusal = CheckTarget(target)) return refusal;
  const MHD_ConnectionInfo* head_size =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (head_size == nullptr) return kMalformedHead;
  Fields fields{Head(method, head_size->header_size)};
  if (!fields.head.RequestLine(target, version)) return kMalformedHead;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &VisitField, &fields);
  if (!fields.well_formed || !fields.head.End()) return kMalformedHead;

  // One Host, which HTTP/1.1 requires; the body framed by one Content-Length or by chunks alone.
  const bool http10 = std::string_view(version) == MHD_HTTP_VERSION_1_0;
  if (fields.hosts > 1) return kHostTwice;
  if (fields.hosts == 0 && !http10) return kHostMissing;
  if (fields.lengths > 1) return kLengthTwice;
  if (fields.encodings > 0) {
    if (fields.encodings > 1 || fields.lengths > 0 || http10) return kFramingConflict;
    if (!fields.chunked) return kCodingUnknown;
  }
  return std::nullopt;
}

const char* OriginPath(const char* url) {
  if (url[0] == '/') return url;
  const char* authority = std::strstr(url, "://");
  const char* path = authority != nullptr ? std::strchr(authority + 3, '/') : nullptr;
  return path != nullptr ? path : "/";
}

}  // namespace host
