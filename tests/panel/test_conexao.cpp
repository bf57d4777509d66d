// Connection set-up from config.ini and the administrator login test on ConZLQ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MainmProbe.h"
#include "rtl/Encoding.h"
#include "tests/support/ScratchDatabase.h"

namespace {

using testsupport::TestServer;

// ---------------------------------------------------------------------------------------------
// Splitting the DataBase value

struct SplitCase {
  // The DataBase text from config.ini that is handed to SeparaLocalBanco. The expected split is
  // compared whole with EXPECT_EQ, in the order server, port, path, as the first row shows with
  // "dbserver", "3050" and the file.
  std::string value;
  TLocalBanco expected;
};

class SeparaLocalBancoTest : public testing::TestWithParam<SplitCase> {};

// A TLocalBanco mismatch alone does not say which input produced it, so the streamed value names
// the failing DataBase text.
TEST_P(SeparaLocalBancoTest, GivesServerPortAndPath) {
  EXPECT_EQ(SeparaLocalBanco(GetParam().value), GetParam().expected) << GetParam().value;
}

// The rows pin slash-and-colon splitting and its fallbacks. For example, "dbserver/3050:" gives an
// empty path, and "dbserver/3050" has no colon, so the whole text becomes the path while "3050"
// still becomes the port.
INSTANTIATE_TEST_SUITE_P(
    Values, SeparaLocalBancoTest,
    testing::Values(
        SplitCase{R"(dbserver/3050:C:\Dados\TICKETS.FDB)",
                  {"dbserver", "3050", R"(C:\Dados\TICKETS.FDB)"}},
        SplitCase{"10.0.0.5/3050:/var/lib/firebird/tickets.fdb",
                  {"10.0.0.5", "3050", "/var/lib/firebird/tickets.fdb"}},
        SplitCase{"dbserver/3050:tickets", {"dbserver", "3050", "tickets"}},
        // The port is everything between the slash and the colon.
        SplitCase{R"(dbserver/30500:C:\Dados\TICKETS.FDB)",
                  {"dbserver", "30500", R"(C:\Dados\TICKETS.FDB)"}},
        SplitCase{R"(dbserver/305:C:\Dados\TICKETS.FDB)",
                  {"dbserver", "305", R"(C:\Dados\TICKETS.FDB)"}},
        SplitCase{R"(dbserver/:C:\Dados\TICKETS.FDB)", {"dbserver", "", R"(C:\Dados\TICKETS.FDB)"}},
        // No slash before the colon: four characters after the slash, or of the value.
        SplitCase{R"(dbserver:C:\Dados\TICKETS.FDB)", {"", "dbse", R"(C:\Dados\TICKETS.FDB)"}},
        SplitCase{"dbserver:C:/Dados/TICKETS.FDB", {"dbserver", "Dado", "C:/Dados/TICKETS.FDB"}},
        SplitCase{R"(C:\Dados\TICKETS.FDB)", {"", R"(C:\D)", R"(\Dados\TICKETS.FDB)"}},
        SplitCase{R"(/3050:C:\Dados\TICKETS.FDB)", {"", "3050", R"(C:\Dados\TICKETS.FDB)"}},
        SplitCase{"dbserver/3050", {"", "3050", "dbserver/3050"}},
        SplitCase{"dbserver/3050:", {"dbserver", "3050", ""}}, SplitCase{"", {"", "", ""}},
        // Four characters, not four bytes.
        SplitCase{"áéíóú:x", {"", "áéíó", "x"}}));

// ---------------------------------------------------------------------------------------------
// Folder of config.ini

struct PastaCase {
  // The first command-line parameter. Only the exact lower-case "design" qualifies: the "DESIGN"
  // and "Design" rows expect the installed folder.
  std::string parametro;
  // The machine name. It is compared after lower-casing, so "ZORIDODEV01" matches like its
  // lower-case form.
  std::string maquina;
  // True when PastaDeArquivos must return the developer folder instead of form.pasta.
  bool pasta_do_desenvolvedor;
  // How many times the machine name was looked up. It is 0 in every row whose parameter is not
  // "design", so the name is asked for only after the parameter matches.
  int perguntas_de_nome;
};

class PastaDeArquivosTest : public testing::TestWithParam<PastaCase> {};

TEST_P(PastaDeArquivosTest, ChoosesTheFolder) {
  const PastaCase& c = GetParam();
  TestSession session;
  TestMainmForm form(session);
  form.parametro = c.parametro;
  form.maquina = c.maquina;
  // This is the installed folder the answer must fall back to whenever the developer case does not
  // hold.
  form.pasta = "/srv/painel/files/";

  EXPECT_EQ(TMainmFormProbe::PastaDeArquivos(form),
            c.pasta_do_desenvolvedor ? "/home/zorido/painel/files/" : "/srv/painel/files/");
  EXPECT_EQ(form.perguntas_de_nome, c.perguntas_de_nome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PastaDeArquivosTest,
    testing::Values(PastaCase{"design", "zoridodev01", true, 1},
                    PastaCase{"design", "ZORIDODEV01", true, 1},  // the name is lower-cased
                    PastaCase{"DESIGN", "zoridodev01", false, 0},
                    PastaCase{"Design", "zoridodev01", false, 0},
                    PastaCase{"design", "balcao02", false, 1}, PastaCase{"design", "", false, 1},
                    PastaCase{"", "zoridodev01", false, 0}));

// ---------------------------------------------------------------------------------------------
// The before-connect handler and the login test

class Conexao : public testing::Test {
 protected:
  // Each test gets its own folder, named by process id and test name, so tests running side by
  // side never share a config.ini.
  void SetUp() override {
    pasta_ = std::filesystem::temp_directory_path() /
             ("painel-conexao-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(pasta_);
    form_.pasta = pasta_.string() + "/";
    MontaFormulario(form_);
  }
  void TearDown() override {
    std::filesystem::remove_all(pasta_);
    // zlq_ is the link made by ComoBancoZLQ in the server's data directory, outside pasta_, so it
    // needs its own removal. remove deletes the link and not the scratch database it points to.
    if (!zlq_.empty()) std::filesystem::remove(zlq_);
  }

  // config.ini's text (UTF-8) naming `database`.
  static std::string TextoConfig(const std::string& database,
                                 const std::string& senha_admin = TestServer::SysdbaPassword()) {
    // The default is the real administrator password. Only tests that pass another value make the
    // login test fail and exercise the fallback account.
    return "[Conexao]\nDataBase=" + database + "\nSenhaAdmin=" + senha_admin +
           "\nSenhaAlternativa=" + TestServer::FallbackPassword() + "\n";
  }
  void EscreveConfig(const std::string& database,
                     const std::string& senha_admin = TestServer::SysdbaPassword()) {
    GravaConfig(TextoConfig(database, senha_admin));
  }
  void GravaConfig(const std::string& bytes) {
    // Binary mode writes the bytes as given, so the encoded variants in PastaAcentuada reach the
    // file unchanged.
    std::ofstream(pasta_ / "config.ini", std::ios::binary) << bytes;
  }
  // A name of `db`'s file that marks it as the other system's database.
  std::string ComoBancoZLQ(const testsupport::ScratchDatabase& db) {
    // The handler decides from the file name whether to run the login test. By the
    // EscolhaDoUsuario rows, a path containing "zlqdados.fdb" in any case is tested, and a bare
    // "ZLQDADOS" is not. The process id keeps concurrent runs apart.
    zlq_ = std::filesystem::path(TestServer::DataDir()) /
           ("t" + std::to_string(::getpid()) + "_zlqdados.fdb");
    // create_symlink fails when the name already exists, so a link left by an earlier run with the
    // same process id is removed first.
    std::filesystem::remove(zlq_);
    std::filesystem::create_symlink(db.Path(), zlq_);
    return zlq_.string();
  }
  std::string Local(const std::string& path) const {
    // This builds the "host/port:path" form that SeparaLocalBanco splits, aimed at the private
    // test server.
    return TestServer::Host() + "/" + TestServer::Port() + ":" + path;
  }
  // Connects Conexao as the panel does and asks the server who we are.
  std::string UsuarioConectado() {
    // Opening qrx connects Conexao, which runs its BeforeConnect handler and so reads config.ini.
    // CURRENT_USER then reports which account that handler settled on. Closing first makes each
    // call open, and so connect, afresh.
    form_.qrx->Close();
    form_.qrx->SetSQL("SELECT CURRENT_USER AS U FROM RDB$DATABASE");
    form_.qrx->Open();
    return form_.qrx->FieldByName("U").AsString();
  }

  std::filesystem::path pasta_;
  std::filesystem::path zlq_;
  TestSession session_;
  // Members are built in declaration order, so session_ exists before form_ takes a reference to
  // it.
  TestMainmForm form_{session_};
};

struct EscolhaCase {
  std::string path;
  bool testa;
};

class EscolhaDoUsuario : public Conexao, public testing::WithParamInterface<EscolhaCase> {};

// Nothing listens at port 1, so every login test that runs fails.
TEST_P(EscolhaDoUsuario, TestsTheAdministratorOnlyForTheOtherSystemsFile) {
  // "senha-admin" is never checked by any server here. It must survive as the password only when
  // no login test ran.
  EscreveConfig("127.0.0.1/1:" + GetParam().path, "senha-admin");

  // The handler is called directly instead of connecting, so its parameter choices can be
  // inspected without a reachable server.
  form_.ConexaoBeforeConnect(form_.Conexao);

  // ConZLQ's DataBase parameter is filled only when the login test ran, so an empty value means it
  // was skipped.
  const bool testou = !form_.ConZLQ->Params().Value("DataBase").empty();
  EXPECT_EQ(testou, GetParam().testa);
  // A tested path always fails here and switches to the QXWZLQ account with the fallback password.
  // An untested path keeps SYSDBA and the configured password.
  EXPECT_EQ(TMainmFormProbe::UserBanco(form_), testou ? "QXWZLQ" : "SYSDBA");
  EXPECT_EQ(TMainmFormProbe::PassBanco(form_),
            testou ? TestServer::FallbackPassword() : "senha-admin");
  const auto& p = form_.Conexao->Params();
  EXPECT_EQ(form_.Conexao->DriverName(), "FB");
  EXPECT_EQ(p.Value("User_Name"), TMainmFormProbe::UserBanco(form_));
  EXPECT_EQ(p.Value("Password"), TMainmFormProbe::PassBanco(form_));
  EXPECT_EQ(p.Value("DataBase"), GetParam().path);
  EXPECT_EQ(p.Value("Server"), "127.0.0.1");
  EXPECT_EQ(p.Value("Port"), "1");
  // Dialect, character set and protocol are the same in every row, whatever config.ini names.
  EXPECT_EQ(p.Value("SQLDialect"), "3");
  EXPECT_EQ(p.Value("CharacterSet"), "WIN1252");
  EXPECT_EQ(p.Value("Protocol"), "TCPIP");
  // The probe connection is closed again whether or not the test ran.
  EXPECT_FALSE(form_.ConZLQ->Connected());
}

INSTANTIATE_TEST_SUITE_P(Paths, EscolhaDoUsuario,
                         testing::Values(EscolhaCase{"/dados/TICKETS.FDB", false},
                                         EscolhaCase{"/dados/ZLQDADOS.FDB", true},
                                         EscolhaCase{"c:\\dados\\zlqdados.fdb", true},
                                         EscolhaCase{"/dados/OLDZLQDADOS.FDB", true},
                                         EscolhaCase{"/dados/ZLQDADOS.FDB.BAK", true},
                                         EscolhaCase{"ZLQDADOS", false}));

// No config.ini is written in this test. The handler must clear the location and the password
// rather than keep the layout's values, leaving only the SYSDBA user name.
TEST_F(Conexao, AMissingFileRemovesLocationAndPassword) {
  form_.ConexaoBeforeConnect(form_.Conexao);

  const auto& p = form_.Conexao->Params();
  EXPECT_EQ(p.Value("User_Name"), "SYSDBA");
  for (const char* name : {"Password", "DataBase", "Server", "Port"}) {
    EXPECT_EQ(p.Value(name), "") << name;
  }
  EXPECT_EQ(TMainmFormProbe::Server(form_), "");
  EXPECT_EQ(TMainmFormProbe::Porta(form_), "");
  EXPECT_EQ(TMainmFormProbe::DB(form_), "");
}

TEST_F(Conexao, AdministratorAccepted) {
  testsupport::ScratchDatabase db;
  const std::string zlq = ComoBancoZLQ(db);
  EscreveConfig(Local(zlq));

  // The login test on the linked file succeeds with the real password, so the main connection runs
  // as SYSDBA.
  EXPECT_EQ(UsuarioConectado(), "SYSDBA");
  EXPECT_EQ(TMainmFormProbe::PassBanco(form_), TestServer::SysdbaPassword());
  EXPECT_EQ(form_.ConZLQ->Params().Value("DataBase"), zlq);  // the test ran
  EXPECT_FALSE(form_.ConZLQ->Connected());

  // A direct call succeeds too, keeps SYSDBA, and closes ConZLQ afterwards, so the probe holds no
  // attachment.
  EXPECT_TRUE(TMainmFormProbe::TestaConexaoZLQ(form_, TestServer::Host(), TestServer::Port(), zlq));
  EXPECT_EQ(TMainmFormProbe::UserBanco(form_), "SYSDBA");
  EXPECT_FALSE(form_.ConZLQ->Connected());
}

TEST_F(Conexao, AdministratorRefusedFallsBackToTheOtherSystemsAccount) {
  testsupport::ScratchDatabase db;
  const std::string zlq = ComoBancoZLQ(db);
  // With a wrong administrator password the test login is refused. The handler then switches to
  // the other system's account, and the main connection succeeds under it.
  EscreveConfig(Local(zlq), "not-the-password");

  EXPECT_EQ(UsuarioConectado(), "QXWZLQ");
  EXPECT_EQ(TMainmFormProbe::PassBanco(form_), TestServer::FallbackPassword());
  EXPECT_FALSE(form_.ConZLQ->Connected());

  EXPECT_FALSE(
      TMainmFormProbe::TestaConexaoZLQ(form_, TestServer::Host(), TestServer::Port(), zlq));
  EXPECT_FALSE(form_.ConZLQ->Connected());
}

TEST_F(Conexao, NothingListeningGivesFalseAndShowsNothing) {
  EscreveConfig("127.0.0.1/1:/dados/ZLQDADOS.FDB");
  // Both streams are captured so the loop below can show that neither password is printed when
  // logins fail.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  // The main open throws because nothing listens. The direct test must then return false without
  // sending a script or ending the session.
  EXPECT_THROW(UsuarioConectado(), rtl::Exception);
  const bool ok = TMainmFormProbe::TestaConexaoZLQ(form_, "127.0.0.1", "1", "/dados/ZLQDADOS.FDB");

  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_EQ(TMainmFormProbe::UserBanco(form_), "QXWZLQ");
  EXPECT_FALSE(form_.ConZLQ->Connected());
  EXPECT_FALSE(form_.Conexao->Connected());
  EXPECT_TRUE(session_.scripts.empty());
  EXPECT_FALSE(session_.terminated);
  for (const std::string& secret : {TestServer::SysdbaPassword(), TestServer::FallbackPassword()}) {
    EXPECT_EQ(out.find(secret), std::string::npos);
    EXPECT_EQ(err.find(secret), std::string::npos);
  }
}

TEST_F(Conexao, APathTheServerCannotOpenGivesFalse) {
  // The server is reachable but cannot open this file. That must count as a refused test, just
  // like an unreachable server.
  const std::string missing =
      (std::filesystem::path(TestServer::DataDir()) / "missing_ZLQDADOS.FDB").string();
  EscreveConfig(Local(missing));

  form_.ConexaoBeforeConnect(form_.Conexao);
  EXPECT_EQ(TMainmFormProbe::UserBanco(form_), "QXWZLQ");
  EXPECT_FALSE(form_.ConZLQ->Connected());

  EXPECT_FALSE(
      TMainmFormProbe::TestaConexaoZLQ(form_, TestServer::Host(), TestServer::Port(), missing));
  EXPECT_FALSE(form_.ConZLQ->Connected());
}

// ---------------------------------------------------------------------------------------------
// A database in a folder with an accented name, named by config.ini as the Linux tools write it
// (UTF-8, with or without its mark) or as the Windows servers wrote it (Windows-1252)

struct CodificacaoCase {
  std::string nome;
  // nome labels the case in test output through PrintTo. codifica turns the UTF-8 config text into
  // the bytes written to the file.
  std::string (*codifica)(const std::string& utf8);
  friend void PrintTo(const CodificacaoCase& c, std::ostream* os) { *os << c.nome; }
};

class PastaAcentuada : public Conexao, public testing::WithParamInterface<CodificacaoCase> {};

TEST_P(PastaAcentuada, ConnectsToTheFileThatConfigIniNames) {
  // The database sits in a folder with an accented name, so its path goes through each encoding of
  // config.ini.
  testsupport::ScratchDatabase db("Recepção");
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP) VALUES (7)");
  // OnShow connects and reads the first company code. "7" proves this database was opened, and DB
  // must equal the path exactly, so decoding config.ini has to restore the accented folder name.
  GravaConfig(GetParam().codifica(TextoConfig(db.DataBaseSetting())));
  form_.OnShow(&form_);
  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), "7");
  EXPECT_EQ(TMainmFormProbe::DB(form_), db.Path());

  // A file missing from that folder: the error names it as config.ini does.
  const std::string ausente =
      (std::filesystem::path(db.Path()).parent_path() / "ausente.fdb").string();
  // The same folder with a missing file. OnShow must throw an EFDException whose text contains the
  // path as the test spells it. FAIL reports the case where it connects anyway.
  GravaConfig(GetParam().codifica(TextoConfig(Local(ausente))));
  try {
    form_.OnShow(&form_);
    FAIL() << "connected to " << ausente;
  } catch (const data::EFDException& e) {
    EXPECT_NE(std::string(e.what()).find(ausente), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codificacoes, PastaAcentuada,
    testing::Values(
        CodificacaoCase{"UTF-8", [](const std::string& s) { return s; }},
        CodificacaoCase{"UTF-8 com marca", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
        CodificacaoCase{"Windows-1252", [](const std::string& s) {
                          return rtl::TSingleByteEncoding::Open("CP1252")->FromUtf8(s).value();
                        }}));

TEST_F(Conexao, AnEditOfConfigIniTakesEffectAtTheNextConnect) {
  testsupport::ScratchDatabase primeiro;
  testsupport::ScratchDatabase segundo;
  primeiro.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP) VALUES (11)");
  segundo.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP) VALUES (22)");

  // The first open reads this config.ini and connects to primeiro, whose only company is 11.
  EscreveConfig(primeiro.DataBaseSetting());
  form_.OnShow(&form_);
  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), "11");
  EXPECT_EQ(TMainmFormProbe::DB(form_), primeiro.Path());

  EscreveConfig(segundo.DataBaseSetting());
  form_.OnShow(&form_);  // the new text lets go of the connection: this open connects again
  EXPECT_EQ(TMainmFormProbe::vEmpresa(form_), "22");
  EXPECT_EQ(TMainmFormProbe::DB(form_), segundo.Path());
}

}  // namespace
