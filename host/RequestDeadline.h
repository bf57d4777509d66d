#pragma once
// A deadline for each request to arrive whole. libmicrohttpd's own time-out only bounds the
// silence between two reads, so a client that sends a byte now and then holds its connection, and
// with it a thread and a slot of the connection limit, for ever. Here every connection carries
// the moment its current request began to arrive, and a reaper thread shuts down the socket of
// any whose request is still incomplete when the limit has passed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace host {

// One connection's clock; its request-arrival moments are told from the connection's thread.
class Arrival {
 public:
  explicit Arrival(int fd);
  int fd() const { return fd_; }
  // The whole request is in hand, or an answer is queued before it is: the clock stops, and the
  // reaper leaves the connection alone while the extension runs and the answer is sent. False
  // when the reaper has cut the connection first.
  bool Arrived();
  // The previous answer is out: the next request on the kept-alive connection starts arriving.
  void Answered();

 private:
  friend class RequestDeadline;
  static constexpr int64_t kAnswering = 0;
  static constexpr int64_t kCut = -1;

  const int fd_;
  // Steady-clock nanoseconds since the current request began to arrive, or kAnswering, or kCut.
  std::atomic<int64_t> since_;
};

class RequestDeadline {
 public:
  explicit RequestDeadline(std::chrono::nanoseconds limit);
  ~RequestDeadline();  // stops the reaper
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  void Start();
  void Stop();

  // A connection on socket `fd` was accepted; its first request starts arriving now. The Arrival
  // is the connection's until Close.
  Arrival* Open(int fd);
  // libmicrohttpd tells of a closed connection once its thread has ended and before it closes
  // the socket: after this the reaper never touches `fd`, which the system may hand to a new
  // connection as soon as it is closed.
  void Close(Arrival* arrival);

 private:
  void Reap();

  const int64_t limit_ns_;
  std::mutex mutex_;  // guards open_ and stopping_, and is held while a socket is shut down
  std::condition_variable wake_;
  std::unordered_set<Arrival*> open_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace host
