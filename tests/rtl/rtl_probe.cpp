// Prints what one runtime helper gives in this process:
//   rtl_probe upper TEXT | lower TEXT    the locale-aware case mapping of TEXT
//   rtl_probe param N [ARG...]           ParamStr(N)
//   rtl_probe openurl URL                calls OpenURL with an inheritable descriptor 42 open,
//                                        then prints "children" when a child of this process is
//                                        left behind (running or a zombie), else "none"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string_view what = argv[1];
  std::string out;
  if (what == "upper") {
    out = rtl::AnsiUpperCase(argv[2]);
  } else if (what == "lower") {
    out = rtl::AnsiLowerCase(argv[2]);
  } else if (what == "param") {
    out = rtl::ParamStr(std::atoi(argv[2]));
  } else if (what == "openurl") {
    dup2(open("/dev/null", O_RDONLY), 42);
    rtl::OpenURL(argv[2]);
    const bool child_left = waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
    out = child_left ? "children" : "none";
  } else {
    return 2;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
