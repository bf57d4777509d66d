#pragma once
// Framework internals shared by its own translation units; not for applications.
#include <string>
#include <string_view>

#include "rtl/Classes.h"
#include "rtl/Settings.h"
#include "web/Framework.h"

namespace web {

inline constexpr std::string_view kFrameworkName = "Painel Web Framework";
inline constexpr std::string_view kMessageMarker = "[###message###]";
inline constexpr std::string_view kUrlMarker = "[###url###]";
// The framework's embedded browser files, and where the page finds them.
inline constexpr std::string_view kRuntimeFolder = "/_rt/";
inline constexpr std::string_view kRuntimeScript = "runtime.js";
inline constexpr std::string_view kRuntimeTheme = "theme.css";

// One line on the web server's error output, "web: <text>".
void LogLine(std::string_view text);

// The registrations made at load so far.
const TRegistry& LoadedRegistry();
// Records `module` for UniServerModule (nullptr at the stop).
void SetUniServerModule(TUniGUIServerModule* module);

// What InitServerModule hands a module while a server builds it, for as long as this lives on the
// building thread. Without one, InitServerModule takes the loaded registry and the library that
// holds the framework.
class ModuleStartScope {
 public:
  ModuleStartScope(const TRegistry& registry, std::string library_path);
  ~ModuleStartScope();
  ModuleStartScope(const ModuleStartScope&) = delete;
  ModuleStartScope& operator=(const ModuleStartScope&) = delete;

  const TRegistry& registry;
  const std::string library_path;

 private:
  ModuleStartScope* previous_;
};

// Absolute path of the shared library (or program) the framework is linked into.
std::string LoadedLibraryPath();

// Builds `module`'s components and settings from its stored layout, when it names one.
template <class M>
void ReadStoredSettings(M& module) {
  rtl::TPublished published;
  module.Publish(published);
  if (!module.LayoutName().empty())
    rtl::ReadComponentResource(module, module.LayoutName(), published);
}

// The runtime's checked readers of stored settings, as the framework's classes use them.
using rtl::Expected;
using rtl::Into;
using rtl::PropertyValue;
using rtl::ReadBool;
using rtl::ReadEntries;
using rtl::ReadEnum;
using rtl::ReadInt;
using rtl::ReadNamed;
using rtl::ReadSize;
using rtl::ReadString;
using rtl::Setting;

// The framework's own readers; they raise rtl::ELayoutError for a value they cannot take.
std::string ReadColor(const rtl::PropertyValue& value);
std::string ReadTemplate(const rtl::PropertyValue& value);
TAlignment ReadAlignment(const rtl::PropertyValue& value);
TFont ReadFont(const rtl::PropertyValue& value);

// One length of CSS: Px("left", 3) is "left:3px;".
std::string Px(std::string_view property, int value);

// Framework page templates.
std::string DefaultExceptionTemplate();
std::string DefaultInvalidSessionTemplate();
std::string DefaultTerminateTemplate();
// The answer to a page load past the session limit; the page loads itself again after
// `retry_seconds`, so that an unattended display gets in once a place is free.
std::string SessionLimitPage(int retry_seconds);
// Every `marker` in `page` replaced by `text`.
std::string ReplaceAll(std::string page, std::string_view marker, std::string_view text);

}  // namespace web
