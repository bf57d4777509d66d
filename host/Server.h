#pragma once
// The HTTP side of the host: libmicrohttpd reads each request whole, the extension runs on the
// connection's own thread, and its buffered answer is sent.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/Options.h"
#include "host/RequestDeadline.h"
#include "isapi/isapi.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace host {

struct Request;

class Server {
 public:
  Server(PFN_HttpExtensionProc proc, const HostOptions& options);
  ~Server();  // quiesces, waits a little for running requests and stops, when Stop() was not called
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Start(std::string& error);
  uint16_t Port() const { return port_; }

  // Stops accepting connections; a request that starts later on an open connection gets 503.
  void Quiesce();
  // Waits until every request handed to the extension is answered (or its client is gone), but no
  // longer than `deadline`; returns how many are still in the extension. Requests still being
  // received are not waited for: they get 503 or are cut at the stop.
  unsigned WaitIdle(std::chrono::steady_clock::time_point deadline);
  // Closes every connection and joins all threads.
  void Stop();

 private:
  friend struct Callbacks;
  int Handle(MHD_Connection* connection, const char* url, const char* method, const char* version,
             const char* data, size_t* data_size, void** context);
  void Run(Request& request);
  void Finished(Request* request);
  // A request that counted itself active is done with.
  void Idle();

  PFN_HttpExtensionProc proc_;
  HostOptions options_;
  RequestDeadline deadline_;
  MHD_Daemon* daemon_ = nullptr;
  int quiesced_socket_ = -1;
  uint16_t port_ = 0;

  // Every request passes here: atomics, so that connections never queue on a lock. A request
  // counts itself active before it looks at stopping_, the stop sets stopping_ before it looks at
  // active_ (both sequentially consistent), so one of the two always sees the other.
  std::atomic<bool> stopping_ = false;
  std::atomic<unsigned> active_ = 0;
  std::mutex idle_mutex_;
  std::condition_variable idle_;
};

}  // namespace host
