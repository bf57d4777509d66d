#pragma once
// Text between the panel (UTF-8) and an attachment's character set, through iconv.
#include <iconv.h>

#include <string>
#include <string_view>

namespace data {

class TextCodec {
 public:
  // `charset` is a Firebird character set name (WIN1252, ISO8859_1, UTF8, NONE...); empty or
  // NONE passes bytes unchanged. Raises EFDException for a set it cannot convert.
  explicit TextCodec(std::string_view charset);
  ~TextCodec();
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

  // Every byte of a single-byte set has a character, so this never fails.
  std::string ToUtf8(std::string_view text) const;
  // Raises EFDException for a character the set does not have.
  std::string FromUtf8(std::string_view text) const;

 private:
  void Close();
  iconv_t to_utf8_ = reinterpret_cast<iconv_t>(-1);
  iconv_t from_utf8_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace data
