#include "HostProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <stdexcept>

namespace hosttest {

// HOST_TEST_EXTENSION and HOST_INCOMPLETE_EXTENSION are macros that must be defined when this file
// is compiled.
std::string TestExtensionPath() {
  return HOST_TEST_EXTENSION;
}
std::string IncompleteExtensionPath() {
  return HOST_INCOMPLETE_EXTENSION;
}

HostProcess::HostProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  char name[] = "/tmp/host-test-stderr-XXXXXX";
  // This descriptor becomes the child's stderr; the parent keeps only the file name, so it can
  // read the file later through Stderr().
  int err = mkstemp(name);
  if (err < 0) throw std::runtime_error("mkstemp failed");
  stderr_file_ = name;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, stdout goes into the pipe and stderr into the file, then the host is exec'd;
  // _exit(127) runs only when execv fails, and it skips the parent's atexit handlers.
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err);
    // Replaces inherited variables of the same name; the rest of the parent's environment is kept.
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(HOST_EXECUTABLE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(HOST_EXECUTABLE, argv.data());
    _exit(127);
  }
  // The parent closes its copy of the write end, so read() returns 0 once the child exits or
  // closes its stdout.
  close(out[1]);
  close(err);

  // Read stdout up to the listening line or the end of the output.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Polls in 100 ms steps, so the 15 s deadline is still checked when the child prints nothing.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, n);
    size_t at = output.find("listening on http://");
    // A listening line counts only once its newline has arrived; a partial line waits for the next
    // read.
    size_t end = at == std::string::npos ? at : output.find('\n', at);
    if (end != std::string::npos) {
      listening_line_ = output.substr(at, end - at);
      port_ =
          static_cast<uint16_t>(std::stoi(listening_line_.substr(listening_line_.rfind(':') + 1)));
      break;
    }
  }
  close(out[0]);  // later output goes nowhere; the host ignores SIGPIPE
}

HostProcess::~HostProcess() {
  // A child that has already been reaped is left alone; its pid may belong to another process by
  // now.
  if (exit_status_ == kNotExited && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (!stderr_file_.empty()) unlink(stderr_file_.c_str());
}

void HostProcess::Signal(int signal_number) {
  kill(pid_, signal_number);
}

bool HostProcess::Reap(int options) {
  int status = 0;
  if (waitpid(pid_, &status, options) != pid_) return false;
  // A child killed by a signal reports 128 plus the signal number, as a shell does; SIGKILL (9)
  // gives 137.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int HostProcess::Wait(std::chrono::milliseconds limit) {
  if (exit_status_ != kNotExited) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls with WNOHANG every 5 ms until the child exits or the limit passes.
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "host did not stop in " << limit.count() << " ms; killed it\n" << Stderr();
      kill(pid_, SIGKILL);
      Reap(0);
      // Set after Reap, so the caller sees kDidNotStop instead of the 137 that the kill would
      // leave.
      exit_status_ = kDidNotStop;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exit_status_;
}

std::string HostProcess::Stderr() {
  // The file is read afresh on each call and holds everything the child has written so far.
  std::ifstream in(stderr_file_);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace hosttest
