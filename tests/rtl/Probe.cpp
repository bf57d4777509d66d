/*
 * Spawns the RTL_PROBE program with posix_spawn, passing exactly the given arguments after its
 * path and exactly the given environment, and captures its stdout through a pipe. RunProbe reads
 * until end of file, then reaps the child and reports the output, the exit code and the time from
 * spawn to reap.
 */
#include "Probe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

ProbeResult RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv_text{RTL_PROBE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = env;
  // The char* arrays point into argv_text and env_text, so both must outlive the spawn.
  const auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(argv_text), envp = pointers(env_text);

  int fds[2];
  // O_CLOEXEC keeps the pipe out of the child except where it is dup2'd onto stdout, so end of
  // file comes once every process holding that stdout has closed it.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must close here, or the read loop would never see end of
  // file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv_text[0]);
  }
  ProbeResult result;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // exit_code stays -1 when the probe was ended by a signal.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}
