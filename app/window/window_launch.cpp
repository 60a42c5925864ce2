// The console program's way to the window: it carries no window code and does not load
// the X libraries, so a report starts as fast as the system's own tools. A start that
// asks for the window replaces this process with the window program, which keeps the
// process id (signals reach it as before) and parses the same arguments again.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/window/window.h"
#include "toolkit/core/core.h"

namespace {

// The directory of this program's file, from the kernel's link to it or, without /proc,
// from the path it was started by; empty when neither names one.
std::string program_dir(const char* argv0) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self;
  if (n > 0) {
    self.assign(buf, size_t(n));
  } else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    self = argv0;
  }
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : self.substr(0, slash);
}

}  // namespace

int open_window(int /*argc*/, char** argv) {
  const std::string dir = program_dir(argv[0]);
  if (dir.empty()) {
    std::fprintf(stderr, "fillmeter: cannot find the window program: %s\n", std::strerror(ENOENT));
    return 1;
  }
  // Installed, the window program lives in its own directory beside bin/; in the build
  // tree it sits next to this program.
  const std::string installed = dir + "/" FILLMETER_WINDOW_RELDIR "/" FILLMETER_WINDOW_PROGRAM;
  const std::string beside = dir + "/" FILLMETER_WINDOW_PROGRAM;
  execv(installed.c_str(), argv);
  int err = errno;
  const std::string* tried = &installed;
  if (err == ENOENT) {
    execv(beside.c_str(), argv);
    if (errno != ENOENT) {
      err = errno;
      tried = &beside;
    }
  }
  if (err == ENOENT) {
    // Neither place holds it: the window comes in a package of its own, which a server
    // leaves out.
    std::fprintf(stderr, "fillmeter: the window is not installed (package %s)\n",
                 FILLMETER_WINDOW_PROGRAM);
  } else {
    std::fprintf(stderr, "fillmeter: cannot start the window program %s: %s\n",
                 bk_escape_controls(*tried).c_str(), std::strerror(err));
  }
  std::fflush(stderr);
  return 1;
}
