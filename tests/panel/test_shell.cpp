// The application shell (server module, registrations) and the panel form's layout, create and
// show handlers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MainmProbe.h"
#include "app/Library.h"
#include "app/MainModule.h"
#include "app/ServerModule.h"
#include "tests/support/ScratchDatabase.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Design mode

class TestServerModule : public TUniServerModule {
 public:
  std::string parametro;
  // Every URL the module asked to open, recorded instead of launching a browser.
  std::vector<std::string> abertos;

 protected:
  std::string PrimeiroParametro() const override { return parametro; }
  void AbreNavegador(std::string_view url) override { abertos.emplace_back(url); }
};

struct DesignCase {
  std::string parametro;
  // The AjaxTimeout expected after the create handler. abre_navegador says whether exactly the
  // local page URL must have been opened.
  int ajax_timeout;
  bool abre_navegador;
};

class DesignModeTest : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignModeTest, SetsTheAjaxTimeoutAndOpensThePage) {
  const DesignCase& c = GetParam();
  auto module = std::make_unique<TestServerModule>();
  module->parametro = c.parametro;
  // FirstInitialisation must come first. It makes this module the ServerModuleInstance, which is
  // checked before the create handler runs.
  module->FirstInitialisation();
  ASSERT_EQ(ServerModuleInstance(), module.get());

  module->UniGUIServerModuleCreate(module.get());

  // "design" in any case gives 1800000 and one opened page. A trailing space or a longer word
  // gives 30000 and none, so the match ignores case but not length, unlike the case-sensitive
  // folder choice.
  EXPECT_EQ(module->AjaxTimeout, c.ajax_timeout) << "[" << c.parametro << "]";
  if (c.abre_navegador) {
    EXPECT_EQ(module->abertos, std::vector<std::string>{"http://localhost:9077/"});
  } else {
    EXPECT_TRUE(module->abertos.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstParameter, DesignModeTest,
    testing::Values(DesignCase{"design", 1800000, true}, DesignCase{"DESIGN", 1800000, true},
                    DesignCase{"Design", 1800000, true}, DesignCase{"", 30000, false},
                    DesignCase{"design ", 30000, false}, DesignCase{"designer", 30000, false}));

// ---------------------------------------------------------------------------------------------
// Registrations

TEST(Registration, ServerModuleMainModuleAndTouchMainFormInThisOrder) {
  // Each slot of the recorder appends to calls and keeps the factory it receives, so both the
  // order and the objects built can be checked.
  std::vector<std::string> calls;
  web::ServerModuleFactory server;
  web::MainModuleFactory main;
  web::FormFactory form;
  const TRegistrador recorder{
      [&] { calls.push_back("component classes"); },
      [&](web::ServerModuleFactory f) {
        calls.push_back("server module");
        server = std::move(f);
      },
      [&](web::MainModuleFactory f) {
        calls.push_back("main module");
        main = std::move(f);
      },
      [&](std::string_view name, bool login, bool mobile, web::FormFactory f) {
        calls.push_back("form " + std::string(name) + (login ? " login" : " main") +
                        (mobile ? " touch" : " desktop"));
        form = std::move(f);
      },
  };

  RegistraAplicacao(recorder);

  // The order is pinned: component classes, server module, main module, then one form, TMainmForm,
  // registered as non-login and touch.
  EXPECT_EQ(calls, (std::vector<std::string>{"component classes", "server module", "main module",
                                             "form TMainmForm main touch"}));
  TestSession session;
  // Each factory is called and the result is held in a unique_ptr. dynamic_cast shows that each
  // one builds the application's own class.
  std::unique_ptr<web::TUniGUIServerModule> s(server());
  std::unique_ptr<web::TUniGUIMainModule> m(main(session));
  std::unique_ptr<web::TUnimForm> f(form(session));
  EXPECT_NE(dynamic_cast<TUniServerModule*>(s.get()), nullptr);
  EXPECT_NE(dynamic_cast<TuMM*>(m.get()), nullptr);
  EXPECT_NE(dynamic_cast<TMainmForm*>(f.get()), nullptr);
}

TEST(Registration, TheFrameworkFilesThePanelAsTheOnlyForm) {
  // Here the registrations go to the framework's own registrar. The registry the module exposes
  // after FirstInitialisation must hold them.
  RegistraAplicacao(RegistradorDoFramework());
  TestServerModule module;
  module.FirstInitialisation();

  const web::TRegistry& r = module.Registry();
  EXPECT_TRUE(r.ServerModuleClass);
  EXPECT_TRUE(r.MainModuleClass);
  // Forms and FormNames are indexed [login][mobile]. Of the four slots, only [0][1], the non-login
  // touch slot, may be filled.
  for (int login = 0; login < 2; ++login) {
    for (int mobile = 0; mobile < 2; ++mobile) {
      const bool touch_main = login == 0 && mobile == 1;
      EXPECT_EQ(static_cast<bool>(r.Forms[login][mobile]), touch_main) << login << mobile;
      EXPECT_EQ(r.FormNames[login][mobile], touch_main ? "TMainmForm" : "") << login << mobile;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The form as its stored layout builds it

TEST(PanelLayout, BuildsEveryComponentWithTimersOffAndNoStoredPassword) {
  TestSession session;
  TestMainmForm form(session);
  MontaFormulario(form);

  const std::vector<rtl::TComponent*> published{
      form.Conexao,    form.qrDados,    form.tCarregar,  form.ConZLQ,     form.dsDados,
      form.tMon,       form.UnimPanel1, form.UnimPanel2, form.UnimPanel3, form.UnimPanel4,
      form.UnimPanel5, form.lNumero,    form.lLocal,     form.UnimLabel4, form.UnimLabel5,
      form.gHis,       form.UnimLabel1, form.qrx,        form.lSenha,     form.t2c};
  // The index in the message tells which of the twenty pointers is null.
  for (std::size_t i = 0; i < published.size(); ++i) EXPECT_NE(published[i], nullptr) << i;
  ASSERT_NE(form.t2c, nullptr);

  // All three timers start off, each with a handler, at 100, 5000 and 15000 respectively.
  for (auto [timer, interval] :
       {std::pair{form.tCarregar, 100}, std::pair{form.tMon, 5000}, std::pair{form.t2c, 15000}}) {
    EXPECT_FALSE(timer->Enabled()) << timer->Name();
    EXPECT_EQ(timer->Interval(), interval) << timer->Name();
    EXPECT_TRUE(timer->OnTimer) << timer->Name();
  }
  for (auto* label : {form.lSenha, form.lLocal, form.lNumero}) EXPECT_EQ(label->Caption(), ".");
  EXPECT_EQ(form.UnimLabel1->Caption(), "Senha");
  EXPECT_EQ(form.UnimLabel4->Caption(), "Histórico de chamadas");

  // Neither connection carries a stored password. Both start as SYSDBA and disconnected, so the
  // password can only come from config.ini at connect time.
  for (auto* c : {form.Conexao, form.ConZLQ}) {
    EXPECT_EQ(c->Params().Value("Password"), "") << c->Name();
    EXPECT_EQ(c->Params().Value("User_Name"), "SYSDBA") << c->Name();
    EXPECT_FALSE(c->Connected()) << c->Name();
  }
  // Only Conexao gets a BeforeConnect handler, and these three flags are pinned as the stored
  // layout sets them.
  EXPECT_TRUE(form.Conexao->BeforeConnect);
  EXPECT_FALSE(form.ConZLQ->BeforeConnect);
  EXPECT_FALSE(form.Conexao->KeepConnection);
  EXPECT_TRUE(form.Conexao->AutoReconnect);
  EXPECT_FALSE(form.Conexao->AutoStop);

  std::string sql = form.qrDados->SQL();
  // Line breaks are stripped, so the check does not depend on how the stored SQL is wrapped. The
  // three spaces before AND belong to the stored text.
  std::erase_if(sql, [](char ch) { return ch == '\n' || ch == '\r'; });
  EXPECT_EQ(sql,
            "SELECT * FROM SE_SENHAS INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND "
            "CODIGO_TPS = COD_TPS_SEN WHERE CHAMOU_SEN = 'S'   AND DTFINALIZOU_SEN IS NULL ORDER "
            "BY DATA_SEN ASC, HORA_SEN ASC");
  EXPECT_EQ(form.qrx->SQL(), "");
  EXPECT_EQ(form.dsDados->DataSet(), form.qrDados);
  EXPECT_EQ(form.gHis->DataSource, form.dsDados);
  // This is asserted before the columns are indexed, so a short list stops the test instead of
  // reading past the end.
  ASSERT_EQ(form.gHis->Columns.size(), 3u);
  EXPECT_EQ(form.gHis->Columns[0].FieldName, "DTCHAMOU_SEN");
  EXPECT_EQ(form.gHis->Columns[1].FieldName, "DESCR_SEN");
  EXPECT_EQ(form.gHis->Columns[2].FieldName, "LOCAL_SEN");
}

// ---------------------------------------------------------------------------------------------
// Create and show handlers against the real server

class ShowHandler : public testing::Test {
 protected:
  void SetUp() override {
    pasta_ = std::filesystem::temp_directory_path() /
             ("painel-shell-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(pasta_);
    // As in the connection tests, pasta is set to a per-test folder before the layout is built.
    form_.pasta = pasta_.string() + "/";
    MontaFormulario(form_);
  }
  void TearDown() override { std::filesystem::remove_all(pasta_); }

  void EscreveConfig(const std::string& database) {
    std::ofstream(pasta_ / "config.ini")
        << "[Conexao]\nDataBase=" << database
        << "\nSenhaAdmin=" << testsupport::TestServer::SysdbaPassword()
        << "\nSenhaAlternativa=" << testsupport::TestServer::FallbackPassword() << "\n";
  }
  void CreateAndShow() {
    // Create, then show: the order of the page request.
    form_.OnCreate(&form_);
    form_.OnShow(&form_);
  }

  std::filesystem::path pasta_;
  TestSession session_;
  TestMainmForm form_{session_};
};

TEST_F(ShowHandler, KeepsTheFirstCompanyRowsCode) {
  testsupport::ScratchDatabase db;
  // The select has no ORDER BY, so the expected code is whatever row the server returns first, not
  // necessarily 7.
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (7, 'Sete')");
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (3, 'Tres')");
  const auto rows = db.Query("SELECT COD_EMP FROM GR_CAD_EMPRESA");
  EscreveConfig(db.DataBaseSetting());
  // The flag is set beforehand to prove that create and show reset it.
  TMainmFormProbe::JaPassouPeloAfterShow(form_) = true;

  CreateAndShow();

  EXPECT_FALSE(TMainmFormProbe::JaPassouPeloAfterShow(form_));
  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), rows.at(0).at("COD_EMP").value());
  EXPECT_TRUE(form_.qrDados->Active());
  // A successful show leaves the history query open and queues no script for the browser.
  EXPECT_TRUE(session_.scripts.empty());
}

TEST_F(ShowHandler, AnEmptyCompanyTableLeavesTheCodeEmpty) {
  testsupport::ScratchDatabase db;
  EscreveConfig(db.DataBaseSetting());

  CreateAndShow();

  // With no company rows the code stays empty, yet the history query still opens.
  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), "");
  EXPECT_TRUE(form_.qrDados->Active());
}

TEST_F(ShowHandler, AnUnreachableServerFailsBeforeTheCodeIsSet) {
  // Nothing listens at port 1, so OnShow throws before the company code, the connection or the
  // ticket caption change from their built values.
  EscreveConfig("127.0.0.1/1:/nowhere/SENHAS.FDB");
  form_.OnCreate(&form_);

  EXPECT_THROW(form_.OnShow(&form_), rtl::Exception);

  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), "");
  EXPECT_FALSE(form_.Conexao->Connected());
  EXPECT_EQ(form_.lSenha->Caption(), ".");
}

}  // namespace
