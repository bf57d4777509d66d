#pragma once
// A browser session that only hands its id on, for widgets and modules built outside a server.
#include <string>
#include <string_view>

#include "web/Framework.h"

namespace webtest {

class StubApplication : public web::TUniGUIApplication {
 public:
  void AddJS(std::string_view) override {}
  void Terminate(std::string_view) override {}
  web::TUniGUIMainModule* MainModule() const override { return nullptr; }
  web::TUnimForm* MainForm() const override { return nullptr; }
  const std::string& SessionId() const override { return sid_; }

 private:
  std::string sid_ = "0123";
};

}  // namespace webtest
