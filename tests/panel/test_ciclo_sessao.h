#pragma once
// One panel browser session in-process, driven the way the framework drives it: the form built
// from its stored layout with config.ini in a temporary files folder, the page request (create,
// show), the after-show report and timer ticks; exceptions escaping a handler become alerts.
#include <unistd.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/panel/MainmProbe.h"
#include "tests/support/ScratchDatabase.h"

namespace paneltest {

// config.ini naming `database` with the private server's two passwords.
inline std::string ConfigIni(std::string_view database) {
  return "[Conexao]\nDataBase=" + std::string(database) +
         "\nSenhaAdmin=" + testsupport::TestServer::SysdbaPassword() +
         "\nSenhaAlternativa=" + testsupport::TestServer::FallbackPassword() + "\n";
}

// A temporary files folder holding config.ini; removed with the object.
class TFilesFolder {
 public:
  TFilesFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("painel-files-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TFilesFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TFilesFolder(const TFilesFolder&) = delete;
  TFilesFolder& operator=(const TFilesFolder&) = delete;

  std::string Path() const { return path_.string() + "/"; }
  void WriteConfig(std::string_view database) const {
    std::ofstream(path_ / "config.ini") << ConfigIni(database);
  }

 private:
  std::filesystem::path path_;
};

// Keeps every terminate message, not only the last.
class TRecordingSession final : public TestSession {
 public:
  void Terminate(std::string_view message) override {
    TestSession::Terminate(message);
    Terminations.emplace_back(message);
  }
  std::vector<std::string> Terminations;
};

class TPanelSession {
 public:
  // `database`: config.ini's DataBase value.
  explicit TPanelSession(std::string_view database) : form_(session_) {
    files_.WriteConfig(database);
    form_.pasta = files_.Path();
    MontaFormulario(form_);
    // Count the connects of the main connection, then run the form's own handler.
    auto handler = form_.Conexao->BeforeConnect;
    form_.Conexao->BeforeConnect = [this, handler](rtl::TObject* sender) {
      ++BeforeConnects;
      if (handler) handler(sender);
    };
  }
  TPanelSession(const TPanelSession&) = delete;
  TPanelSession& operator=(const TPanelSession&) = delete;

  TestMainmForm& Form() { return form_; }
  TRecordingSession& App() { return session_; }
  const TFilesFolder& Files() const { return files_; }

  // The page request: the create handler, then the show handler.
  void Load() {
    Run(form_.OnCreate);
    Run(form_.OnShow);
  }
  // The browser reports the form shown.
  void AfterShow() { Run(form_.OnAfterShow); }
  // One tick of `timer` reaching the server: its handler runs only while the timer is on.
  void Tick(web::TUnimTimer* timer) {
    if (timer->Enabled()) Run(timer->OnTimer, timer);
  }

  // Texts of the exceptions that escaped a handler: the framework shows each as an alert.
  std::vector<std::string> Alerts;
  int BeforeConnects = 0;

 private:
  void Run(const rtl::TNotifyEvent& handler, rtl::TObject* sender = nullptr) {
    if (!handler) return;
    try {
      handler(sender ? sender : &form_);
    } catch (const std::exception& e) {
      Alerts.emplace_back(e.what());
    } catch (...) {
      Alerts.emplace_back("Unknown error");
    }
  }

  TRecordingSession session_;
  TFilesFolder files_;
  TestMainmForm form_;
};

}  // namespace paneltest
