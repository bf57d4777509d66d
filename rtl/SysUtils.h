#pragma once
// Runtime helpers: case mapping, trimming, date formatting, the process's parameters, the
// computer's name and opening a URL.
#include <ctime>
#include <string>
#include <string_view>

namespace rtl {

// ASCII-only case mapping: only a-z / A-Z change; every other byte stays.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Locale-aware case mapping (UTF-8 in and out) for the locale the environment names when the
// library loads (LC_ALL, LC_CTYPE, LANG; "C.UTF-8" when none names a usable one).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Removes every character up to U+0020 from both ends (blanks and control characters).
std::string Trim(std::string_view s);

// Formats with a pattern of DD, MM, YYYY, HH (hh), NN (mm after hh), SS and literal characters;
// no locale changes the result. "DD.MM.YYYY" gives 05.07.2025.
std::string FormatDateTime(std::string_view pattern, const std::tm& t);

// The process's command-line parameter `index` (0 = program); empty when there is none.
std::string ParamStr(int index);

// The computer's name; empty when the system cannot report it.
std::string GetComputerName();

// Opens `url` in the desktop's default browser without waiting; failures are ignored.
void OpenURL(std::string_view url);

// Appends code point `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// Length of the well-formed UTF-8 sequence that starts at s[i] (no overlong forms, surrogates or
// code points above U+10FFFF); 0 when none does.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
// True when the whole of `s` is well-formed UTF-8.
bool IsUtf8(std::string_view s);

// UTF-8 <-> UTF-16 (invalid UTF-8 bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace rtl
