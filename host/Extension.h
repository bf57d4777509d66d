#pragma once
// An extension library loaded once for the life of the host. It is never unloaded: threads or
// exit handlers that it leaves behind may still point into it.
#include <string>

#include "isapi/isapi.h"

namespace host {

class Extension {
 public:
  // Loads the library, resolves its three entry points and calls GetExtensionVersion.
  // Returns false with a one-line reason in `error` when any step fails.
  bool Load(const std::string& path, std::string& error);

  const std::string& Description() const { return description_; }
  uint32_t Version() const { return version_; }
  PFN_HttpExtensionProc Proc() const { return proc_; }
  // Calls TerminateExtension once; false when it reports work it could not end (later calls
  // return true and do nothing).
  bool Terminate();

 private:
  void* handle_ = nullptr;
  PFN_HttpExtensionProc proc_ = nullptr;
  PFN_TerminateExtension terminate_ = nullptr;
  std::string description_;
  uint32_t version_ = 0;
};

}  // namespace host
