#pragma once
// Character rules of HTTP fields, for the requests the host takes and the answers it sends.
#include <cstring>
#include <string_view>

namespace host {

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

// A character of a field name (a token).
inline bool IsTokenChar(unsigned char c) {
  return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

// A character of a field value: anything but the control characters other than the tab.
inline bool IsFieldValueChar(unsigned char c) {
  return (c >= 32 && c != 127) || c == '\t';
}

}  // namespace host
