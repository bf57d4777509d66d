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
    dir_ = fs::temp_directory_path() /
           ("rtl-ini-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "config.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string Read(const char* section, const char* key, const char* def = "<default>") {
    return rtl::TIniFile(file_).ReadString(section, key, def);
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(IniFileTest, FindsSectionsAndKeysWithoutRegardToCase) {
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
  fs::create_directories(file_);  // a folder where the file should be
  EXPECT_EQ(Read("Conexao", "DataBase"), "<default>");
  EXPECT_EQ(rtl::TIniFile("").ReadString("Conexao", "DataBase", "d"), "d");
}

TEST_F(IniFileTest, ReadsTextWithAByteOrderMark) {
  Write("\xEF\xBB\xBF[Conexao]\nDataBase=srv/3050:/dados/recepção.fdb\n");
  EXPECT_EQ(Read("Conexao", "DataBase"), "srv/3050:/dados/recepção.fdb");

  const std::u16string text = u"[Conexao]\r\nDataBase=srv/3050:/dados/recepção.fdb\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : text) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  Write(utf16);
  EXPECT_EQ(Read("Conexao", "DataBase"), "srv/3050:/dados/recepção.fdb");
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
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
