#pragma once
// The stop of the process, as the libraries in it take part: when the web server ends the
// application, work still running on other threads is first asked to give up; then, once nothing
// of a library runs, the library lets go of what it holds for the whole process, as a unit's
// finalization does when a library is unloaded.
#include <functional>

namespace rtl {

// A library registers once, at its first use. `cancel` must be safe to call from any thread while
// the library works on others; `finalize` runs at most once.
void RegisterShutdown(std::function<void()> cancel, std::function<void()> finalize);

// Every registered cancel, in the order of registration.
void CancelRunningWork();
// Every registered finalize, the latest registration first; later calls do nothing.
void Finalize();

}  // namespace rtl
