#pragma once
// In-process panel forms for tests: a browser session stand-in that records what the form sends,
// a form whose surroundings the test chooses, and a probe into the form's private state.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/Library.h"
#include "panel/Mainm.h"
#include "rtl/Classes.h"
#include "web/Framework.h"

// Records scripts and the terminate message instead of answering a browser.
class TestSession : public web::TUniGUIApplication {
 public:
  void AddJS(std::string_view script) override {
    if (OnAddJS) OnAddJS();
    scripts.emplace_back(script);
  }
  void Terminate(std::string_view message) override {
    terminated = true;
    terminate_message = std::string(message);
  }
  web::TUniGUIMainModule* MainModule() const override { return nullptr; }
  web::TUnimForm* MainForm() const override { return form; }
  const std::string& SessionId() const override { return id; }

  // Runs as the form queues a script, before it is recorded: a step of the test between the
  // announcement and what follows it in the load tick, or a queue that fails.
  std::function<void()> OnAddJS;
  std::vector<std::string> scripts;
  bool terminated = false;
  std::string terminate_message;
  web::TUnimForm* form = nullptr;
  std::string id = "test-session";
};

// The panel form with its first parameter, computer name and files folder set by the test.
class TestMainmForm : public TMainmForm {
 public:
  explicit TestMainmForm(TestSession& session) : TMainmForm(session) { session.form = this; }

  std::string parametro;
  std::string maquina;
  std::string pasta;  // the framework's files folder, ending with '/'
  mutable int perguntas_de_nome = 0;

 protected:
  std::string PrimeiroParametro() const override { return parametro; }
  std::string NomeDaMaquina() const override {
    ++perguntas_de_nome;
    return maquina;
  }
  std::string PastaDoServidor() const override { return pasta; }
};

// Builds `form`'s components from its stored layout, as the framework does for a new session.
inline void MontaFormulario(TMainmForm& form) {
  static std::once_flag registered;
  std::call_once(registered, [] { RegistradorDoFramework().RegisterComponentClasses(); });
  rtl::TPublished published;
  form.Publish(published);
  rtl::ReadComponentResource(form, form.LayoutName(), published);
}

// The form's private fields and operations, for tests only.
class TMainmFormProbe {
 public:
  static std::string& vEmpresa(TMainmForm& f) { return f.vEmpresa; }
  static std::string& Server(TMainmForm& f) { return f._Server; }
  static std::string& Porta(TMainmForm& f) { return f._Porta; }
  static std::string& DB(TMainmForm& f) { return f._DB; }
  static std::string& UserBanco(TMainmForm& f) { return f._UserBanco; }
  static std::string& PassBanco(TMainmForm& f) { return f._PassBanco; }
  static bool& JaPassouPeloAfterShow(TMainmForm& f) { return f.JaPassouPeloAfterShow; }

  static std::string PastaDeArquivos(const TMainmForm& f) { return f.PastaDeArquivos(); }
  static bool TestaConexaoZLQ(TMainmForm& f, const std::string& server, const std::string& porta,
                              const std::string& db) {
    return f.TestaConexaoZLQ(server, porta, db);
  }
  static void ExecutaSQL(TMainmForm& f, std::string_view sql,
                         const std::vector<data::TFDConnection::Param>& params = {}) {
    f.ExecutaSQL(sql, params);
  }
  static void AnunciaSenha(TMainmForm& f, const std::string& senha, const std::string& local,
                           const std::string& numero) {
    f.AnunciaSenha(senha, local, numero);
  }
};
