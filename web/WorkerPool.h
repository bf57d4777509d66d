#pragma once
// The threads that run sessions' event handlers when a main module enables synchronous
// operations, shared by every session: a session's handlers go through its own Strand, so they
// run one at a time and in order, on whichever worker is free.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace web {

// How long a thread looks for work or an answer that is about to come before it sleeps: a
// sleeping thread costs a wake-up of several microseconds at each hand-off.
inline constexpr std::chrono::microseconds kBriefWait{100};

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  // Runs what is queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);

 private:
  void Work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<std::size_t> queued_{0};
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Jobs posted to one strand run one after the other, never two at once.
class Strand : public std::enable_shared_from_this<Strand> {
 public:
  explicit Strand(WorkerPool& pool) : pool_(pool) {}
  void Post(std::function<void()> job);

 private:
  void Drain();
  WorkerPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

}  // namespace web
