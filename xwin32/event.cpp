// The event functions: each pumps the calling thread's Win32 messages, which the window
// procedure (window_proc.cpp) turns into queued events, before it looks at the queue;
// XNextEvent and XPeekEvent wait for messages until an event is queued.
#include "xwin32/internal.h"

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
  return g_display ? int(g_display->queue->size()) : 0;
}

namespace {

// Takes (or with peek, copies) the oldest event, waiting for Win32 messages until one is
// queued; the lock is released while waiting, so other threads can use the display.
void wait_event(XEvent* event, bool peek) {
  for (;;) {
    {
      XLock lock(g_mu);
      pump_messages();
      if (g_display && !g_display->queue->empty()) {
        XEvent front = g_display->queue->front();
        if (event) *event = front;
        if (!peek) {
          g_display->queue->pop_front();
          retire_event(front);
        }
        return;
      }
    }
    WaitMessage();
  }
}

// The mask bit that selects an event type in XCheckMaskEvent: {type, mask}.
const struct {
  int type;
  long mask;
} kTypeMasks[] = {
    {KeyPress, KeyPressMask},
    {KeyRelease, KeyReleaseMask},
    {ButtonPress, ButtonPressMask},
    {ButtonRelease, ButtonReleaseMask},
    {MotionNotify, PointerMotionMask},
    {Expose, ExposureMask},
    {ConfigureNotify, StructureNotifyMask},
};

long mask_of(int type) {
  for (const auto& row : kTypeMasks)
    if (row.type == type) return row.mask;
  return 0;
}

// Removes the oldest queued event that matches and copies it out; the rest keep order.
template <typename Match>
Bool take_first(XEvent* event, Match match) {
  XLock lock(g_mu);
  pump_messages();
  if (!g_display) return False;
  auto& q = *g_display->queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!match(*it)) continue;
    XEvent taken = *it;
    if (event) *event = taken;
    q.erase(it);
    retire_event(taken);
    return True;
  }
  return False;
}

}  // namespace

int XNextEvent(Display*, XEvent* event) {
  wait_event(event, false);
  return 0;
}

int XPeekEvent(Display*, XEvent* event) {
  wait_event(event, true);
  return 0;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event) {
  return take_first(event, [&](const XEvent& e) { return e.type == event_type; });
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event) {
  return take_first(event, [&](const XEvent& e) { return (mask_of(e.type) & event_mask) != 0; });
}
