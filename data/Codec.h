#pragma once
// Text between the panel (UTF-8) and an attachment's character set.
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Encoding.h"

namespace data {

class TextCodec {
 public:
  // `charset` is a Firebird character set name (WIN1252, ISO8859_1, UTF8, NONE...); empty or
  // NONE passes bytes unchanged. Raises EFDException for a set it cannot convert.
  explicit TextCodec(std::string_view charset);

  // Every byte of a single-byte set has a character, so this never fails.
  std::string ToUtf8(std::string_view text) const;
  // Raises EFDException for a character the set does not have.
  std::string FromUtf8(std::string_view text) const;

 private:
  std::unique_ptr<rtl::TSingleByteEncoding> encoding_;  // null: bytes pass unchanged
};

}  // namespace data
