// The polling cycle against the real server: what is called, in which order, how a call is
// marked, and what a failure does to the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/Anuncio.h"
#include "tests/panel/test_ciclo_dados.h"
#include "tests/panel/test_ciclo_sessao.h"
#include "tests/support/ScratchDatabase.h"
#include "web/Escape.h"

namespace {

using paneltest::TDados;
using paneltest::TPanelSession;
using paneltest::TSenha;
using testsupport::TestServer;

// A panel session that has passed its start-up checks.
class Painel {
 public:
  explicit Painel(const std::string& database) : sessao(database) {
    sessao.Load();
    sessao.AfterShow();
    EXPECT_TRUE(sessao.Form().tMon->Enabled()) << Resumo();
  }
  TMainmForm& Form() { return sessao.Form(); }

  // A monitor tick, then the load tick that it enables.
  void Poll() {
    sessao.Tick(Form().tMon);
    sessao.Tick(Form().tCarregar);
  }
  // Polls, then the second call when one was made; the ticket text called, or nothing.
  std::optional<std::string> Ciclo() {
    const std::size_t antes = sessao.App().scripts.size();
    Poll();
    if (!Form().t2c->Enabled()) return std::nullopt;
    EXPECT_EQ(sessao.App().scripts.size(), antes + 1);
    sessao.Tick(Form().t2c);
    EXPECT_EQ(sessao.App().scripts.size(), antes + 2);
    return Form().lSenha->Caption();
  }
  std::string Resumo() {
    std::string r;
    for (auto& a : sessao.Alerts) r += "alert: " + a + "\n";
    for (auto& t : sessao.App().Terminations) r += "terminate: " + t + "\n";
    return r;
  }
  std::vector<std::string> Labels() {
    return {Form().lSenha->Caption(), Form().lLocal->Caption(), Form().lNumero->Caption()};
  }
  // Which timers are on: tMon, tCarregar, t2c.
  std::string Timers() {
    return std::string(Form().tMon->Enabled() ? "M" : "-") +
           (Form().tCarregar->Enabled() ? "C" : "-") + (Form().t2c->Enabled() ? "2" : "-");
  }

  TPanelSession sessao;
};

class CicloTest : public testing::Test {
 protected:
  void SetUp() override { dados.PainelPronto(); }
  testsupport::ScratchDatabase db;
  TDados dados{db};
};

TEST_F(CicloTest, NothingWaitingGoesBackToMonitoring) {
  Painel p(db.DataBaseSetting());
  p.sessao.Tick(p.Form().tMon);
  EXPECT_EQ(p.Timers(), "MC-");
  p.sessao.Tick(p.Form().tMon);  // the load is already pending: nothing changes
  EXPECT_EQ(p.Timers(), "MC-");
  p.sessao.Tick(p.Form().tCarregar);
  EXPECT_EQ(p.Timers(), "M--");
  p.sessao.Tick(p.Form().tCarregar);  // a late load tick runs nothing
  EXPECT_EQ(p.Timers(), "M--");
  EXPECT_EQ(p.Labels(), (std::vector<std::string>{".", ".", "."}));
  EXPECT_TRUE(p.sessao.App().scripts.empty());
  EXPECT_FALSE(p.Form().qrDados->FieldNames().empty());  // the history is open
  EXPECT_EQ(p.Form().qrDados->RecordCount(), 0u);
  EXPECT_EQ(p.Resumo(), "");
}

TEST_F(CicloTest, CallShowsAnnouncesMarksAndRepeats) {
  dados.Tipo(2, 1, "N");
  dados.Senha({.Codigo = 7, .Descr = "P012", .Local = "Balcão 3"});
  dados.Senha({.Empresa = 2, .Codigo = 8, .Descr = "Z900", .Chamar = "X", .Chamou = "S"});
  Painel p(db.DataBaseSetting());
  p.Poll();

  EXPECT_EQ(p.Labels(), (std::vector<std::string>{"P012", "Mesa", "2"}));
  EXPECT_EQ(p.sessao.App().scripts, std::vector<std::string>{ScriptDoAnuncio("P012", "Mesa", "2")});
  EXPECT_EQ(p.Timers(), "--2");
  auto linhas = dados.Linhas(7);
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0]["CHAMAR_SEN"], "X");
  EXPECT_EQ(linhas[0]["CHAMOU_SEN"], "S");
  EXPECT_TRUE(linhas[0]["DTCHAMOU_SEN"].has_value());

  // The history, re-read after the mark, holds it with the other company's open call.
  auto& historico = *p.Form().qrDados;
  ASSERT_EQ(historico.RecordCount(), 2u);
  std::vector<std::string> senhas = {historico.DisplayText(0, "DESCR_SEN"),
                                     historico.DisplayText(1, "DESCR_SEN")};
  std::sort(senhas.begin(), senhas.end());
  EXPECT_EQ(senhas, (std::vector<std::string>{"P012", "Z900"}));
  EXPECT_FALSE(historico.DisplayText(0, "DTCHAMOU_SEN").empty());

  // Nothing else runs until the repeat, which speaks what the labels show.
  db.Exec("UPDATE SE_SENHAS SET DESCR_SEN = 'MUDOU', CHAMAR_SEN = 'S' WHERE CODIGO_SEN = 7");
  p.sessao.Tick(p.Form().tMon);
  p.sessao.Tick(p.Form().tCarregar);
  EXPECT_EQ(p.sessao.App().scripts.size(), 1u);
  p.sessao.Tick(p.Form().t2c);
  EXPECT_EQ(p.Timers(), "M--");
  EXPECT_EQ(p.sessao.App().scripts,
            std::vector<std::string>(2, ScriptDoAnuncio("P012", "Mesa", "2")));

  // Marked "S" again: called again.
  EXPECT_EQ(p.Ciclo(), "MUDOU");
  EXPECT_EQ(dados.Linhas(7)[0]["CHAMAR_SEN"], "X");
  EXPECT_EQ(p.Ciclo(), std::nullopt);
  EXPECT_EQ(p.Resumo(), "");
}

// Preferential first, then oldest date, then oldest time; tickets without a preferential mark,
// type row or user row, finished ones, other companies' and those not marked are never called.
TEST_F(CicloTest, CallsInOrderAndNeverTheOthers) {
  dados.Tipo(1, 3, std::nullopt);  // no preferential mark
  dados.Tipo(2, 1, "S");
  dados.Usuario(2, 1, "Sala", "9");
  dados.Senha({.Codigo = 1, .Tipo = 1, .Data = "2025-07-05", .Hora = "09:00:00", .Descr = "O3"});
  dados.Senha({.Codigo = 2, .Tipo = 2, .Data = "2025-07-06", .Hora = "18:00:00", .Descr = "P2"});
  dados.Senha({.Codigo = 3, .Tipo = 1, .Data = "2025-07-04", .Hora = "17:00:00", .Descr = "O1"});
  dados.Senha({.Codigo = 4, .Tipo = 1, .Data = "2025-07-05", .Hora = "08:30:00", .Descr = "O2"});
  dados.Senha({.Codigo = 5, .Tipo = 2, .Data = "2025-07-06", .Hora = "07:00:00", .Descr = "P1"});
  dados.Senha({.Codigo = 6, .Tipo = 3, .Data = "2025-07-01", .Descr = "SEMPREF"});
  dados.Senha({.Codigo = 7, .Tipo = 9, .Data = "2025-07-01", .Descr = "SEMTIPO"});
  dados.Senha({.Codigo = 8, .Tipo = 1, .Data = "2025-07-01", .Usuario = 5, .Descr = "SEMUSR"});
  dados.Senha(
      {.Codigo = 9, .Tipo = 1, .Data = "2025-07-01", .Usuario = std::nullopt, .Descr = "USRNULO"});
  dados.Senha({.Codigo = 10,
               .Tipo = 1,
               .Data = "2025-07-01",
               .Descr = "FINAL",
               .Finalizou = "2025-07-01 10:00:00"});
  dados.Senha({.Empresa = 2, .Codigo = 11, .Tipo = 1, .Data = "2025-07-01", .Descr = "OUTRA"});
  dados.Senha({.Codigo = 12, .Tipo = 1, .Data = "2025-07-01", .Descr = "NAO", .Chamar = "N"});
  dados.Senha({.Codigo = 13, .Tipo = 1, .Data = "2025-07-01", .Descr = "JA", .Chamar = "X"});

  Painel p(db.DataBaseSetting());
  std::vector<std::string> chamadas;
  while (auto senha = p.Ciclo()) {
    chamadas.push_back(*senha);
    ASSERT_LT(chamadas.size(), 10u);
  }
  EXPECT_EQ(chamadas, (std::vector<std::string>{"P1", "P2", "O1", "O2", "O3"}));
  for (std::int64_t codigo : {6, 7, 8, 9, 10, 11})
    EXPECT_EQ(dados.Linhas(codigo)[0]["CHAMAR_SEN"], "S") << codigo;
  EXPECT_EQ(p.Resumo(), "");
}

// The date is part of the key: a ticket whose day and month are swapped is another ticket.
TEST_F(CicloTest, CallUpdateMarksOnlyTheTicketOfThatDate) {
  dados.Senha({.Codigo = 1, .Data = "2025-05-07", .Chamar = "N"});
  dados.Senha({.Codigo = 1, .Data = "2025-07-05"});
  dados.Senha({.Codigo = 1, .Data = "2025-07-06", .Chamar = "N"});
  Painel p(db.DataBaseSetting());
  ASSERT_TRUE(p.Ciclo());
  auto linhas = dados.Linhas(1);
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(linhas[0]["CHAMOU_SEN"], "N");
  EXPECT_EQ(linhas[1]["CHAMOU_SEN"], "S");
  EXPECT_EQ(linhas[2]["CHAMOU_SEN"], "N");
}

// A call update that the server refuses (the row is locked by another transaction) is dropped:
// the call is still announced and repeated, and the ticket is called again next cycle.
TEST_F(CicloTest, RefusedCallUpdateIsCalledAgainNextCycle) {
  dados.Senha({.Codigo = 1, .Descr = "A001"});
  data::TFDConnection outra(nullptr);
  db.Configure(outra);
  outra.StartTransaction();
  outra.ExecSQL("UPDATE SE_SENHAS SET LOCAL_SEN = 'bloqueada' WHERE CODIGO_SEN = 1");

  Painel p(db.DataBaseSetting());
  EXPECT_EQ(p.Ciclo(), "A001");
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "S");
  EXPECT_EQ(p.Ciclo(), "A001");  // still locked: announced again
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "S");
  outra.Rollback();
  EXPECT_EQ(p.Ciclo(), "A001");
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "X");
  EXPECT_EQ(p.Ciclo(), std::nullopt);
  EXPECT_EQ(p.sessao.App().scripts.size(), 6u);
  EXPECT_EQ(p.Resumo(), "");
}

TEST_F(CicloTest, BeforeConnectRunsFourTimesInASessionThatStarts) {
  dados.Senha({.Codigo = 1});
  Painel p(db.DataBaseSetting());
  EXPECT_EQ(p.sessao.BeforeConnects, 3);
  EXPECT_TRUE(p.Ciclo());
  EXPECT_FALSE(p.Ciclo());
  dados.Senha({.Codigo = 2});
  EXPECT_TRUE(p.Ciclo());
  EXPECT_EQ(p.sessao.BeforeConnects, 4);
}

// Texts from the database reach the labels, the grid and the sentence unchanged; the script
// carries them escaped (ScriptDoAnuncio's own tests and the browser tests show what it speaks).
TEST_F(CicloTest, HostileTextsStayTexts) {
  const std::string senha = "<svg onload=f()>\"\\\n";
  const std::string local = "<img src=x onerror=f(1)>\"\\\n";
  const std::string numero = "</script>";
  dados.Usuario(1, 2, local, numero);
  dados.Senha({.Codigo = 1, .Usuario = 2, .Descr = senha});
  Painel p(db.DataBaseSetting());
  EXPECT_EQ(p.Ciclo(), senha);
  EXPECT_EQ(p.Labels(), (std::vector<std::string>{senha, local, numero}));
  EXPECT_EQ(p.sessao.App().scripts,
            std::vector<std::string>(2, ScriptDoAnuncio(senha, local, numero)));
  EXPECT_EQ(p.Form().qrDados->DisplayText(0, "DESCR_SEN"), senha);
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "X");
}

// ---------------------------------------------------------------------------------------------
// Failures of the load tick end the session with the failure message.

const std::string kLinkInvalido = "Link inválido. Servidor: ";

// The failure message up to the error's text: the server, port and path of the last connection
// set-up.
std::string InicioDaMensagem(TMainmForm& f) {
  return kLinkInvalido + web::HTMLEncode(TMainmFormProbe::Server(f)) +
         " Porta: " + web::HTMLEncode(TMainmFormProbe::Porta(f)) +
         " Base: " + web::HTMLEncode(TMainmFormProbe::DB(f)) + " ERRO: ";
}

// Whatever the load tick raises that is an Exception ends the session with the failure message,
// the standard library's errors too, such as exhausted memory while the announcement is queued;
// only what is no Exception at all reaches the framework, as an alert. Either way both timers
// stay off and the ticket, not yet marked, still waits.
TEST_F(CicloTest, EveryExceptionEndsTheSessionWithTheFailureMessage) {
  dados.Senha({.Codigo = 1, .Descr = "A001"});
  const struct {
    std::function<void()> lanca;
    std::string erro;  // the error's text in the message; empty: an alert instead
  } casos[] = {
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {[] { throw std::length_error("basic_string::_M_create"); }, "basic_string::_M_create"},
      {[] { throw 42; }, ""},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.erro);
    Painel p(db.DataBaseSetting());
    p.sessao.App().OnAddJS = caso.lanca;
    p.Poll();
    EXPECT_EQ(p.Timers(), "---");
    EXPECT_EQ(p.Labels()[0], "A001");
    EXPECT_TRUE(p.sessao.App().scripts.empty());
    if (caso.erro.empty()) {
      EXPECT_EQ(p.sessao.Alerts, std::vector<std::string>{"Unknown error"});
      EXPECT_TRUE(p.sessao.App().Terminations.empty());
    } else {
      EXPECT_EQ(p.sessao.App().Terminations,
                std::vector<std::string>{InicioDaMensagem(p.Form()) + caso.erro});
      EXPECT_TRUE(p.sessao.Alerts.empty());
    }
  }
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "S");
}

// config.ini edited before the first load tick, whose history query connects again.
TEST_F(CicloTest, FailureMessageEscapesWhatComesFromOutside) {
  Painel p(db.DataBaseSetting());
  const std::string porta = "3&<'";
  const std::string base = "/nao/<i>\"x\".fdb";
  p.sessao.Files().WriteConfig("127.0.0.1/" + porta + ":" + base);
  p.Poll();
  ASSERT_EQ(p.sessao.App().Terminations.size(), 1u) << p.Resumo();
  const std::string& m = p.sessao.App().Terminations[0];
  const std::string esperado = kLinkInvalido + "127.0.0.1 Porta: " + web::HTMLEncode(porta) +
                               " Base: " + web::HTMLEncode(base) + " ERRO: ";
  EXPECT_EQ(m.substr(0, esperado.size()), esperado) << m;
  EXPECT_GT(m.size(), esperado.size());  // the error's text follows
  EXPECT_EQ(m.find_first_of("<>\""), std::string::npos) << m;
  EXPECT_EQ(m.find("quaverlin"), std::string::npos) << m;
  EXPECT_EQ(p.Timers(), "---");
  EXPECT_TRUE(p.sessao.App().scripts.empty());
  EXPECT_TRUE(p.sessao.Alerts.empty());
}

// A company code that is no number makes the next-ticket query fail, as a pasted one would, and
// never widens it to other companies' tickets.
TEST_F(CicloTest, CompanyCodeThatIsNoNumberEndsTheSessionAndCallsNothing) {
  dados.Tipo(2, 1, "N");
  dados.Usuario(2, 1, "Sala", "9");
  dados.Senha({.Empresa = 2, .Codigo = 1, .Descr = "OUTRA"});
  dados.Senha({.Codigo = 2, .Descr = "PROPRIA"});
  for (const std::string codigo : {"", "1 OR 1=1", "2 OR 1=1", "1' OR '1'='1", "(SELECT 2)"}) {
    Painel p(db.DataBaseSetting());
    TMainmFormProbe::vEmpresa(p.Form()) = codigo;
    p.Poll();
    ASSERT_EQ(p.sessao.App().Terminations.size(), 1u) << codigo;
    EXPECT_EQ(p.sessao.App().Terminations[0].rfind(kLinkInvalido, 0), 0u) << codigo;
    EXPECT_TRUE(p.sessao.App().scripts.empty()) << codigo;
    EXPECT_EQ(p.Labels()[0], ".") << codigo;
    EXPECT_EQ(p.Timers(), "---") << codigo;
  }
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "S");
  EXPECT_EQ(dados.Linhas(2)[0]["CHAMAR_SEN"], "S");
}

// Starts the server again however the test ends, so that the database can be dropped.
struct ServidorDeVolta {
  ~ServidorDeVolta() {
    try {
      if (TestServer::Pid() == 0) TestServer::Start();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
};

TEST_F(CicloTest, LostLinkIsRestoredAndPollingGoesOn) {
  dados.Senha({.Codigo = 1, .Descr = "A001"});
  Painel p(db.DataBaseSetting());
  EXPECT_EQ(p.Ciclo(), "A001");
  EXPECT_EQ(p.Ciclo(), std::nullopt);
  const int connects = p.sessao.BeforeConnects;
  {
    ServidorDeVolta volta;
    TestServer::Kill();
    TestServer::Start();
  }
  dados.Senha({.Codigo = 2, .Descr = "A002"});
  EXPECT_EQ(p.Ciclo(), "A002");
  EXPECT_EQ(dados.Linhas(2)[0]["CHAMAR_SEN"], "X");
  EXPECT_EQ(p.sessao.BeforeConnects, connects);  // the same parameters, no new set-up
  EXPECT_EQ(p.Resumo(), "");
}

TEST_F(CicloTest, ServerThatStaysDownEndsTheSession) {
  Painel p(db.DataBaseSetting());
  EXPECT_EQ(p.Ciclo(), std::nullopt);
  ServidorDeVolta volta;
  TestServer::Kill();
  p.Poll();
  ASSERT_EQ(p.sessao.App().Terminations.size(), 1u) << p.Resumo();
  // The server, port and path of the last connection set-up.
  auto& f = p.Form();
  EXPECT_EQ(TMainmFormProbe::Server(f), TestServer::Host());
  EXPECT_EQ(TMainmFormProbe::DB(f), db.Path());
  const std::string esperado = InicioDaMensagem(f);
  const std::string& m = p.sessao.App().Terminations[0];
  EXPECT_EQ(m.substr(0, esperado.size()), esperado) << m;
  EXPECT_GT(m.size(), esperado.size());
  EXPECT_EQ(p.Timers(), "---");
  // The browser may still send ticks; none runs a handler.
  p.Poll();
  EXPECT_EQ(p.sessao.App().Terminations.size(), 1u);
}

// The link is lost between the next-ticket query and the call update: the server is killed as
// the announcement is queued. The transaction that the queries began goes with the link.
// - Back at once: the layer restores the link (without a new set-up) and runs the update on it;
//   the call goes on to its repeat, and the ticket, marked, is not called again.
// - Still down: restoring fails, so the update fails and ExecutaSQL rolls back. The server has
//   undone the lost transaction with the link, and the layer takes the roll-back of a lost link
//   as done, so nothing reaches the load tick from there. The history re-read that follows has
//   to connect anew, cannot, and ends the session with its message, every timer off. The ticket,
//   not marked, is called once by the next session.
class LinkPerdidoNaChamada : public CicloTest, public testing::WithParamInterface<bool> {};

TEST_P(LinkPerdidoNaChamada, TicketMarkedOnceAtMostAndTheSessionGoesOnOrEnds) {
  const bool volta_logo = GetParam();
  dados.Senha({.Codigo = 1, .Descr = "A001"});
  Painel p(db.DataBaseSetting());
  const int connects = p.sessao.BeforeConnects;
  ServidorDeVolta volta;
  p.sessao.App().OnAddJS = [volta_logo] {
    TestServer::Kill();
    if (volta_logo) TestServer::Start();
  };
  p.Poll();
  p.sessao.App().OnAddJS = nullptr;
  EXPECT_EQ(p.sessao.App().scripts.size(), 1u);
  EXPECT_TRUE(p.sessao.Alerts.empty());

  if (volta_logo) {
    EXPECT_EQ(p.Resumo(), "");
    EXPECT_EQ(p.Timers(), "--2");
    EXPECT_EQ(p.sessao.BeforeConnects, connects + 1);  // the tick's own connect, no other
    EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "X");
    p.sessao.Tick(p.Form().t2c);
    EXPECT_EQ(p.sessao.App().scripts.size(), 2u);
    EXPECT_EQ(p.Ciclo(), std::nullopt);
    return;
  }
  ASSERT_EQ(p.sessao.App().Terminations.size(), 1u) << p.Resumo();
  EXPECT_EQ(p.sessao.App().Terminations[0].rfind(InicioDaMensagem(p.Form()), 0), 0u)
      << p.sessao.App().Terminations[0];
  EXPECT_EQ(p.Timers(), "---");
  EXPECT_EQ(p.sessao.BeforeConnects, connects + 2);  // the re-read tried a connect of its own
  p.Poll();
  EXPECT_EQ(p.sessao.App().Terminations.size(), 1u);

  TestServer::Start();
  auto linha = dados.Linhas(1)[0];
  EXPECT_EQ(linha["CHAMAR_SEN"], "S");
  EXPECT_EQ(linha["DTCHAMOU_SEN"], std::nullopt);
  Painel seguinte(db.DataBaseSetting());
  EXPECT_EQ(seguinte.Ciclo(), "A001");
  EXPECT_EQ(seguinte.Ciclo(), std::nullopt);
  EXPECT_EQ(dados.Linhas(1)[0]["CHAMAR_SEN"], "X");
}

INSTANTIATE_TEST_SUITE_P(ServidorDeVoltaLogo, LinkPerdidoNaChamada, testing::Bool());

}  // namespace
