// An extension that lacks TerminateExtension: the host must refuse to serve it.
#include "isapi/isapi.h"

extern "C" {
__attribute__((visibility("default"))) int GetExtensionVersion(HSE_VERSION_INFO*) {
  return 1;
}
__attribute__((visibility("default"))) uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK*) {
  return HSE_STATUS_ERROR;
}
}
