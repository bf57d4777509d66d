/*
 * Loads an extension library, looks up its three entry points and runs its version call, which it
 * must pass before Load reports success; it then keeps the version and description. Terminate
 * calls the library's shutdown entry at most once. A failed Load clears that entry, so Terminate
 * does nothing afterwards.
 */
#include "host/Extension.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace host {

bool Extension::Load(const std::string& path, std::string& error) {
  // Absolute but not canonical: the extension finds its application folder from the path it was
  // loaded by, which must stay the folder the user named even when the library is a symlink.
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  // When the absolute form cannot be built, the path is used as given rather than failing the
  // load.
  if (ec) absolute = path;
  // RTLD_NOW makes an unresolved symbol fail here, at start-up, not on the first request that
  // needs it.
  handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error = std::string("cannot load extension: ") + (reason ? reason : absolute.c_str());
    return false;
  }
  auto get_version =
      reinterpret_cast<PFN_GetExtensionVersion>(dlsym(handle_, "GetExtensionVersion"));
  proc_ = reinterpret_cast<PFN_HttpExtensionProc>(dlsym(handle_, "HttpExtensionProc"));
  terminate_ = reinterpret_cast<PFN_TerminateExtension>(dlsym(handle_, "TerminateExtension"));
  for (auto [name, found] : {std::pair{"GetExtensionVersion", get_version != nullptr},
                             std::pair{"HttpExtensionProc", proc_ != nullptr},
                             std::pair{"TerminateExtension", terminate_ != nullptr}}) {
    if (!found) {
      error = "extension " + absolute + " does not export " + name;
      // Cleared so that a later Terminate() returns true without calling into a library that never
      // finished loading.
      terminate_ = nullptr;
      return false;
    }
  }
  HSE_VERSION_INFO info{};
  if (!get_version(&info)) {
    error = "extension " + absolute + " refused to load (GetExtensionVersion returned FALSE)";
    terminate_ = nullptr;
    return false;
  }
  version_ = info.dwExtensionVersion;
  description_.assign(info.lpszExtensionDesc,
                      strnlen(info.lpszExtensionDesc, sizeof info.lpszExtensionDesc));
  return true;
}

bool Extension::Terminate() {
  if (terminate_ == nullptr) return true;
  auto terminate = terminate_;
  // Cleared before the call, so a second or overlapping Terminate() returns true instead of
  // calling it again.
  terminate_ = nullptr;
  return terminate(HSE_TERM_MUST_UNLOAD) != 0;
}

}  // namespace host
