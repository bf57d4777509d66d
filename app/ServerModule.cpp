#include "app/ServerModule.h"

#include "rtl/SysUtils.h"

void TUniServerModule::Publish(rtl::TPublished& p) {
  p.Handler("UniGUIServerModuleCreate", [this](rtl::TObject* s) { UniGUIServerModuleCreate(s); });
}

void TUniServerModule::FirstInitialisation() {
  web::InitServerModule(this);
}

// Design mode gives requests half an hour (time to sit in a debugger) and opens the page locally.
void TUniServerModule::UniGUIServerModuleCreate(rtl::TObject* /*Sender*/) {
  if (rtl::UpperCase(PrimeiroParametro()) == rtl::UpperCase("design")) {
    ServerModuleInstance()->AjaxTimeout = 1800000;
    AbreNavegador("http://localhost:9077/");
  } else {
    ServerModuleInstance()->AjaxTimeout = 30000;
  }
}

std::string TUniServerModule::PrimeiroParametro() const {
  return rtl::ParamStr(1);
}

void TUniServerModule::AbreNavegador(std::string_view url) {
  rtl::OpenURL(url);
}

TUniServerModule* ServerModuleInstance() {
  return static_cast<TUniServerModule*>(web::UniServerModule());
}
