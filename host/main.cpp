// isapi-host: serves HTTP and runs an ISAPI-style extension library for every request.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "host/Extension.h"
#include "host/Options.h"
#include "host/Server.h"

namespace {

using Clock = std::chrono::steady_clock;

// From the first signal to the exit. Requests still inside the extension after its
// TerminateExtension are waited for until kRequestsDeadline; a stop that is not over by
// kStopDeadline (something in the extension or its libraries does not return) exits with status 1.
constexpr std::chrono::milliseconds kRequestsDeadline{3500};
constexpr std::chrono::milliseconds kStopDeadline{4500};

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void Say(const char* message) {
  ssize_t ignored = write(STDERR_FILENO, message, std::char_traits<char>::length(message));
  (void)ignored;
}

// From the first signal on, a second one exits at once, and so does a stop that overruns.
void WatchTheStop(const sigset_t& signals, Clock::time_point deadline) {
  std::thread([signals, deadline] {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                          static_cast<long>(left.count() % 1000000000)};
      if (sigtimedwait(&signals, nullptr, &wait) > 0) {
        Say("isapi-host: second signal, exiting at once\n");
        _exit(1);
      }
      if (errno != EINTR) break;
    }
    Say("isapi-host: the stop did not finish in time, exiting\n");
    _exit(1);
  }).detach();
}

std::string ExecutablePath(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : self.string();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "isapi-host: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  host::HostOptions options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error))
    return Fail(error + " (see isapi-host --help)");
  if (options.help) {
    std::fputs(host::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.extension.empty())
    options.extension = host::DefaultExtensionPath(ExecutablePath(argv[0]));

  // The stop signals are blocked before any thread exists, so every thread inherits the mask and
  // they are only ever taken by sigwait below, which runs the one stop of the host. Libraries of
  // the extension may install handlers of their own (the Firebird client does, for SIGINT and
  // SIGTERM, at its first use, and its handler starts a shutdown of the client that races ours);
  // a blocked signal never reaches them. A signal sent while the extension loads stays pending.
  const sigset_t stop_signals = StopSignals();
  if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0)
    return Fail("cannot block the stop signals");
  signal(SIGPIPE, SIG_IGN);

  host::Extension extension;
  if (!extension.Load(options.extension, error)) return Fail(error);
  std::printf("extension: %s (version %u.%u)\n", extension.Description().c_str(),
              extension.Version() >> 16, extension.Version() & 0xFFFF);

  host::Server server(extension.Proc(), options);
  if (!server.Start(error)) {
    extension.Terminate();
    return Fail(error);
  }
  const std::string address = options.listen.substr(0, options.listen.rfind(':'));
  std::printf("listening on http://%s:%u/\n", address.c_str(), server.Port());
  std::fflush(stdout);

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  const auto signalled = Clock::now();
  WatchTheStop(stop_signals, signalled + kStopDeadline);
  std::fprintf(stderr, "isapi-host: stopping on signal %d\n", signal_number);

  // No new connections; then the extension ends its work (it refuses what is still waiting and
  // gives up what it cannot finish) while its running requests are answered.
  server.Quiesce();
  const bool terminated = extension.Terminate();
  const unsigned left = server.WaitIdle(signalled + kRequestsDeadline);
  if (!terminated || left > 0) {
    // Threads may still be inside the extension or its libraries: the process ends without
    // waiting for them and without running anything at exit that they might still use.
    if (left > 0)
      std::fprintf(stderr, "isapi-host: %u request(s) still running in the extension; exiting\n",
                   left);
    else
      std::fputs("isapi-host: the extension left work running at its stop; exiting\n", stderr);
    std::fflush(stderr);
    _exit(0);
  }
  server.Stop();
  std::fputs("isapi-host: stopped\n", stderr);
  return 0;
}
