// fillmeter's process entry: the common options, then the choice of front end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fillmeter.h"
#include "app/platform/platform.h"
#include "app/report/report.h"
#include "app/report/report_options.h"
#include "app/window/window.h"
#include "toolkit/core/core.h"

namespace {

// The program path, then the application arguments that the option parser left over;
// the strings stay owned by g_opts.
std::vector<const char*>& bk_rest() {
  static std::vector<const char*> rest;
  return rest;
}

std::vector<std::string> args_from(size_t first) {
  const std::vector<const char*>& rest = bk_rest();
  std::vector<std::string> args;
  for (size_t i = first; i < rest.size(); ++i) args.emplace_back(rest[i]);
  return args;
}

int print_and_return(const Result& result) {
  print_result(result);
  return result.rc;
}

// The command named after --logic; an unknown or missing word is a usage error.
int run_logic_command() {
  const std::vector<const char*>& rest = bk_rest();
  const std::string command = rest.size() > 2 ? rest[2] : "";
  if (command == "mock") {
    Result result = mock_result();
    print_mock(result);
    return result.rc;
  }
  if (command == "selftest") return print_and_return(selftest_result());
  if (command == "run") return print_and_return(logic_run(args_from(3)));
  std::fprintf(stderr, "fillmeter: unknown logic command\n");
  return 2;
}

// Parses the common options and runs one front end; returns the process exit code.
int run_front_end(int argc, char** argv, bool& window) {
  static const std::vector<std::string> kAppOptions = app_option_words();
  static const std::string kAppUsage = app_usage_line();
  bk_usage_more() = report_option_usage();
  int parsed = bk_options_parse(argc, argv, kProgramName, FILLMETER_VERSION, kAppUsage.c_str(),
                                kAppOptions, window_log_columns(), g_opts);
  if (parsed == 1) return 0;
  if (parsed == 2) return 2;

  std::vector<const char*>& rest = bk_rest();
  rest.push_back(argc > 0 ? argv[0] : kProgramName);
  for (const std::string& a : g_opts.rest) rest.push_back(a.c_str());

  if (rest.size() >= 2) {
    if (std::string(rest[1]) == "--logic") return run_logic_command();
    return print_and_return(logic_run(args_from(1)));
  }
  // Started from the desktop there is no DISPLAY and no console to read a report on.
  if (std::getenv("DISPLAY") || platform_own_console()) {
    window = true;
    return open_window(argc, argv);
  }
  return print_and_return(logic_run({}));
}

}  // namespace

// A console command whose output could not be written has failed, whatever it returned;
// the window's echo on the console is only a copy of what it shows.
int main(int argc, char** argv) {
  // Before anything opens a file: a standard stream closed by the caller must not become
  // the log or a helper's socket, which would then receive the report.
  platform_guard_std_streams();
  platform_arguments(argc, argv);
  // The files a user names (logs, the screenshot, --write) may lie below a mount that has
  // stopped answering: their opens are watched as the free-space queries are.
  bk_open_watch() = BkOpenWatch{watch_ms(), "no answer in " + watch_text()};
  bool window = false;
  const int rc = run_front_end(argc, argv, window);
  if (window) return rc;
  return finish_stdout() ? rc : 1;
}
