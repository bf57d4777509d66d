/*
 * Turns a Firebird character set name into an iconv name, then wraps a single-byte encoding that
 * converts text to and from UTF-8. The name is resolved once, in the constructor. A null encoding
 * means the bytes pass unchanged, so both conversions then return a plain copy of the text.
 */
#include "data/Codec.h"

#include "data/FireDAC.h"
#include "rtl/SysUtils.h"

namespace data {

namespace {

EFDException Unsupported(std::string_view charset) {
  return EFDException("Character set " + std::string(charset) + " is not supported", 0);
}

// The iconv name of a Firebird character set; empty when its bytes pass unchanged.
std::string IconvName(std::string_view charset) {
  const std::string cs = rtl::UpperCase(charset);
  if (cs.empty() || cs == "NONE" || cs == "OCTETS" || cs == "UTF8" || cs == "UNICODE_FSS")
    return {};
  // WIN1252 becomes CP1252 and DOS850 becomes CP850. Any set not matched by these prefixes raises,
  // so the pass-through names must be caught above.
  if (cs.starts_with("WIN")) return "CP" + cs.substr(3);
  if (cs.starts_with("DOS")) return "CP" + cs.substr(3);
  if (cs.starts_with("ISO8859_")) return "ISO-8859-" + cs.substr(8);
  throw Unsupported(charset);
}

}  // namespace

TextCodec::TextCodec(std::string_view charset) {
  const std::string name = IconvName(charset);
  if (name.empty()) return;
  encoding_ = rtl::TSingleByteEncoding::Open(name);
  // A name that the system's converter cannot open also counts as unsupported.
  if (!encoding_) throw Unsupported(charset);
}

std::string TextCodec::ToUtf8(std::string_view text) const {
  return encoding_ ? encoding_->ToUtf8(text) : std::string(text);
}

std::string TextCodec::FromUtf8(std::string_view text) const {
  if (!encoding_) return std::string(text);
  std::optional<std::string> converted = encoding_->FromUtf8(text);
  if (!converted)
    throw EFDException("Text has a character that the connection's character set cannot hold", 0);
  return std::move(*converted);
}

}  // namespace data
