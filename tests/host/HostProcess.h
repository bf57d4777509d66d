#pragma once
// The real isapi-host as a child process, for tests that talk to it over HTTP.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hosttest {

class HostProcess {
 public:
  // Starts `isapi-host args...` with extra environment variables. Returns once the host printed
  // its "listening on" line, or once it exited (then Port() is 0).
  HostProcess(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
  ~HostProcess();  // kills a host that is still running
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  uint16_t Port() const { return port_; }
  const std::string& ListeningLine() const { return listening_line_; }
  void Signal(int signal_number);
  // Waits for the exit; returns the exit status, or 128 + signal when killed. A host that has
  // not exited within `limit` fails the test ("host did not stop"), is killed, and kDidNotStop
  // is returned.
  int Wait(std::chrono::milliseconds limit = kStopLimit);
  static constexpr std::chrono::milliseconds kStopLimit{5000};
  static constexpr int kDidNotStop = -1;
  // Everything written to stderr, read through once the process has exited.
  std::string Stderr();

 private:
  static constexpr int kNotExited = -2;
  // Collects the exit status when the process has exited; `options` as for waitpid.
  bool Reap(int options);

  pid_t pid_ = -1;
  int exit_status_ = kNotExited;
  uint16_t port_ = 0;
  std::string listening_line_;
  std::string stderr_file_;
};

// The test extension built beside these tests, and the one that lacks an entry point.
std::string TestExtensionPath();
std::string IncompleteExtensionPath();

}  // namespace hosttest
