// The window procedure, the event queue and the functions that serve it.
//
// The window procedure so far answers what the back buffers need: WM_SIZE resizes the
// buffer, WM_PAINT presents it. Keyboard, mouse and close messages are not yet turned into
// events and go to DefWindowProcW.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "xwin32/internal.h"

void enqueue(XEvent event) {
  event.xany.serial = ++g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (!g_display) return;
  g_display->queue->push_back(event);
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

// WM_SIZE: the back buffer follows the client area; a minimised window (0 by 0) keeps it.
static void on_size(DrawableImpl* d, Window id, LPARAM lparam) {
  int width = LOWORD(lparam), height = HIWORD(lparam);
  if (width == 0 || height == 0 || (width == d->width && height == d->height)) return;
  resize_dib(d, width, height);
  if (!(d->event_mask & StructureNotifyMask)) return;
  XEvent ev = {};
  ev.xconfigure.type = ConfigureNotify;
  ev.xconfigure.event = id;
  ev.xconfigure.window = id;
  ev.xconfigure.width = width;
  ev.xconfigure.height = height;
  enqueue(ev);
}

// WM_PAINT: the screen area gets the back buffer, and the program an Expose if it asked.
static void on_paint(HWND hwnd, DrawableImpl* d, Window id) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc && d && d->dc) BitBlt(dc, 0, 0, d->width, d->height, d->dc, 0, 0, SRCCOPY);
  EndPaint(hwnd, &ps);
  if (!d || !(d->event_mask & ExposureMask)) return;
  XEvent ev = {};
  ev.xexpose.type = Expose;
  ev.xexpose.window = id;
  ev.xexpose.x = ps.rcPaint.left;
  ev.xexpose.y = ps.rcPaint.top;
  ev.xexpose.width = std::max<LONG>(ps.rcPaint.right - ps.rcPaint.left, 0);
  ev.xexpose.height = std::max<LONG>(ps.rcPaint.bottom - ps.rcPaint.top, 0);
  ev.xexpose.count = 0;
  enqueue(ev);
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_SIZE && message != WM_PAINT && message != WM_DESTROY)
    return DefWindowProcW(hwnd, message, wparam, lparam);
  // Normally entered from the layer's own calls with the lock held, where this is free.
  // A message sent by another thread can arrive while this thread waits unlocked; if that
  // thread holds the lock and waits for the answer, blocking here would deadlock, so the
  // state is touched only when the lock can be had at once.
  std::unique_lock<std::recursive_mutex> lock(g_mu, std::try_to_lock);
  Window id = Window(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  DrawableImpl* d = lock.owns_lock() ? find_drawable(id) : nullptr;
  switch (message) {
    case WM_DESTROY:
      // However the window went, the record must not keep a handle that may be reused.
      if (d) {
        d->hwnd = nullptr;
        d->mapped = false;
      }
      return 0;
    case WM_SIZE:
      if (d) on_size(d, id, lparam);
      return 0;
    default:  // WM_PAINT
      on_paint(hwnd, d, id);
      return 0;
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

// Takes (or with peek, copies) the oldest event, waiting for Win32 messages until one is
// queued; the lock is released while waiting.
static void wait_event(XEvent* event, bool peek) {
  for (;;) {
    {
      XLock lock(g_mu);
      pump_messages();
      if (g_display && !g_display->queue->empty()) {
        if (event) *event = g_display->queue->front();
        if (!peek) g_display->queue->pop_front();
        return;
      }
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

// The mask bit that selects an event type in XCheckMaskEvent: {type, mask}.
static const struct {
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

static long mask_of(int type) {
  for (const auto& row : kTypeMasks)
    if (row.type == type) return row.mask;
  return 0;
}

// Removes the oldest queued event that matches and copies it out; the rest keep order.
template <typename Match>
static Bool take_first(XEvent* event, Match match) {
  XLock lock(g_mu);
  pump_messages();
  if (!g_display) return False;
  auto& q = *g_display->queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!match(*it)) continue;
    if (event) *event = *it;
    q.erase(it);
    return True;
  }
  return False;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event) {
  return take_first(event, [&](const XEvent& e) { return e.type == event_type; });
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event) {
  return take_first(event, [&](const XEvent& e) { return (mask_of(e.type) & event_mask) != 0; });
}

int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return,
                  XComposeStatus*) {
  XLock lock(g_mu);
  if (!event) return 0;
  uint32_t serial = uint32_t(event->serial);
  if (keysym_return) {
    auto it = g_key_text.find(serial + 0x80000000u);
    *keysym_return = it == g_key_text.end() ? 0 : KeySym(strtoul(it->second.c_str(), nullptr, 10));
  }
  auto it = g_key_text.find(serial);
  if (it == g_key_text.end() || !buffer || bytes_buffer <= 0) return 0;
  size_t n = std::min(size_t(bytes_buffer), it->second.size());
  // Not terminated: the caller terminates, as with Xlib.
  std::copy_n(it->second.data(), n, buffer);
  return int(n);
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  XLock lock(g_mu);
  if (!event) return 0;
  auto it = g_key_text.find(uint32_t(event->serial) + 0x80000000u);
  return it == g_key_text.end() ? 0 : KeySym(strtoul(it->second.c_str(), nullptr, 10));
}
