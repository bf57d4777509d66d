// The host's command line.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "host/Options.h"

namespace {

TEST(HostOptionsTest, ParsesTheCommandLine) {
  // Each case lists only the arguments after the program name; a field it leaves out keeps the
  // default here, which is what a parse must produce when that option is absent.
  struct Case {
    std::vector<const char*> args;
    std::string error;  // start of the expected error; "" for success
    // nullopt means no positional argument was given, while the case with "" expects an empty
    // string, so an empty argument still counts as the first parameter.
    std::optional<std::string> first_param = std::nullopt;
    std::string listen = "127.0.0.1:9077";
    int family = AF_INET;
    unsigned request_timeout = 10;
    unsigned per_client = 200;
  };
  const std::vector<Case> cases = {
      {{}, "", std::nullopt},
      {{"design"}, "", "design"},
      {{"", "--listen", "0.0.0.0:9077"}, "", "", "0.0.0.0:9077"},
      {{"--listen=[::1]:0"}, "", std::nullopt, "[::1]:0", AF_INET6},
      {{"design", "--extension", "x.so", "--max-connections", "4"}, "", "design"},
      {{"--request-timeout", "3", "--max-connections-per-client=0"},
       "",
       std::nullopt,
       "127.0.0.1:9077",
       AF_INET,
       3,
       0},
      {{"--listen", "127.0.0.1:70000"}, "cannot use listen address"},
      {{"--listen", "127.0.0.1"}, "cannot use listen address"},
      {{"--listen", "[::1]0"}, "cannot use listen address"},
      {{"--max-connections", "0"}, "option --max-connections needs a number from 1"},
      {{"--request-timeout", "0"}, "option --request-timeout needs a number from 1"},
      {{"--max-connections-per-client", "-1"},
       "option --max-connections-per-client needs a number"},
      {{"--max-body", "12k"}, "option --max-body needs a number"},
      {{"--extension"}, "option --extension needs a value"},
      {{"--extension="}, "option --extension needs a path"},
      {{"--port", "1"}, "unknown option --port"},
      {{"design", "mode"}, "unexpected argument 'mode'"},
  };
  for (const auto& c : cases) {
    // argv[0] is the program name, as main would pass it.
    std::vector<const char*> argv{"isapi-host"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    host::HostOptions options;
    std::string error;
    bool ok = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      // rfind at 0 returns 0 only when the message starts with the expected text, so extra detail
      // after it still passes.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      continue;
    }
    // ASSERT stops this case when parsing fails, so no checks run on unset options.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(options.first_param, c.first_param);
    EXPECT_EQ(options.listen, c.listen);
    // The family shows the text was resolved into listen_addr: "[::1]:0" gives AF_INET6.
    EXPECT_EQ(options.listen_addr.ss_family, c.family);
    EXPECT_EQ(options.request_timeout_seconds, c.request_timeout);
    EXPECT_EQ(options.max_connections_per_client, c.per_client);
  }
}

// /w/build/bin/isapi-host leads to its bin folder's parent, then app-folder/painel.so.
TEST(HostOptionsTest, DefaultExtensionIsInTheApplicationFolderBesideTheHost) {
  EXPECT_EQ(host::DefaultExtensionPath("/w/build/bin/isapi-host"), "/w/build/app-folder/painel.so");
}

}  // namespace
