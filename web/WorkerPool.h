#pragma once
// The threads that run sessions' event handlers when a main module enables synchronous
// operations. Each request thread that hands handlers over has a worker thread of its own, bound
// to the CPU the request thread runs on when it hands one over: the request thread then waits by
// yielding that CPU to it, and no wake-up crosses to another CPU (on a virtual machine that costs
// far more than the handler itself).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace web {

// How long a thread waiting for a handler that is about to finish looks for it, yielding its CPU,
// before it sleeps.
inline constexpr std::chrono::microseconds kBriefWait{100};

class WorkerPool {
 public:
  WorkerPool() = default;
  // Lets the handlers handed over finish, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on the calling thread's worker. Raises when no thread can be started for it.
  void Post(std::function<void()> job);

  struct Worker;

 private:
  std::shared_ptr<Worker> Start();

  std::mutex mutex_;
  std::vector<std::shared_ptr<Worker>> workers_;
};

}  // namespace web
