/*
 * Table-driven tests of rtl text helpers: Trim, FormatDateTime on a std::tm built by Moment, and
 * the UTF-8/UTF-16 conversions in both directions, including how ill-formed input turns into
 * U+FFFD.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "rtl/SysUtils.h"

namespace {

TEST(Trim, RemovesEverythingUpToTheBlankAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Mesa  ", "Mesa"},
      {"\t\r\nC\n", "C"},
      {std::string("\0\x01x\x1F ", 5), "x"},
      {" Guichê 2 ", "Guichê 2"},                        // inner blanks stay
      {"\xC2\xA0Mesa\xC2\xA0", "\xC2\xA0Mesa\xC2\xA0"},  // U+00A0 is above U+0020
      {"\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F"},  // DEL too
      {" \t ", ""},
      {"", ""},
  };
  // Every byte up to 0x20 is trimmed, NUL included, and the explicit length 5 keeps the leading
  // NUL in the input; 0x7F and the two-byte no-break space are not trimmed.
  for (const auto& c : cases) EXPECT_EQ(rtl::Trim(c.in), c.out) << c.in;
}

// Only the date and time fields are set, and the rest stay zero. tm_year counts from 1900 and
// tm_mon from 0, so Moment(2025, 7, 5, ...) stores 125 and 6.
std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(FormatDateTime, WritesTheFieldsOfThePattern) {
  const std::tm t = Moment(2025, 7, 5, 9, 4, 3);
  const struct {
    const char* pattern;
    const char* out;
  } cases[] = {
      {"DD.MM.YYYY", "05.07.2025"},
      {"dd/mm/yyyy", "05/07/2025"},
      {"YYYY-MM-DD HH:NN:SS", "2025-07-05 09:04:03"},
      {"hh:mm", "09:04"},              // mm after an hour is the minute
      {"hh:mm dd.mm", "09:04 05.07"},  // and only right after it
      {"'DD.MM.YYYY'", "'05.07.2025'"},
      {"D.M.Y", "D.M.Y"},  // single letters are literals
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::FormatDateTime(c.pattern, t), c.out) << c.pattern;
  // Year 987 is stored as tm_year -913 and must still print with four digits, as 0987.
  EXPECT_EQ(rtl::FormatDateTime("DD.MM.YYYY", Moment(987, 12, 31, 0, 0, 0)), "31.12.0987");
}

TEST(Utf16, ConvertsBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"Guichê", u"Guichê"},
      {"Recepção Balcão", u"Recepção Balcão"},
      {"\xF0\x9F\x94\x94", u"\U0001F514"},  // outside the BMP: a surrogate pair
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    // The round trip must give back the exact UTF-8 bytes, so well-formed input loses nothing
    // either way.
    EXPECT_EQ(rtl::Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"x\xE2\x82", u"x\uFFFD\uFFFD"},                    // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(rtl::Utf8ToUtf16(c.utf8), c.utf16);
  // A lone high surrogate followed by a, and a lone low surrogate at the end, each become EF BF
  // BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(rtl::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(rtl::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
