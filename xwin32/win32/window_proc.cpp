// The window procedure: the Win32 messages of the layer's windows become X events in the
// display's queue, one handler per message in one table.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "xwin32/win32/internal.h"

namespace {

// Posted to a window whose size change arrived while another thread held the lock; it
// comes back through pump_messages, with the lock, and the size is taken again then.
constexpr UINT kResyncSize = WM_APP + 0x5A1;

// What a message handler gets: the window, its record (null for a window without one) and
// its id, the message, and the mouse button its table row names.
struct Message {
  HWND hwnd;
  DrawableImpl* d;
  Window id;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  unsigned button;
};

// The signed 16-bit halves of a message parameter.
int low_word(LPARAM v) { return int(short(LOWORD(v))); }
int high_word(LPARAM v) { return int(short(HIWORD(v))); }

// WM_PAINT: the screen area gets the back buffer, and the program an Expose if it asked.
LRESULT on_paint(const Message& m) {
  HWND hwnd = m.hwnd;
  DrawableImpl* d = m.d;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc && d && d->dc) BitBlt(dc, 0, 0, d->width, d->height, d->dc, 0, 0, SRCCOPY);
  EndPaint(hwnd, &ps);
  if (!d || !(d->event_mask & ExposureMask)) return 0;
  XEvent ev = {};
  ev.xexpose.type = Expose;
  ev.xexpose.window = m.id;
  ev.xexpose.x = ps.rcPaint.left;
  ev.xexpose.y = ps.rcPaint.top;
  ev.xexpose.width = std::max<LONG>(ps.rcPaint.right - ps.rcPaint.left, 0);
  ev.xexpose.height = std::max<LONG>(ps.rcPaint.bottom - ps.rcPaint.top, 0);
  ev.xexpose.count = 0;
  enqueue(ev);
  return 0;
}

// The close request of a window with or without a record.
void queue_close(const DrawableImpl* d, Window id) {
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

// WM_CLOSE: the window manager's close request; nothing is destroyed, the program decides.
LRESULT on_close(const Message& m) {
  queue_close(m.d, m.id);
  return 0;
}

// WM_ENDSESSION: the session ends; the program is asked to close as by the close box, and
// the hidden window of session.cpp holds the end until it has (this window's thread may be
// the one the program needs to act). FALSE: the end was called off.
LRESULT on_end_session(const Message& m) {
  if (m.wparam) request_session_close();
  return 0;
}

// Key presses and releases of the keys in the table; other keys go to DefWindowProcW.
LRESULT on_key(const Message& m) {
  KeySym keysym = translate_key(m.wparam, m.lparam);
  if (!keysym) return DefWindowProcW(m.hwnd, m.message, m.wparam, m.lparam);
  bool press = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  XEvent ev = {};
  ev.xkey.type = press ? KeyPress : KeyRelease;
  ev.xkey.window = m.id;
  ev.xkey.root = 1;
  ev.xkey.time = Time(GetTickCount());
  POINT p;
  if (GetCursorPos(&p) && ScreenToClient(m.hwnd, &p)) {
    ev.xkey.x = p.x;
    ev.xkey.y = p.y;
  }
  ev.xkey.state = state_mask();
  ev.xkey.keycode = unsigned(m.wparam);
  ev.xkey.same_screen = True;
  if (!enqueue(ev)) return 0;
  // The text is read after the event is queued, from the state the event was made in.
  ev.xkey.serial = g_serial;
  if (press) {
    std::string text = key_text(m.wparam, m.lparam);
    store_key(ev.xkey, keysym, &text);
  } else {
    store_key(ev.xkey, keysym, nullptr);
  }
  // Handled keys never reach DefWindowProcW: Alt with F4 is a key here, not a close.
  return 0;
}

// A button, motion or wheel event of the pointer at a place in the window; the screen
// position stays 0, 0 when it is not known.
XEvent pointer_event(int type, Window id, POINT client, const POINT* screen, unsigned button) {
  XEvent ev = {};
  auto fill = [&](auto& e) {
    e.type = type;
    e.window = id;
    e.root = 1;
    e.time = Time(GetTickCount());
    e.x = client.x;
    e.y = client.y;
    if (screen) {
      e.x_root = screen->x;
      e.y_root = screen->y;
    }
    e.state = state_mask();
    e.same_screen = True;
  };
  if (type == MotionNotify) {
    fill(ev.xmotion);
  } else {
    fill(ev.xbutton);
    ev.xbutton.button = button;
  }
  return ev;
}

// A mouse message's event, at the message's point in the window and on the screen (when
// the window can say where that is).
void queue_pointer(int type, HWND hwnd, Window id, LPARAM lparam, unsigned button) {
  POINT client = {low_word(lparam), high_word(lparam)};
  POINT screen = client;
  bool known = ClientToScreen(hwnd, &screen) != 0;
  enqueue(pointer_event(type, id, client, known ? &screen : nullptr, button));
}

LRESULT on_get_min_max_info(const Message& m) {
  // Windows keeps a window within the screen plus its frame and wider than its caption's
  // buttons, but an X client may ask for any size from one pixel, and a full-screen client
  // area with a frame around it is larger than the screen.
  LRESULT r = DefWindowProcW(m.hwnd, m.message, m.wparam, m.lparam);
  auto* info = reinterpret_cast<MINMAXINFO*>(m.lparam);
  const SIZE least = outer_size(1, 1);
  info->ptMinTrackSize.x = least.cx;
  info->ptMinTrackSize.y = least.cy;
  info->ptMaxTrackSize.x = std::max<LONG>(info->ptMaxTrackSize.x, kMaxOuterSize);
  info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y, kMaxOuterSize);
  return r;
}

LRESULT on_nc_destroy(const Message& m) {
  // The window's last message: the calls posted to it will never arrive.
  drop_window_calls(m.hwnd);
  return DefWindowProcW(m.hwnd, m.message, m.wparam, m.lparam);
}

// Another thread queued a call for this window: the message has woken the thread, and the
// function that pumps makes the call once it has let go of the lock (run_posted_calls).
LRESULT on_window_call(const Message&) { return 0; }

// A window that a closed display left to this thread: its thread destroys it here,
// without the lock (it has no record any more).
LRESULT on_close_window(const Message& m) {
  if (GetWindowLongPtrW(m.hwnd, GWLP_USERDATA) == kLeftWindow) DestroyWindow(m.hwnd);
  return 0;
}

LRESULT on_destroy(const Message& m) {
  // However the window went, the record must not keep a handle that may be reused.
  if (m.d && m.d->hwnd == m.hwnd) {
    m.d->hwnd = nullptr;
    m.d->mapped = false;
  }
  return 0;
}

LRESULT on_size(const Message& m) {
  if (m.d) follow_client_size(m.d, LOWORD(m.lparam), HIWORD(m.lparam));
  return 0;
}

LRESULT on_resync_size(const Message& m) {
  RECT r;
  if (m.d && GetClientRect(m.hwnd, &r)) follow_client_size(m.d, r.right - r.left, r.bottom - r.top);
  return 0;
}

LRESULT on_motion(const Message& m) {
  queue_pointer(MotionNotify, m.hwnd, m.id, m.lparam, 0);
  return 0;
}

// WM_MOUSEWHEEL: X reports each notch as a press and release of button 4 (away from the
// user) or 5 (towards the user); the message's point is in screen coordinates, and the
// events carry only the point in the window.
LRESULT on_wheel(const Message& m) {
  int delta = int(short(HIWORD(m.wparam)));
  int size = std::abs(delta);
  int steps = size >= 2 * WHEEL_DELTA ? size / WHEEL_DELTA : 1;
  unsigned button = delta > 0 ? 4 : 5;
  POINT p = {low_word(m.lparam), high_word(m.lparam)};
  ScreenToClient(m.hwnd, &p);
  for (int i = 0; i < steps; i++)
    for (int type : {ButtonPress, ButtonRelease})
      enqueue(pointer_event(type, m.id, p, nullptr, button));
  return 0;
}

LRESULT on_button_down(const Message& m) {
  // The second press of a double click comes as its own message (the class asks for
  // them); X has no double clicks, so it is a press like any other.
  SetCapture(m.hwnd);
  queue_pointer(ButtonPress, m.hwnd, m.id, m.lparam, m.button);
  return 0;
}

LRESULT on_button_up(const Message& m) {
  // The capture ends with the last button held: until then the window keeps getting the
  // mouse outside its area, as an X client with an implicit grab does.
  if (!(m.wparam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON))) ReleaseCapture();
  queue_pointer(ButtonRelease, m.hwnd, m.id, m.lparam, m.button);
  return 0;
}

// Putting off a message that arrived while another thread holds the lock: this thread is
// waiting unlocked in XNextEvent and Windows delivered a message sent to the window.
// Blocking for the lock could deadlock with a holder that waits for this thread, so the
// message is handled when the thread pumps again, with the lock.

// The message again, posted to the window.
LRESULT repost(const Message& m) {
  PostMessageW(m.hwnd, m.message, m.wparam, m.lparam);
  return 0;
}

// Paint: the area is validated so that Windows stops sending it, and invalidated again so
// that a WM_PAINT comes back.
LRESULT repaint_later(const Message& m) {
  PAINTSTRUCT ps;
  BeginPaint(m.hwnd, &ps);
  EndPaint(m.hwnd, &ps);
  InvalidateRect(m.hwnd, &ps.rcPaint, FALSE);
  return 0;
}

// The size is read again when the reminder is handled, so that a later change handled in
// between is not undone.
LRESULT resync_size_later(const Message& m) {
  PostMessageW(m.hwnd, kResyncSize, 0, 0);
  return 0;
}

// Dropped: the window is gone before the thread could handle the message again.
LRESULT drop(const Message&) { return 0; }

// The messages the window procedure handles: a handler that needs the lock and the
// window's record has a way to be put off when another thread holds the lock, and a button
// message names its mouse button; every other message goes to DefWindowProcW.
struct Handler {
  UINT message;
  LRESULT (*handle)(const Message&);
  LRESULT (*put_off)(const Message&);  // null: needs no lock
  unsigned button;
};
// {message, handler, put off by, mouse button}
const Handler kHandlers[] = {
    {WM_GETMINMAXINFO, on_get_min_max_info, nullptr, 0},
    {WM_NCDESTROY, on_nc_destroy, nullptr, 0},
    {kWindowCall, on_window_call, nullptr, 0},
    {kCloseWindow, on_close_window, nullptr, 0},
    {WM_ENDSESSION, on_end_session, nullptr, 0},
    {WM_DESTROY, on_destroy, drop, 0},
    {WM_SIZE, on_size, resync_size_later, 0},
    {kResyncSize, on_resync_size, repost, 0},
    {WM_PAINT, on_paint, repaint_later, 0},
    {WM_CLOSE, on_close, repost, 0},
    {WM_KEYDOWN, on_key, repost, 0},
    {WM_SYSKEYDOWN, on_key, repost, 0},
    {WM_KEYUP, on_key, repost, 0},
    {WM_SYSKEYUP, on_key, repost, 0},
    {WM_MOUSEMOVE, on_motion, repost, 0},
    {WM_MOUSEWHEEL, on_wheel, repost, 0},
    {WM_LBUTTONDOWN, on_button_down, repost, 1},
    {WM_LBUTTONDBLCLK, on_button_down, repost, 1},
    {WM_LBUTTONUP, on_button_up, repost, 1},
    {WM_MBUTTONDOWN, on_button_down, repost, 2},
    {WM_MBUTTONDBLCLK, on_button_down, repost, 2},
    {WM_MBUTTONUP, on_button_up, repost, 2},
    {WM_RBUTTONDOWN, on_button_down, repost, 3},
    {WM_RBUTTONDBLCLK, on_button_down, repost, 3},
    {WM_RBUTTONUP, on_button_up, repost, 3},
};

const Handler* handler_of(UINT message) {
  for (const Handler& h : kHandlers)
    if (h.message == message) return &h;
  return nullptr;
}

}  // namespace

void queue_close_request(const DrawableImpl* d) { queue_close(d, d->id); }

void queue_configure(const DrawableImpl* d) {
  if (!(d->event_mask & StructureNotifyMask)) return;
  XEvent ev = {};
  ev.xconfigure.type = ConfigureNotify;
  ev.xconfigure.event = d->id;
  ev.xconfigure.window = d->id;
  ev.xconfigure.width = d->width;
  ev.xconfigure.height = d->height;
  enqueue(ev);
}

void follow_client_size(DrawableImpl* d, int width, int height) {
  // A minimised window (0 by 0) keeps its buffer; while resizes the layer asked for are
  // being made, the buffer has the size the last one asks for already.
  if (width == 0 || height == 0 || d->pending_resizes > 0) return;
  if (width == d->width && height == d->height) return;
  if (resize_dib(d, width, height)) queue_configure(d);
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const Handler* h = handler_of(message);
  if (!h) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (!h->put_off) return h->handle(Message{hwnd, nullptr, 0, message, wparam, lparam, h->button});
  // Normally entered from the layer's own calls on this thread, which hold the lock, so
  // this takes it again at no cost.
  std::unique_lock<std::recursive_mutex> lock(g_mu, std::try_to_lock);
  if (!lock.owns_lock())
    return h->put_off(Message{hwnd, nullptr, 0, message, wparam, lparam, h->button});
  // A window that a closed display left makes no events for the next one: Windows'
  // default handling is all it gets, and its close box destroys it.
  const LONG_PTR raw = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  if (raw == kLeftWindow) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Events made without a record carry this raw value (0 while the window is created).
  Window id = Window(raw);
  return h->handle(Message{hwnd, find_drawable(id), id, message, wparam, lparam, h->button});
}
