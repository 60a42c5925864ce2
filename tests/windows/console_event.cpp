// Calls the sampler's console event handler as the system calls it, on a thread of its
// own, while the sampler logs: console_event LOG EVENT, EVENT a console event's number.
// Wine raises none of them but Ctrl+C, so the handler is called here directly. The process
// ends as the handler makes it end; else the code says what went wrong: 10 the handler
// left the event to the next one, 11 it returned from an event after which the system
// would end the process itself, 12 nothing ended the process.
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "toolkit/brisk.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_opts.logging = argv[1];
  g_opts.interval = 0.05;
  bk_log_identity() = {"console_event", {"r", "w"}};
  bk_start_common(nullptr, 0);  // a log alone never touches the display
  const unsigned long event = std::strtoul(argv[2], nullptr, 10);
  const bool system_ends =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  std::thread([event, system_ends] {
    if (!bk_on_console_event(event)) std::_Exit(10);
    if (system_ends) std::_Exit(11);
  }).detach();
  Sleep(10000);
  return 12;
}
