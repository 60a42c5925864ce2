// What the fuzz targets share: argument vectors cut from the input, a scratch directory
// as the working directory, and the check that aborts when an oracle fails. What the code
// under test prints is dropped by -close_fd_mask=3 (scripts/fuzz.sh); libFuzzer keeps its
// own standard error, where the oracle's message goes.
#pragma once

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Aborts with the failed property, so that libFuzzer keeps the input. The message goes
// where the sanitizers report, which -close_fd_mask leaves open.
inline void check(bool ok, const char* what) {
  if (!ok) {
    const std::string line = std::string("oracle failed: ") + what;
    __sanitizer_report_error_summary(line.c_str());
    std::abort();
  }
}

// The input cut at NUL bytes: one argument per piece (empty ones included).
inline std::vector<std::string> split_args(const uint8_t* data, size_t size, size_t max = 64) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (args.size() == max) break;
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) args.clear();
  return args;
}

// Makes a fresh directory under TMPDIR the working directory, so that files an input
// names land there; returns its path.
inline std::string enter_scratch(const char* name) {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/fillmeter-fuzz-" + name + ".XXXXXX";
  if (!mkdtemp(&dir[0]) || chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    std::abort();
  }
  return dir;
}

}  // namespace fuzz
