#pragma once
// What the host refuses of a request that libmicrohttpd has parsed and let through: anything a
// proxy in front might read differently (a request smuggled inside another) and anything the
// library would silently cut or rewrite before the extension sees it.
#include <optional>
#include <string_view>

struct MHD_Connection;

namespace host {

struct Refusal {
  unsigned status;
  const char* text;  // the answer's body
};

// Checks a request whose header block has just arrived, from what libmicrohttpd hands over:
// `method` and `version` as the access handler gets them, and the target as it was received,
// before decoding.
std::optional<Refusal> CheckRequest(MHD_Connection* connection, const char* method,
                                    const char* version, std::string_view target);

// The path of the decoded target `url` of a checked request: `url` itself in origin form
// ("/a/b"), the part after the scheme and authority in absolute form ("http://host/a/b").
const char* OriginPath(const char* url);

}  // namespace host
