/*
 * Gives tests a throwaway Firebird database. TestServer takes the server's host, port, data folder
 * and password from environment variables, falling back to fixed values, and drives the server
 * through a repository shell script. ScratchDatabase creates a uniquely named database, loads
 * db/schema.sql into it one statement at a time and drops it on destruction. Exec and Query each
 * open a fresh connection set up by Configure, and Query returns rows as maps from upper-cased
 * field name to text or null.
 */
#include "tests/support/ScratchDatabase.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "data/Client.h"
#include "rtl/SysUtils.h"

namespace testsupport {

namespace {

std::string Env(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give the fallback.
  return v && *v ? v : fallback;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string UniqueFileName() {
  static std::atomic<unsigned> counter{0};
  // The pid separates concurrent test processes, the counter separates databases within one
  // process, and the random part separates runs that reuse a pid.
  std::random_device random;
  return "scratch-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000) + ".fdb";
}

// An attach/create parameter block for SYSDBA in WIN1252, dialect 3.
data::fb::Dpb SysdbaDpb() {
  data::fb::Dpb dpb;
  dpb.Add(isc_dpb_user_name, "SYSDBA")
      .Add(isc_dpb_password, TestServer::SysdbaPassword())
      .Add(isc_dpb_lc_ctype, "WIN1252")
      .Add(isc_dpb_sql_dialect, 3);
  return dpb;
}

std::string AttachString(const std::string& path) {
  return data::fb::AttachString(TestServer::Host(), TestServer::Port(), path);
}

}  // namespace

std::string TestServer::Host() {
  return Env("PAINEL_FB_HOST", "127.0.0.1");
}
std::string TestServer::Port() {
  return Env("PAINEL_FB_PORT", "30553");
}
std::string TestServer::DataDir() {
  return Env("PAINEL_FB_DATA", RepoDir() + "/.run/firebird/data");
}
std::string TestServer::SysdbaPassword() {
  return Env("PAINEL_FB_PASSWORD", "quaverlin");
}
std::string TestServer::FallbackUser() {
  return "QXWZLQ";
}
std::string TestServer::FallbackPassword() {
  return "rowbek";
}
std::string TestServer::RepoDir() {
  return PAINEL_SOURCE_DIR;
}
std::string TestServer::FirebirdScript() {
  return RepoDir() + "/scripts/firebird.sh";
}

namespace {

std::string ScriptLine(const std::string& command) {
  return "bash '" + TestServer::FirebirdScript() + "' " + command;
}

void RunScript(const std::string& command) {
  // Output is discarded, and only a nonzero status from std::system becomes an exception.
  if (std::system((ScriptLine(command) + " >/dev/null").c_str()) != 0)
    throw std::runtime_error("firebird.sh " + command + " failed");
}

}  // namespace

int TestServer::Pid() {
  // Reads the first integer that the script's pid command prints. A failed popen or a missing
  // number gives 0, which Kill treats as not running.
  FILE* out = popen(ScriptLine("pid").c_str(), "r");
  if (!out) return 0;
  int pid = 0;
  if (fscanf(out, "%d", &pid) != 1) pid = 0;
  pclose(out);
  return pid;
}

void TestServer::Kill() {
  const int pid = Pid();
  if (pid <= 1) throw std::runtime_error("the Firebird server is not running");
  if (kill(pid, SIGKILL) != 0) throw std::runtime_error("cannot kill the Firebird server");
  // Until it is gone its socket still takes connections, only to drop them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Signal 0 only checks that the process exists, so polling every 10 ms until it fails waits for
  // the server to be gone.
  while (kill(pid, 0) == 0) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the Firebird server outlived SIGKILL by 5 s");
    usleep(10000);
  }
}

void TestServer::Start() {
  RunScript("start");
}

void TestServer::Stop() {
  RunScript("stop");
}

std::vector<std::string> SplitStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '-' && script.substr(i, 2) == "--") {
      i = script.find('\n', i);
      if (i == std::string_view::npos) break;
      current += '\n';
    } else if (c == '/' && script.substr(i, 2) == "/*") {
      i = script.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      ++i;
      current += ' ';
    } else if (c == '\'' || c == '"') {
      const std::size_t end = script.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? script.size() : end + 1;
      current.append(script.substr(i, stop - i));
      i = stop - 1;
    } else if (c == ';') {
      if (const std::string s = rtl::Trim(current); !s.empty()) statements.push_back(s);
      current.clear();
    } else {
      current += c;
    }
  }
  if (const std::string s = rtl::Trim(current); !s.empty()) statements.push_back(s);
  return statements;
}

// With an empty folder the file goes straight into DataDir(); otherwise it goes into a subfolder
// of DataDir(), which Drop removes once it is empty.
ScratchDatabase::ScratchDatabase(const std::string& folder)
    : folder_(folder.empty() ? TestServer::DataDir() : TestServer::DataDir() + "/" + folder),
      path_(folder_ + "/" + UniqueFileName()) {
  using namespace Firebird;
  std::filesystem::create_directories(folder_);
  data::fb::Status status;
  try {
    data::fb::Dpb dpb = SysdbaDpb();
    // Page size, default character set and dialect are fixed at creation, and a Firebird failure
    // is rethrown as data::fb::Error.
    dpb.Add(isc_dpb_page_size, 8192)
        .Add(isc_dpb_set_db_charset, "WIN1252")
        .Add(isc_dpb_set_db_sql_dialect, 3);
    data::fb::Ref<IAttachment> attachment(
        data::fb::CreateDatabase(status.get(), AttachString(path_), dpb));
    attachment.Finish([&](IAttachment* a) { a->detach(status.get()); });
  } catch (const data::fb::FbException& e) {
    throw data::fb::Error(e);
  }
  try {
    // Each statement commits by itself: later ones use what earlier ones created.
    data::TFDConnection c(nullptr);
    Configure(c);
    for (const std::string& statement :
         SplitStatements(ReadFile(TestServer::RepoDir() + "/db/schema.sql")))
      c.ExecSQL(statement);
  } catch (...) {
    // A failed schema load drops the half-built database before rethrowing, because the destructor
    // does not run when a constructor throws.
    Drop();
    throw;
  }
}

ScratchDatabase::~ScratchDatabase() {
  Drop();
}

void ScratchDatabase::Drop() noexcept {
  using namespace Firebird;
  data::fb::Status status;
  try {
    data::fb::Dpb dpb = SysdbaDpb();
    data::fb::Ref<IAttachment> attachment(
        data::fb::AttachDatabase(status.get(), AttachString(path_), dpb));
    // Dropping needs an attachment of its own, and dropDatabase removes the file through the
    // server.
    attachment.Finish([&](IAttachment* a) { a->dropDatabase(status.get()); });
  } catch (const data::fb::FbException&) {
    // Still in use or the server is gone: remove the file itself (the server's local folder).
    std::remove(path_.c_str());
  }
  // Only an empty folder goes, and never DataDir() itself.
  if (folder_ != TestServer::DataDir()) {
    std::error_code ignored;
    std::filesystem::remove(folder_, ignored);
  }
}

const std::string& ScratchDatabase::Path() const {
  return path_;
}

std::string ScratchDatabase::DataBaseSetting() const {
  return TestServer::Host() + "/" + TestServer::Port() + ":" + path_;
}

void ScratchDatabase::Configure(data::TFDConnection& c) const {
  c.SetDriverName("FB");
  data::TFDParams& p = c.Params();
  p.SetValue("Protocol", "TCPIP");
  p.SetValue("Server", TestServer::Host());
  p.SetValue("Port", TestServer::Port());
  p.SetValue("DataBase", path_);
  p.SetValue("User_Name", "SYSDBA");
  p.SetValue("Password", TestServer::SysdbaPassword());
  p.SetValue("CharacterSet", "WIN1252");
  p.SetValue("SQLDialect", "3");
}

void ScratchDatabase::Exec(std::string_view sql,
                           const std::vector<data::TFDConnection::Param>& params) {
  data::TFDConnection c(nullptr);
  Configure(c);
  // The statement runs in its own transaction and is committed, so later connections see its
  // effect.
  c.StartTransaction();
  c.ExecSQL(sql, params);
  c.Commit();
}

std::vector<std::map<std::string, std::optional<std::string>>> ScratchDatabase::Query(
    std::string_view sql, const std::vector<data::TFDConnection::Param>& params) {
  data::TFDConnection c(nullptr);
  Configure(c);
  data::TFDQuery q(nullptr);
  q.Connection = &c;
  q.SetSQL(std::string(sql));
  q.Params = params;
  q.Open();
  std::vector<std::map<std::string, std::optional<std::string>>> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    auto& row = rows.emplace_back();
    for (const std::string& name : q.FieldNames()) {
      const data::TField& f = q.FieldByName(name);
      // Names are upper-cased so callers find a column the same way whatever case the driver
      // reports, and a NULL field becomes std::nullopt rather than an empty string.
      row[rtl::UpperCase(name)] =
          f.IsNull() ? std::nullopt : std::optional<std::string>(f.AsString());
    }
  }
  return rows;
}

}  // namespace testsupport

// The client library keeps some one-time set-up (authentication, character sets) until the
// process ends; a leak-checking build is not to report it as ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n";
}
