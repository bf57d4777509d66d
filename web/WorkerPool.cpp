#include "web/WorkerPool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace web {

struct WorkerPool::Worker {
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void()> job;      // handed over, not yet taken
  bool quit = false;              // leave once nothing is handed over
  bool finished = false;          // the thread has left its loop
  std::atomic<bool> busy{false};  // from the hand-over to the end of the job
  int cpu = -1;                   // the CPU it is bound to; kUnbound once binding failed
  std::thread thread;

  static constexpr int kUnbound = -2;

  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [this] { return job || quit; });
      if (!job) break;
      std::function<void()> run = std::move(job);
      job = nullptr;
      lock.unlock();
      run();
      run = nullptr;
      busy = false;
      lock.lock();
    }
    finished = true;
  }

  void Quit() {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    cv.notify_one();
  }
};

namespace {

// The calling thread's worker, for as long as the thread lives.
struct OwnWorker {
  const WorkerPool* pool = nullptr;
  std::weak_ptr<WorkerPool::Worker> worker;
  ~OwnWorker() {
    // The request thread is gone (its connection closed): its worker goes after its last job.
    if (auto w = worker.lock()) w->Quit();
  }
};
thread_local OwnWorker t_own;

}  // namespace

WorkerPool::~WorkerPool() {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w->Quit();
  for (auto& w : workers) w->thread.join();
}

std::shared_ptr<WorkerPool::Worker> WorkerPool::Start() {
  auto worker = std::make_shared<Worker>();
  std::lock_guard lock(mutex_);
  // Workers whose request threads are gone are joined when the next one starts.
  std::erase_if(workers_, [](const std::shared_ptr<Worker>& w) {
    {
      std::lock_guard worker_lock(w->mutex);
      if (!w->finished) return false;
    }
    w->thread.join();
    return true;
  });
  worker->thread = std::thread([w = worker.get()] {
    pthread_setname_np(pthread_self(), "web-worker");  // tells them apart in top and perf
    w->Loop();
  });
  workers_.push_back(worker);
  return worker;
}

void WorkerPool::Post(std::function<void()> job) {
  std::shared_ptr<Worker> worker = t_own.pool == this ? t_own.worker.lock() : nullptr;
  if (worker && worker->busy) {
    // The job before may be closing still. A handler that outlasted its request (the Ajax
    // time-out) keeps its worker far longer: that worker goes after it, and this thread gets a
    // new one.
    const auto until = std::chrono::steady_clock::now() + kBriefWait;
    while (worker->busy && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (worker->busy) {
      worker->Quit();
      worker = nullptr;
    }
  }
  if (!worker) {
    worker = Start();
    t_own.pool = this;
    t_own.worker = worker;
  }
  const int cpu = worker->cpu == Worker::kUnbound ? -1 : sched_getcpu();
  if (cpu >= 0 && cpu != worker->cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    worker->cpu = pthread_setaffinity_np(worker->thread.native_handle(), sizeof set, &set) == 0
                      ? cpu
                      : Worker::kUnbound;  // not allowed here: it runs wherever it is put
  }
  worker->busy = true;
  {
    std::lock_guard lock(worker->mutex);
    worker->job = std::move(job);
  }
  worker->cv.notify_one();
}

}  // namespace web
