// The common option parser over arbitrary argument vectors (the input cut at NUL bytes).
// Oracles: the result is 0, 1 or 2; on 0 every parsed value is one the parser accepts
// (geometry in its range, an interval above 0, a known render mode) and the remaining
// arguments are arguments that were given, in their order.
#include <cmath>
#include <cstring>

#include "app/fillmeter.h"
#include "app/report/report_options.h"
#include "common.h"
#include "toolkit/brisk.h"

namespace {

// fillmeter's own application words and log columns.
const std::vector<std::string> kAppOptions = app_option_words();
const std::vector<std::string>& kColumns = window_log_columns();

// True when rest is a subsequence of args.
bool is_subsequence(const std::vector<std::string>& rest, const std::vector<std::string>& args) {
  size_t j = 0;
  for (size_t i = 0; i < args.size() && j < rest.size(); ++i) {
    if (args[i] == rest[j]) ++j;
  }
  return j == rest.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Help and errors are printed; scripts/fuzz.sh runs with -close_fd_mask=3.
  unsetenv("BRISK_THEME");
  unsetenv("BRISK_RENDER_MODE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::split_args(data, size);
  args.insert(args.begin(), "fillmeter");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const std::vector<std::string> given = args;

  BkOptions opts;
  const int rc = bk_options_parse(static_cast<int>(args.size()), argv.data(), "fillmeter", "1.0.0",
                                  "app options: ...", kAppOptions, kColumns, opts);
  fuzz::check(rc == 0 || rc == 1 || rc == 2, "the result is 0, 1 or 2");
  fuzz::check(given == args, "the arguments are not changed");
  if (rc != 0) return 0;
  fuzz::check((opts.width == 0 && opts.height == 0) || (opts.width >= 200 && opts.width <= 7680 &&
                                                        opts.height >= 150 && opts.height <= 4320),
              "a geometry is within 200x150..7680x4320");
  fuzz::check(opts.interval > 0 && std::isfinite(opts.interval), "the interval is above 0");
  fuzz::check(opts.render_mode.empty() || opts.render_mode == "immediate" ||
                  opts.render_mode == "dirty" || opts.render_mode == "retained" ||
                  opts.render_mode == "prerender",
              "the render mode is a known one");
  fuzz::check(opts.verbosity >= -1 && opts.verbosity <= 1, "verbosity is -1, 0 or 1");
  fuzz::check(is_subsequence(opts.rest, std::vector<std::string>(given.begin() + 1, given.end())),
              "the remaining arguments were given, in order");
  return 0;
}
