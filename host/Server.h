#pragma once
// The HTTP side of the host: libmicrohttpd reads each request whole, the extension runs on the
// connection's own thread, and its buffered answer is sent.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/Options.h"
#include "host/isapi.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace host {

struct Request;

class Server {
 public:
  Server(PFN_HttpExtensionProc proc, const HostOptions& options);
  ~Server();  // stops gracefully when Stop() was not called
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Start(std::string& error);
  uint16_t Port() const { return port_; }

  // Stops accepting connections; a request that starts later on an open connection gets 503.
  void Quiesce();
  // Returns once every request handed to the extension is answered (or its client is gone).
  // Requests still being received are not waited for: they get 503 or are cut at the stop.
  void WaitIdle();
  // Closes every connection and joins all threads.
  void Stop();

 private:
  friend struct Callbacks;
  int Handle(MHD_Connection* connection, const char* url, const char* method, const char* version,
             const char* data, size_t* data_size, void** context);
  void Run(Request& request);
  bool Stopping();
  void Finished(Request* request);

  PFN_HttpExtensionProc proc_;
  HostOptions options_;
  MHD_Daemon* daemon_ = nullptr;
  int quiesced_socket_ = -1;
  uint16_t port_ = 0;

  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopping_ = false;
  unsigned active_ = 0;
};

}  // namespace host
