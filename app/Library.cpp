/*
 * Wires the application into the framework. RegistradorDoFramework fills a TRegistrador whose four
 * lambdas forward to the framework's own registration calls. RegistraAplicacao makes the four
 * registrations through whatever registrar it is given, so a test can pass one that records the
 * calls instead.
 */
#include "app/Library.h"

#include "app/MainModule.h"
#include "app/ServerModule.h"
#include "data/FireDAC.h"
#include "panel/Mainm.h"

TRegistrador RegistradorDoFramework() {
  return {
      [] {
        web::RegisterClasses();
        rtl::RegisterDBClasses();
        data::RegisterClasses();
      },
      [](web::ServerModuleFactory f) { web::RegisterServerModuleClass(std::move(f)); },
      [](web::MainModuleFactory f) { web::RegisterMainModuleClass(std::move(f)); },
      [](std::string_view name, bool login, bool mobile, web::FormFactory f) {
        web::RegisterAppFormClass(name, login, mobile, std::move(f));
      },
  };
}

void RegistraAplicacao(const TRegistrador& r) {
  r.RegisterComponentClasses();
  // Each factory creates its object with new and hands it back as a raw pointer. Nothing is built
  // until the framework calls the factory.
  r.RegisterServerModuleClass([]() -> web::TUniGUIServerModule* { return new TUniServerModule; });
  r.RegisterMainModuleClass(
      [](web::TUniGUIApplication& app) -> web::TUniGUIMainModule* { return new TuMM(app); });
  r.RegisterAppFormClass(
      "TMainmForm", TMainmForm::IsLoginForm(), TMainmForm::IsMobileForm(),
      [](web::TUniGUIApplication& app) -> web::TUnimForm* { return new TMainmForm(app); });
}
