// isapi-host: serves HTTP and runs an ISAPI-style extension library for every request.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/Extension.h"
#include "host/Options.h"
#include "host/Server.h"

namespace {

// The signal handler only writes to this pipe; the main thread does the stopping. Any thread may
// take the signal: libmicrohttpd sets its own threads' signal masks.
int stop_pipe[2] = {-1, -1};
std::atomic<int> stop_signals{0};

void OnStopSignal(int signal_number) {
  if (stop_signals.fetch_add(1) > 0) {
    static const char kMessage[] = "isapi-host: second signal, exiting at once\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(1);
  }
  const char byte = static_cast<char>(signal_number);
  ssize_t ignored = write(stop_pipe[1], &byte, 1);
  (void)ignored;
}

bool HandleStopSignals() {
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Blocks until the first SIGINT or SIGTERM; returns its number.
int WaitForStopSignal() {
  char byte = 0;
  while (read(stop_pipe[0], &byte, 1) != 1) {
  }
  return byte;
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

  // Installed first, so a stop asked for while the extension loads is not lost.
  if (!HandleStopSignals()) return Fail("cannot install the signal handlers");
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

  const int signal_number = WaitForStopSignal();
  std::fprintf(stderr, "isapi-host: stopping on signal %d, waiting for running requests\n",
               signal_number);
  server.Quiesce();
  server.WaitIdle();
  server.Stop();
  extension.Terminate();
  std::fputs("isapi-host: stopped\n", stderr);
  return 0;
}
