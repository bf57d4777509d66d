/*
 * Keeps the registered cancel and finalize pairs in a process-wide registry guarded by a mutex.
 * CancelRunningWork copies, and Finalize takes, what it needs under the lock, then runs the
 * callbacks outside it. A callback may therefore call RegisterShutdown without blocking on the
 * lock. Finalize empties the registry and sets a flag, so it runs once.
 */
#include "rtl/Shutdown.h"

#include <mutex>
#include <utility>
#include <vector>

namespace rtl {

namespace {

struct Registered {
  std::function<void()> cancel;
  std::function<void()> finalize;
};

struct Registry {
  std::mutex mutex;
  std::vector<Registered> libraries;
  bool finalized = false;
};

// Never destroyed: a library may register from a thread that outlives static destruction.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

void RegisterShutdown(std::function<void()> cancel, std::function<void()> finalize) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.libraries.push_back({std::move(cancel), std::move(finalize)});
}

void CancelRunningWork() {
  std::vector<std::function<void()>> cancels;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& library : r.libraries)
      if (library.cancel) cancels.push_back(library.cancel);
  }
  for (const auto& cancel : cancels) cancel();
}

void Finalize() {
  std::vector<Registered> libraries;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Every later call returns here.
    if (r.finalized) return;
    r.finalized = true;
    libraries.swap(r.libraries);
  }
  // Runs in reverse, so the latest registration finalizes first.
  for (auto it = libraries.rbegin(); it != libraries.rend(); ++it)
    if (it->finalize) it->finalize();
}

}  // namespace rtl
