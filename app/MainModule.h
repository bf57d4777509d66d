#pragma once
// The per-session main module: only stored settings ("MainModule.layout.json").
#include <string_view>

#include "web/Framework.h"

class TuMM : public web::TUniGUIMainModule {
 public:
  explicit TuMM(web::TUniGUIApplication& app) : web::TUniGUIMainModule(app) {}
  std::string_view LayoutName() const override { return "MainModule.layout.json"; }
};
