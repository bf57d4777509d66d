/*
 * HTMLEncode replaces the five HTML-special characters with references. JSEscape and
 * AppendJSONString share AppendEscape for quote, backslash and control bytes, and differ in the
 * rest. JSEscape also escapes ', <, >, DEL and the UTF-8 forms of U+2028/U+2029, copying other
 * bytes unchanged. AppendJSONString copies runs of plain bytes in one append, and replaces each
 * byte that starts no well-formed UTF-8 sequence with U+FFFD.
 */
#include "web/Escape.h"

#include "rtl/SysUtils.h"

namespace web {

std::string HTMLEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// The escapes that script strings and JSON share: the two-character ones, and \u00XX.
void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

}  // namespace

std::string JSEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // \' is a script-string escape only; JSON answers never get it, because AppendJSONString
    // handles ' as a plain byte.
    if (c == '\'') {
      out += "\\'";
    } else if (c == '<') {
      out += "\\u003C";
    } else if (c == '>') {
      out += "\\u003E";
    } else if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      AppendEscape(out, c);
    } else if (c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside a script in older engines.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's ++i, this skips all three bytes of the sequence.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void AppendJSONString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII only moves i forward; it is copied later in one piece, from plain.
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (c >= 0x80) {
      length = rtl::Utf8SequenceLength(text, i);
      // A well-formed multibyte sequence is skipped whole and stays in the plain run. Length 0
      // means the lead byte starts none, so only that one byte is replaced.
      if (length > 0) {
        i += length;
        continue;
      }
      length = 1;
    }
    // The plain run before the byte is flushed first. In "a\xFFb", "a" is appended, then the UTF-8
    // of U+FFFD, then "b" at the end.
    out.append(text.substr(plain, i - plain));
    if (c >= 0x80)
      rtl::AppendUtf8(out, U'\uFFFD');
    else
      AppendEscape(out, c);
    i += length;
    plain = i;
  }
  out.append(text.substr(plain));
  out += '"';
}

}  // namespace web
