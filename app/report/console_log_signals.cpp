// The console log's last row when an interrupt or a termination request ends a report:
// every run leaves its "shutdown" row, also one ended while the watch waits on a mount
// that does not answer. The handler writes the row and ends the process by the signal's
// own default action, so that a shell or a supervisor sees how it ended.
#include <csignal>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

const BkCsvLogger* g_ended_log = nullptr;
volatile std::sig_atomic_t g_armed = 0;
#ifndef _WIN32
pid_t g_owner = 0;  // a child forked from us has the handler until it sets its own
#endif

void end_on_signal(int signo) {
#ifdef _WIN32
  const bool ours = true;
#else
  const bool ours = getpid() == g_owner;
#endif
  if (g_armed != 0 && ours) {
    g_armed = 0;
    g_ended_log->shutdown_row_in_handler();
  }
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

void install(int signo) {
#ifdef _WIN32
  std::signal(signo, end_on_signal);
#else
  // While one of them writes the row, the other waits.
  struct sigaction sa {};
  sa.sa_handler = end_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaction(signo, &sa, nullptr);
#endif
}

}  // namespace

void console_log_end_on_signals(const BkCsvLogger& log) {
  static bool installed = false;
  g_ended_log = &log;
#ifndef _WIN32
  g_owner = getpid();
#endif
  g_armed = 1;
  if (installed) return;
  installed = true;
  install(SIGINT);
  install(SIGTERM);
}

void console_log_signals_off() { g_armed = 0; }
