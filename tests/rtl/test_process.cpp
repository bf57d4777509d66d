/*
 * Tests process-level helpers. ParamStr and OpenURL run inside rtl_probe through RunProbe, so each
 * sees its own command line and environment, while GetComputerName is compared in this process
 * with the kernel's host name. The OpenURL fixture puts a shell launcher on a private PATH; the
 * launcher writes its argument count, its first argument and whether descriptor 42 is open to a
 * record file, which the test polls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Probe.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

TEST(ParamStr, GivesTheCommandLineParameterOrEmpty) {
  const struct {
    int index;
    std::string expected;
  } cases[] = {
      {0, RTL_PROBE}, {1, "param"}, {3, "design"}, {4, ""}, {5, "a b"}, {6, ""}, {-1, ""},
  };
  for (const auto& c : cases) {
    const ProbeResult r =
        RunProbe({"param", std::to_string(c.index), "design", "", "a b"}, {"LANG=C.UTF-8"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, c.expected) << "index " << c.index;
  }
}

TEST(GetComputerName, IsTheKernelsHostName) {
  std::ifstream in("/proc/sys/kernel/hostname");
  std::string name;
  std::getline(in, name);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(rtl::GetComputerName(), name);
}

class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rtl-openurl-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "record";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in launcher that records how it was started and then lingers like a browser.
  void InstallLauncher() {
    const fs::path launcher = dir_ / "bin" / "xdg-open";
    std::ofstream(launcher) << "#!/bin/sh\n"
                            << "{ echo \"$#\"; echo \"$1\";"
                            << " if [ -e /proc/$$/fd/42 ]; then echo leaked; else echo closed; fi;"
                            << " } > '" << record_.string() << ".tmp'\n"
                            << "mv '" << record_.string() << ".tmp' '" << record_.string() << "'\n"
                            << "sleep 5\n";
    fs::permissions(launcher, fs::perms::owner_all);
  }

  std::string WaitForRecord() {
    // Polls at most 100 times 50 ms, about 5 s, and then reads whatever is there, possibly
    // nothing.
    for (int i = 0; i < 100 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_, record_;
};

TEST_F(OpenURLTest, HandsTheAddressToTheLauncherWithoutWaiting) {
  InstallLauncher();
  // The quotes, $( ) and ; must reach the launcher unexpanded as one argument.
  const std::string url = "http://localhost:9077/?a=1&b=$(touch x); c 'd'";
  const ProbeResult r =
      RunProbe({"openurl", url}, {"PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "none") << "a child was left behind";
  // The launcher lingers 5 s; neither the call nor our stdout may wait for it.
  EXPECT_LT(r.seconds, 4.0);
  EXPECT_EQ(WaitForRecord(), "1\n" + url + "\nclosed\n");
}

TEST_F(OpenURLTest, WithoutALauncherNothingHappens) {
  const ProbeResult r =
      RunProbe({"openurl", "http://localhost:9077/"}, {"PATH=" + (dir_ / "bin").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "none");
}

}  // namespace
