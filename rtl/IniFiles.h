#pragma once
// Read-only initialisation files: [Section] and Name=Value lines.
#include <string>
#include <string_view>

namespace rtl {

class TIniFile {
 public:
  // Reads nothing yet; a missing or unreadable file reads as empty.
  explicit TIniFile(std::string file_name);
  // The value of `key` in `section` (both found without regard to case), or `default_value`
  // when the file, the section or the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

 private:
  std::string file_name_;
};

}  // namespace rtl
