#pragma once
// A small application on the web framework, for its tests only: a form with labels, timers and a
// grid over a data set of its own. Tests in-process reach a session's form by its id and give its
// handlers something to do; run under the web server, the host's first parameter picks what the
// after-show handler does (see FormAfterShow).
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtl/DB.h"
#include "web/Framework.h"

namespace testapp {

// Rows held in memory: columns CODE and NAME.
class TTestDataSet : public rtl::TDataSet {
 public:
  using rtl::TDataSet::TDataSet;
  bool Active() const override { return true; }
  std::vector<std::string> FieldNames() const override { return {"CODE", "NAME"}; }
  std::size_t RecordCount() const override { return rows_.size(); }
  std::string DisplayText(std::size_t row, std::string_view field) const override;
  void SetRows(std::vector<std::vector<std::string>> rows);

 private:
  std::vector<std::vector<std::string>> rows_ = {{"1", "Primeira"}, {"2", "Segunda"}};
};

class TTestServerModule : public web::TUniGUIServerModule {
 public:
  std::string_view LayoutName() const override { return "TestServerModule.layout.json"; }
  void Publish(rtl::TPublished& published) override;
  void FirstInitialisation() override { web::InitServerModule(this); }
};

class TTestMainModule : public web::TUniGUIMainModule {
 public:
  using web::TUniGUIMainModule::TUniGUIMainModule;
  std::string_view LayoutName() const override { return "TestMainModule.layout.json"; }
};

class TTestForm : public web::TUnimForm {
 public:
  explicit TTestForm(web::TUniGUIApplication& app);
  ~TTestForm() override;
  std::string_view LayoutName() const override { return "TestForm.layout.json"; }
  void Publish(rtl::TPublished& published) override;

  web::TUnimLabel* lTick = nullptr;
  web::TUnimLabel* lText = nullptr;
  web::TUnimPanel* pTop = nullptr;
  web::TUnimDBGrid* gData = nullptr;
  TTestDataSet* tbData = nullptr;
  rtl::TDataSource* dsData = nullptr;
  web::TUnimTimer* tTick = nullptr;
  web::TUnimTimer* tAction = nullptr;
  web::TUnimTimer* tOther = nullptr;
  web::TUnimTimer* tOnce = nullptr;

  // What a handler does instead of its default, by handler: "create", "show", "afterShow",
  // "tTick", "tAction", "tOther", "tOnce". Set before the event's request is sent.
  std::map<std::string, std::function<void(TTestForm&)>> actions;
  // Handlers run, in order, and the threads they ran on.
  std::vector<std::string> log;
  std::vector<std::thread::id> threads;
  int ticks = 0;

 private:
  void Run(const std::string& handler, const std::function<void()>& default_action = {});
};

// Actions that the next form built starts with (for its create and show handlers).
void SetNextFormActions(std::map<std::string, std::function<void(TTestForm&)>> actions);
// The live form of session `sid`, or nullptr.
TTestForm* FormOf(const std::string& sid);
// The form most recently built, or nullptr once it is freed.
TTestForm* LastForm();

// The application's registrations (also done at load).
void Register();

}  // namespace testapp
