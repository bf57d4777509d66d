#include "data/Codec.h"

#include <cerrno>

#include "data/FireDAC.h"
#include "rtl/SysUtils.h"

namespace data {

namespace {

const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

// The iconv name of a Firebird character set; empty when its bytes pass unchanged.
std::string IconvName(std::string_view charset) {
  const std::string cs = rtl::UpperCase(charset);
  if (cs.empty() || cs == "NONE" || cs == "OCTETS" || cs == "UTF8" || cs == "UNICODE_FSS")
    return {};
  if (cs.starts_with("WIN")) return "CP" + cs.substr(3);
  if (cs.starts_with("DOS")) return "CP" + cs.substr(3);
  if (cs.starts_with("ISO8859_")) return "ISO-8859-" + cs.substr(8);
  throw EFDException("Character set " + std::string(charset) + " is not supported", 0);
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

void AppendUtf8(std::string& out, unsigned code) {
  out += static_cast<char>(0xC0 | (code >> 6));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// Converts as far as iconv can; returns false when it stopped at an input sequence it cannot
// convert (left at `in`), true at the end of the input.
bool Convert(iconv_t cd, const char*& in, std::size_t& in_left, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = iconv(cd, const_cast<char**>(&in), &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

}  // namespace

TextCodec::TextCodec(std::string_view charset) {
  const std::string name = IconvName(charset);
  if (name.empty()) return;
  to_utf8_ = iconv_open("UTF-8", name.c_str());
  from_utf8_ = iconv_open(name.c_str(), "UTF-8");
  if (to_utf8_ == kNone || from_utf8_ == kNone) {
    Close();
    throw EFDException("Character set " + std::string(charset) + " is not supported", 0);
  }
}

TextCodec::~TextCodec() {
  Close();
}

void TextCodec::Close() {
  if (to_utf8_ != kNone) iconv_close(to_utf8_);
  if (from_utf8_ != kNone) iconv_close(from_utf8_);
  to_utf8_ = from_utf8_ = kNone;
}

std::string TextCodec::ToUtf8(std::string_view text) const {
  if (to_utf8_ == kNone || IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  const char* in = text.data();
  std::size_t left = text.size();
  while (!Convert(to_utf8_, in, left, out)) {
    // A byte the set leaves undefined (0x81 in WIN1252): kept as the code point of that value,
    // as Windows does, so that it comes back unchanged.
    AppendUtf8(out, static_cast<unsigned char>(*in));
    ++in;
    --left;
  }
  return out;
}

std::string TextCodec::FromUtf8(std::string_view text) const {
  if (from_utf8_ == kNone || IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const char* in = text.data();
  std::size_t left = text.size();
  while (!Convert(from_utf8_, in, left, out)) {
    // U+0080..U+00FF that the set has no character for: the byte ToUtf8 made it from.
    const auto lead = static_cast<unsigned char>(in[0]);
    if (left >= 2 && (lead == 0xC2 || lead == 0xC3)) {
      const auto byte = static_cast<unsigned char>(((lead & 0x03) << 6) | (in[1] & 0x3F));
      std::string back;
      const char* probe = reinterpret_cast<const char*>(&byte);
      std::size_t probe_left = 1;
      if (!Convert(to_utf8_, probe, probe_left, back)) {
        out += static_cast<char>(byte);
        in += 2;
        left -= 2;
        continue;
      }
    }
    throw EFDException("Text has a character that the connection's character set cannot hold", 0);
  }
  return out;
}

}  // namespace data
