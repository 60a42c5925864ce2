// Top-level windows: making and destroying them, the requests X makes on them (title, place,
// size, stacking, showing), which run on the window's own thread, and their attributes.
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "xwin32/win32/internal.h"

// The outer size of a window whose client area is width by height.
static SIZE outer_size(int width, int height) {
  RECT r = {0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A window record that still has its Win32 window, or null.
static DrawableImpl* find_window(Window w) {
  DrawableImpl* d = find_drawable(w);
  return d && d->hwnd ? d : nullptr;
}

// The Win32 window of a window id, read under the lock; null when there is none.
static HWND window_handle(Window w) {
  XLock lock(g_mu);
  DrawableImpl* d = find_window(w);
  return d ? d->hwnd : nullptr;
}

void run_window_call(HWND hwnd, const WindowCall& call) {
  switch (call.kind) {
    case WindowCall::kTitle:
      SetWindowTextW(hwnd, call.title.c_str());
      break;
    case WindowCall::kMove:
      SetWindowPos(hwnd, nullptr, call.x, call.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
      break;
    case WindowCall::kResize:
      SetWindowPos(hwnd, nullptr, 0, 0, call.x, call.y, SWP_NOZORDER | SWP_NOMOVE);
      break;
    case WindowCall::kRaise:
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(hwnd);
      break;
    case WindowCall::kShow:
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
      break;
    case WindowCall::kHide:
      ShowWindow(hwnd, SW_HIDE);
      break;
    case WindowCall::kDestroy:
      DestroyWindow(hwnd);
      break;
  }
}

// A window call of one kind with its two numbers.
static WindowCall call_of(WindowCall::Kind kind, int x = 0, int y = 0) {
  WindowCall call;
  call.kind = kind;
  call.x = x;
  call.y = y;
  return call;
}

namespace {

// The calls posted to windows of other threads, under the number each message carries.
// Its lock is only ever held to file or take one call, never while sending or waiting.
std::mutex g_calls_mu;
std::map<LPARAM, std::pair<HWND, WindowCall>> g_calls;
LPARAM g_last_call = 0;

}  // namespace

bool take_window_call(LPARAM number, WindowCall* call) {
  std::lock_guard<std::mutex> lock(g_calls_mu);
  auto it = g_calls.find(number);
  if (it == g_calls.end()) return false;
  *call = std::move(it->second.second);
  g_calls.erase(it);
  return true;
}

void drop_window_calls(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_calls_mu);
  for (auto it = g_calls.begin(); it != g_calls.end();) {
    it = it->second.first == hwnd ? g_calls.erase(it) : std::next(it);
  }
}

// Makes a window call on the window's own thread, at once when that is this thread;
// never with the lock held (see WindowCall).
static void window_call(HWND hwnd, WindowCall call) {
  if (!hwnd) return;
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    run_window_call(hwnd, call);
    return;
  }
  LPARAM number;
  {
    std::lock_guard<std::mutex> lock(g_calls_mu);
    number = ++g_last_call;
    g_calls[number] = {hwnd, std::move(call)};
  }
  // A window that is already gone takes no message; the call goes with it.
  if (!PostMessageW(hwnd, kWindowCall, 0, number)) {
    WindowCall dropped;
    take_window_call(number, &dropped);
  }
}

Window XCreateSimpleWindow(Display* display, Window, int x, int y, unsigned int width,
                           unsigned int height, unsigned int, unsigned long,
                           unsigned long background) {
  XLock lock(g_mu);
  if (!display) open_display();
  auto d = std::make_unique<DrawableImpl>();
  d->is_window = true;
  d->depth = 32;
  d->background = uint32_t(background);
  if (width > INT_MAX || height > INT_MAX || !make_dib(d.get(), int(width), int(height))) return 0;
  fill_dib(d.get(), d->background);
  SIZE outer = outer_size(d->width, d->height);
  d->hwnd = CreateWindowExW(0, kWindowClass, L"Brisk", WS_OVERLAPPEDWINDOW, x, y, outer.cx,
                            outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!d->hwnd) {
    free_dib(d.get());
    return 0;
  }
  HWND hwnd = d->hwnd;
  Window id = add_drawable(std::move(d));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(id));
  return id;
}

int XDestroyWindow(Display*, Window w) {
  HWND hwnd = nullptr;
  {
    XLock lock(g_mu);
    DrawableImpl* d = find_drawable(w);
    if (!d || !d->is_window) return 0;
    hwnd = d->hwnd;
    // The window procedure finds no record for the window from here on.
    remove_drawable(w);
  }
  window_call(hwnd, call_of(WindowCall::kDestroy));
  return 1;
}

// Marks a window mapped or not and returns its Win32 window; null when there is none.
static HWND set_mapped(Window w, bool mapped) {
  XLock lock(g_mu);
  DrawableImpl* d = find_window(w);
  if (!d) return nullptr;
  d->mapped = mapped;
  return d->hwnd;
}

int XMapWindow(Display*, Window w) {
  HWND hwnd = set_mapped(w, true);
  if (!hwnd) return 0;
  window_call(hwnd, call_of(WindowCall::kShow));
  XLock lock(g_mu);
  DrawableImpl* d = find_window(w);
  if (d && present_window(d, true)) settle_presentation();
  return 1;
}

int XUnmapWindow(Display*, Window w) {
  HWND hwnd = set_mapped(w, false);
  if (!hwnd) return 0;
  window_call(hwnd, call_of(WindowCall::kHide));
  return 1;
}

int XStoreName(Display*, Window w, const char* name) {
  WindowCall call = call_of(WindowCall::kTitle);
  call.title = widen(name);
  window_call(window_handle(w), std::move(call));
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  window_call(window_handle(w), call_of(WindowCall::kMove, x, y));
  return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
  const int cw = size_to_int(width);
  const int ch = size_to_int(height);
  const SIZE outer = outer_size(cw, ch);
  HWND hwnd = window_handle(w);
  if (!hwnd) return 0;
  window_call(hwnd, call_of(WindowCall::kResize, outer.cx, outer.cy));
  // The window procedure may have resized the buffer already; this makes it exact, and
  // for a window of another thread it is the buffer's size from now on.
  XLock lock(g_mu);
  if (DrawableImpl* d = find_window(w)) resize_dib(d, cw, ch);
  return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height) {
  XMoveWindow(display, w, x, y);
  return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
  window_call(window_handle(w), call_of(WindowCall::kRaise));
  return 1;
}

int XSetWindowBackground(Display*, Window w, unsigned long pixel) {
  XLock lock(g_mu);
  if (DrawableImpl* d = find_drawable(w)) d->background = uint32_t(pixel);
  return 1;
}

int XChangeWindowAttributes(Display*, Window w, unsigned long valuemask,
                            XSetWindowAttributes* attributes) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !d->is_window) return 0;
  if (attributes && (valuemask & CWBackPixel))
    d->background = uint32_t(attributes->background_pixel);
  return 1;
}

void XSetWMNormalHints(Display*, Window, XSizeHints*) {}

Status XGetWindowAttributes(Display*, Window w, XWindowAttributes* attributes) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !attributes) return 0;
  memset(attributes, 0, sizeof(*attributes));
  RECT r;
  if (d->hwnd && GetWindowRect(d->hwnd, &r)) {
    attributes->x = r.left;
    attributes->y = r.top;
  }
  attributes->width = d->width;
  attributes->height = d->height;
  attributes->depth = int(d->depth);
  attributes->visual = reinterpret_cast<Visual*>(g_display);
  attributes->root = 1;
  attributes->colormap = 1;
  attributes->map_state = d->mapped ? IsViewable : IsUnmapped;
  attributes->all_event_masks = long(d->event_mask);
  attributes->your_event_mask = long(d->event_mask);
  return 1;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (d && protocols && count > 0) d->wm_protocol = uint32_t(protocols[0]);
  return 1;
}
