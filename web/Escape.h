#pragma once
// The one escaping routine per target: every text that reaches HTML goes through HTMLEncode,
// every text that reaches a double-quoted script string through JSEscape, every text that reaches
// a JSON answer through AppendJSONString.
#include <string>
#include <string_view>

namespace web {

// &, <, >, " and ' as character references.
std::string HTMLEncode(std::string_view text);

// The content of a double-quoted JavaScript string literal (without the quotes) that evaluates to
// `text` exactly: escapes \, ", control characters, U+2028/U+2029, and < (so "</script>" cannot
// end an inline script).
std::string JSEscape(std::string_view text);

// `text` as a JSON string, quotes included, appended to `out`: escapes ", \ and control
// characters; a byte that begins no well-formed UTF-8 sequence becomes U+FFFD, since texts may come
// from a database in another encoding and the answer must stay readable.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace web
