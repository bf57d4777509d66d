#pragma once
// The private test server and throw-away databases built from db/schema.sql.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/FireDAC.h"

namespace testsupport {

// The private test server, from the environment with defaults:
// PAINEL_FB_HOST=127.0.0.1, PAINEL_FB_PORT=30553, PAINEL_FB_DATA=<repo>/.run/firebird/data,
// PAINEL_FB_PASSWORD=quaverlin (SYSDBA); fallback account QXWZLQ / rowbek.
struct TestServer {
  static std::string Host();
  static std::string Port();
  static std::string DataDir();
  static std::string SysdbaPassword();
  static std::string FallbackUser();
  static std::string FallbackPassword();
  static std::string RepoDir();
  static std::string FirebirdScript();  // <repo>/scripts/firebird.sh

  // The server's PID (firebird.sh pid); 0 when it does not run.
  static int Pid();
  // SIGKILL to that PID, returning once the process is gone (5 s at most): the link breaks.
  static void Kill();
  // firebird.sh start and stop, each with the script's own deadline for the port.
  static void Start();
  static void Stop();
  // All of these throw when they fail.
};

// A throw-away database created from db/schema.sql in DataDir(), or in a folder of it, dropped by
// the destructor.
class ScratchDatabase {
 public:
  // Throws (failing the test) when the server is unreachable. `folder` is made when missing and
  // removed with the database when nothing else is left in it.
  explicit ScratchDatabase(const std::string& folder = "");
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Path() const;      // absolute file path
  std::string DataBaseSetting() const;  // "<host>/<port>:<path>", config.ini's DataBase value
  // Sets DriverName/Params of `c` for this database as SYSDBA (WIN1252, dialect 3, TCPIP).
  void Configure(data::TFDConnection& c) const;
  // Own attachment, committed at once.
  void Exec(std::string_view sql, const std::vector<data::TFDConnection::Param>& params = {});
  // Rows as column-name -> value text (nullopt for NULL), upper-case column names.
  std::vector<std::map<std::string, std::optional<std::string>>> Query(
      std::string_view sql, const std::vector<data::TFDConnection::Param>& params = {});

 private:
  void Drop() noexcept;
  std::string folder_;
  std::string path_;
};

// The statements of a script: split at ';' outside quotes and comments, comments removed.
std::vector<std::string> SplitStatements(std::string_view script);

}  // namespace testsupport
