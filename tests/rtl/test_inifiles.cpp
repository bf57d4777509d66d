/*
 * Tests rtl::TIniFile::ReadString against files written into a temporary folder for each test. The
 * tests cover section and key matching regardless of case and blanks, quoting, the default for
 * anything absent or unreadable, encoding detection across UTF-8, UTF-16 and Windows-1252, and
 * reads that see the file's current contents rather than a copy taken at construction.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/IniFiles.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep this folder apart from other runs and from the other tests
    // here, and anything an earlier run left behind is removed first.
    dir_ = fs::temp_directory_path() /
           ("rtl-ini-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "config.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode writes the bytes unchanged, so the \r\n endings and encoding marks in the cases
  // reach the file as given; each call replaces the whole file.
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string Read(const char* section, const char* key, const char* def = "<default>") {
    // Uses a new TIniFile for every read, so each lookup starts from the file on disk.
    return rtl::TIniFile(file_).ReadString(section, key, def);
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(IniFileTest, FindsSectionsAndKeysWithoutRegardToCase) {
  // In this file, a key before the first header and a header inside a ; comment belong to no
  // section. Blanks and tabs around names and values are dropped, and a matching pair of quotes
  // around a value is removed while a lone opening quote stays. A line without = is not a key.
  Write(
      "Orphan=before any section\n"
      "; [Conexao] in a comment\n"
      "[Outra]\n"
      "DataBase=other/3050:x.fdb\n"
      "\n"
      "  [ conexao ]  \r\n"
      "  database  =  dbserver/3050:C:\\Dados\\TICKETS.FDB  \r\n"
      "Quoted = \"  Recepção  \"\n"
      "Single='Guichê'\n"
      "Half=\"abc\n"
      "Equals=a=b\n"
      "Empty=\n"
      "Tabbed\t=\tvalue\t\n"
      "NoValueLine\n"
      "[Last]\n"
      "Key=last");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Conexao", "DataBase", "dbserver/3050:C:\\Dados\\TICKETS.FDB"},
      {"CONEXAO", "DATABASE", "dbserver/3050:C:\\Dados\\TICKETS.FDB"},
      {"Outra", "database", "other/3050:x.fdb"},
      {"Conexao", "Quoted", "  Recepção  "},
      {"Conexao", "Single", "Guichê"},
      {"Conexao", "Half", "\"abc"},
      {"Conexao", "Equals", "a=b"},
      {"Conexao", "Empty", ""},
      {"Conexao", "Tabbed", "value"},
      {"Conexao", "NoValueLine", "<default>"},
      {"Conexao", "Missing", "<default>"},
      {"Conexao", "Orphan", "<default>"},
      {"Conexa", "DataBase", "<default>"},
      {"Nada", "DataBase", "<default>"},
      {"Last", "Key", "last"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.section, c.key), c.value) << "[" << c.section << "] " << c.key;
}

TEST_F(IniFileTest, MissingOrUnreadableFileGivesTheDefault) {
  EXPECT_EQ(Read("Conexao", "DataBase", ""), "");
  EXPECT_EQ(Read("Conexao", "DataBase"), "<default>");
  // A directory at the file's path makes opening it for reading fail, and that must give the
  // default just as a missing file does.
  fs::create_directories(file_);  // a folder where the file should be
  EXPECT_EQ(Read("Conexao", "DataBase"), "<default>");
  EXPECT_EQ(rtl::TIniFile("").ReadString("Conexao", "DataBase", "d"), "d");
}

// UTF-8 with or without its byte-order mark, UTF-16 with its mark, and anything else as
// Windows-1252, the whole file one way: a byte that is no UTF-8 makes every line Windows-1252.
TEST_F(IniFileTest, ReadsUtf8Utf16AndWindows1252) {
  const std::string utf8 = "[Conexao]\nDataBase=srv/3050:/dados/Recepção/enc.fdb\n";
  std::string utf16 = "\xFF\xFE";
  // Each UTF-16 unit is stored low byte first after the FF FE mark, which makes a little-endian
  // file.
  for (char16_t u : std::u16string(u"[Conexao]\r\nDataBase=srv/3050:/dados/Recepção/enc.fdb\r\n")) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  const struct {
    const char* name;
    std::string bytes;
    std::string value;
  } cases[] = {
      {"UTF-8", utf8, "srv/3050:/dados/Recepção/enc.fdb"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, "srv/3050:/dados/Recepção/enc.fdb"},
      {"UTF-16 with its mark", utf16, "srv/3050:/dados/Recepção/enc.fdb"},
      {"Windows-1252", "[Conexao]\r\nDataBase=srv/3050:C:\\Recep\xE7\xE3o\\\x80.fdb\r\n",
       "srv/3050:C:\\Recepção\\€.fdb"},
      {"Windows-1252 after a UTF-8 mark", "\xEF\xBB\xBF[Conexao]\nDataBase=Recep\xE7\xE3o\n",
       "Recepção"},
      // A byte that Windows-1252 leaves undefined keeps its value as a code point.
      {"undefined byte", "[Conexao]\nDataBase=a\x81\x8D\x90z\n", "a\u0081\u008D\u0090z"},
      {"UTF-8 cut short", "[Conexao]\nDataBase=Recep\xC3\n", "RecepÃ"},
      {"overlong UTF-8", "[Conexao]\nDataBase=\xC0\xAF\n", "À¯"},
      {"UTF-8 with one Windows-1252 line", "[Conexao]\nDataBase=Recepção\nOutra=\xE7\n",
       "RecepÃ§Ã£o"},
  };
  for (const auto& c : cases) {
    Write(c.bytes);
    EXPECT_EQ(Read("Conexao", "DataBase"), c.value) << c.name;
  }
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
  // A single object is kept across rewrites and a removal to show that nothing is cached.
  const rtl::TIniFile ini(file_);
  EXPECT_EQ(ini.ReadString("Conexao", "DataBase", "none"), "none");
  Write("[Conexao]\nDataBase=a/3050:one.fdb\n");
  EXPECT_EQ(ini.ReadString("Conexao", "DataBase", "none"), "a/3050:one.fdb");
  Write("[Conexao]\nDataBase=b/3050:two.fdb\n");
  EXPECT_EQ(ini.ReadString("Conexao", "DataBase", "none"), "b/3050:two.fdb");
  fs::remove(file_);
  EXPECT_EQ(ini.ReadString("Conexao", "DataBase", "none"), "none");
}

}  // namespace
