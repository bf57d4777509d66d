// TFDQuery: fields as text and dates, the grid's view, bound parameters and the WIN1252 text
// round trip, against the private server.
#include <gtest/gtest.h>

#include "tests/data/Helpers.h"

namespace {

using data::EFDException;
using datatest::PanelConnection;
using testsupport::ScratchDatabase;

// Builds a date-only std::tm for binding. tm counts years from 1900 and months from 0, so
// Day(2025, 7, 5) holds tm_year 125, tm_mon 6, tm_mday 5 and zero elsewhere.
std::tm Day(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

// One selected expression, the AsString text expected for it, and whether the field reads as null.
struct FieldCase {
  std::string expression;
  std::string text;
  bool null;
};

TEST(TField, AsStringOfEachType) {
  ScratchDatabase db;
  PanelConnection p(db);
  // Each expression is selected as V from the one-row RDB$DATABASE and looked up as "v", so field
  // names match without regard to case. NUMERIC keeps its scale (12.5 gives 12.50), dates read as
  // DD.MM.YYYY, VARCHAR keeps its blanks, TRUE reads as True and NULL as empty text.
  const std::vector<FieldCase> cases = {
      {"CAST(42 AS INTEGER)", "42", false},
      {"CAST(-7 AS SMALLINT)", "-7", false},
      {"CAST(9000000000 AS BIGINT)", "9000000000", false},
      {"CAST(12.5 AS NUMERIC(9,2))", "12.50", false},
      {"CAST(-0.05 AS NUMERIC(9,2))", "-0.05", false},
      {"CAST(2.5 AS DOUBLE PRECISION)", "2.5", false},
      {"CAST('05.07.2025' AS DATE)", "05.07.2025", false},
      {"CAST('05.07.2025 13:04:05' AS TIMESTAMP)", "05.07.2025 13:04:05", false},
      {"CAST('08:09:10' AS TIME)", "08:09:10", false},
      {"CAST('ab' AS CHAR(4))", "ab", false},  // padding blanks dropped
      {"CAST(' ab ' AS VARCHAR(10))", " ab ", false},
      {"CAST('texto' AS BLOB SUB_TYPE TEXT)", "texto", false},
      {"TRUE", "True", false},
      {"CAST(NULL AS INTEGER)", "", true},
  };
  for (const FieldCase& c : cases) {
    auto q = p.NewQuery("SELECT " + c.expression + " AS V FROM RDB$DATABASE");
    q->Open();
    EXPECT_EQ(q->FieldByName("v").AsString(), c.text) << c.expression;
    EXPECT_EQ(q->FieldByName("V").IsNull(), c.null) << c.expression;
  }
}

TEST(TField, AsDateTimeOfDatesAndTimestamps) {
  ScratchDatabase db;
  PanelConnection p(db);
  auto q = p.NewQuery(
      "SELECT CAST('05.07.2025' AS DATE) D, CAST('29.02.2024 23:59:58' AS TIMESTAMP) T, 1 N, "
      "CAST(NULL AS DATE) Z FROM RDB$DATABASE");
  q->Open();
  // AsDateTime uses tm's offsets: 05.07.2025 gives tm_year 125, tm_mon 6, tm_mday 5 with zero
  // time, and tm_wday is filled in too.
  const std::tm d = q->FieldByName("D").AsDateTime();
  EXPECT_EQ(std::vector<int>({d.tm_year, d.tm_mon, d.tm_mday, d.tm_hour, d.tm_min, d.tm_sec}),
            std::vector<int>({125, 6, 5, 0, 0, 0}));
  EXPECT_EQ(d.tm_wday, 6);  // a Saturday
  const std::tm t = q->FieldByName("T").AsDateTime();
  EXPECT_EQ(std::vector<int>({t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
            std::vector<int>({124, 1, 29, 23, 59, 58}));
  // An integer and a null date both throw instead of giving a zero date.
  EXPECT_THROW(q->FieldByName("N").AsDateTime(), EFDException);
  EXPECT_THROW(q->FieldByName("Z").AsDateTime(), EFDException);
}

TEST(TFDQuery, EmptyResultReadsAsEmptyTextAndMissingFieldsRaise) {
  ScratchDatabase db;
  PanelConnection p(db);
  auto q = p.NewQuery("SELECT COD_EMP, NOME_EMP, LOGO_EMP FROM GR_CAD_EMPRESA");
  // Before Open a lookup throws. On an open but empty result, a known field reads as empty and
  // null, while an unknown name still throws.
  EXPECT_THROW(q->FieldByName("COD_EMP"), EFDException) << "closed";
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldByName("COD_EMP").AsString(), "");
  EXPECT_TRUE(q->FieldByName("COD_EMP").IsNull());
  EXPECT_THROW(q->FieldByName("NO_SUCH"), EFDException);
}

TEST(TFDQuery, RowsVersionAndDisplayTextForTheGrid) {
  ScratchDatabase db;
  db.Exec(
      "INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, DESCR_SEN, "
      "DTCHAMOU_SEN) VALUES (1, 1, 1, '01.02.2025', 'A001', '01.02.2025 10:00:00')");
  db.Exec(
      "INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, DESCR_SEN) "
      "VALUES (1, 2, 1, '02.02.2025', 'A002')");
  PanelConnection p(db);
  auto q = p.NewQuery("SELECT DESCR_SEN, DTCHAMOU_SEN FROM SE_SENHAS ORDER BY CODIGO_SEN");
  // Version changes on Open and on Close but not on a redundant Open. DisplayText takes a row
  // index and a field name in any case, and gives empty text for a null, a missing field or a row
  // past the end, without moving the current row.
  const auto v0 = q->Version();
  EXPECT_FALSE(q->Active());
  EXPECT_TRUE(q->FieldNames().empty());
  q->Open();
  const auto v1 = q->Version();
  EXPECT_NE(v1, v0);
  EXPECT_EQ(q->FieldNames(), (std::vector<std::string>{"DESCR_SEN", "DTCHAMOU_SEN"}));
  ASSERT_EQ(q->RecordCount(), 2u);
  EXPECT_EQ(q->DisplayText(0, "DESCR_SEN"), "A001");
  EXPECT_EQ(q->DisplayText(0, "dtchamou_sen"), "01.02.2025 10:00:00");
  EXPECT_EQ(q->DisplayText(1, "DTCHAMOU_SEN"), "");
  EXPECT_EQ(q->DisplayText(1, "LOCAL_SEN"), "") << "a field the result lacks";
  EXPECT_EQ(q->DisplayText(2, "DESCR_SEN"), "") << "a row past the end";
  EXPECT_EQ(q->FieldByName("DESCR_SEN").AsString(), "A001") << "the first row is current";
  // Next moves one row; after the second row, Eof turns true.
  q->Next();
  EXPECT_EQ(q->FieldByName("DESCR_SEN").AsString(), "A002");
  q->Next();
  EXPECT_TRUE(q->Eof());
  q->Open();
  EXPECT_EQ(q->Version(), v1) << "opening an open query does nothing";
  q->Close();
  EXPECT_NE(q->Version(), v1);
  EXPECT_EQ(q->RecordCount(), 0u);
}

// Text crosses as WIN1252 on the server's side and UTF-8 on ours, both ways and unchanged.
TEST(Charset, Win1252RoundTrip) {
  ScratchDatabase db;
  PanelConnection p(db);
  // Each word is stored in its own committed transaction and read back through a bound parameter
  // in the WHERE clause, so finding the row also checks the conversion. € ‰ œ are in WIN1252 but
  // not in Latin-1.
  for (const std::string word : {"GUICHÊ", "RECEPÇÃO", "ção", "Balcão", "Guichê", "€ ‰ œ"}) {
    p.c.StartTransaction();
    p.c.ExecSQL("DELETE FROM SE_VTQ_USUARIO");
    p.c.ExecSQL("INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR) VALUES (1, 1, ?)",
                {word});
    p.c.Commit();
    auto q = p.NewQuery(
        "SELECT IDOPSENHA_USR, OCTET_LENGTH(IDOPSENHA_USR) BYTES, "
        "CHAR_LENGTH(IDOPSENHA_USR) CHARS FROM SE_VTQ_USUARIO WHERE IDOPSENHA_USR = ?");
    q->Params = {word};
    q->Open();
    ASSERT_FALSE(q->IsEmpty()) << word;
    EXPECT_EQ(q->FieldByName("IDOPSENHA_USR").AsString(), word);
    // One byte per character: the server holds WIN1252, not UTF-8.
    EXPECT_EQ(q->FieldByName("BYTES").AsString(), q->FieldByName("CHARS").AsString()) << word;
  }
  // Literals in the statement text travel the same way.
  auto q = p.NewQuery("SELECT 'Recepção' T, UPPER('ção') U FROM RDB$DATABASE");
  q->Open();
  EXPECT_EQ(q->FieldByName("T").AsString(), "Recepção");
  // UPPER runs on the server, so this checks its case mapping of accented letters: ção becomes
  // ÇÃO.
  EXPECT_EQ(q->FieldByName("U").AsString(), "ÇÃO");
}

TEST(Charset, TextOutsideWin1252IsRefused) {
  ScratchDatabase db;
  PanelConnection p(db);
  try {
    // A character WIN1252 lacks is refused; the expected code is 0, not one of the server's codes.
    p.c.ExecSQL("INSERT INTO SE_PARAM (SENHASTIP) VALUES (?)", {std::string("中")});
    FAIL() << "stored a character WIN1252 lacks";
  } catch (const EFDException& e) {
    EXPECT_EQ(e.Code(), 0);
  }
}

// Values are bound, never pasted: whatever a text holds, it is one value.
TEST(Params, TextIsOneValueWhateverItHolds) {
  ScratchDatabase db;
  PanelConnection p(db);
  // The name is full of quotes and SQL. The probes below would match every row if pasted into the
  // statement, but bound as values they match none, and the stored text matches exactly its own
  // row.
  const std::string quoted = "O'Brien\"; DROP TABLE SE_PARAM; --";
  p.c.ExecSQL("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (?, ?)",
              {std::int64_t{1}, quoted});
  p.c.ExecSQL("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (2, 'other')");
  p.c.Commit();
  for (const std::string probe : {"x' OR '1'='1", "' OR ''='"}) {
    auto q = p.NewQuery("SELECT * FROM GR_CAD_EMPRESA WHERE NOME_EMP = ?");
    q->Params = {probe};
    q->Open();
    EXPECT_TRUE(q->IsEmpty()) << probe;
  }
  auto q = p.NewQuery("SELECT COD_EMP FROM GR_CAD_EMPRESA WHERE NOME_EMP = ?");
  q->Params = {quoted};
  q->Open();
  EXPECT_EQ(q->RecordCount(), 1u);
  EXPECT_EQ(q->FieldByName("COD_EMP").AsString(), "1");
  // Querying SE_PARAM shows that the DROP TABLE inside the value never ran.
  EXPECT_EQ(db.Query("SELECT * FROM SE_PARAM").size(), 0u) << "the table is still there";
}

// One bound company code: the text, whether the server rejects it while converting, and the row
// count expected when it does not.
struct CodeCase {
  std::string code;
  bool fails;  // conversion error at the server
  std::size_t rows;
};

// A company code travels as text; the server converts it to the integer column's type, so one
// that is no number fails there and never matches a row.
TEST(Params, CompanyCodeAsTextMatchesOnlyWhenItIsANumber) {
  ScratchDatabase db;
  db.Exec("INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS) VALUES (7, 1)");
  db.Exec("INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS) VALUES (8, 1)");
  PanelConnection p(db);
  // Companies 7 and 8 each have one ticket type. " 7 " still converts and matches 7, and "9"
  // converts but matches nothing. Every text that is no plain number, the empty one included,
  // fails at Open with "conversion error".
  const std::vector<CodeCase> cases = {
      {"7", false, 1},        {" 7 ", false, 1}, {"9", false, 0}, {"1 OR 1=1", true, 0},
      {"7; DELETE", true, 0}, {"", true, 0},     {"7'", true, 0}, {"abc", true, 0},
  };
  for (const CodeCase& c : cases) {
    auto q = p.NewQuery("SELECT CODIGO_TPS FROM SE_TPSENHAS WHERE COD_EMP_TPS = ?");
    q->Params = {c.code};
    try {
      q->Open();
      EXPECT_FALSE(c.fails) << "[" << c.code << "] opened";
      EXPECT_EQ(q->RecordCount(), c.rows) << "[" << c.code << "]";
    } catch (const EFDException& e) {
      EXPECT_TRUE(c.fails) << "[" << c.code << "] " << e.what();
      EXPECT_NE(std::string(e.what()).find("conversion error"), std::string::npos)
          << "[" << c.code << "] " << e.what();
    }
  }
  // Both rows remain, so none of the codes ran as a statement.
  EXPECT_EQ(db.Query("SELECT * FROM SE_TPSENHAS").size(), 2u);
}

TEST(Params, IntegersDatesAndNullBindByPosition) {
  ScratchDatabase db;
  PanelConnection p(db);
  // Values bind by position: int64, string, std::tm, and std::monostate for null. CODIGO_SEN gets
  // the text "22" among int64 keys.
  p.c.ExecSQL(
      "INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN, "
      "DESCR_SEN) VALUES (?, ?, ?, ?, ?, ?)",
      {std::int64_t{1}, std::string("22"), std::int64_t{3}, Day(2025, 7, 5), std::monostate{},
       std::string("P022")});
  // The call update's form: key values as text, the date as a date.
  EXPECT_EQ(p.c.ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE COD_EMP_SEN = ? AND "
                        "CODIGO_SEN = ? AND COD_TPS_SEN = ? AND DATA_SEN = ?",
                        {std::string("1"), std::string("22"), std::string("3"), Day(2025, 7, 5)}),
            1);
  p.c.Commit();
  auto rows = db.Query("SELECT DATA_SEN, COD_USR_SEN, CHAMAR_SEN FROM SE_SENHAS");
  ASSERT_EQ(rows.size(), 1u);
  // The date reads back as DD.MM.YYYY, and the monostate left COD_USR_SEN null.
  EXPECT_EQ(rows[0]["DATA_SEN"], "05.07.2025");
  EXPECT_EQ(rows[0]["COD_USR_SEN"], std::nullopt);
  EXPECT_EQ(rows[0]["CHAMAR_SEN"], "X");

  // Too few values for the placeholders throws, and so does 30 February, which Day builds without
  // checking.
  EXPECT_THROW(p.c.ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = ?", {}), EFDException);
  EXPECT_THROW(p.c.ExecSQL("UPDATE SE_SENHAS SET DATA_SEN = ?", {Day(2025, 2, 30)}), EFDException);
}

TEST(Errors, SyntaxErrorCarriesTheServerTextAndCode) {
  ScratchDatabase db;
  PanelConnection p(db);
  // The misspelt keyword fails at Open with isc_dsql_error and the server's "Token unknown" text,
  // and the query stays closed.
  auto q = p.NewQuery("SELEC 1 FROM RDB$DATABASE");
  try {
    q->Open();
    FAIL() << "opened";
  } catch (const EFDException& e) {
    EXPECT_EQ(e.Code(), isc_dsql_error);
    EXPECT_NE(std::string(e.what()).find("Token unknown"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q->Active());
}

}  // namespace
