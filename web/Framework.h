#pragma once
// The web application framework: server module, main module (one per browser session), touch
// forms with their widgets, browser-side timers, AddJS and Terminate. The application registers
// its classes at library load; the framework answers every request (see web/Extension.cpp for the
// ISAPI entry points). Layout settings of every class: web/README.md.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/DB.h"

namespace web {

class TUniGUIApplication;
class TUnimForm;
class Server;
class Session;
class Renderer;

// ---------------------------------------------------------------------------------------------
// Registration (at library load, in the application's own fixed order)

class TUniGUIServerModule;
class TUniGUIMainModule;

using ServerModuleFactory = std::function<TUniGUIServerModule*()>;
using MainModuleFactory = std::function<TUniGUIMainModule*(TUniGUIApplication&)>;
using FormFactory = std::function<TUnimForm*(TUniGUIApplication&)>;

// What the application registered: the server module copies it during FirstInitialisation.
struct TRegistry {
  ServerModuleFactory ServerModuleClass;
  MainModuleFactory MainModuleClass;
  // [is_login_form][is_mobile_form]
  FormFactory Forms[2][2];
  std::string FormNames[2][2];
};

void RegisterServerModuleClass(ServerModuleFactory factory);
void RegisterMainModuleClass(MainModuleFactory factory);
// Files a form class by its answers to IsLoginForm and IsMobileForm: login or main slot, desktop or
// touch platform.
void RegisterAppFormClass(std::string_view class_name, bool is_login_form, bool is_mobile_form,
                          FormFactory factory);

template <class F>
void RegisterAppFormClass(std::string_view class_name) {
  RegisterAppFormClass(class_name, F::IsLoginForm(), F::IsMobileForm(),
                       [](TUniGUIApplication& app) -> TUnimForm* { return new F(app); });
}

// Registers the widget classes (TUnimPanel, TUnimLabel, TUnimDBGrid, TUnimTimer) with the
// component model so that stored layouts can name them. The application calls it at load.
void RegisterClasses();

// ---------------------------------------------------------------------------------------------
// Modules

// Base of the three classes the framework builds from a stored layout: the subclass names its
// layout resource and publishes its handlers (and fields) to it.
class TStoredModule {
 public:
  virtual ~TStoredModule() = default;
  // Embedded layout resource holding the stored settings; empty for none.
  virtual std::string_view LayoutName() const { return {}; }
  virtual void Publish(rtl::TPublished&) {}
};

struct TServerMessages {
  std::string InvalidSessionMessage;
  std::string ExceptionTemplate;       // HTML with [###message###] and [###url###]
  std::string InvalidSessionTemplate;  // HTML with [###message###] and [###url###]
};

struct TConnectionFailureRecovery {
  std::string ErrorMessage;
  std::string RetryMessage;
};

// The one application-wide object. Built on the first request: defaults and folder names,
// FirstInitialisation, remaining defaults and the stored settings, then OnCreate.
class TUniGUIServerModule : public rtl::TComponent, public TStoredModule {
 public:
  TUniGUIServerModule();

  // Stored settings.
  std::string Title;
  std::string Favicon;               // embedded resource name of a .ico file
  int SessionTimeout = 600000;       // ms
  std::set<std::string> Options;     // e.g. "soAutoPlatformSwitch"
  bool AutoCoInitialize = false;     // Windows only: no effect here
  std::string TempFolder = "temp/";  // below StartPath
  std::set<std::string> SuppressErrors;
  TServerMessages ServerMessages;
  TConnectionFailureRecovery ConnectionFailureRecovery;
  int Port = 8077;                      // stand-alone server only: no effect here
  std::string SSLCertFile, SSLKeyFile;  // stand-alone server only: no effect here
  std::string SSLRootCertFile, SSLPassword;
  bool SSLEnabled = false;
  int AjaxTimeout = 30000;  // ms a request may take; also the longest wait for a
                            // missing earlier request of the same session

  // Folder of the extension library, with a trailing '/'.
  const std::string& StartPath() const { return start_path_; }
  // StartPath + "files/".
  std::string FilesFolderPath() const { return start_path_ + files_folder_; }
  // File name of the extension library.
  const std::string& ProcessName() const { return process_name_; }
  // The registrations copied by InitServerModule.
  const TRegistry& Registry() const { return registry_; }

  rtl::TNotifyEvent OnCreate;

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  bool SetEvent(std::string_view event, rtl::TNotifyEvent handler) override;

  // Does nothing here; an application's override calls InitServerModule(this).
  virtual void FirstInitialisation() {}

 private:
  friend void InitServerModule(TUniGUIServerModule*);
  friend class Server;
  std::string start_path_;
  std::string files_folder_ = "files/";
  std::string process_name_;
  TRegistry registry_;
  bool initialised_ = false;
};

// The framework's server-module initialiser: records `module` (UniServerModule returns it), copies
// the registered main-module class and forms into it, sets StartPath and ProcessName.
void InitServerModule(TUniGUIServerModule* module);
// The module recorded by InitServerModule, from then until the stop; nullptr otherwise.
TUniGUIServerModule* UniServerModule();

struct TMainModuleServerMessages {
  std::string LoadingMessage;
  std::string UnavailableErrMsg;
  std::string TerminateMessage;
  std::string InvalidSessionMessage;
  std::string TerminateTemplate;  // HTML with [###message###] and [###url###]
};

// One per browser session.
class TUniGUIMainModule : public rtl::TComponent, public TStoredModule {
 public:
  explicit TUniGUIMainModule(TUniGUIApplication& app);

  std::string TouchTheme;
  bool EnableSynchronousOperations = false;
  TMainModuleServerMessages ServerMessages;

  TUniGUIApplication* UniApplication() const { return app_; }
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;

 private:
  TUniGUIApplication* app_;
};

// A browser session.
class TUniGUIApplication {
 public:
  virtual ~TUniGUIApplication() = default;
  // Appends a script to the answer of the request being handled; the browser runs the scripts of
  // an answer in the order they were added, when the answer arrives.
  virtual void AddJS(std::string_view script) = 0;
  // Answers the current request with the main module's terminate page, `message` in place of
  // [###message###] unchanged (markup takes effect; empty gives the main module's
  // TerminateMessage); the session expires 2 s later.
  virtual void Terminate(std::string_view message = {}) = 0;
  virtual TUniGUIMainModule* MainModule() const = 0;
  virtual TUnimForm* MainForm() const = 0;
  virtual const std::string& SessionId() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Widgets. Setters mark what changed; each widget writes itself through Render, the whole of it on
// the page at the first load and only its changes in an event's answer. Settings other than label
// captions, timer state and grid rows take effect at the first load only.

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taCenter, taRightJustify };

struct TFont {
  std::string Name;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int Size = 0;       // px; 0 = theme default
  std::string Color;  // "#RRGGBB"; empty = theme default
};

struct TMargins {
  int Left = 3, Top = 3, Right = 3, Bottom = 3;
};

// Base of the widgets: what the browser shows or runs of a form. A widget keeps what the browser was
// last told of it, and Render is the one way its state reaches the browser.
class TUniComponent : public rtl::TComponent {
 public:
  using rtl::TComponent::TComponent;
  // Writes this widget to `out`: everything it holds when out.Whole() (the first page), otherwise
  // only what changed since it last wrote (an event's answer).
  virtual void Render(Renderer& out) = 0;
};

class TUnimControl : public TUniComponent {
 public:
  using TUniComponent::TUniComponent;
  ~TUnimControl() override;

  TUnimControl* Parent() const { return parent_; }
  // Visual children in creation order.
  const std::vector<TUnimControl*>& Controls() const { return controls_; }

  TAlign Align = TAlign::alNone;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Color;  // background "#RRGGBB"; empty = none of its own
  bool AlignWithMargins = false;
  TMargins Margins;

  // True for a control that is as large as its content, where it is not aligned.
  virtual bool SizesItself() const { return false; }

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  void SetParentComponent(rtl::TComponent* parent) override;

 private:
  TUnimControl* parent_ = nullptr;
  std::vector<TUnimControl*> controls_;
};

// A touch-style form: fills the browser window. Created by the framework per session; its
// constructor must not touch the layout (the framework reads LayoutName() after construction).
class TUnimForm : public TUnimControl, public TStoredModule {
 public:
  explicit TUnimForm(TUniGUIApplication& app);
  static bool IsLoginForm() { return false; }
  static bool IsMobileForm() { return true; }

  TUniGUIApplication* UniApplication() const { return app_; }

  std::string Caption;
  bool TitleVisible = true;
  bool CloseButtonVisible = true;
  int ClientWidth = 0, ClientHeight = 0;  // design size

  rtl::TNotifyEvent OnCreate;     // after the layout is read
  rtl::TNotifyEvent OnShow;       // right after OnCreate, same request
  rtl::TNotifyEvent OnAfterShow;  // when the browser reports the form shown (an event request)

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  bool SetEvent(std::string_view event, rtl::TNotifyEvent handler) override;
  void Render(Renderer& out) override;

 private:
  TUniGUIApplication* app_;
};

class TUnimPanel : public TUnimControl {
 public:
  using TUnimControl::TUnimControl;
  bool BorderVisible = false;  // BorderStyle
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  void Render(Renderer& out) override;
};

// Caption shown as text (never as markup).
class TUnimLabel : public TUnimControl {
 public:
  using TUnimControl::TUnimControl;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  TFont Font;
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool AutoSize = true;
  bool SizesItself() const override { return AutoSize; }
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  void Render(Renderer& out) override;

 private:
  std::string caption_;
  bool caption_changed_ = false;  // since the browser was last told
};

struct TUnimDBGridColumn {
  std::string FieldName;
  std::string TitleCaption;
  TAlignment TitleAlignment = TAlignment::taLeftJustify;
  bool TitleBold = false;
  int Width = 64;
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool Bold = false;
};

// Read-only grid of the rows of its data source's data set; a column whose field is missing from
// the current result shows empty cells. The rows are sent again whenever the data set or its
// Version changes.
class TUnimDBGrid : public TUnimControl {
 public:
  using TUnimControl::TUnimControl;
  rtl::TDataSource* DataSource = nullptr;
  std::vector<TUnimDBGridColumn> Columns;
  bool ReadOnly = true;
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  void Render(Renderer& out) override;

 private:
  // Cell texts of the columns, row by row; none while the data set is closed.
  std::vector<std::vector<std::string>> Rows() const;
  // The table: column widths and classes, titles and rows.
  std::string Table() const;

  // What the browser was last sent rows of.
  const rtl::TDataSet* sent_dataset_ = nullptr;
  std::uint64_t sent_version_ = 0;
  bool sent_active_ = false;
};

// A repeating browser-side timer. Rules: every tick is an event request; SetEnabled in a handler
// sends start or stop with that request's answer; the first tick comes one Interval after a start;
// setting the value it already has sends nothing and keeps a running interval; a tick that arrives
// while the timer is off runs no handler and the stop is sent again.
class TUnimTimer : public TUniComponent {
 public:
  using TUniComponent::TUniComponent;
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // A tick reported by the browser: true when OnTimer is to run. A tick of a timer that is off
  // runs nothing and owes the browser its stop again; a RunOnce timer is off after its tick (the
  // browser stopped it) unless its handler starts it again.
  bool Tick();
  bool RunOnce = false;     // the browser stops it after one tick
  std::string ClientEvent;  // browser-side script run at each tick, before the event is sent
  rtl::TNotifyEvent OnTimer;
  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  bool SetEvent(std::string_view event, rtl::TNotifyEvent handler) override;
  void Render(Renderer& out) override;

 private:
  int interval_ = 1000;
  bool enabled_ = true;
  bool browser_enabled_ = false;  // what the browser was last told
  bool restart_ = false;          // a start is owed even if the browser runs it already
  bool resend_stop_ = false;      // a tick came while off
};

}  // namespace web
