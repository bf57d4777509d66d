#pragma once
// The application's server module: its stored settings live in "ServerModule.layout.json".
#include <string>
#include <string_view>

#include "rtl/Classes.h"
#include "web/Framework.h"

class TUniServerModule : public web::TUniGUIServerModule {
 public:
  TUniServerModule() = default;

  std::string_view LayoutName() const override { return "ServerModule.layout.json"; }
  void Publish(rtl::TPublished& published) override;
  void FirstInitialisation() override;

  void UniGUIServerModuleCreate(rtl::TObject* Sender);

 protected:
  // What the create handler asks of the machine; tests replace these.
  virtual std::string PrimeiroParametro() const;
  virtual void AbreNavegador(std::string_view url);
};

// The server module recorded at its first initialisation; nullptr before it and after the stop.
TUniServerModule* ServerModuleInstance();
