// The real isapi-host over real HTTP, with a small test extension loaded into it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "HostProcess.h"
#include "HttpClient.h"

namespace hosttest {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::vector<std::string> ServeTestExtension() {
  return {"--listen", "127.0.0.1:0", "--extension", TestExtensionPath()};
}

// Whole milliseconds elapsed since start, rounded down.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One host for the tests that only send requests.
class RequestTest : public ::testing::Test {
 protected:
  // One host serves the whole suite: it starts before the first test and is killed after the last,
  // so every test shares its state.
  static void SetUpTestSuite() { host_ = new HostProcess(ServeTestExtension()); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // A host that failed to start fails each test, with its stderr as the message.
  void SetUp() override { ASSERT_NE(host_->Port(), 0) << host_->Stderr(); }
  // The port the shared host listens on.
  static uint16_t Port() { return host_->Port(); }

  static HostProcess* host_;
};
HostProcess* RequestTest::host_ = nullptr;

TEST_F(RequestTest, ExtensionSeesTheRequest) {
  struct Case {
    std::string name, raw;
    json expected;  // fields of the echo that must match
  };
  // The length is given because the literal holds a NUL; without it, the string would stop after
  // "a".
  const std::string nul_body("a\0b", 3);
  // Each case checks only the fields it lists; server_port is checked for every case.
  const std::vector<Case> cases = {
      {"plain get",
       BuildRequest("GET", "/echo"),
       {{"method", "GET"},
        {"path", "/echo"},
        {"query", ""},
        {"content_type", ""},
        {"total_bytes", 0},
        {"body", ""},
        {"cookie", ""},
        {"remote_addr", "127.0.0.1"},
        {"request_method", "GET"},
        {"content_length", "0"}}},
      {"post with query, cookie and body",
       BuildRequest("POST", "/echo/x?a=1&b=%41+c",
                    {"Content-Type: application/x-www-form-urlencoded", "Cookie: s=1",
                     "Accept-Encoding: gzip, deflate"},
                    "field=value"),
       {{"method", "POST"},
        {"path", "/echo/x"},
        {"query", "a=1&b=%41+c"},
        {"content_type", "application/x-www-form-urlencoded"},
        {"total_bytes", 11},
        {"available", 11},
        {"body", "field=value"},
        {"read_client", 0},
        {"cookie", "s=1"},
        {"accept_encoding", "gzip, deflate"},
        {"content_length", "11"}}},
      {"path is percent-decoded", BuildRequest("GET", "/echo%2Fa%20b"), {{"path", "/echo/a b"}}},
      {"cookies sent twice read as one",
       BuildRequest("GET", "/echo", {"Cookie: a=1", "Cookie: b=2"}),
       {{"cookie", "a=1; b=2"}}},
      {"binary body kept whole",
       BuildRequest("PUT", "/echo", {}, nul_body),
       {{"method", "PUT"}, {"body", nul_body}, {"total_bytes", 3}}},
      {"chunked body",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       {{"body", "abcde"}, {"total_bytes", 5}, {"content_length", "5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse response = Exchange(Port(), c.raw);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/json");
    json echo = json::parse(response.body);
    // A field missing from the echo reads as null and fails the comparison.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(echo[key], value) << key;
    // SERVER_PORT comes as text, so it is compared with the port as a string.
    EXPECT_EQ(echo["server_port"], std::to_string(Port()));
  }
}

TEST_F(RequestTest, ServerVariablesUseTheTwoStepSizeProtocol) {
  struct Case {
    std::string variable;
    bool found;
    std::string value;  // for ALL_HTTP: a line it must contain
  };
  // Each request sends Accept-Encoding: br and an empty X-Empty header, and the whole query is the
  // variable name.
  const std::vector<Case> cases = {
      {"HTTP_ACCEPT_ENCODING", true, "br"},  {"HTTP_X_EMPTY", true, ""},
      {"HTTP_USER_AGENT", false, ""},        {"QUERY_STRING", true, ""},
      {"REQUEST_METHOD", true, "GET"},       {"PATH_INFO", true, "/variable"},
      {"SERVER_PROTOCOL", true, "HTTP/1.1"}, {"ALL_HTTP", true, "HTTP_ACCEPT_ENCODING:br\n"},
      {"NO_SUCH_VARIABLE", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    HttpResponse response =
        Get(Port(), "/variable?" + c.variable, {"Accept-Encoding: br", "X-Empty:"});
    ASSERT_EQ(response.status, 200);
    json result = json::parse(response.body);
    EXPECT_EQ(result["first"], 0);  // no buffer: never succeeds
    EXPECT_EQ(result["found"], c.found);
    if (!c.found) {
      EXPECT_EQ(result["needed"], 0);
      continue;
    }
    std::string value = result["value"];
    // needed counts the terminating NUL: REQUEST_METHOD "GET" needs 4.
    EXPECT_EQ(result["needed"], value.size() + 1);
    // QUERY_STRING is the query itself, which here is the variable's own name; ALL_HTTP is only
    // searched for one expected line.
    if (c.variable == "ALL_HTTP")
      EXPECT_NE(value.find(c.value), std::string::npos) << value;
    else if (c.variable == "QUERY_STRING")
      EXPECT_EQ(value, c.variable);
    else
      EXPECT_EQ(value, c.value);
  }
}

TEST_F(RequestTest, BodyCapAnswers413WithoutTheExtension) {
  // 1 << 20 is 1048576 bytes.
  const size_t cap = 1 << 20;
  std::string chunked_over = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 17 chunks of 0x10000 (65536) bytes make 1114112 bytes, one chunk over the cap, with no
  // Content-Length anywhere.
  for (int i = 0; i < 17; ++i) chunked_over += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
  chunked_over += "0\r\n\r\n";

  struct Case {
    std::string name, raw;
    int status;
  };
  // The declared-length case sends no body at all, so the 413 has to follow from the header alone.
  const std::vector<Case> cases = {
      {"declared length over the cap",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\n",
       413},
      {"chunked body over the cap", chunked_over, 413},
      {"body of exactly the cap", BuildRequest("POST", "/echo", {}, std::string(cap, 'x')), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse response = Exchange(Port(), c.raw);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      // A body of exactly the cap still reaches the extension whole.
      EXPECT_EQ(json::parse(response.body)["total_bytes"], cap);
    }
  }
}

// Status lines in what a connection returned: each begins the head of one answer.
size_t StatusLines(const std::string& received) {
  // Counts each "HTTP/1." found at the very start or right after a newline.
  size_t count = 0;
  for (size_t at = received.find("HTTP/1."); at != std::string::npos;
       at = received.find("HTTP/1.", at + 1))
    if (at == 0 || received[at - 1] == '\n') ++count;
  return count;
}

TEST_F(RequestTest, EveryRequestGetsExactlyOneAnswerAndTheServerCarriesOn) {
  using namespace std::string_literals;
  const std::string get = "GET /echo HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name, raw;
    int status;
    json expected = json::object();  // fields of the echo that must match, for a 200
  };
  // Each malformed request must get one error answer; the 200 cases are unusual requests that must
  // still be accepted.
  const std::vector<Case> cases = {
      {"not http", "hello there\r\n\r\n", 400},
      {"no host header", "GET /echo HTTP/1.1\r\n\r\n", 400},
      {"two host headers", get + "Host: y\r\n\r\n", 400},
      {"header without colon", get + "broken header\r\n\r\n", 400},
      {"whitespace before a colon", get + "X-A : 1\r\n\r\n", 400},
      {"tab before a colon", "GET /echo HTTP/1.1\r\nHost\t: x\r\n\r\n", 400},
      {"folded line", get + "X-A: 1\r\n 2\r\n\r\n", 400},
      {"folded line before another", get + "X-A: 1\r\n\t2\r\nX-B: 3\r\n\r\n", 400},
      {"bare CR in a value", get + "X-A: 1\r2\r\n\r\n", 400},
      {"NUL in a value", get + "X-A: 1\0 2\r\n\r\n"s, 400},
      {"NUL ending a value", get + "X-A: 1\0\r\n\r\n"s, 400},
      {"control byte in a value", get + "X-A: 1\x01 2\r\n\r\n", 400},
      {"line without a name", get + ": v\r\n\r\n", 400},
      {"line ending in a bare LF", "GET /echo HTTP/1.1\nHost: x\n\n", 400},
      {"bad content length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: ten\r\n\r\n", 400},
      {"negative content length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n",
       400},
      {"content length over 2^64",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551617\r\n\r\n", 413},
      {"two content lengths",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\na", 400},
      {"content length and chunks",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400},
      {"unknown transfer coding",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nabc", 501},
      {"bad chunk size",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", 400},
      {"decoded NUL in the path", "GET /sound/Ring06.wav%00.css HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"space in the target", "GET /echo x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"target in no known form", "GET echo HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"huge header",
       "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'h') + "\r\n\r\n", 431},
      {"content length with a leading zero",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 05\r\n\r\nabcde",
       200,
       {{"body", "abcde"}}},
      {"absolute-form target",
       "GET http://127.0.0.1/echo/a?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       200,
       {{"path", "/echo/a"}, {"query", "q=1"}}},
      {"HTTP/1.0 without host", "GET /echo HTTP/1.0\r\n\r\n", 200, {{"method", "GET"}}},
      {"tab and trailing space in a value",
       get + "Accept-Encoding: a,\tb \r\n\r\n",
       200,
       {{"accept_encoding", "a,\tb "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ExchangeToClose half-closes and reads until the close, so a second answer would show as a
    // second status line.
    const std::string received = ExchangeToClose(Port(), c.raw);
    EXPECT_EQ(StatusLines(received), 1u) << received;
    // The answer must begin with a status line, even when the request was not HTTP.
    ASSERT_EQ(received.rfind("HTTP/1.1 ", 0), 0u) << received;
    EXPECT_EQ(std::stoi(received.substr(9, 3)), c.status) << received;
    const size_t body = received.find("\r\n\r\n");
    if (c.status == 200 && body != std::string::npos) {
      json echo = json::parse(received.substr(body + 4));
      for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(echo[key], value) << key;
    }
    // After each case, a new GET shows that the host still serves.
    EXPECT_EQ(Get(Port(), "/echo").status, 200);
  }
  { RawClient gone(Port(), "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"); }
  EXPECT_EQ(Get(Port(), "/echo").status, 200);
}

TEST_F(RequestTest, HeadGetsTheHeadOfTheAnswerToGetAndTheConnectionGoesOn) {
  struct Case {
    std::string target;
    std::string seen;  // the method as the extension saw it, for the paths that tell
  };
  // /status reports the method it saw in X-Method; /big sends no X-Method, so the expected value
  // is empty.
  for (const Case& c : std::vector<Case>{{"/status?code=201", "HEAD"}, {"/big?bytes=100000", ""}}) {
    SCOPED_TRACE(c.target);
    // All four requests share one connection, so a HEAD answer that carried a body would throw off
    // every answer after it.
    auto responses =
        ExchangeInTurn(Port(), {BuildRequest("HEAD", c.target), BuildRequest("GET", c.target),
                                BuildRequest("HEAD", c.target), BuildRequest("GET", "/echo")});
    ASSERT_EQ(responses.size(), 4u);
    const HttpResponse &head = responses[0], &get = responses[1];
    EXPECT_EQ(head.status, get.status);
    // For /status the extension saw HEAD, so the host passes the method through rather than
    // turning it into GET.
    EXPECT_EQ(head.Header("X-Method"), c.seen);
    // The HEAD answer's Content-Length is the size of the GET body, though HEAD gets no body.
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.body, "");
    EXPECT_FALSE(get.body.empty());
    // HEAD and GET must carry the same number of headers.
    EXPECT_EQ(head.headers.size(), get.headers.size());
    for (const auto& [name, value] : get.headers) {
      // Date may differ between the two answers, and X-Method names the method, so both are left
      // out of the comparison.
      if (name != "Date" && name != "X-Method") {
        EXPECT_EQ(head.Headers(name), get.Headers(name));
      }
    }
    // A second HEAD, after the GET on the same connection, gets the same status.
    EXPECT_EQ(responses[2].status, get.status);
    // The final GET parses as JSON, so no stray bytes from a HEAD answer were left on the
    // connection.
    EXPECT_EQ(json::parse(responses[3].body)["method"], "GET");
  }
}

TEST_F(RequestTest, StatusHeadersAndBodyComeFromTheExtension) {
  HttpResponse custom = Get(Port(), "/status?code=404");
  EXPECT_EQ(custom.status, 404);
  EXPECT_EQ(custom.Header("Content-Type"), "text/plain");
  // The extension sent the value with spaces around it; the client drops only leading spaces, so
  // the trailing space was removed by the host.
  EXPECT_EQ(custom.Header("X-Test"), "one");
  EXPECT_EQ(custom.Headers("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(custom.Header("Content-Length"), "6");  // the server's own, not the extension's
  EXPECT_EQ(custom.body, "custom");

  HttpResponse refused = Get(Port(), "/bad-headers");
  // Only the first accepted header call counts: the answer has status 202 and X-Kept, not 203 and
  // X-Dropped.
  EXPECT_EQ(refused.status, 202);
  EXPECT_EQ(refused.Header("X-Kept"), "yes");
  EXPECT_EQ(refused.Header("X-Dropped"), "");
  // The refused calls return false; the unknown request returns 0.
  EXPECT_EQ(json::parse(refused.body), json({{"status_99", false},
                                             {"status_text", false},
                                             {"line_without_colon", false},
                                             {"space_in_name", false},
                                             {"unknown_request", 0},
                                             {"first_good", true},
                                             {"second_good", false}}));

  HttpResponse failed = Get(Port(), "/error");
  // HSE_STATUS_ERROR with no answer sent becomes a 500.
  EXPECT_EQ(failed.status, 500);

  const size_t size = 3'000'000;
  HttpResponse big = Get(Port(), "/big?bytes=" + std::to_string(size));
  EXPECT_EQ(big.status, 200);
  ASSERT_EQ(big.body.size(), size);
  // Checks every 99991st byte against Big's pattern: offset 99991 must be 'a' + 99991 % 26, which
  // is 'v'.
  for (size_t i = 0; i < size; i += 99'991) ASSERT_EQ(big.body[i], 'a' + i % 26) << i;

  EXPECT_EQ(Get(Port(), "/nothing-here").status, 404);
}

TEST_F(RequestTest, OneConnectionCarriesRequestsInTurn) {
  // Five requests go one after another on one connection; the error answer must not end the
  // connection.
  auto responses = ExchangeInTurn(
      Port(), {BuildRequest("GET", "/sleep?ms=50"), BuildRequest("POST", "/echo", {}, "one"),
               BuildRequest("GET", "/error"), BuildRequest("GET", "/status?code=201"),
               BuildRequest("POST", "/echo?second", {}, "two")});
  ASSERT_EQ(responses.size(), 5u);
  EXPECT_EQ(responses[0].body, "slept");
  EXPECT_EQ(json::parse(responses[1].body)["body"], "one");
  EXPECT_EQ(responses[2].status, 500);
  EXPECT_EQ(responses[3].status, 201);
  json last = json::parse(responses[4].body);
  EXPECT_EQ(last["body"], "two");
  EXPECT_EQ(last["query"], "second");
}

TEST_F(RequestTest, SlowRequestsRunInParallelAndHoldUpNoOther) {
  const auto start = Clock::now();
  // Two 1 s requests run at once, and a fast request sent 200 ms later must be answered in under
  // 500 ms.
  auto slow1 = std::async(std::launch::async, [] { return Get(Port(), "/sleep?ms=1000"); });
  auto slow2 = std::async(std::launch::async, [] { return Get(Port(), "/sleep?ms=1000"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto fast_start = Clock::now();
  EXPECT_EQ(Get(Port(), "/echo").status, 200);
  EXPECT_LT(MillisecondsSince(fast_start), 500);
  EXPECT_EQ(slow1.get().body, "slept");
  EXPECT_EQ(slow2.get().body, "slept");
  EXPECT_LT(MillisecondsSince(start), 1800);  // two in a row would take 2000
}

// Waits up to `limit` for `done`; false when it never came.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  // done is checked before the deadline, so a condition that is already true returns at once, even
  // with a zero or negative limit.
  for (const auto deadline = Clock::now() + limit; !done();) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Connections from 127.0.0.2 that send a byte a second fill that address's share of the
// connections; a client from 127.0.0.1 is served all the same, and the slow ones are cut once the
// request deadline has passed. A request that runs in the extension past the deadline, and a
// kept-alive connection whose requests each arrive in time, are not cut.
TEST(HostLimitsTest, SlowClientsHoldUpNoOtherAndAreCutAtTheRequestDeadline) {
  // The host runs with a 2 s request timeout and at most 10 connections per client address.
  constexpr int kPerClient = 10;
  constexpr long long kDeadlineMs = 2000;
  std::vector<std::string> args = ServeTestExtension();
  // --request-timeout is given in whole seconds, so 2000 ms is passed as 2.
  args.insert(args.end(), {"--request-timeout", std::to_string(kDeadlineMs / 1000),
                           "--max-connections-per-client", std::to_string(kPerClient)});
  HostProcess host(args);
  ASSERT_NE(host.Port(), 0) << host.Stderr();
  const uint16_t port = host.Port();

  const auto start = Clock::now();
  const std::string request = BuildRequest("GET", "/echo");
  std::vector<std::unique_ptr<RawClient>> slow, beyond;
  for (int i = 0; i < kPerClient; ++i)
    slow.push_back(std::make_unique<RawClient>(port, request.substr(0, 1), "127.0.0.2"));
  // Three more connections from the same address are over the limit and must be closed within 1 s.
  for (int i = 0; i < 3; ++i)
    beyond.push_back(std::make_unique<RawClient>(port, request.substr(0, 1), "127.0.0.2"));
  // Runs 3 s inside the extension, past the 2 s deadline, and must still be answered.
  auto inside = std::async(std::launch::async, [port] { return Get(port, "/sleep?ms=3000"); });
  // Four requests 800 ms apart keep one connection busy past the deadline; each request arrives in
  // time, so each must be answered.
  auto kept = std::async(std::launch::async, [port, &request] {
    return ExchangeInTurn(port, {request, request, request, request},
                          std::chrono::milliseconds(800));
  });

  for (auto& refused : beyond)
    EXPECT_TRUE(WaitFor([&] { return refused->ClosedByServer(); }, std::chrono::seconds(1)))
        << "a connection over the per-client limit was not closed within 1 s";
  const auto asked = Clock::now();
  EXPECT_EQ(Get(port, "/echo").status, 200);
  EXPECT_LT(MillisecondsSince(asked), 1000);

  // A byte a second on every slow connection until all are cut, or for 6 s at the most.
  std::vector<long long> cut_at(kPerClient, -1);
  // Records, in milliseconds since start, when each slow connection is first seen closed; it is
  // true once every connection has been cut.
  const auto all_cut = [&] {
    for (int i = 0; i < kPerClient; ++i)
      if (cut_at[i] < 0 && slow[i]->ClosedByServer()) cut_at[i] = MillisecondsSince(start);
    return std::count(cut_at.begin(), cut_at.end(), -1) == 0;
  };
  // sent is the index of the next request byte; byte 0 was sent at connect. The loop stops when
  // all are cut or 6 s have passed.
  for (size_t sent = 1; !all_cut() && MillisecondsSince(start) < 6000; ++sent) {
    // Waits until the next whole second since start, or less if all are cut first; at 2300 ms it
    // waits up to 700 ms.
    WaitFor(all_cut, std::chrono::milliseconds(1000 - MillisecondsSince(start) % 1000));
    for (int i = 0; i < kPerClient; ++i)
      if (cut_at[i] < 0) slow[i]->Send(request.substr(sent, 1));
  }
  for (int i = 0; i < kPerClient; ++i) {
    if (cut_at[i] < 0)
      ADD_FAILURE() << "slow connection " << i << " was not cut within 6 s";
    else
      EXPECT_GE(cut_at[i], kDeadlineMs)
          << "slow connection " << i << " was cut before the deadline";
  }

  HttpResponse slept = inside.get();
  EXPECT_EQ(slept.status, 200);
  EXPECT_EQ(slept.body, "slept");
  // Every request on the kept-alive connection must have been answered with 200.
  for (const HttpResponse& answer : kept.get()) EXPECT_EQ(answer.status, 200);
}

class TerminateFile {
 public:
  // The file name holds the test process's pid, and any file left over under that name is removed
  // first.
  TerminateFile()
      : path_(std::filesystem::temp_directory_path() /
              ("host-test-terminate-" + std::to_string(getpid()))) {
    std::filesystem::remove(path_);
  }
  ~TerminateFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }
  // Empty when the extension never wrote the file.
  std::string Text() const {
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

TEST(HostLifecycleTest, StopTerminatesTheExtensionAtOnceAndStillAnswersRunningRequests) {
  // The same checks run for each of the two stop signals.
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    TerminateFile terminate;
    HostProcess host(ServeTestExtension(), {{"HOST_TEST_TERMINATE_FILE", terminate.Path()}});
    ASSERT_NE(host.Port(), 0) << host.Stderr();
    const uint16_t port = host.Port();
    // Started before the signal and still sleeping when it arrives; it must still be answered.
    auto running = std::async(std::launch::async, [port] { return Get(port, "/sleep?ms=1500"); });
    // A connection kept open asks again once the stop has begun: refused, so it cannot hold
    // the stop up.
    auto again = std::async(std::launch::async, [port] {
      // The first request is running when the signal comes; the second is sent only after the
      // first is answered, so it arrives after the stop has begun.
      return ExchangeInTurn(port,
                            {BuildRequest("GET", "/sleep?ms=800"), BuildRequest("GET", "/echo")});
    });
    // Half-sent and idle requests must not hold up the stop.
    RawClient half_sent(port, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
    // A connection that sends nothing.
    RawClient idle(port, "");
    // 300 ms lets every connection be accepted and both sleeps begin before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto signalled = Clock::now();
    host.Signal(signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 200 ms after the signal, the listener must be closed.
    EXPECT_FALSE(CanConnect(port));
    // The extension hears of the stop while its requests run, so that it can end what waits.
    EXPECT_EQ(terminate.Text(), "terminated flags=1 running=2\n");

    auto answers = again.get();
    EXPECT_EQ(answers[0].body, "slept");
    // The request that came after the stop began gets 503.
    EXPECT_EQ(answers[1].status, 503);
    HttpResponse answer = running.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "slept");
    // Once all running requests have ended and the extension's stop returned 1, the host exits
    // with 0.
    EXPECT_EQ(host.Wait(), 0) << host.Stderr();
    // The host must be gone within 3 s of the signal, though one request slept 1.5 s.
    EXPECT_LT(MillisecondsSince(signalled), 3000);
    EXPECT_NE(host.Stderr().find("isapi-host: stopped"), std::string::npos) << host.Stderr();
  }
}

// However the extension behaves, the stop is over within the host's limit (4.5 s).
TEST(HostLifecycleTest, StopIsBoundedWhateverTheExtensionDoes) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string request;  // sent before the signal; empty for none
    int status;
    std::string says;
  };
  // Each case must end within 5 s of SIGTERM, with the given status and a stderr line saying why.
  const std::vector<Case> cases = {
      {"request that outlasts the stop", {}, "/sleep?ms=20000", 0, "1 request(s) still running"},
      {"extension that reports work left running",
       {{"HOST_TEST_TERMINATE_RESULT", "0"}},
       "",
       0,
       "the extension left work running"},
      {"extension whose stop never returns",
       {{"HOST_TEST_TERMINATE_HANGS", "1"}},
       "",
       1,
       "the stop did not finish in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host(ServeTestExtension(), c.env);
    ASSERT_NE(host.Port(), 0) << host.Stderr();
    const uint16_t port = host.Port();
    std::future<HttpResponse> request;
    if (!c.request.empty()) {
      // c is captured by reference; the future is waited on within the same iteration, before c
      // goes away.
      request = std::async(std::launch::async, [port, &c] { return Get(port, c.request); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto signalled = Clock::now();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(), c.status) << host.Stderr();
    EXPECT_LT(MillisecondsSince(signalled), 5000);
    EXPECT_NE(host.Stderr().find(c.says), std::string::npos) << host.Stderr();
    if (request.valid()) {
      // A request cut off with the process gives status 0.
      EXPECT_EQ(request.get().status, 0);  // cut with the process
    }
  }
}

TEST(HostLifecycleTest, SecondSignalExitsAtOnceWithStatus1) {
  HostProcess host(ServeTestExtension());
  ASSERT_NE(host.Port(), 0) << host.Stderr();
  const uint16_t port = host.Port();
  // A 3 s request outlasts the 2 s check below, so only the second signal can end the process that
  // soon.
  auto running = std::async(std::launch::async, [port] { return Get(port, "/sleep?ms=3000"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = Clock::now();
  host.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A second signal during the stop must make the host exit at once with status 1, cutting the
  // running request, which then gives status 0.
  host.Signal(SIGINT);
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_LT(MillisecondsSince(signalled), 2000);
  EXPECT_NE(host.Stderr().find("second signal"), std::string::npos) << host.Stderr();
  EXPECT_EQ(running.get().status, 0);
}

TEST(HostLifecycleTest, AnnouncesItsAddressAndPassesTheFirstParameter) {
  struct Case {
    std::vector<std::string> first;
    std::string param;
  };
  // A leading argument becomes the first parameter the extension sees; without one, the first
  // parameter is "--listen".
  for (const auto& c : std::vector<Case>{{{"DeSign"}, "DeSign"}, {{}, "--listen"}}) {
    SCOPED_TRACE(c.param);
    std::vector<std::string> args = c.first;
    for (const auto& a : ServeTestExtension()) args.push_back(a);
    HostProcess host(args);
    ASSERT_NE(host.Port(), 0) << host.Stderr();
    EXPECT_EQ(host.ListeningLine(),
              "listening on http://127.0.0.1:" + std::to_string(host.Port()) + "/");
    EXPECT_EQ(Get(host.Port(), "/param").body, c.param);
  }
}

TEST(HostLifecycleTest, StartFailuresExitWithStatus1AndSayWhy) {
  // A socket listening on a loopback port chosen by the system keeps that address busy for the
  // port-in-use case.
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  // getsockname reads back the port the system chose.
  getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string busy_address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // Each case must fail before the host listens, exit with 1 and name the cause on stderr.
  const std::vector<Case> cases = {
      {"missing library",
       {"--listen", "127.0.0.1:0", "--extension", "/nonexistent/painel.so"},
       {},
       "cannot load extension: /nonexistent/painel.so"},
      {"missing entry point",
       {"--listen", "127.0.0.1:0", "--extension", IncompleteExtensionPath()},
       {},
       "does not export TerminateExtension"},
      {"extension refuses", ServeTestExtension(), {{"HOST_TEST_REFUSE", "1"}}, "refused to load"},
      {"port in use",
       {"--listen", busy_address, "--extension", TestExtensionPath()},
       {},
       "cannot serve HTTP on " + busy_address},
      {"bad address",
       {"--listen", "localhost:80", "--extension", TestExtensionPath()},
       {},
       "cannot use listen address 'localhost:80'"},
      {"stray argument", {"design", "extra"}, {}, "unexpected argument 'extra'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host(c.args, c.env);
    // A host that exits before listening leaves Port() at 0.
    EXPECT_EQ(host.Port(), 0);
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_NE(host.Stderr().find(c.message), std::string::npos) << host.Stderr();
  }
  close(busy);
}

}  // namespace
}  // namespace hosttest
