// The server module, the main module, the registry the application fills at load, the
// framework's default page templates and its log.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "rtl/Settings.h"
#include "web/Internal.h"

namespace web {

namespace {

// Function-local so that it exists before the first registration, whatever the link order.
TRegistry& MutableRegistry() {
  static TRegistry registry;
  return registry;
}

// The server module handed out by UniServerModule; InitServerModule sets it, and the server clears
// it when it frees that module.
TUniGUIServerModule* g_server_module = nullptr;
// Innermost start scope of this thread; each scope keeps the one it replaced, so scopes nest.
thread_local ModuleStartScope* t_start_scope = nullptr;

// Duplicate names collapse into one entry and their order is lost.
std::set<std::string> ReadNameSet(const rtl::PropertyValue& value) {
  const std::vector<std::string> names = rtl::ReadStrings(value);
  return {names.begin(), names.end()};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Registry

const TRegistry& LoadedRegistry() {
  return MutableRegistry();
}

void RegisterServerModuleClass(ServerModuleFactory factory) {
  // A later registration replaces the earlier factory.
  MutableRegistry().ServerModuleClass = std::move(factory);
}

void RegisterMainModuleClass(MainModuleFactory factory) {
  MutableRegistry().MainModuleClass = std::move(factory);
}

void RegisterAppFormClass(std::string_view class_name, bool is_login_form, bool is_mobile_form,
                          FormFactory factory) {
  TRegistry& registry = MutableRegistry();
  // Forms are kept by the pair of flags, one per kind (login or not, mobile or not); registering
  // the same pair again replaces both its factory and its name.
  registry.Forms[is_login_form][is_mobile_form] = std::move(factory);
  registry.FormNames[is_login_form][is_mobile_form] = std::string(class_name);
}

// ---------------------------------------------------------------------------------------------
// Server-module initialisation

ModuleStartScope::ModuleStartScope(const TRegistry& registry_in, std::string library_path_in)
    : registry(registry_in), library_path(std::move(library_path_in)), previous_(t_start_scope) {
  // Construction makes this the thread's current scope and the destructor restores the previous
  // one, so scopes must end in reverse order of their start, as block scopes do.
  t_start_scope = this;
}

ModuleStartScope::~ModuleStartScope() {
  t_start_scope = previous_;
}

std::string LoadedLibraryPath() {
  Dl_info info{};
  // dladdr on this function's own address names the shared object holding this code rather than
  // the host executable; if it fails or gives no file name, the path is empty.
  if (dladdr(reinterpret_cast<void*>(&LoadedLibraryPath), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  // Symbolic links are resolved when realpath succeeds; otherwise the name as loaded is returned.
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

void SetUniServerModule(TUniGUIServerModule* module) {
  g_server_module = module;
}

TUniGUIServerModule* UniServerModule() {
  return g_server_module;
}

void InitServerModule(TUniGUIServerModule* module) {
  const ModuleStartScope* scope = t_start_scope;
  // Inside a ModuleStartScope the starting server's library path and registry are used; otherwise
  // those of the loaded library.
  const std::string library = scope ? scope->library_path : LoadedLibraryPath();
  const auto slash = library.rfind('/');
  SetUniServerModule(module);
  module->registry_ = scope ? scope->registry : LoadedRegistry();
  // The path is split at its last slash: "/srv/app/mod.so" gives the start path "/srv/app/" and
  // the process name "mod.so". A path with no slash, the empty one included, gives "./" and the
  // whole path.
  module->start_path_ = slash == std::string::npos ? "./" : library.substr(0, slash + 1);
  module->process_name_ = slash == std::string::npos ? library : library.substr(slash + 1);
  // Server::StartModule checks this flag to learn that FirstInitialisation got this far.
  module->initialised_ = true;
}

// ---------------------------------------------------------------------------------------------
// Server module

TUniGUIServerModule::TUniGUIServerModule() : rtl::TComponent(nullptr) {
  // Defaults set before any stored property is read; SetProperty may replace each of them.
  ServerMessages.InvalidSessionMessage = "Sessão inválida ou em Timeout.";
  ServerMessages.ExceptionTemplate = DefaultExceptionTemplate();
  ServerMessages.InvalidSessionTemplate = DefaultInvalidSessionTemplate();
  ConnectionFailureRecovery.ErrorMessage = "Erro de conexão";
  ConnectionFailureRecovery.RetryMessage = "Repetindo...";
}

bool TUniGUIServerModule::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto apply = [&] {
    // Grouped names (ServerMessages, ConnectionFailureRecovery, SSL) read their own entries, so a
    // certificate is given as SSL.SSLCertFile; a name matched nowhere here goes on to TComponent.
    return ReadNamed(
        name, value,
        {{"Title", Into(Title, ReadString)},
         {"Favicon", Into(Favicon, ReadString)},
         {"SessionTimeout", Into(SessionTimeout, ReadInt)},
         {"AjaxTimeout", Into(AjaxTimeout, ReadInt)},
         {"Options", Into(Options, ReadNameSet)},
         {"AutoCoInitialize", Into(AutoCoInitialize, ReadBool)},
         {"TempFolder", Into(TempFolder, ReadString)},
         {"SuppressErrors", Into(SuppressErrors, ReadNameSet)},
         {"Port", Into(Port, ReadInt)},
         {"ServerMessages",
          [&](const rtl::PropertyValue& messages) {
            ReadEntries(
                messages,
                {{"InvalidSessionMessage", Into(ServerMessages.InvalidSessionMessage, ReadString)},
                 {"ExceptionTemplate", Into(ServerMessages.ExceptionTemplate, ReadTemplate)},
                 {"InvalidSessionTemplate",
                  Into(ServerMessages.InvalidSessionTemplate, ReadTemplate)}});
          }},
         {"ConnectionFailureRecovery",
          [&](const rtl::PropertyValue& recovery) {
            ReadEntries(
                recovery,
                {{"ErrorMessage", Into(ConnectionFailureRecovery.ErrorMessage, ReadString)},
                 {"RetryMessage", Into(ConnectionFailureRecovery.RetryMessage, ReadString)}});
          }},
         {"SSL", [&](const rtl::PropertyValue& ssl) {
            ReadEntries(ssl, {{"Enabled", Into(SSLEnabled, ReadBool)},
                              {"SSLCertFile", Into(SSLCertFile, ReadString)},
                              {"SSLKeyFile", Into(SSLKeyFile, ReadString)},
                              {"SSLRootCertFile", Into(SSLRootCertFile, ReadString)},
                              {"SSLPassword", Into(SSLPassword, ReadString)}});
          }}});
  };
  return rtl::Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

bool TUniGUIServerModule::SetEvent(std::string_view event, rtl::TNotifyEvent handler) {
  // Only OnCreate is kept here; Server::StartModule calls it after the stored settings are read.
  if (event != "OnCreate") return rtl::TComponent::SetEvent(event, std::move(handler));
  OnCreate = std::move(handler);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Main module

TUniGUIMainModule::TUniGUIMainModule(TUniGUIApplication& app)
    : rtl::TComponent(nullptr), app_(&app) {
  // The main module's defaults, which SetProperty may likewise replace.
  ServerMessages.LoadingMessage = "Carregando...";
  ServerMessages.UnavailableErrMsg = "Erro de comunicação";
  ServerMessages.TerminateMessage = "Sessão finalizada.";
  ServerMessages.InvalidSessionMessage = "Sessão inválida ou em Timeout.";
  ServerMessages.TerminateTemplate = DefaultTerminateTemplate();
}

bool TUniGUIMainModule::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto apply = [&] {
    // Only three names are read here; ServerMessages takes its entries from a nested group, and
    // everything else goes to TComponent.
    return ReadNamed(
        name, value,
        {{"TouchTheme", Into(TouchTheme, ReadString)},
         {"EnableSynchronousOperations", Into(EnableSynchronousOperations, ReadBool)},
         {"ServerMessages", [&](const rtl::PropertyValue& messages) {
            ReadEntries(
                messages,
                {{"LoadingMessage", Into(ServerMessages.LoadingMessage, ReadString)},
                 {"UnavailableErrMsg", Into(ServerMessages.UnavailableErrMsg, ReadString)},
                 {"TerminateMessage", Into(ServerMessages.TerminateMessage, ReadString)},
                 {"InvalidSessionMessage", Into(ServerMessages.InvalidSessionMessage, ReadString)},
                 {"TerminateTemplate", Into(ServerMessages.TerminateTemplate, ReadTemplate)}});
          }}});
  };
  return rtl::Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

// ---------------------------------------------------------------------------------------------
// Templates

// A page template is stored as one text or as a list of lines.
std::string ReadTemplate(const rtl::PropertyValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) rtl::Expected("a text or a list of lines", value);
  std::string page;
  // Every line gets a newline after it, the last one included: ["<p>", "x"] gives "<p>\nx\n".
  for (const std::string& line : rtl::ReadStrings(value)) page += line + '\n';
  return page;
}

void LogLine(std::string_view text) {
  // One write, so that lines of different threads do not interleave.
  std::string line = "web: ";
  line.append(text).push_back('\n');
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

std::string ReplaceAll(std::string page, std::string_view marker, std::string_view text) {
  // An empty marker would match at every position, so the page is returned unchanged.
  if (marker.empty()) return page;
  for (auto at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + text.size())) {
    page.replace(at, marker.size(), text);
  }
  return page;
}

std::string DefaultExceptionTemplate() {
  // The message and url placeholders are later filled with the HTML-encoded message and the
  // application's address.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Error</title></head>\n"
         "<body style=\"background-color:#FFFFFF;font-family:sans-serif\">\n"
         "<p style=\"text-align:center\">An exception occurred in the application:</p>\n"
         "<p style=\"text-align:center;color:#A00000\">[###message###]</p>\n"
         "<p style=\"text-align:center\"><a href=\"[###url###]\">Restart application</a></p>\n"
         "</body></html>\n";
}

std::string DefaultInvalidSessionTemplate() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Session</title></head>\n"
         "<body style=\"background-color:#FFFFFF;font-family:sans-serif\">\n"
         "<p style=\"text-align:center\">[###message###]</p>\n"
         "<p style=\"text-align:center\"><a href=\"[###url###]\">Restart application</a></p>\n"
         "</body></html>\n";
}

std::string DefaultTerminateTemplate() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title></title></head>\n"
         "<body style=\"background-color:#FFFFFF;font-family:sans-serif\">\n"
         "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>\n"
         "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Restart "
         "application</a></p>\n"
         "</body></html>\n";
}

std::string SessionLimitPage(int retry_seconds) {
  // The refresh meta tag reloads the page after retry_seconds, so a waiting browser tries again
  // without a click.
  return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"" +
         std::to_string(retry_seconds) +
         "\"><title>Servidor ocupado</title></head>\n"
         "<body style=\"background-color:#FFFFFF;font-family:sans-serif\">\n"
         "<p style=\"text-align:center;color:#0000A0\">O servidor já atende o número máximo de "
         "painéis.</p>\n"
         "<p style=\"text-align:center\">Tente novamente em instantes; esta página tenta de novo "
         "sozinha.</p>\n"
         "</body></html>\n";
}

}  // namespace web
