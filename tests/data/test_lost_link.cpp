// A lost link: a server is killed by its PID mid-session. The test runs a private server of its
// own (next port, own root), so that killing it disturbs no other test; it stops it at the end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/data/Helpers.h"

namespace {

using data::EFDException;
using datatest::PanelConnection;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

// Points this process and the script at the test's own server while it lives.
class OwnServer {
 public:
  OwnServer() {
    const std::string root = TestServer::RepoDir() + "/.run/firebird-link";
    port_ = std::to_string(std::stoi(TestServer::Port()) + 1);
    setenv("PAINEL_FB_ROOT", root.c_str(), 1);
    setenv("PAINEL_FB_PORT", port_.c_str(), 1);
    setenv("PAINEL_FB_DATA", (root + "/data").c_str(), 1);
  }
  ~OwnServer() {
    try {
      TestServer::Stop();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    for (const char* name : {"PAINEL_FB_ROOT", "PAINEL_FB_PORT", "PAINEL_FB_DATA"}) unsetenv(name);
  }
  const std::string& Port() const { return port_; }

 private:
  std::string port_;
};

// Starts the server again however the test ends, before the scratch database is dropped.
struct RestartAtEnd {
  ~RestartAtEnd() {
    try {
      TestServer::Start();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
};

TEST(LostLink, RestoredOnceWithoutBeforeConnectThenFailsWhileTheServerIsDown) {
  OwnServer server;
  TestServer::Start();
  ASSERT_EQ(TestServer::Port(), server.Port());
  ScratchDatabase db;
  RestartAtEnd restart;
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'Recepção')");
  PanelConnection p(db);
  auto qrDados = p.NewQuery("SELECT NOME_EMP FROM GR_CAD_EMPRESA");
  auto qrx = p.NewQuery("SELECT COD_EMP FROM GR_CAD_EMPRESA WHERE COD_EMP = ?");
  qrDados->Open();
  qrx->Params = {std::string("1")};
  qrx->Open();
  ASSERT_EQ(p.connects, 1);

  TestServer::Kill();
  TestServer::Start();
  qrx->Close();
  qrx->Open();
  EXPECT_EQ(qrx->FieldByName("COD_EMP").AsString(), "1");
  EXPECT_EQ(p.connects, 1) << "restoring the link runs no BeforeConnect";
  EXPECT_TRUE(qrDados->Active()) << "the other query keeps its rows";
  qrDados->Close();
  qrDados->Open();
  EXPECT_EQ(qrDados->FieldByName("NOME_EMP").AsString(), "Recepção");
  // The statement runner's round on the restored link.
  p.c.ExecSQL("UPDATE GR_CAD_EMPRESA SET NOME_EMP = 'Guichê'");
  p.c.Commit();
  EXPECT_EQ(datatest::FirstValue(db, "SELECT NOME_EMP FROM GR_CAD_EMPRESA", "NOME_EMP"), "Guichê");

  // Down and staying down: restoring fails, so the statement fails.
  TestServer::Kill();
  qrx->Close();
  try {
    qrx->Open();
    FAIL() << "opened without a server";
  } catch (const EFDException& e) {
    EXPECT_EQ(e.Code(), isc_network_error) << e.what();
  }
  EXPECT_FALSE(p.c.Connected());
  EXPECT_EQ(p.connects, 1);

  // Back up: the next open connects as usual, running BeforeConnect.
  TestServer::Start();
  qrx->Open();
  EXPECT_EQ(p.connects, 2);
  EXPECT_EQ(qrx->FieldByName("COD_EMP").AsString(), "1");
}

}  // namespace
