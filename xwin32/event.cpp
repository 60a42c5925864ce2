// The window procedure, the event queue and the functions that serve it: Win32 messages
// become X events in the display's queue, and the event functions pump the calling
// thread's messages before they look at the queue.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "xwin32/internal.h"

namespace {

// Posted to a window whose size change arrived while another thread held the lock; it
// comes back through pump_messages, with the lock, and the size is taken again then.
constexpr UINT kResyncSize = WM_APP + 0x5A1;

// The signed 16-bit halves of a message parameter.
int low_word(LPARAM v) { return int(short(LOWORD(v))); }
int high_word(LPARAM v) { return int(short(HIWORD(v))); }

void queue_config(DrawableImpl* d, Window id, int width, int height) {
  if (!(d->event_mask & StructureNotifyMask)) return;
  XEvent ev = {};
  ev.xconfigure.type = ConfigureNotify;
  ev.xconfigure.event = id;
  ev.xconfigure.window = id;
  ev.xconfigure.width = width;
  ev.xconfigure.height = height;
  enqueue(ev);
}

// WM_SIZE: the back buffer follows the client area; a minimised window (0 by 0) keeps it.
void on_size(DrawableImpl* d, Window id, int width, int height) {
  if (width == 0 || height == 0 || (width == d->width && height == d->height)) return;
  resize_dib(d, width, height);
  queue_config(d, id, width, height);
}

// WM_PAINT: the screen area gets the back buffer, and the program an Expose if it asked.
void on_paint(HWND hwnd, DrawableImpl* d, Window id) {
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

// WM_CLOSE: the window manager's close request; nothing is destroyed, the program decides.
void on_close(const DrawableImpl* d, Window id) {
  Atom del = d && d->wm_protocol ? Atom(d->wm_protocol)
                                 : XInternAtom(g_display, "WM_DELETE_WINDOW", False);
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(del);
  ev.xclient.data.l[1] = long(GetTickCount());
  enqueue(ev);
}

// Key presses and releases of the keys in the table; other keys go to DefWindowProcW.
LRESULT on_key(HWND hwnd, Window id, UINT message, WPARAM wparam, LPARAM lparam) {
  KeySym keysym = translate_key(wparam, lparam);
  if (!keysym) return DefWindowProcW(hwnd, message, wparam, lparam);
  bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  XEvent ev = {};
  ev.xkey.type = press ? KeyPress : KeyRelease;
  ev.xkey.window = id;
  ev.xkey.root = 1;
  ev.xkey.time = Time(GetTickCount());
  POINT p;
  if (GetCursorPos(&p) && ScreenToClient(hwnd, &p)) {
    ev.xkey.x = p.x;
    ev.xkey.y = p.y;
  }
  ev.xkey.state = state_mask();
  ev.xkey.keycode = unsigned(wparam);
  ev.xkey.same_screen = True;
  if (!enqueue(ev)) return 0;
  // The text is read after the event is queued, from the state the event was made in.
  if (press) {
    std::string text = key_text(wparam, lparam);
    store_key(g_serial, keysym, &text);
  } else {
    store_key(g_serial, keysym, nullptr);
  }
  // Handled keys never reach DefWindowProcW: Alt with F4 is a key here, not a close.
  return 0;
}

// The pointer's place of a mouse message, in the window and on the screen (the screen
// position stays 0, 0 when the window cannot say where it is).
void pointer_position(HWND hwnd, LPARAM lparam, int* x, int* y, int* x_root, int* y_root) {
  *x = low_word(lparam);
  *y = high_word(lparam);
  POINT p = {*x, *y};
  if (ClientToScreen(hwnd, &p)) {
    *x_root = p.x;
    *y_root = p.y;
  }
}

void queue_button(int type, HWND hwnd, Window id, LPARAM lparam, unsigned button) {
  XEvent ev = {};
  ev.xbutton.type = type;
  ev.xbutton.window = id;
  ev.xbutton.root = 1;
  ev.xbutton.time = Time(GetTickCount());
  pointer_position(hwnd, lparam, &ev.xbutton.x, &ev.xbutton.y, &ev.xbutton.x_root,
                   &ev.xbutton.y_root);
  ev.xbutton.state = state_mask();
  ev.xbutton.button = button;
  ev.xbutton.same_screen = True;
  enqueue(ev);
}

void queue_motion(HWND hwnd, Window id, LPARAM lparam) {
  XEvent ev = {};
  ev.xmotion.type = MotionNotify;
  ev.xmotion.window = id;
  ev.xmotion.root = 1;
  ev.xmotion.time = Time(GetTickCount());
  pointer_position(hwnd, lparam, &ev.xmotion.x, &ev.xmotion.y, &ev.xmotion.x_root,
                   &ev.xmotion.y_root);
  ev.xmotion.state = state_mask();
  ev.xmotion.is_hint = 0;
  ev.xmotion.same_screen = True;
  enqueue(ev);
}

// WM_MOUSEWHEEL: X reports each notch as a press and release of button 4 (away from the
// user) or 5 (towards the user); the message's point is in screen coordinates.
void on_wheel(HWND hwnd, Window id, WPARAM wparam, LPARAM lparam) {
  int delta = int(short(HIWORD(wparam)));
  int size = std::abs(delta);
  int steps = size >= 2 * WHEEL_DELTA ? size / WHEEL_DELTA : 1;
  unsigned button = delta > 0 ? 4 : 5;
  POINT p = {low_word(lparam), high_word(lparam)};
  ScreenToClient(hwnd, &p);
  for (int i = 0; i < steps; i++) {
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent ev = {};
      ev.xbutton.type = type;
      ev.xbutton.window = id;
      ev.xbutton.root = 1;
      ev.xbutton.time = Time(GetTickCount());
      ev.xbutton.x = p.x;
      ev.xbutton.y = p.y;
      ev.xbutton.state = state_mask();
      ev.xbutton.button = button;
      ev.xbutton.same_screen = True;
      enqueue(ev);
    }
  }
}

// The mouse button of a button message, 0 for other messages: {down, up, double click,
// X button}.
struct ButtonRow {
  UINT down, up, dblclk;
  unsigned button;
};
const ButtonRow kButtons[] = {
    {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 1},
    {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 2},
    {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 3},
};

// A message the window procedure turns into layer state or events.
bool handled(UINT message) {
  switch (message) {
    case WM_DESTROY:
    case WM_SIZE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
    case kResyncSize:
      return true;
    default:
      for (const ButtonRow& b : kButtons)
        if (message == b.down || message == b.up || message == b.dblclk) return true;
      return false;
  }
}

// A message that arrived while another thread holds the lock: this thread is waiting
// unlocked in XNextEvent and Windows delivered a message sent to the window. Blocking for
// the lock could deadlock with a holder that waits for this thread, so the message is put
// off until the thread pumps again, with the lock.
LRESULT defer(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      InvalidateRect(hwnd, &ps.rcPaint, FALSE);
      return 0;
    }
    case WM_SIZE:
      // The size is read again when the reminder is handled, so that a later change
      // handled in between is not undone.
      PostMessageW(hwnd, kResyncSize, 0, 0);
      return 0;
    case WM_DESTROY:
      return 0;
    default:
      PostMessageW(hwnd, message, wparam, lparam);
      return 0;
  }
}

}  // namespace

bool enqueue(XEvent event) {
  event.xany.serial = ++g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (!g_display) return false;
  g_display->queue->push_back(event);
  return true;
}

void drop_queued_events() {
  if (!g_display) return;
  for (const XEvent& e : *g_display->queue) retire_event(e);
  g_display->queue->clear();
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

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETMINMAXINFO) {
    // Windows keeps a window within the screen plus its frame, but an X client may ask for
    // any size, and a full-screen client area with a frame around it is larger than that.
    LRESULT r = DefWindowProcW(hwnd, message, wparam, lparam);
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    info->ptMaxTrackSize.x = std::max<LONG>(info->ptMaxTrackSize.x, 0x7FFF);
    info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y, 0x7FFF);
    return r;
  }
  if (message == WM_NCDESTROY) {
    // The window's last message: the calls posted to it will never arrive.
    drop_window_calls(hwnd);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (message == kWindowCall) {
    // Another thread's request on this window (see WindowCall); it needs no lock.
    WindowCall call;
    if (take_window_call(lparam, &call)) run_window_call(hwnd, call);
    return 0;
  }
  if (!handled(message)) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Normally entered from the layer's own calls on this thread, which hold the lock, so
  // this takes it again at no cost.
  std::unique_lock<std::recursive_mutex> lock(g_mu, std::try_to_lock);
  if (!lock.owns_lock()) return defer(hwnd, message, wparam, lparam);
  // Events made without a record carry this raw value (0 while the window is created).
  Window id = Window(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  DrawableImpl* d = find_drawable(id);
  switch (message) {
    case WM_DESTROY:
      // However the window went, the record must not keep a handle that may be reused.
      if (d && d->hwnd == hwnd) {
        d->hwnd = nullptr;
        d->mapped = false;
      }
      return 0;
    case WM_SIZE:
      if (d) on_size(d, id, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case kResyncSize: {
      RECT r;
      if (d && GetClientRect(hwnd, &r)) on_size(d, id, r.right - r.left, r.bottom - r.top);
      return 0;
    }
    case WM_PAINT:
      on_paint(hwnd, d, id);
      return 0;
    case WM_CLOSE:
      on_close(d, id);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return on_key(hwnd, id, message, wparam, lparam);
    case WM_MOUSEMOVE:
      queue_motion(hwnd, id, lparam);
      return 0;
    case WM_MOUSEWHEEL:
      on_wheel(hwnd, id, wparam, lparam);
      return 0;
    default:
      break;
  }
  for (const ButtonRow& b : kButtons) {
    if (message == b.up) {
      // The capture ends with the last button held: until then the window keeps getting
      // the mouse outside its area, as an X client with an implicit grab does.
      if (!(wparam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON))) ReleaseCapture();
      queue_button(ButtonRelease, hwnd, id, lparam, b.button);
      return 0;
    }
    if (message == b.down || message == b.dblclk) {
      // The second press of a double click comes as its own message (the class asks for
      // them); X has no double clicks, so it is a press like any other.
      SetCapture(hwnd);
      queue_button(ButtonPress, hwnd, id, lparam, b.button);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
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

int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return,
                  XComposeStatus*) {
  XLock lock(g_mu);
  if (!event) return 0;
  uint32_t serial = uint32_t(event->serial);
  if (keysym_return && !find_keysym(serial, keysym_return)) *keysym_return = 0;
  auto it = g_key_text.find(serial);
  if (it == g_key_text.end() || !buffer || bytes_buffer <= 0) return 0;
  size_t n = std::min(size_t(bytes_buffer), it->second.size());
  // Not terminated: the caller terminates, as with Xlib.
  std::copy_n(it->second.data(), n, buffer);
  return int(n);
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  XLock lock(g_mu);
  KeySym keysym = 0;
  if (event) find_keysym(uint32_t(event->serial), &keysym);
  return keysym;
}
