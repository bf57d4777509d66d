#pragma once
// The panel form: the one screen of the application. Its components and their settings come from
// the stored layout "Mainm.layout.json"; the handlers live in Mainm.cpp (create, show),
// Conexao.cpp (connection set-up), Checks.cpp (start-up checks, statement runner), Anuncio.cpp
// (announcement) and Ciclo.cpp (polling cycle).
#include <string>
#include <string_view>
#include <vector>

#include "data/FireDAC.h"
#include "rtl/Classes.h"
#include "web/Framework.h"

// The computer's name as the operating system reports it; empty when it cannot.
std::string NomeDoComputador();

// The "DataBase" value of config.ini split into its three parts (see ConexaoBeforeConnect).
struct TLocalBanco {
  std::string Server;
  std::string Porta;
  std::string DB;
  bool operator==(const TLocalBanco&) const = default;
};
TLocalBanco SeparaLocalBanco(std::string_view value);

class TMainmFormProbe;

class TMainmForm : public web::TUnimForm {
 public:
  explicit TMainmForm(web::TUniGUIApplication& app);

  std::string_view LayoutName() const override { return "Mainm.layout.json"; }
  void Publish(rtl::TPublished& published) override;

  // Published components, filled from the stored layout.
  data::TFDConnection* Conexao = nullptr;
  data::TFDQuery* qrDados = nullptr;
  web::TUnimTimer* tCarregar = nullptr;
  data::TFDConnection* ConZLQ = nullptr;
  rtl::TDataSource* dsDados = nullptr;
  web::TUnimTimer* tMon = nullptr;
  web::TUnimPanel* UnimPanel1 = nullptr;
  web::TUnimPanel* UnimPanel2 = nullptr;
  web::TUnimPanel* UnimPanel3 = nullptr;
  web::TUnimPanel* UnimPanel4 = nullptr;
  web::TUnimPanel* UnimPanel5 = nullptr;
  web::TUnimLabel* lNumero = nullptr;
  web::TUnimLabel* lLocal = nullptr;
  web::TUnimLabel* UnimLabel4 = nullptr;
  web::TUnimLabel* UnimLabel5 = nullptr;
  web::TUnimDBGrid* gHis = nullptr;
  web::TUnimLabel* UnimLabel1 = nullptr;
  data::TFDQuery* qrx = nullptr;
  web::TUnimLabel* lSenha = nullptr;
  web::TUnimTimer* t2c = nullptr;

  // Published handlers, bound by the stored layout.
  void UnimFormShow(rtl::TObject* Sender);
  void ConexaoBeforeConnect(rtl::TObject* Sender);
  void tCarregarTimer(rtl::TObject* Sender);
  void tMonTimer(rtl::TObject* Sender);
  void t2cTimer(rtl::TObject* Sender);
  void UnimFormAfterShow(rtl::TObject* Sender);
  void UnimFormCreate(rtl::TObject* Sender);

 protected:
  // What the form asks of its surroundings; tests replace these, the rules stay in the callers.
  virtual std::string PrimeiroParametro() const;  // the hosting process's first parameter
  virtual std::string NomeDaMaquina() const;      // NomeDoComputador()
  virtual std::string PastaDoServidor() const;    // the framework's files folder

 private:
  friend class TMainmFormProbe;  // tests read the state fields

  std::string vEmpresa;
  std::string _Server;
  std::string _Porta;
  std::string _DB;
  std::string _UserBanco;
  std::string _PassBanco;
  bool JaPassouPeloAfterShow = false;
  // The two accounts' passwords, read from config.ini with the location at every connect.
  std::string _SenhaAdmin;
  std::string _SenhaAlternativa;

  // Runs one statement in the connection's transaction and commits it; a failure of the
  // statement or the commit is rolled back and dropped. Values travel as bound parameters.
  void ExecutaSQL(std::string_view sql, const std::vector<data::TFDConnection::Param>& params = {});
  // Folder of config.ini, ending with '/'.
  std::string PastaDeArquivos() const;
  // Tries the administrator account on ConZLQ; true when it logged in and out again.
  bool TestaConexaoZLQ(const std::string& server, const std::string& porta, const std::string& db);
  // Queues the ring and the spoken call on the form's browser session.
  void AnunciaSenha(const std::string& senha, const std::string& local, const std::string& numero);
};
