#pragma once
// Runs rtl_probe with the given arguments and nothing but the given environment.
#include <string>
#include <vector>

struct ProbeResult {
  int exit_code = -1;
  std::string output;  // everything the probe wrote to stdout, up to its end
  double seconds = 0;  // until stdout closed and the probe was reaped
};

ProbeResult RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env);
