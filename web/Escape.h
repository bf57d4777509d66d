#pragma once
// The one escaping routine per target: every text that reaches HTML goes through HTMLEncode,
// every text that reaches a double-quoted script string through JSEscape.
#include <string>
#include <string_view>

namespace web {

// &, <, >, " and ' as character references.
std::string HTMLEncode(std::string_view text);

// The content of a double-quoted JavaScript string literal (without the quotes) that evaluates to
// `text` exactly: escapes \, ", control characters, U+2028/U+2029, and < (so "</script>" cannot
// end an inline script).
std::string JSEscape(std::string_view text);

}  // namespace web
