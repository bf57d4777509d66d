#include "rtl/IniFiles.h"

#include <cstdio>

#include "rtl/Encoding.h"
#include "rtl/SysUtils.h"

namespace rtl {
namespace {

// The file's text as UTF-8: a UTF-8 byte-order mark is dropped, a file saved as UTF-16
// (little-endian, with its mark) is converted, and one that is not UTF-8 is taken as
// Windows-1252, in which the Windows servers' files were written.
std::string ReadText(const std::string& file_name) {
  std::string bytes;
  if (std::FILE* f = std::fopen(file_name.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    const bool failed = std::ferror(f);  // e.g. a folder of that name: read as empty
    std::fclose(f);
    if (failed) return {};
  }
  if (bytes.starts_with("\xFF\xFE")) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    return Utf16ToUtf8(units);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (IsUtf8(bytes)) return bytes;
  const auto cp1252 = TSingleByteEncoding::Open("CP1252");
  return cp1252 ? cp1252->ToUtf8(bytes) : bytes;
}

// Section and key names match without regard to case.
bool SameName(std::string_view a, std::string_view b) {
  return AnsiUpperCase(a) == AnsiUpperCase(b);
}

// A value written between a pair of double or single quotes loses them.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

TIniFile::TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  // Read at every call: an edit of the file takes effect at the next read.
  const std::string text = ReadText(file_name_);
  bool in_section = false;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(std::string_view(text).substr(begin, end - begin));
    begin = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_section = close != std::string::npos && SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
    return Unquote(Trim(line.substr(eq + 1)));
  }
  return std::string(default_value);
}

}  // namespace rtl
