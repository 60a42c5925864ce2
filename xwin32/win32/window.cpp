// Top-level windows: making and destroying them, the requests X makes on them (title, place,
// size, stacking, showing), which run on the window's own thread, and their attributes.
#include <climits>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "xwin32/win32/internal.h"

SIZE outer_size(int width, int height) {
  RECT r = {0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A window record that still has its Win32 window, or null.
static DrawableImpl* find_window(Window w) {
  DrawableImpl* d = find_drawable(w);
  return d && d->hwnd ? d : nullptr;
}

// Makes one call on the calling thread's own window.
static void run_window_call(HWND hwnd, const WindowCall& call) {
  switch (call.kind) {
    case WindowCall::kTitle:
      SetWindowTextW(hwnd, call.title.c_str());
      break;
    case WindowCall::kMove:
      SetWindowPos(hwnd, nullptr, call.x, call.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
      break;
    case WindowCall::kResize: {
      SetWindowPos(hwnd, nullptr, 0, 0, call.x, call.y, SWP_NOZORDER | SWP_NOMOVE);
      // Once the last resize asked for is made, the buffer takes the size Windows gave,
      // should that be another one.
      XLock lock(g_mu);
      DrawableImpl* d = find_window(call.window);
      RECT r;
      if (d && d->hwnd == hwnd && --d->pending_resizes == 0 && GetClientRect(hwnd, &r))
        follow_client_size(d, r.right - r.left, r.bottom - r.top);
      break;
    }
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

// A call waiting for its window's thread.
struct QueuedCall {
  HWND hwnd = nullptr;
  DWORD thread = 0;  // the window's thread
  WindowCall call;
};

// Every call not made yet, oldest first. Its lock is only ever held to file or take one
// call, never while a call is made; it is taken after the layer's lock, never before.
std::mutex g_calls_mu;
std::deque<QueuedCall> g_calls;

// Takes the oldest call queued for a window of the calling thread; false when none is.
bool take_own_call(QueuedCall* out) {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_calls_mu);
  for (auto it = g_calls.begin(); it != g_calls.end(); ++it) {
    if (it->thread != self) continue;
    *out = std::move(*it);
    g_calls.erase(it);
    return true;
  }
  return false;
}

// Queues a call for a window. The caller holds the layer's lock, so the call takes its
// place among the others as its request did, together with what the request changed in
// the window's record (its map state, its buffer). True when the window is the calling
// thread's: the caller makes the queued calls itself (run_posted_calls) once it has let
// go of the lock. A window of another thread is sent a message that wakes its thread.
bool queue_call(HWND hwnd, WindowCall call) {
  const DWORD thread = hwnd ? GetWindowThreadProcessId(hwnd, nullptr) : 0;
  if (!thread) return false;
  {
    std::lock_guard<std::mutex> lock(g_calls_mu);
    g_calls.push_back(QueuedCall{hwnd, thread, std::move(call)});
  }
  if (thread == GetCurrentThreadId()) return true;
  // A window that is already gone takes no message; its calls go with it.
  if (!PostMessageW(hwnd, kWindowCall, 0, 0)) drop_window_calls(hwnd);
  return false;
}

// Makes the queued calls when they are the calling thread's to make; the lock is let go.
void make_calls(bool own) {
  if (own) run_posted_calls();
}

}  // namespace

void run_posted_calls(DWORD budget_ms) {
  const DWORD start = GetTickCount();
  QueuedCall c;
  while (take_own_call(&c)) {
    run_window_call(c.hwnd, c.call);
    if (budget_ms != INFINITE && GetTickCount() - start >= budget_ms) return;
  }
}

bool posted_calls_waiting() {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_calls_mu);
  for (const QueuedCall& c : g_calls)
    if (c.thread == self) return true;
  return false;
}

void drop_window_calls(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_calls_mu);
  for (auto it = g_calls.begin(); it != g_calls.end();) {
    it = it->hwnd == hwnd ? g_calls.erase(it) : std::next(it);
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
  bool own;
  {
    XLock lock(g_mu);
    DrawableImpl* d = find_drawable(w);
    if (!d || !d->is_window) return 0;
    HWND hwnd = d->hwnd;
    // The window procedure finds no record for the window from here on.
    remove_drawable(w);
    own = queue_call(hwnd, call_of(WindowCall::kDestroy));
  }
  make_calls(own);
  return 1;
}

// Marks a window mapped or not and queues its call; false when there is no window.
static bool set_mapped(Window w, bool mapped, bool* own) {
  XLock lock(g_mu);
  DrawableImpl* d = find_window(w);
  if (!d) return false;
  d->mapped = mapped;
  *own = queue_call(d->hwnd, call_of(mapped ? WindowCall::kShow : WindowCall::kHide));
  return true;
}

int XMapWindow(Display*, Window w) {
  bool own = false;
  if (!set_mapped(w, true, &own)) return 0;
  make_calls(own);
  XLock lock(g_mu);
  DrawableImpl* d = find_window(w);
  if (d && present_window(d, true)) settle_presentation();
  return 1;
}

int XUnmapWindow(Display*, Window w) {
  bool own = false;
  if (!set_mapped(w, false, &own)) return 0;
  make_calls(own);
  return 1;
}

// Queues a call for a window id's Win32 window and makes it when it is this thread's;
// false when the id has no window.
static bool call_window(Window w, WindowCall call) {
  bool own;
  {
    XLock lock(g_mu);
    DrawableImpl* d = find_window(w);
    if (!d) return false;
    own = queue_call(d->hwnd, std::move(call));
  }
  make_calls(own);
  return true;
}

int XStoreName(Display*, Window w, const char* name) {
  WindowCall call = call_of(WindowCall::kTitle);
  call.title = widen(name);
  call_window(w, std::move(call));
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  call_window(w, call_of(WindowCall::kMove, x, y));
  return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
  // Xlib sends the low 16 bits of each size, and X refuses a size of 0.
  const int cw = int(x_size(width));
  const int ch = int(x_size(height));
  bool own;
  {
    XLock lock(g_mu);
    DrawableImpl* d = find_window(w);
    if (!d || cw == 0 || ch == 0) return 0;
    // A size the window cannot have or its buffer cannot hold is refused whole, so that
    // the window, the buffer and the events go on agreeing on one size.
    const SIZE outer = outer_size(cw, ch);
    if (outer.cx > kMaxOuterSize || outer.cy > kMaxOuterSize) return 0;
    const bool changed = cw != d->width || ch != d->height;
    if (!resize_dib(d, cw, ch)) return 0;
    // The size is the window's from this request on, for every thread, as it is on an
    // X server once the request is made; Windows follows when the window's thread pumps.
    if (changed) queue_configure(d);
    d->pending_resizes++;
    WindowCall call = call_of(WindowCall::kResize, outer.cx, outer.cy);
    call.window = w;
    own = queue_call(d->hwnd, std::move(call));
  }
  make_calls(own);
  return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height) {
  XMoveWindow(display, w, x, y);
  return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
  call_window(w, call_of(WindowCall::kRaise));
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
