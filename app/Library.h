#pragma once
// What loading the extension library registers with the framework, in this order: the component
// classes of the stored layouts, the server module, the main module and the panel form as the
// touch platform's main form.
#include <functional>
#include <string_view>

#include "web/Framework.h"

// The registration operations; the library's load uses the framework's own, tests record them.
struct TRegistrador {
  std::function<void()> RegisterComponentClasses;
  std::function<void(web::ServerModuleFactory)> RegisterServerModuleClass;
  std::function<void(web::MainModuleFactory)> RegisterMainModuleClass;
  std::function<void(std::string_view, bool, bool, web::FormFactory)> RegisterAppFormClass;
};

TRegistrador RegistradorDoFramework();
void RegistraAplicacao(const TRegistrador& r);
