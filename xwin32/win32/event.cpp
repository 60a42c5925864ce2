// The event functions: each pumps the calling thread's Win32 messages, which the window
// procedure (window_proc.cpp) turns into queued events, before it looks at the queue
// (queue.cpp); XNextEvent and XPeekEvent wait for messages until an event is queued.
#include "xwin32/win32/internal.h"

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
  XLock lock(g_mu);
  pump_messages();
  return queued_events();
}

// Takes (or with peek, copies) the oldest event, waiting for Win32 messages until one is
// queued; the lock is released while waiting, so other threads can use the display.
static void wait_event(XEvent* event, bool peek) {
  for (;;) {
    {
      XLock lock(g_mu);
      pump_messages();
      if (peek ? peek_event(event) : take_event(event)) return;
    }
    WaitMessage();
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
  XLock lock(g_mu);
  pump_messages();
  return take_typed_event(event_type, event) ? True : False;
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event) {
  XLock lock(g_mu);
  pump_messages();
  return take_masked_event(event_mask, event) ? True : False;
}
