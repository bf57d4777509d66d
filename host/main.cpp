// isapi-host: serves HTTP and runs an ISAPI-style extension library for every request.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "host/Extension.h"
#include "host/Options.h"
#include "host/Server.h"

namespace {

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
  if (options.io_threads == 0)
    options.io_threads = host::DefaultIoThreads(std::thread::hardware_concurrency());

  // Blocked before any thread exists, the extension's included, so only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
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
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "isapi-host: stopping on signal %d, waiting for running requests\n",
               signal_number);
  std::thread([stop_signals] {
    int again = 0;
    sigwait(&stop_signals, &again);
    std::fputs("isapi-host: second signal, exiting at once\n", stderr);
    _exit(1);
  }).detach();

  server.Quiesce();
  server.WaitIdle();
  server.Stop();
  extension.Terminate();
  std::fputs("isapi-host: stopped\n", stderr);
  return 0;
}
