// The sampler's wake pipe and the console's interrupt and ends on Windows: the toolkit's
// signal handling, one of its few pieces that talk to the platform directly (files by
// UTF-8 path are another).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "toolkit/sampler.h"

#ifdef _WIN32

bool bk_wake_pipe_create(int fds[2]) { return _pipe(fds, 4096, _O_BINARY) == 0; }

void bk_wake_pipe_signal(int fd) {
  const char one = 1;
  if (fd >= 0) (void)_write(fd, &one, 1);
}

// Windows has no timed wait on an anonymous pipe, so the pipe is looked at every 5 ms.
bool bk_wake_pipe_wait(int fd, int timeout_ms) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    DWORD pending = 0;
    // Something that is not a pipe cannot be waited on; it counts as readable.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &pending, nullptr)) return true;
    if (pending > 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
  }
}

namespace {

std::atomic<HANDLE>& signal_thread() {
  static std::atomic<HANDLE> thread{nullptr};
  return thread;
}

}  // namespace

void bk_signal_thread_note() {
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  // A second Ctrl+C's thread replaces the first's, which has finished or is finishing. The
  // old handle stays open: the sampler may be waiting on it, and the process is ending.
  signal_thread().store(self);
}

void bk_signal_thread_join() {
  HANDLE h = signal_thread().load();
  if (h != nullptr) WaitForSingleObject(h, 1000);
}

namespace {

BOOL WINAPI on_console_event(DWORD event) { return bk_on_console_event(event) ? TRUE : FALSE; }

}  // namespace

// Handlers are asked in the reverse order of their installation: this one comes before the
// C runtime's, which the signal handlers installed and which would end the process on
// Ctrl+Break.
void bk_console_events_take() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// A thread that never returns is not noted: bk_signal_thread_join would wait for it in vain.
// The process ends around it when the sampler ends it, the end the system waits for. Windows
// raises logoff and shutdown here only in a process without windows (none loaded user32);
// one with windows gets them as window messages.
bool bk_on_console_event(unsigned long event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      bk_signal_thread_note();
      bk_request_stop();
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      bk_request_stop();
      for (;;) Sleep(INFINITE);
    default:
      return false;
  }
}

#else

bool bk_wake_pipe_create(int fds[2]) {
  if (pipe(fds) != 0) return false;
  // A signal handler must never block on a full pipe; one pending byte is enough anyway.
  int flags = fcntl(fds[1], F_GETFL);
  if (flags >= 0) fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

void bk_wake_pipe_signal(int fd) {
  const char one = 1;
  if (fd >= 0) (void)!write(fd, &one, 1);
}

bool bk_wake_pipe_wait(int fd, int timeout_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  // An interrupted wait returns early; the caller looks at its flags and waits again.
  return poll(&p, 1, timeout_ms) > 0;
}

// A POSIX signal handler runs on a thread the process already has.
void bk_signal_thread_note() {}

void bk_signal_thread_join() {}

// A terminal's ends arrive as signals here.
void bk_console_events_take() {}

bool bk_on_console_event(unsigned long /*event*/) { return false; }

#endif
