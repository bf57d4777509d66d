// The statement runner and the start-up checks of the panel, against the real server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/panel/test_ciclo_dados.h"
#include "tests/panel/test_ciclo_sessao.h"
#include "tests/support/ScratchDatabase.h"

namespace {

using paneltest::TDados;
using paneltest::TPanelSession;
using paneltest::TSenha;

const std::string kSenhaDePapel =
    "<b style=\"font-size: 30px;\">Este sistema está configurado para controle de senhas "
    "convencionais (em papel).</b>";
const std::string kSemTipos =
    "<b style=\"font-size: 30px;\">Ainda não foram configurados os botões para geração de "
    "senhas.</b>";

// ---------------------------------------------------------------------------------------------
// ExecutaSQL

class ExecutaSQLTest : public testing::Test {
 protected:
  void SetUp() override {
    dados.PainelPronto();
    dados.Senha({.Codigo = 1, .Descr = "A001"});
    dados.Senha({.Codigo = 2, .Descr = "A002"});
    dados.Senha({.Codigo = 3, .Descr = "A' OR '1'='1"});
  }
  void Executa(std::string_view sql, const std::vector<paneltest::Param>& params = {}) {
    TMainmFormProbe::ExecutaSQL(sessao.Form(), sql, params);
  }
  // CHAMAR_SEN of tickets 1, 2 and 3 as another attachment sees them.
  std::string Flags() {
    std::string flags;
    for (auto& row : db.Query("SELECT CHAMAR_SEN FROM SE_SENHAS ORDER BY CODIGO_SEN"))
      flags += row.at("CHAMAR_SEN").value_or("-");
    return flags;
  }
  data::TFDConnection& Conexao() { return *sessao.Form().Conexao; }

  testsupport::ScratchDatabase db;
  TDados dados{db};
  TPanelSession sessao{db.DataBaseSetting()};
};

TEST_F(ExecutaSQLTest, CommitsSoAnotherConnectionSeesIt) {
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::int64_t{2}});
  EXPECT_EQ(Flags(), "SXS");
  EXPECT_FALSE(Conexao().InTransaction());
  EXPECT_EQ(sessao.BeforeConnects, 1);  // the transaction's begin connected
}

TEST_F(ExecutaSQLTest, RunsInTheActiveTransactionAndEndsIt) {
  Conexao().StartTransaction();
  Conexao().ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = 'Y' WHERE CODIGO_SEN = 1");
  EXPECT_EQ(Flags(), "SSS");  // not committed yet
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::int64_t{2}});
  EXPECT_EQ(Flags(), "YXS");
  EXPECT_FALSE(Conexao().InTransaction());
}

TEST_F(ExecutaSQLTest, UpdateMatchingNoRowStillCommits) {
  Conexao().StartTransaction();
  Conexao().ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = 'Y' WHERE CODIGO_SEN = 1");
  EXPECT_NO_THROW(
      Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::int64_t{99}}));
  EXPECT_EQ(Flags(), "YSS");
  EXPECT_FALSE(Conexao().InTransaction());
}

TEST_F(ExecutaSQLTest, UpdateMatchingSeveralRowsMarksAll) {
  dados.Senha({.Codigo = 2, .Descr = "A002"});  // same key as ticket 2
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::int64_t{2}});
  EXPECT_EQ(Flags(), "SXXS");
}

// A failure of the statement is rolled back with whatever the transaction held, and dropped.
TEST_F(ExecutaSQLTest, FailingStatementIsRolledBackAndDropped) {
  for (std::string_view sql : {
           "UPDATE SE_SENHAS SET CHAMAR_SEN = 'XX' WHERE CODIGO_SEN = 2",  // too long
           "UPDATE SE_NAO_EXISTE SET CHAMAR_SEN = 'X'",
           "UPDATE SE_SENHAS SET",
       }) {
    Conexao().StartTransaction();
    Conexao().ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = 'Y' WHERE CODIGO_SEN = 1");
    EXPECT_NO_THROW(Executa(sql)) << sql;
    EXPECT_FALSE(Conexao().InTransaction()) << sql;
    EXPECT_EQ(Flags(), "SSS") << sql;
  }
  // The connection is still usable afterwards.
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = 1");
  EXPECT_EQ(Flags(), "XSS");
}

// Values are bound: text carrying SQL matches only a row holding exactly that text, and a
// non-numeric code is rejected by the server instead of widening the condition.
TEST_F(ExecutaSQLTest, ValuesCarryingSqlChangeNothingButTheirOwnRow) {
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::string("1 OR 1=1")});
  EXPECT_EQ(Flags(), "SSS");
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = ?", {std::string("")});
  EXPECT_EQ(Flags(), "SSS");
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE DESCR_SEN = ?",
          {std::string("A' OR '1'='1")});
  EXPECT_EQ(Flags(), "SSX");
  Executa("UPDATE SE_SENHAS SET CHAMAR_SEN = 'Z' WHERE DESCR_SEN = ?",
          {std::string("x' OR 'a'='a")});
  EXPECT_EQ(Flags(), "SSX");
}

// Beginning the transaction lies outside the guard: a connection that cannot be made reaches
// the caller.
TEST(ExecutaSQL, FailureToBeginReachesTheCaller) {
  testsupport::ScratchDatabase db;
  TPanelSession sessao(db.DataBaseSetting() + ".nao-existe");
  EXPECT_THROW(TMainmFormProbe::ExecutaSQL(sessao.Form(), "UPDATE SE_SENHAS SET CHAMAR_SEN = 'X'"),
               rtl::Exception);
  EXPECT_EQ(sessao.BeforeConnects, 1);
}

// ---------------------------------------------------------------------------------------------
// Start-up checks

enum class Fim { Monitora, Papel, SemTipos };

struct ChecksCase {
  std::string nome;
  std::vector<std::optional<std::string>> parametros;  // SE_PARAM rows in insertion order
  bool tipos_da_empresa;
  Fim fim;
  friend void PrintTo(const ChecksCase& c, std::ostream* os) { *os << c.nome; }
};

class StartUpChecksTest : public testing::TestWithParam<ChecksCase> {};

TEST_P(StartUpChecksTest, EndsAsExpected) {
  const ChecksCase& c = GetParam();
  testsupport::ScratchDatabase db;
  TDados dados(db);
  dados.Empresa(1);
  dados.Empresa(2);
  for (auto& p : c.parametros) dados.Parametro(p);
  if (c.tipos_da_empresa) dados.Tipo(1, 1, "N");
  dados.Tipo(2, 1, "S");  // another company always has a type

  TPanelSession sessao(db.DataBaseSetting());
  sessao.Load();
  ASSERT_EQ(TMainmFormProbe::vEmpresa(sessao.Form()), "1");
  sessao.AfterShow();

  EXPECT_TRUE(sessao.Alerts.empty()) << sessao.Alerts.front();
  auto& form = sessao.Form();
  EXPECT_TRUE(TMainmFormProbe::JaPassouPeloAfterShow(form));
  EXPECT_FALSE(form.tCarregar->Enabled());
  EXPECT_FALSE(form.t2c->Enabled());
  switch (c.fim) {
    case Fim::Monitora:
      EXPECT_TRUE(sessao.App().Terminations.empty());
      EXPECT_TRUE(form.tMon->Enabled());
      // Until the first load tick the working query holds the ticket types.
      EXPECT_NE(form.qrDados->SQL().find("FROM SE_TPSENHAS"), std::string::npos);
      EXPECT_EQ(form.qrDados->RecordCount(), 1u);
      break;
    case Fim::Papel:
      EXPECT_EQ(sessao.App().Terminations, std::vector<std::string>{kSenhaDePapel});
      EXPECT_FALSE(form.tMon->Enabled());
      // The ticket-type statement never ran.
      EXPECT_NE(form.qrDados->SQL().find("FROM SE_PARAM"), std::string::npos);
      break;
    case Fim::SemTipos:
      EXPECT_EQ(sessao.App().Terminations, std::vector<std::string>{kSemTipos});
      EXPECT_FALSE(form.tMon->Enabled());
      break;
  }
  EXPECT_TRUE(sessao.App().scripts.empty());
  // The show handler and each of the two checks connected.
  EXPECT_EQ(sessao.BeforeConnects, c.fim == Fim::Papel ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpChecksTest,
    testing::Values(ChecksCase{"SemParametro", {}, true, Fim::Monitora},
                    ChecksCase{"Nulo", {std::nullopt}, true, Fim::Monitora},
                    ChecksCase{"Vazio", {""}, true, Fim::Monitora},
                    ChecksCase{"CMinusculoEntreBrancos", {" c "}, true, Fim::Papel},
                    ChecksCase{"CComQuebraDeLinha", {"C\r\n"}, true, Fim::Papel},
                    ChecksCase{"CEntreTabs", {"\tC\t"}, true, Fim::Papel},
                    ChecksCase{"CC", {"CC"}, true, Fim::Monitora},
                    ChecksCase{"C1", {"C1"}, true, Fim::Monitora},
                    ChecksCase{"P", {"P"}, true, Fim::Monitora},
                    ChecksCase{"CComEspacoDuro", {"C\u00A0"}, true, Fim::Monitora},
                    ChecksCase{"PrimeiraLinhaDecideC", {"C", "P"}, true, Fim::Papel},
                    ChecksCase{"PrimeiraLinhaDecideP", {"P", "C"}, true, Fim::Monitora},
                    ChecksCase{"PapelSemTipos", {"C"}, false, Fim::Papel},
                    ChecksCase{"SemTiposOutraEmpresaTem", {"E"}, false, Fim::SemTipos},
                    ChecksCase{"SemParametroSemTipos", {}, false, Fim::SemTipos}),
    [](const testing::TestParamInfo<ChecksCase>& info) { return info.param.nome; });

// An empty company table leaves the company code empty; the ticket-type statement is then
// rejected by the server: an alert, the session stays, nothing polls.
TEST(StartUpChecks, EmptyCompanyCodeGivesAnAlertAndNoPolling) {
  testsupport::ScratchDatabase db;
  TDados dados(db);
  dados.Tipo(1, 1, "N");
  TPanelSession sessao(db.DataBaseSetting());
  sessao.Load();
  EXPECT_TRUE(sessao.Alerts.empty());
  EXPECT_EQ(TMainmFormProbe::vEmpresa(sessao.Form()), "");
  sessao.AfterShow();
  EXPECT_EQ(sessao.Alerts.size(), 1u);
  EXPECT_TRUE(sessao.App().Terminations.empty());
  EXPECT_FALSE(sessao.Form().tMon->Enabled());
  EXPECT_TRUE(TMainmFormProbe::JaPassouPeloAfterShow(sessao.Form()));
}

// The checks run once per form, whatever the first run ended with.
TEST(StartUpChecks, SecondAfterShowDoesNothing) {
  testsupport::ScratchDatabase db;
  TDados dados(db);
  dados.PainelPronto();
  TPanelSession sessao(db.DataBaseSetting());
  sessao.Load();
  sessao.AfterShow();
  ASSERT_TRUE(sessao.Form().tMon->Enabled());
  const std::string sql = sessao.Form().qrDados->SQL();
  const int connects = sessao.BeforeConnects;

  db.Exec("UPDATE SE_PARAM SET SENHASTIP = 'C'");
  sessao.Form().tMon->SetEnabled(false);
  sessao.AfterShow();
  EXPECT_TRUE(sessao.App().Terminations.empty());
  EXPECT_FALSE(sessao.Form().tMon->Enabled());
  EXPECT_EQ(sessao.Form().qrDados->SQL(), sql);
  EXPECT_EQ(sessao.BeforeConnects, connects);
  EXPECT_TRUE(sessao.Alerts.empty());
}

TEST(StartUpChecks, SecondAfterShowAfterAFailureDoesNothing) {
  testsupport::ScratchDatabase db;
  TPanelSession sessao(db.DataBaseSetting() + ".nao-existe");
  sessao.Load();
  sessao.AfterShow();
  ASSERT_EQ(sessao.Alerts.size(), 2u);  // the show handler's and the check's
  sessao.AfterShow();
  EXPECT_EQ(sessao.Alerts.size(), 2u);
  EXPECT_FALSE(sessao.Form().tMon->Enabled());
}

}  // namespace
