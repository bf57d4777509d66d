// TFDConnection: parameters, stored settings, connecting on demand, the hold rule and
// transactions, against the private server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "rtl/Shutdown.h"
#include "tests/data/Helpers.h"

namespace {

using data::EFDException;
using data::TFDParams;
using datatest::PanelConnection;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

struct ParamStep {
  std::string name, value;
  std::vector<std::pair<std::string, std::string>> expected;
};

// Walks one TFDParams through seven SetValue calls and compares the whole entry list each time, so
// order counts as well as content. Trace: after Server and Port the list is [Server, Port];
// server="" removes the first entry, leaving [Port, DataBase]; setting Server again appends it at
// the end rather than restoring its old place.
TEST(TFDParams, SetValueReplacesInPlaceAppendsOrRemoves) {
  TFDParams p;
  const std::vector<ParamStep> steps = {
      {"Server", "localhost", {{"Server", "localhost"}}},
      {"Port", "3055", {{"Server", "localhost"}, {"Port", "3055"}}},
      // Names compare without regard to case; the entry keeps its place and its name.
      {"SERVER", "db1", {{"Server", "db1"}, {"Port", "3055"}}},
      {"DataBase", "/x.fdb", {{"Server", "db1"}, {"Port", "3055"}, {"DataBase", "/x.fdb"}}},
      {"server", "", {{"Port", "3055"}, {"DataBase", "/x.fdb"}}},
      {"Missing", "", {{"Port", "3055"}, {"DataBase", "/x.fdb"}}},
      {"Server", "db2", {{"Port", "3055"}, {"DataBase", "/x.fdb"}, {"Server", "db2"}}},
  };
  // Checked after every step, so a failure names the first step whose result differed.
  for (const ParamStep& s : steps) {
    p.SetValue(s.name, s.value);
    EXPECT_EQ(p.Entries(), s.expected) << "after setting " << s.name << "=" << s.value;
  }
  // Lookups ignore case too, and an absent name reads as empty text, the same value that removes
  // an entry.
  EXPECT_EQ(p.Value("database"), "/x.fdb");
  EXPECT_EQ(p.Value("Absent"), "");
}

// DriverName reads and writes the DriverID entry, so SetDriverName replaces that entry rather than
// adding one, as the size of 1 confirms.
TEST(TFDConnection, DriverNameIsTheDriverIdParameter) {
  data::TFDConnection c(nullptr);
  c.Params().SetValue("DriverID", "FB");
  EXPECT_EQ(c.DriverName(), "FB");
  c.SetDriverName("IB");
  EXPECT_EQ(c.Params().Value("DRIVERID"), "IB");
  EXPECT_EQ(c.Params().Entries().size(), 1u);
}

// A stored layout creates and sets up the three classes.
TEST(RegisterClasses, StoredLayoutBuildsConnectionQueryAndSource) {
  // The layout names its classes by string, so both registrations run before ReadComponentRes.
  data::RegisterClasses();
  rtl::RegisterDBClasses();
  rtl::TComponent root(nullptr);
  data::TFDConnection* conexao = nullptr;
  data::TFDQuery* qr = nullptr;
  rtl::TDataSource* ds = nullptr;
  int before_connect = 0;
  // Maps the layout's component names to the test's pointers and the handler name to a lambda;
  // reading fills the three pointers and wires BeforeConnect by that name.
  rtl::TPublished published;
  published.Field("Conexao", conexao);
  published.Field("qrDados", qr);
  published.Field("dsDados", ds);
  published.Handler("ConexaoBeforeConnect", [&](rtl::TObject*) { ++before_connect; });
  // The query and the data source refer to other components by name in the same read, and the SQL
  // array's lines are joined with a newline, as the SQL check below shows.
  rtl::ReadComponentRes(root, R"({"children": [
    {"class": "TFDConnection", "name": "Conexao",
     "props": {"Params": ["DriverID=FB", "Server=localhost", "Port=3055"], "LoginPrompt": false,
               "ResourceOptions": {"AutoConnect": true, "AutoReconnect": true,
                                   "KeepConnection": false},
               "TxOptions": {"AutoStart": true, "AutoStop": false}},
     "events": {"BeforeConnect": "ConexaoBeforeConnect"}},
    {"class": "TFDQuery", "name": "qrDados",
     "props": {"Connection": "Conexao", "SQL": ["SELECT * ", "FROM SE_SENHAS"]}},
    {"class": "TDataSource", "name": "dsDados", "props": {"DataSet": "qrDados"}}]})",
                        published);
  // ASSERT rather than EXPECT, because the checks below dereference all three pointers.
  ASSERT_TRUE(conexao && qr && ds);
  EXPECT_EQ(conexao->DriverName(), "FB");
  EXPECT_EQ(conexao->Params().Value("port"), "3055");
  EXPECT_TRUE(conexao->AutoReconnect);
  EXPECT_FALSE(conexao->KeepConnection);
  EXPECT_FALSE(conexao->AutoStop);
  EXPECT_FALSE(conexao->LoginPrompt);
  ASSERT_TRUE(conexao->BeforeConnect);
  // Calling the wired event directly shows the name resolved to the published lambda: the counter
  // goes from 0 to 1.
  conexao->BeforeConnect(conexao);
  EXPECT_EQ(before_connect, 1);
  EXPECT_EQ(qr->Connection, conexao);
  EXPECT_EQ(qr->SQL(), "SELECT * \nFROM SE_SENHAS");
  EXPECT_EQ(ds->DataSet(), qr);
  // Reading the layout leaves the connection closed, even with AutoConnect true.
  EXPECT_FALSE(conexao->Connected());
}

// AutoConnect false is refused with ELayoutError rather than ignored, while the previous test's
// layout, with AutoConnect true, reads without error.
TEST(RegisterClasses, OptionsTheLayerDoesNotHaveAreLayoutErrors) {
  data::RegisterClasses();
  rtl::TComponent root(nullptr);
  data::TFDConnection* c = nullptr;
  rtl::TPublished published;
  published.Field("C", c);
  EXPECT_THROW(rtl::ReadComponentRes(root, R"({"children": [{"class": "TFDConnection",
    "name": "C", "props": {"ResourceOptions": {"AutoConnect": false}}}]})",
                                     published),
               rtl::ELayoutError);
}

// The panel's start: company, parameter and ticket-type queries on qrDados, then the first load
// tick's history and next-ticket queries. Replacing the only holder's text closes the
// connection, so each of the first four opens connects; from then on qrx or qrDados holds it.
TEST(HoldRule, PanelStartConnectsFourTimesThenStaysUp) {
  ScratchDatabase db;
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'A')");
  db.Exec("INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, PREF_TPS) VALUES (1, 1, 'N')");
  // PanelConnection counts BeforeConnect runs in connects, which is how each step detects a fresh
  // connect.
  PanelConnection p(db);
  auto qrDados = p.NewQuery();
  auto qrx = p.NewQuery();

  struct Step {
    data::TFDQuery* query;
    std::string sql;
    int connects_after;
  };
  // connects_after is cumulative. The first four steps reuse qrDados, the only holder, so each new
  // text drops the connection and the count goes 1, 2, 3, 4. At the fifth step qrDados still holds
  // its open result, so qrx opens on the live link and the count stays 4.
  const std::vector<Step> steps = {
      {qrDados.get(), "SELECT COD_EMP, NOME_EMP, LOGO_EMP FROM GR_CAD_EMPRESA", 1},
      {qrDados.get(), "SELECT SENHASTIP FROM SE_PARAM", 2},
      {qrDados.get(), "SELECT CODIGO_TPS FROM SE_TPSENHAS WHERE COD_EMP_TPS = 1", 3},
      {qrDados.get(), "SELECT * FROM SE_SENHAS WHERE CHAMOU_SEN = 'S'", 4},
      {qrx.get(), "SELECT * FROM SE_SENHAS WHERE CHAMAR_SEN = 'S'", 4},
      {qrDados.get(), "SELECT * FROM SE_SENHAS WHERE CHAMOU_SEN = 'S'", 4},
      {qrx.get(), "SELECT * FROM SE_SENHAS WHERE CHAMAR_SEN = 'S'", 4},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // Close alone keeps the hold (see the next test), so any disconnect in a step comes from
    // SetSQL.
    s.query->Close();
    s.query->SetSQL(s.sql);
    s.query->Open();
    EXPECT_EQ(p.connects, s.connects_after) << "step " << i << ": " << s.sql;
    EXPECT_TRUE(p.c.Connected()) << "step " << i;
  }
  // The statement runner's work in between keeps it up too.
  ASSERT_TRUE(p.c.InTransaction());
  p.c.ExecSQL("UPDATE SE_SENHAS SET CHAMAR_SEN = 'X' WHERE CODIGO_SEN = 0");
  p.c.Commit();
  EXPECT_TRUE(p.c.Connected());
  EXPECT_EQ(p.connects, 4);
}

// Follows one query's hold: Open takes it, Close keeps it, SetSQL releases it, destruction
// releases it, and a failed Open keeps none.
TEST(HoldRule, CloseKeepsTheHoldAndNewTextOrFreeingReleasesIt) {
  ScratchDatabase db;
  PanelConnection p(db);
  auto q = p.NewQuery("SELECT * FROM SE_PARAM");
  q->Open();
  q->Close();
  EXPECT_TRUE(p.c.Connected()) << "Close keeps the hold";
  q->Open();
  EXPECT_EQ(p.connects, 1) << "reopening the same text needs no connect";
  // The text is the same as before, so the release comes from setting the text, not from changing
  // it.
  q->SetSQL("SELECT * FROM SE_PARAM");
  EXPECT_FALSE(p.c.Connected()) << "new text releases the only hold";
  EXPECT_FALSE(p.c.InTransaction()) << "closing the connection ends its transaction";

  q->Open();
  EXPECT_EQ(p.connects, 2);
  // reset destroys the query, the only holder, which is the freeing case.
  q.reset();
  EXPECT_FALSE(p.c.Connected()) << "freeing the query releases its hold";

  // A statement that does not prepare holds nothing.
  auto bad = p.NewQuery("SELECT NO_SUCH_COLUMN FROM SE_PARAM");
  // The count reaching 3 shows Open connected before the statement failed to prepare, and the
  // failure then let the connection close.
  EXPECT_THROW(bad->Open(), EFDException);
  EXPECT_FALSE(p.c.Connected());
  EXPECT_EQ(p.connects, 3);
}

TEST(HoldRule, ALoneStatementClosesTheConnectionAndKeepsItsWork) {
  ScratchDatabase db;
  PanelConnection p(db);
  // With no query holding, ExecSQL connects, runs and closes again. The 1 is the affected row
  // count, and FirstValue reads through its own connection to show the row survived the close.
  EXPECT_EQ(p.c.ExecSQL("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E')"), 1);
  EXPECT_FALSE(p.c.Connected());
  EXPECT_FALSE(p.c.InTransaction());
  EXPECT_EQ(datatest::FirstValue(db, "SELECT SENHASTIP FROM SE_PARAM", "SENHASTIP"), "E");
}

TEST(HoldRule, KeepConnectionKeepsAnIdleConnection) {
  ScratchDatabase db;
  PanelConnection p(db);
  // KeepConnection overrides the idle release: SetSQL on the only holder leaves the link up, so
  // the second Open reuses it and connects stays 1.
  p.c.KeepConnection = true;
  auto q = p.NewQuery("SELECT * FROM SE_PARAM");
  q->Open();
  q->SetSQL("SELECT * FROM GR_CAD_EMPRESA");
  EXPECT_TRUE(p.c.Connected());
  q->Open();
  EXPECT_EQ(p.connects, 1);
}

TEST(HoldRule, ExplicitTransactionHoldsUntilItEnds) {
  ScratchDatabase db;
  PanelConnection p(db);
  EXPECT_FALSE(p.c.InTransaction());
  EXPECT_FALSE(p.c.Connected()) << "asking InTransaction does not connect";
  // An explicit transaction holds the connection by itself: it connects (count 1) and keeps the
  // link up through ExecSQL. Commit then ends it and, with no other holder, closes the connection.
  p.c.StartTransaction();
  EXPECT_EQ(p.connects, 1);
  EXPECT_TRUE(p.c.InTransaction());
  // A second StartTransaction while one is active throws instead of nesting.
  EXPECT_THROW(p.c.StartTransaction(), EFDException);
  p.c.ExecSQL("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('C')");
  EXPECT_TRUE(p.c.Connected());
  p.c.Commit();
  EXPECT_FALSE(p.c.Connected());
  EXPECT_EQ(datatest::FirstValue(db, "SELECT SENHASTIP FROM SE_PARAM", "SENHASTIP"), "C");
  // Nothing to end: no error.
  p.c.Commit();
  p.c.Rollback();
  // Neither the empty Commit nor the empty Rollback connected again.
  EXPECT_EQ(p.connects, 1);
}

TEST(Connected, TrueConnectsAndStaysUpFalseDisconnects) {
  ScratchDatabase db;
  PanelConnection p(db);
  // An explicit connect is a hold that idleness does not release. Only SetConnected(false) ends
  // it, closing the queries on the connection, and a later Open connects again through
  // BeforeConnect (count 2).
  p.c.SetConnected(true);
  EXPECT_TRUE(p.c.Connected());
  EXPECT_EQ(p.connects, 1);
  p.c.SetConnected(true);
  EXPECT_EQ(p.connects, 1) << "the value it has does nothing";
  auto q = p.NewQuery("SELECT * FROM SE_PARAM");
  q->Open();
  q->SetSQL("SELECT * FROM SE_PARAM");
  EXPECT_TRUE(p.c.Connected()) << "an explicit connect is not closed for idleness";
  q->Open();
  p.c.SetConnected(false);
  EXPECT_FALSE(p.c.Connected());
  EXPECT_FALSE(q->Active()) << "disconnecting closes the queries";
  // A second false on a closed connection changes nothing; the Open after it makes the second
  // connect.
  p.c.SetConnected(false);
  q->Open();
  EXPECT_EQ(p.connects, 2);
}

// What a grid showing the queries reads of them: the results are gone and the versions moved on.
TEST(Connected, DisconnectingClosesTheResultsOfEveryHoldingQuery) {
  ScratchDatabase db;
  db.Exec("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E')");
  PanelConnection p(db);
  auto a = p.NewQuery("SELECT SENHASTIP FROM SE_PARAM");
  auto b = p.NewQuery("SELECT 1 AS ONE FROM RDB$DATABASE");
  a->Open();
  b->Open();
  // Versions are compared for any change, not for a particular value.
  const auto a_version = a->Version(), b_version = b->Version();
  p.c.SetConnected(false);
  // After the disconnect each query reads like a closed, empty result: no rows, no field names and
  // empty display text.
  for (data::TFDQuery* q : {a.get(), b.get()}) {
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RecordCount(), 0u);
    EXPECT_TRUE(q->FieldNames().empty());
    EXPECT_EQ(q->DisplayText(0, "SENHASTIP"), "");
  }
  EXPECT_NE(a->Version(), a_version);
  EXPECT_NE(b->Version(), b_version);
  a->Open();
  EXPECT_EQ(a->FieldByName("SENHASTIP").AsString(), "E");
  EXPECT_EQ(p.connects, 2);
}

TEST(BeforeConnect, AFailureLeavesTheConnectionClosed) {
  ScratchDatabase db;
  PanelConnection p(db);
  // The catch takes rtl::Exception and expects the handler's own message, so the failure reaches
  // the caller of Open with its text intact.
  p.c.BeforeConnect = [](rtl::TObject*) { throw std::runtime_error("no config"); };
  auto q = p.NewQuery("SELECT * FROM SE_PARAM");
  try {
    q->Open();
    FAIL() << "Open succeeded";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "no config");
  }
  // Neither the connection nor the query is left open, so the next Open starts from nothing.
  EXPECT_FALSE(p.c.Connected());
  EXPECT_FALSE(q->Active());
}

// Transactions begun by statements stay open (AutoStop off), read committed: a row another
// connection commits is seen inside the long transaction.
TEST(Transactions, ReadCommittedSeesOtherCommitsInsideALongTransaction) {
  ScratchDatabase db;
  PanelConnection p(db);
  auto q = p.NewQuery("SELECT COUNT(*) N FROM GR_CAD_EMPRESA");
  q->Open();
  EXPECT_EQ(q->FieldByName("N").AsString(), "0");
  EXPECT_TRUE(p.c.InTransaction()) << "the open began a transaction that stays";
  // db.Exec commits on its own connection between the two opens. The count going from 0 to 1
  // inside the same open transaction is the read-committed behaviour; a snapshot would keep
  // showing 0.
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP) VALUES (5)");
  q->Close();
  q->Open();
  EXPECT_TRUE(p.c.InTransaction());
  EXPECT_EQ(q->FieldByName("N").AsString(), "1");
}

TEST(Transactions, AutoStopEndsTheTransactionAStatementBegan) {
  ScratchDatabase db;
  PanelConnection p(db);
  // With AutoStop on, a transaction that Open or ExecSQL began ends with that statement, so the
  // insert is visible to another connection without a Commit.
  p.c.AutoStop = true;
  auto q = p.NewQuery("SELECT * FROM SE_PARAM");
  q->Open();
  EXPECT_FALSE(p.c.InTransaction());
  p.c.ExecSQL("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('X')");
  EXPECT_FALSE(p.c.InTransaction());
  EXPECT_EQ(db.Query("SELECT * FROM SE_PARAM").size(), 1u);
}

TEST(Transactions, CommitMakesChangesVisibleRollbackUndoesThem) {
  ScratchDatabase db;
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'old')");
  PanelConnection p(db);
  auto holder = p.NewQuery("SELECT * FROM GR_CAD_EMPRESA");
  // holder keeps the connection up and begins the transaction that ExecSQL joins; name() reads
  // through another connection, so it sees only committed data.
  holder->Open();
  const auto name = [&] {
    return datatest::FirstValue(db, "SELECT NOME_EMP FROM GR_CAD_EMPRESA", "NOME_EMP");
  };

  // The statement runs in the transaction the query began; others see it only after Commit.
  EXPECT_EQ(p.c.ExecSQL("UPDATE GR_CAD_EMPRESA SET NOME_EMP = 'new'"), 1);
  EXPECT_EQ(name(), "old");
  p.c.Commit();
  EXPECT_FALSE(p.c.InTransaction());
  EXPECT_EQ(name(), "new");

  // This round uses an explicit transaction. Rollback discards the update, and because holder
  // still holds, nothing connects again (connects stays 1).
  p.c.StartTransaction();
  p.c.ExecSQL("UPDATE GR_CAD_EMPRESA SET NOME_EMP = 'undone'");
  p.c.Rollback();
  EXPECT_FALSE(p.c.InTransaction());
  EXPECT_EQ(name(), "new");
  EXPECT_EQ(p.connects, 1);
}

TEST(Transactions, ConflictingUpdateFailsAtOnceWithoutWaiting) {
  ScratchDatabase db;
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'a')");
  // Two panel connections on one database: a holds an uncommitted update of the row when b updates
  // the same row. b must fail with isc_deadlock and the text "update conflicts" within five
  // seconds rather than waiting for a to end.
  PanelConnection a(db), b(db);
  a.c.StartTransaction();
  a.c.ExecSQL("UPDATE GR_CAD_EMPRESA SET NOME_EMP = 'b'");
  b.c.StartTransaction();
  const auto start = std::chrono::steady_clock::now();
  try {
    b.c.ExecSQL("UPDATE GR_CAD_EMPRESA SET NOME_EMP = 'c'");
    FAIL() << "the second update did not conflict";
  } catch (const EFDException& e) {
    EXPECT_EQ(e.Code(), isc_deadlock) << e.what();
    EXPECT_NE(std::string(e.what()).find("update conflicts"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // b rolls back first, then a commits, so no transaction is left open when the test ends.
  b.c.Rollback();
  a.c.Commit();
}

// One refused connect: the port, password and file to use, the client code expected, and a
// fragment the message must contain.
struct ConnectError {
  std::string label;
  std::string port;
  std::string password;
  std::string file;  // empty: the scratch database
  std::int64_t code;
  std::string text;
};

TEST(Errors, ConnectFailuresCarryTheClientTextAndCode) {
  ScratchDatabase db;
  const std::vector<ConnectError> cases = {
      {"wrong password", TestServer::Port(), "wrong", "", isc_login,
       "Your user name and password are not defined"},
      {"unreachable port", "1", TestServer::SysdbaPassword(), "", isc_network_error,
       "Unable to complete network request to host"},
      {"missing file", TestServer::Port(), TestServer::SysdbaPassword(),
       TestServer::DataDir() + "/no-such-file.fdb", isc_io_error, "I/O error"},
  };
  // Each case starts from a fresh connection configured for the scratch database and overrides the
  // port and password (and the file when one is given). ADD_FAILURE rather than FAIL keeps the
  // loop going so every case reports.
  for (const ConnectError& e : cases) {
    data::TFDConnection c(nullptr);
    db.Configure(c);
    c.Params().SetValue("Port", e.port);
    c.Params().SetValue("Password", e.password);
    if (!e.file.empty()) c.Params().SetValue("DataBase", e.file);
    try {
      c.SetConnected(true);
      ADD_FAILURE() << e.label << ": connected";
    } catch (const EFDException& x) {
      EXPECT_EQ(x.Code(), e.code) << e.label << ": " << x.what();
      EXPECT_NE(std::string(x.what()).find(e.text), std::string::npos)
          << e.label << ": " << x.what();
    }
    EXPECT_FALSE(c.Connected()) << e.label;
  }
}

TEST(Errors, ParametersTheLayerCannotUseAreRefused) {
  ScratchDatabase db;
  data::TFDConnection c(nullptr);
  db.Configure(c);
  // Each refusal comes when connecting: a driver other than the one in use, an unknown character
  // set, and protocols other than the network one.
  c.SetDriverName("MSSQL");
  EXPECT_THROW(c.SetConnected(true), EFDException);
  // Configure runs again after the driver check, so the character-set check starts from the
  // scratch database's settings.
  db.Configure(c);
  c.Params().SetValue("CharacterSet", "KLINGON");
  EXPECT_THROW(c.SetConnected(true), EFDException);
  // A usable character set again, so that only Protocol is wrong inside the loop.
  c.Params().SetValue("CharacterSet", "WIN1252");
  // Only over the network: never the client's embedded engine in the web server's process.
  for (const char* protocol : {"NetBEUI", "Local"}) {
    c.Params().SetValue("Protocol", protocol);
    EXPECT_THROW(c.SetConnected(true), EFDException) << protocol;
  }
  EXPECT_FALSE(c.Connected());
}

// The stop cancels a statement that runs on another thread; the connection stays usable, and an
// idle one is not touched.
TEST(Stop, CancelsRunningStatementsAtOnce) {
  ScratchDatabase db;
  PanelConnection idle(db), busy(db);
  auto idle_query = idle.NewQuery("SELECT 1 AS ONE FROM RDB$DATABASE");
  // The idle connection holds an open query, so afterwards the test can check the stop left it
  // usable.
  idle_query->Open();
  // Some seconds of work: long enough to be cancelled, short enough to end by itself.
  auto long_query = busy.NewQuery(
      "WITH RECURSIVE R(N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R WHERE N "
      "< 300) SELECT COUNT(*) AS C FROM R A, R B, R C");
  // launch::async runs Open on its own thread; the lambda returns either outcome as text for the
  // checks below.
  auto running = std::async(std::launch::async, [&] {
    try {
      long_query->Open();
      return std::string("finished");
    } catch (const EFDException& e) {
      return std::string(e.what());
    }
  });
  // Still running after 500 ms shows the statement is busy when the stop comes.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  const auto cancelled = std::chrono::steady_clock::now();
  rtl::CancelRunningWork();
  // The time limit is measured from the stop, not from the start of the statement.
  EXPECT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_NE(running.get().find("operation was cancelled"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));

  // Both connections serve a new statement afterwards: the idle one reopens, and the busy one
  // takes new text and runs it.
  idle_query->Close();
  idle_query->Open();
  EXPECT_EQ(idle_query->FieldByName("ONE").AsString(), "1");
  long_query->SetSQL("SELECT 2 AS TWO FROM RDB$DATABASE");
  long_query->Open();
  EXPECT_EQ(long_query->FieldByName("TWO").AsString(), "2");
}

}  // namespace
