#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Probe.h"
#include "rtl/SysUtils.h"

namespace {

struct AsciiCase {
  const char* in;
  const char* upper;
  const char* lower;
};

// Only A-Z and a-z change; accented letters and every other byte stay as they are.
TEST(AsciiCase, MapsOnlyAsciiLetters) {
  const AsciiCase cases[] = {
      {"design", "DESIGN", "design"},
      {"Design ", "DESIGN ", "design "},
      {"guichê", "GUICHê", "guichê"},
      {"GUICHÊ", "GUICHÊ", "guichÊ"},
      {"RECEPÇÃO", "RECEPÇÃO", "recepÇÃo"},
      {"az@[`{AZ09", "AZ@[`{AZ09", "az@[`{az09"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::UpperCase(c.in), c.upper) << c.in;
    EXPECT_EQ(rtl::LowerCase(c.in), c.lower) << c.in;
  }
}

struct LocaleCase {
  std::vector<std::string> env;
  const char* in;
  const char* upper;
  const char* what;
};

// The locale is the one the environment names when the library loads; each case runs in a
// process of its own with only the variables listed.
TEST(AnsiCase, UpperCaseFollowsTheLoadTimeLocale) {
  const LocaleCase cases[] = {
      {{"LANG=C.UTF-8"}, "guichê", "GUICHÊ", "LANG names a UTF-8 locale"},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, "guichê", "GUICHÊ", "LC_CTYPE before LANG"},
      {{"LC_ALL=POSIX", "LANG=C.UTF-8"}, "guichê", "GUICHê", "LC_ALL first; POSIX maps ASCII only"},
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8"}, "guichê", "GUICHÊ", "an empty variable counts as unset"},
      {{"LANG=xx_YY.UTF-8"}, "recepção", "RECEPÇÃO", "a locale not installed: C.UTF-8"},
      {{}, "recepção", "RECEPÇÃO", "nothing set: C.UTF-8"},
  };
  for (const auto& c : cases) {
    const ProbeResult r = RunProbe({"upper", c.in}, c.env);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(r.output, c.upper) << c.what;
  }
}

struct AnsiCase {
  const char* in;
  const char* upper;
  const char* lower;
};

TEST(AnsiCase, MapsEveryLetterOfTheLocale) {
  const AnsiCase cases[] = {
      {"Recepção", "RECEPÇÃO", "recepção"},
      {"Guichê Balcão", "GUICHÊ BALCÃO", "guichê balcão"},
      {"c:\\dados\\zlqdados.fdb", "C:\\DADOS\\ZLQDADOS.FDB", "c:\\dados\\zlqdados.fdb"},
      {"ÿ", "Ÿ", "ÿ"},                 // the upper case takes another byte pattern
      {"straße", "STRAßE", "straße"},  // no single-character upper case
      {"a\xFF"
       "b",
       "A\xFF"
       "B",
       "a\xFF"
       "b"},  // a stray byte stays
      {" c ", " C ", " c "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunProbe({"upper", c.in}, {"LC_ALL=C.UTF-8"}).output, c.upper) << c.in;
    EXPECT_EQ(RunProbe({"lower", c.in}, {"LC_ALL=C.UTF-8"}).output, c.lower) << c.in;
  }
}

}  // namespace
