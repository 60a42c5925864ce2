// The event functions: each makes the window calls other threads queued for the calling
// thread's windows and pumps its Win32 messages, which the window procedure
// (window_proc.cpp) turns into queued events, before it looks at the queue (queue.cpp);
// XNextEvent and XPeekEvent wait for messages until an event is queued.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xwin32/win32/internal.h"

namespace {

// The threads waiting in XNextEvent or XPeekEvent for a message; guarded by g_mu.
std::vector<DWORD> g_waiters;

// An event queued by any thread wakes every waiting thread: a message posted to a thread
// ends its wait, whichever thread posts it, and the waiter then finds the event.
void wake_waiters() {
  for (DWORD thread : g_waiters) PostThreadMessageW(thread, WM_NULL, 0, 0);
  g_waiters.clear();
}

// What Xlib's own handler does when the server's connection is gone: a line on standard
// error, and the process ends.
int default_io_error(Display*) {
  fprintf(stderr,
          "XIO:  fatal IO error on the display: it was closed while a thread waited "
          "for its events\n");
  fflush(stderr);
  return 0;
}

std::atomic<XIOErrorHandler> g_io_error{default_io_error};

// A wait whose display was closed under it ends as a lost connection does in Xlib: through
// the handler, and the process exits if the handler returns.
[[noreturn]] void display_lost(Display* display) {
  g_io_error.load()(display);
  exit(1);
}

}  // namespace

uint32_t g_display_opening = 0;

void wake_event_waiters() { wake_waiters(); }

bool waits_for_events(DWORD thread) {
  return std::find(g_waiters.begin(), g_waiters.end(), thread) != g_waiters.end();
}

XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler) {
  return g_io_error.exchange(handler ? handler : default_io_error);
}

void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = 0;
    ev.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = 0;
    enqueue(ev);
  }
}

int XSelectInput(Display*, Window w, long event_mask) {
  XLock lock(g_mu);
  if (DrawableImpl* d = find_drawable(w)) d->event_mask = uint32_t(event_mask);
  return 1;
}

int XPending(Display*) {
  run_posted_calls(kCallsBudgetMs);
  XLock lock(g_mu);
  pump_messages();
  return queued_events();
}

// Takes (or with peek, copies) the oldest event, waiting for Win32 messages until one is
// queued; the lock is released while waiting, so other threads can use the display. Other
// threads' calls on this thread's windows are made in slices between looks at the queue.
static void wait_event(Display* display, XEvent* event, bool peek) {
  const DWORD self = GetCurrentThreadId();
  uint32_t opening = 0;
  {
    XLock lock(g_mu);
    opening = g_display ? g_display_opening : 0;
  }
  for (;;) {
    run_posted_calls(kCallsBudgetMs);
    bool lost = false;
    {
      XLock lock(g_mu);
      g_waiters.erase(std::remove(g_waiters.begin(), g_waiters.end(), self), g_waiters.end());
      lost = opening != 0 && (!g_display || g_display_opening != opening);
      if (!lost) {
        pump_messages();
        if (peek ? peek_event(event) : take_event(event)) return;
        g_event_queued = wake_waiters;
        g_waiters.push_back(self);
      }
    }
    // Without the lock: the handler may make X calls, or end the thread.
    if (lost) display_lost(display);
    // A call queued while the messages were pumped has had its message taken already.
    if (!posted_calls_waiting()) WaitMessage();
  }
}

int XNextEvent(Display* display, XEvent* event) {
  wait_event(display, event, false);
  return 0;
}

int XPeekEvent(Display* display, XEvent* event) {
  wait_event(display, event, true);
  return 0;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event) {
  run_posted_calls(kCallsBudgetMs);
  XLock lock(g_mu);
  pump_messages();
  return take_typed_event(event_type, event) ? True : False;
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event) {
  run_posted_calls(kCallsBudgetMs);
  XLock lock(g_mu);
  pump_messages();
  return take_masked_event(event_mask, event) ? True : False;
}
