// Figures of the web framework behind the real host: page weight, memory per never-shown session,
// page loads up to the session limit, and timer-event throughput and latency with many sessions,
// beside a flood of events naming unknown session ids and a bare libmicrohttpd responder answering
// a constant, in alternating rounds of the same run. Prints figures; asserts nothing.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = PAINEL_BUILD_DIR "/bin/isapi-host";
  std::string extension = PAINEL_BUILD_DIR "/tests/web/testapp-folder/web_testapp.so";
  std::string scenario = "bench";  // the test application's first parameter
  std::string timer = "tTick";
  int sessions = 1000;
  int limit = 2000;  // WEB_MAX_SESSIONS of the host whose page loads run up to it
  int connections = 16;
  int rounds = 5;
  double seconds = 3;
};

// ---------------------------------------------------------------------------------------------
// A keep-alive HTTP/1.1 client, one request at a time.

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

class Connection {
 public:
  explicit Connection(int port) : port_(port) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Response Send(const std::string& method, const std::string& path, const std::string& body = {},
                const std::string& extra_headers = {}) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
    if (!body.empty() || method == "POST")
      request +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n";
    request += "\r\n" + body;
    // A kept connection the server has closed meanwhile fails at once: one fresh try.
    for (int attempt = 0;; ++attempt) {
      try {
        if (fd_ < 0) Open();
        WriteAll(request);
        return Read();
      } catch (const std::exception&) {
        Close();
        if (attempt == 1) throw;
      }
    }
  }

 private:
  int port_;
  int fd_ = -1;
  std::string buffer_;

  void Open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    buffer_.clear();
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void WriteAll(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<size_t>(n);
    }
  }

  void Fill() {
    char chunk[16384];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    buffer_.append(chunk, static_cast<size_t>(n));
  }

  std::string Take(size_t n) {
    while (buffer_.size() < n) Fill();
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
  }

  std::string Line() {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) Fill();
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
  }

  Response Read() {
    Response r;
    const std::string status = Line();
    if (status.size() < 12) throw std::runtime_error("bad status line");
    r.status = std::atoi(status.c_str() + 9);
    for (std::string line; !(line = Line()).empty();) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    if (r.headers["transfer-encoding"] == "chunked") {
      for (size_t size; (size = std::stoul(Line(), nullptr, 16)) != 0;) {
        r.body += Take(size);
        Line();
      }
      Line();
    } else {
      r.body =
          Take(std::stoul(r.headers.count("content-length") ? r.headers["content-length"] : "0"));
    }
    if (r.headers["connection"] == "close") Close();
    return r;
  }
};

// ---------------------------------------------------------------------------------------------
// The host under test, as a child process.

class HostProcess {
 public:
  // `max_sessions`: the host's WEB_MAX_SESSIONS.
  HostProcess(const Options& o, int max_sessions) {
    std::vector<std::string> env_strings = {"WEB_MAX_SESSIONS=" + std::to_string(max_sessions)};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "WEB_MAX_SESSIONS=", 17) != 0) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {o.host,        o.scenario,    "--listen",
                                     "127.0.0.1:0", "--extension", o.extension};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, o.host.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
      throw std::runtime_error("cannot start " + o.host);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string seen;
    char c;
    while (read(out[0], &c, 1) == 1) {
      if (c != '\n') {
        seen += c;
        continue;
      }
      if (const size_t at = seen.rfind("http://127.0.0.1:"); at != std::string::npos) {
        port_ = std::atoi(seen.c_str() + at + 17);
        break;
      }
      seen.clear();
    }
    close(out[0]);
    if (port_ == 0) throw std::runtime_error("the host did not report its address");
  }
  ~HostProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  long RssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The bare responder: libmicrohttpd with the host's threading (a thread per connection beside the
// polling thread), in a process of its own like the host. It reads each body and answers a
// constant of a tick answer's size with the headers the framework sends.

constexpr char kBareAnswer[] = R"({"ops":[{"id":"lTick","op":"caption","text":"tick 1"}]})";

MHD_Result Constant(void*, MHD_Connection* connection, const char*, const char*, const char*,
                    const char* data, size_t* upload_size, void** context) {
  auto* body = static_cast<std::string*>(*context);
  if (body == nullptr) {
    *context = new std::string;
    return MHD_YES;
  }
  if (*upload_size != 0) {
    body->append(data, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  MHD_Response* response = MHD_create_response_from_buffer(
      sizeof kBareAnswer - 1, const_cast<char*>(kBareAnswer), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          "application/json; charset=utf-8");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
  const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return result;
}

void FreeBody(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<std::string*>(*context);
  *context = nullptr;
}

class BareProcess {
 public:
  // Forked before the benchmark starts any thread of its own.
  BareProcess() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(out[0]);
      MHD_Daemon* daemon =
          MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION |
                               MHD_USE_AUTO | MHD_USE_ITC,
                           0, nullptr, nullptr, &Constant, nullptr, MHD_OPTION_CONNECTION_TIMEOUT,
                           60u, MHD_OPTION_CONNECTION_LIMIT, 1000u, MHD_OPTION_NOTIFY_COMPLETED,
                           &FreeBody, nullptr, MHD_OPTION_END);
      const int port = daemon ? MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port : 0;
      if (write(out[1], &port, sizeof port) != sizeof port || port == 0) _exit(1);
      close(out[1]);
      pause();  // until the SIGTERM of the destructor
      _exit(0);
    }
    close(out[1]);
    if (read(out[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(out[0]);
    if (port_ == 0) throw std::runtime_error("cannot start the bare responder");
  }
  ~BareProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// CPU time a process has used so far, all its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of all of a process's threads so far, voluntary and not.
long ContextSwitches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::atol(line.c_str() + line.find(':') + 1);
  }
  return total;
}

// ---------------------------------------------------------------------------------------------

std::string SessionOf(const std::string& page) {
  const std::string key = "\"sid\":\"";
  const size_t at = page.find(key);
  if (at == std::string::npos) throw std::runtime_error("no session id in the page");
  return page.substr(at + key.size(), page.find('"', at + key.size()) - at - key.size());
}

struct Session {
  std::string sid;
  long seq = 0;
};

std::string EventBody(const std::string& sid, long seq, const std::string& timer) {
  return R"({"sid":")" + sid + R"(","seq":)" + std::to_string(seq) + R"(,"comp":")" + timer +
         R"(","event":"timer"})";
}

// How many ended session ids the framework remembers at most.
constexpr int kEndedIdsRemembered = 10000;

// A well-formed session id that no session has.
std::string UnknownId(std::mt19937_64& random) {
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return id;
}

struct Figures {
  double events_per_s = 0, p50_ms = 0, p99_ms = 0;
  double cpu_us = 0;    // the server's CPU time per event
  double switches = 0;  // the server's context switches per event
  long errors = 0;
};

// Closed loop: each connection sends the timer events of its own share of the sessions in turn, so
// a session's events come one at a time and in order, as from one browser; or, with
// `unknown_ids`, each event names a new random id that no session has. Rate, CPU time and context
// switches are taken over the same window, while every connection is open.
Figures Drive(int port, pid_t server, std::vector<Session>& sessions, const Options& o,
              bool unknown_ids = false) {
  std::atomic<bool> stop = false;
  std::atomic<int> connected = 0;
  std::atomic<long> completed = 0;
  std::vector<std::vector<double>> latencies(o.connections);
  std::vector<long> errors(o.connections);
  std::vector<std::thread> threads;
  for (int t = 0; t < o.connections; ++t) {
    threads.emplace_back([&, t] {
      Connection conn(port);
      std::vector<Session*> own;
      for (size_t i = t; i < sessions.size(); i += o.connections) own.push_back(&sessions[i]);
      std::mt19937_64 random(std::random_device{}());
      ++connected;
      for (size_t i = 0; !stop && (unknown_ids || !own.empty()); ++i) {
        std::string body;
        if (unknown_ids) {
          body = EventBody(UnknownId(random), 1, o.timer);
        } else {
          Session& s = *own[i % own.size()];
          body = EventBody(s.sid, ++s.seq, o.timer);
        }
        const auto t0 = Clock::now();
        try {
          if (conn.Send("POST", "/m/event", body).status != 200) ++errors[t];
        } catch (const std::exception&) {
          ++errors[t];
        }
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++completed;
      }
    });
  }
  while (connected < o.connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = Clock::now();
  const double cpu_before = CpuSeconds(server);
  const long switches_before = ContextSwitches(server);
  const long completed_before = completed;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  const double events = static_cast<double>(completed - completed_before);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds(server) - cpu_before;
  const long switches = ContextSwitches(server) - switches_before;
  stop = true;
  for (auto& th : threads) th.join();

  Figures f;
  std::vector<double> all;
  for (int t = 0; t < o.connections; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    f.errors += errors[t];
  }
  std::sort(all.begin(), all.end());
  f.events_per_s = events / elapsed;
  if (events > 0) {
    f.cpu_us = 1e6 * cpu / events;
    f.switches = static_cast<double>(switches) / events;
  }
  if (!all.empty()) {
    f.p50_ms = all[all.size() / 2];
    f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

void Print(const std::string& what, const Figures& f) {
  std::printf(
      "%-18s %7.0f events/s  p50 %5.3f ms  p99 %5.3f ms  per event: CPU %4.1f us, %3.1f "
      "switches  errors %ld\n",
      what.c_str(), f.events_per_s, f.p50_ms, f.p99_ms, f.cpu_us, f.switches, f.errors);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Medians over the rounds, figure by figure.
Figures MedianOf(const std::vector<Figures>& rounds) {
  std::vector<double> rate, p50, p99, cpu, switches;
  Figures m;
  for (const Figures& f : rounds) {
    rate.push_back(f.events_per_s);
    p50.push_back(f.p50_ms);
    p99.push_back(f.p99_ms);
    cpu.push_back(f.cpu_us);
    switches.push_back(f.switches);
    m.errors += f.errors;
  }
  m.events_per_s = Median(rate);
  m.p50_ms = Median(p50);
  m.p99_ms = Median(p99);
  m.cpu_us = Median(cpu);
  m.switches = Median(switches);
  return m;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--host")
      o.host = value;
    else if (name == "--extension")
      o.extension = value;
    else if (name == "--scenario")
      o.scenario = value;
    else if (name == "--timer")
      o.timer = value;
    else if (name == "--sessions")
      o.sessions = std::stoi(value);
    else if (name == "--limit")
      o.limit = std::max(1, std::stoi(value));
    else if (name == "--connections")
      o.connections = std::stoi(value);
    else if (name == "--rounds")
      o.rounds = std::max(1, std::stoi(value));
    else if (name == "--seconds")
      o.seconds = std::stod(value);
    else
      throw std::runtime_error("unknown option " + name);
  }
  return o;
}

// A host of its own with the session limit `o.limit`: page loads that never send an event come
// from every connection at once until the host refuses them. How fast loads are served up to the
// limit, what the sessions hold meanwhile, and how fast the loads past it are refused.
void PageLoadsUpToTheLimit(const Options& o) {
  HostProcess host(o, o.limit);
  Connection(host.Port()).Send("GET", "/");  // the server module starts
  const long before = host.RssKiB();
  std::atomic<int> served = 0;
  std::atomic<long> errors = 0;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int t = 0; t < o.connections; ++t) {
    threads.emplace_back([&] {
      Connection conn(host.Port());
      // A host that keeps no limit would serve for ever.
      while (served <= o.limit) {
        const int status = conn.Send("GET", "/m").status;
        if (status == 503) return;
        if (status == 200)
          ++served;
        else
          ++errors;
      }
    });
  }
  for (auto& th : threads) th.join();
  const double filled = std::chrono::duration<double>(Clock::now() - start).count();
  const long after = host.RssKiB();
  std::printf(
      "page loads to limit    %d served in %.2f s from %d connections: %.0f loads/s; errors %ld\n",
      served.load(), filled, o.connections, served / filled, errors.load());
  if (served > o.limit) std::printf("the host served more page loads than its limit\n");
  std::printf("memory at the limit    RSS %ld KiB -> %ld KiB: %.1f KiB per never-shown session\n",
              before, after, static_cast<double>(after - before) / std::max(served.load(), 1));

  std::atomic<bool> stop = false;
  std::atomic<long> refused = 0;
  std::atomic<long> not_refused = 0;
  std::string retry_after;
  threads.clear();
  for (int t = 0; t < o.connections; ++t) {
    threads.emplace_back([&, t] {
      Connection conn(host.Port());
      while (!stop) {
        Response r = conn.Send("GET", "/m");
        if (r.status != 503) {
          ++not_refused;
          continue;
        }
        ++refused;
        if (t == 0) retry_after = r.headers["retry-after"];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  stop = true;
  for (auto& th : threads) th.join();
  std::printf(
      "past the limit         %.0f refused loads/s (503, Retry-After %s); not refused %ld\n",
      refused / o.seconds, retry_after.c_str(), not_refused.load());
}

int Run(const Options& o) {
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("machine                %u cores, load average %.2f at the start\n",
              std::thread::hardware_concurrency(), load[0]);
  const BareProcess bare;
  PageLoadsUpToTheLimit(o);
  HostProcess host(o, o.sessions + 100);
  Connection conn(host.Port());
  const std::string gzip = "Accept-Encoding: gzip\r\n";

  // Page weight: what a display downloads at its first load, compressed as the browser asks.
  const Response page = conn.Send("GET", "/m", {}, gzip);
  const Response js = conn.Send("GET", "/_rt/runtime.js", {}, gzip);
  const Response css = conn.Send("GET", "/_rt/theme.css", {}, gzip);
  const std::string sid = SessionOf(conn.Send("GET", "/m").body);
  const Response tick = conn.Send("POST", "/m/event", EventBody(sid, 1, o.timer), gzip);
  std::printf("page weight (gzip)     page %zu B + runtime.js %zu B + theme.css %zu B = %zu B\n",
              page.body.size(), js.body.size(), css.body.size(),
              page.body.size() + js.body.size() + css.body.size());
  std::printf("tick answer            %zu B (status %d, %s)\n", tick.body.size(), tick.status,
              tick.body.c_str());

  // Memory: sessions that load their page and send no event (yet). A first batch warms up the
  // allocator and the host's threads.
  std::vector<Session> sessions;
  const auto open_sessions = [&](int n) {
    for (int i = 0; i < n; ++i) sessions.push_back({SessionOf(conn.Send("GET", "/m").body)});
  };
  open_sessions(50);
  const long before = host.RssKiB();
  open_sessions(o.sessions);
  const long after = host.RssKiB();
  std::printf(
      "memory                 RSS %ld KiB -> %ld KiB with %d more never-shown sessions: %.1f "
      "KiB per session\n",
      before, after, o.sessions, static_cast<double>(after - before) / o.sessions);

  // The memory of ended session ids filled, so that every event of the flood makes it forget one.
  std::mt19937_64 random(std::random_device{}());
  for (int i = 0; i < kEndedIdsRemembered + 2000; ++i)
    conn.Send("POST", "/m/event", EventBody(UnknownId(random), 1, o.timer));

  // Throughput and latency: the host's sessions, the flood of unknown ids and the bare responder
  // in turn with the same client, so that all see the same swings of a shared machine.
  sessions.erase(sessions.begin(), sessions.begin() + 50);
  std::vector<Session> bare_sessions = sessions;
  std::printf(
      "events                 %zu sessions, %d connections, %d rounds of %.0f s each side\n",
      sessions.size(), o.connections, o.rounds, o.seconds);
  std::vector<Figures> framework, flood, constant;
  std::vector<double> ratios, flood_p99_ratios;
  for (int round = 1; round <= o.rounds; ++round) {
    framework.push_back(Drive(host.Port(), host.Pid(), sessions, o));
    flood.push_back(Drive(host.Port(), host.Pid(), sessions, o, true));
    constant.push_back(Drive(bare.Port(), bare.Pid(), bare_sessions, o));
    ratios.push_back(100.0 * framework.back().events_per_s /
                     std::max(constant.back().events_per_s, 1.0));
    flood_p99_ratios.push_back(flood.back().p99_ms / std::max(framework.back().p99_ms, 1e-6));
    const std::string name = "round " + std::to_string(round);
    Print(name + " framework", framework.back());
    Print(name + " id flood", flood.back());
    Print(name + " bare", constant.back());
  }
  const Figures framework_median = MedianOf(framework);
  const Figures flood_median = MedianOf(flood);
  Print("median framework", framework_median);
  Print("median id flood", flood_median);
  Print("median bare", MedianOf(constant));
  std::printf("ratio                  %.1f %% of the bare throughput (median of the rounds)\n",
              Median(ratios));
  std::printf(
      "id flood p99           %.3f ms against %.3f ms for live sessions: %.2f x (median of the "
      "rounds' ratios)\n",
      flood_median.p99_ms, framework_median.p99_ms, Median(flood_p99_ratios));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(Parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_bench: %s\n", e.what());
    return 1;
  }
}
