#pragma once
// Text between UTF-8 and a single-byte character set (Windows code pages, ISO 8859), through
// iconv.
#include <iconv.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

class TSingleByteEncoding {
 public:
  // The set that iconv knows by `iconv_name` (CP1252, ISO-8859-1...); null when it knows none.
  static std::unique_ptr<TSingleByteEncoding> Open(const std::string& iconv_name);
  ~TSingleByteEncoding();
  TSingleByteEncoding(const TSingleByteEncoding&) = delete;
  TSingleByteEncoding& operator=(const TSingleByteEncoding&) = delete;

  // Every byte has a character, so this never fails: a byte the set leaves undefined (0x81 in
  // CP1252) becomes the code point of its value, as Windows does, so that it comes back unchanged.
  std::string ToUtf8(std::string_view text) const;
  // Empty when the text has a character the set does not have.
  std::optional<std::string> FromUtf8(std::string_view text) const;

 private:
  TSingleByteEncoding(iconv_t to_utf8, iconv_t from_utf8);
  iconv_t to_utf8_;
  iconv_t from_utf8_;
};

}  // namespace rtl
