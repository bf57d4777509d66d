// The panel form: its stored layout, the create handler and the show handler.
#include "panel/Mainm.h"

#include "rtl/SysUtils.h"

TMainmForm::TMainmForm(web::TUniGUIApplication& app) : web::TUnimForm(app) {}

void TMainmForm::Publish(rtl::TPublished& p) {
  p.Field("Conexao", Conexao);
  p.Field("qrDados", qrDados);
  p.Field("tCarregar", tCarregar);
  p.Field("ConZLQ", ConZLQ);
  p.Field("dsDados", dsDados);
  p.Field("tMon", tMon);
  p.Field("UnimPanel1", UnimPanel1);
  p.Field("UnimPanel2", UnimPanel2);
  p.Field("UnimPanel3", UnimPanel3);
  p.Field("UnimPanel4", UnimPanel4);
  p.Field("UnimPanel5", UnimPanel5);
  p.Field("lNumero", lNumero);
  p.Field("lLocal", lLocal);
  p.Field("UnimLabel4", UnimLabel4);
  p.Field("UnimLabel5", UnimLabel5);
  p.Field("gHis", gHis);
  p.Field("UnimLabel1", UnimLabel1);
  p.Field("qrx", qrx);
  p.Field("lSenha", lSenha);
  p.Field("t2c", t2c);

  p.Handler("UnimFormShow", [this](rtl::TObject* s) { UnimFormShow(s); });
  p.Handler("ConexaoBeforeConnect", [this](rtl::TObject* s) { ConexaoBeforeConnect(s); });
  p.Handler("tCarregarTimer", [this](rtl::TObject* s) { tCarregarTimer(s); });
  p.Handler("tMonTimer", [this](rtl::TObject* s) { tMonTimer(s); });
  p.Handler("t2cTimer", [this](rtl::TObject* s) { t2cTimer(s); });
  p.Handler("UnimFormAfterShow", [this](rtl::TObject* s) { UnimFormAfterShow(s); });
  p.Handler("UnimFormCreate", [this](rtl::TObject* s) { UnimFormCreate(s); });
}

void TMainmForm::UnimFormCreate(rtl::TObject* /*Sender*/) {
  JaPassouPeloAfterShow = false;
}

// Opens the company query (the first connect of the session) and keeps the first row's code.
// Nothing is caught: the framework shows the error and the form stays as it is.
void TMainmForm::UnimFormShow(rtl::TObject* /*Sender*/) {
  qrDados->Close();
  qrDados->SetSQL("SELECT COD_EMP, NOME_EMP, LOGO_EMP FROM GR_CAD_EMPRESA");
  qrDados->Open();
  vEmpresa = qrDados->FieldByName("COD_EMP").AsString();
}

std::string TMainmForm::PrimeiroParametro() const {
  return rtl::ParamStr(1);
}

std::string TMainmForm::NomeDaMaquina() const {
  return NomeDoComputador();
}

// The server module that the framework recorded at its first initialisation: the application's
// own, whose FilesFolderPath is the framework's.
std::string TMainmForm::PastaDoServidor() const {
  return web::UniServerModule()->FilesFolderPath();
}
