// Only in the extension library itself: tests link the rest without registering at load.
#include "app/Library.h"

namespace {
// Runs once when the web server loads the library, before it sends any request.
__attribute__((constructor)) void CarregaBiblioteca() {
  RegistraAplicacao(RegistradorDoFramework());
}
}  // namespace
