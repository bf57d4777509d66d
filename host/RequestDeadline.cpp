#include "host/RequestDeadline.h"

#include <sys/socket.h>

#include <algorithm>

namespace host {
namespace {

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Arrival::Arrival(int fd) : fd_(fd), since_(Now()) {}

bool Arrival::Arrived() {
  int64_t since = since_.load();
  // Only a request still arriving stops its clock; one the reaper cut stays cut.
  while (since > kAnswering && !since_.compare_exchange_weak(since, kAnswering)) {
  }
  return since != kCut;
}

void Arrival::Answered() {
  int64_t answering = kAnswering;
  since_.compare_exchange_strong(answering, Now());
}

RequestDeadline::RequestDeadline(std::chrono::nanoseconds limit) : limit_ns_(limit.count()) {}

RequestDeadline::~RequestDeadline() {
  Stop();
}

void RequestDeadline::Start() {
  reaper_ = std::thread([this] { Reap(); });
}

void RequestDeadline::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (reaper_.joinable()) reaper_.join();
}

Arrival* RequestDeadline::Open(int fd) {
  auto* arrival = new Arrival(fd);
  std::lock_guard lock(mutex_);
  open_.insert(arrival);
  return arrival;
}

void RequestDeadline::Close(Arrival* arrival) {
  {
    std::lock_guard lock(mutex_);
    open_.erase(arrival);
  }
  delete arrival;
}

void RequestDeadline::Reap() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // A clock only ever restarts later than now, so the earliest deadline seen in this round is
    // the next one due: the reaper sleeps until then instead of polling.
    const int64_t now = Now();
    int64_t next = now + limit_ns_;
    for (Arrival* arrival : open_) {
      int64_t since = arrival->since_.load();
      if (since <= Arrival::kAnswering) continue;
      if (now - since < limit_ns_) {
        next = std::min(next, since + limit_ns_);
        continue;
      }
      // Shut down, never closed: the socket stays libmicrohttpd's, whose reads and writes on it
      // fail from now on, so the connection's thread ends it as a broken connection. Close()
      // takes the lock, so the descriptor is still this connection's here.
      if (arrival->since_.compare_exchange_strong(since, Arrival::kCut))
        shutdown(arrival->fd_, SHUT_RDWR);
    }
    wake_.wait_for(lock, std::chrono::nanoseconds(next - now + 1));
  }
}

}  // namespace host
