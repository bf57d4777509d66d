/*
 * Converts text between UTF-8 and a single-byte set through two iconv descriptors, opened together
 * and closed by the destructor. Both directions hand the text to Convert, which stops at a
 * sequence iconv refuses. The caller then handles that one byte or character itself and calls
 * Convert again on the rest. Pure ASCII input is returned as it is, without iconv.
 */
#include "rtl/Encoding.h"

#include <cerrno>

#include "rtl/SysUtils.h"

namespace rtl {

namespace {

// The value iconv_open returns on failure.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Converts as far as iconv can; returns false when it stopped at an input sequence it cannot
// convert (left at `in`), true at the end of the input.
bool Convert(iconv_t cd, const char*& in, std::size_t& in_left, std::string& out) {
  // Resets the descriptor's conversion state, since the same descriptor serves every call.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[1024];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = iconv(cd, const_cast<char**>(&in), &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    // E2BIG only means the buffer filled; after the bytes are flushed the loop goes on. Any other
    // error leaves `in` at the refused sequence.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TSingleByteEncoding> TSingleByteEncoding::Open(const std::string& iconv_name) {
  const iconv_t to_utf8 = iconv_open("UTF-8", iconv_name.c_str());
  const iconv_t from_utf8 = iconv_open(iconv_name.c_str(), "UTF-8");
  // Both directions are needed; when one fails, the one that did open is closed before returning
  // null.
  if (to_utf8 != kNone && from_utf8 != kNone)
    return std::unique_ptr<TSingleByteEncoding>(new TSingleByteEncoding(to_utf8, from_utf8));
  if (to_utf8 != kNone) iconv_close(to_utf8);
  if (from_utf8 != kNone) iconv_close(from_utf8);
  return nullptr;
}

TSingleByteEncoding::TSingleByteEncoding(iconv_t to_utf8, iconv_t from_utf8)
    : to_utf8_(to_utf8), from_utf8_(from_utf8) {}

TSingleByteEncoding::~TSingleByteEncoding() {
  iconv_close(to_utf8_);
  iconv_close(from_utf8_);
}

std::string TSingleByteEncoding::ToUtf8(std::string_view text) const {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  // Leaves room for some bytes turning into two-byte sequences.
  out.reserve(text.size() + text.size() / 2);
  const char* in = text.data();
  std::size_t left = text.size();
  while (!Convert(to_utf8_, in, left, out)) {
    // A refused byte becomes the code point of its value: 0x81 becomes U+0081, written C2 81.
    AppendUtf8(out, static_cast<unsigned char>(*in));
    ++in;
    --left;
  }
  return out;
}

std::optional<std::string> TSingleByteEncoding::FromUtf8(std::string_view text) const {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const char* in = text.data();
  std::size_t left = text.size();
  while (!Convert(from_utf8_, in, left, out)) {
    // U+0080..U+00FF that the set has no character for: the byte ToUtf8 made it from.
    const auto lead = static_cast<unsigned char>(in[0]);
    if (left >= 2 && (lead == 0xC2 || lead == 0xC3)) {
      // Recovers the byte from a two-byte sequence: C2 81 gives ((0xC2 & 3) << 6) | (0x81 & 0x3F)
      // = 0x81.
      const auto byte = static_cast<unsigned char>(((lead & 0x03) << 6) | (in[1] & 0x3F));
      std::string back;
      const char* probe = reinterpret_cast<const char*>(&byte);
      std::size_t probe_left = 1;
      // The byte is written only when ToUtf8 would also refuse it, so a code point never maps to a
      // byte that the set defines as another character.
      if (!Convert(to_utf8_, probe, probe_left, back)) {
        out += static_cast<char>(byte);
        in += 2;
        left -= 2;
        continue;
      }
    }
    // Any other refused character fails the whole conversion.
    return std::nullopt;
  }
  return out;
}

}  // namespace rtl
