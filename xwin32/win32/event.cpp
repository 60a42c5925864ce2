// The event functions: each makes the window calls other threads queued for the calling
// thread's windows and pumps its Win32 messages, which the window procedure
// (window_proc.cpp) turns into queued events, before it looks at the queue (queue.cpp);
// XNextEvent and XPeekEvent wait for messages until an event is queued.
#include <algorithm>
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

}  // namespace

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
  run_posted_calls();
  XLock lock(g_mu);
  pump_messages();
  return queued_events();
}

// Takes (or with peek, copies) the oldest event, waiting for Win32 messages until one is
// queued; the lock is released while waiting, so other threads can use the display.
static void wait_event(XEvent* event, bool peek) {
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    run_posted_calls();
    {
      XLock lock(g_mu);
      g_waiters.erase(std::remove(g_waiters.begin(), g_waiters.end(), self), g_waiters.end());
      pump_messages();
      if (peek ? peek_event(event) : take_event(event)) return;
      g_event_queued = wake_waiters;
      g_waiters.push_back(self);
    }
    // A call queued while the messages were pumped has had its message taken already.
    if (!posted_calls_waiting()) WaitMessage();
  }
}

int XNextEvent(Display*, XEvent* event) {
  wait_event(event, false);
  return 0;
}

int XPeekEvent(Display*, XEvent* event) {
  wait_event(event, true);
  return 0;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event) {
  run_posted_calls();
  XLock lock(g_mu);
  pump_messages();
  return take_typed_event(event_type, event) ? True : False;
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event) {
  run_posted_calls();
  XLock lock(g_mu);
  pump_messages();
  return take_masked_event(event_mask, event) ? True : False;
}
