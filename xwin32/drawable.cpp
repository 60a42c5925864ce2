// Windows, pixmaps and their 32-bit DIB back buffers; clearing and copying.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "xwin32/internal.h"

// A back buffer is addressed with int indices, so its pixel count must fit them.
static bool dib_size_ok(int width, int height) {
  // Each pixel takes four bytes, so the limit keeps the byte count within int as well; the product
  // is taken in 64 bits so that it cannot wrap first. 23170 by 23170 passes, 23171 by 23171 is
  // refused.
  return width > 0 && height > 0 && int64_t(width) * height <= INT_MAX / 4;
}

// Gives d a fresh top-down buffer with its own memory DC. The fields of d are written only once
// everything has succeeded, so a failure leaves d as it was. A buffer d already holds is not
// released here; resize_dib therefore builds into a temporary record.
bool make_dib(DrawableImpl* d, int width, int height) {
  // A negative height would silently make a bottom-up buffer; refuse it with the rest.
  if (!dib_size_ok(width, height)) return false;
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;  // negative: rows top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    return false;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(dib);
    return false;
  }
  // From here GDI calls on dc and direct writes through bits reach the same pixels.
  SelectObject(dc, dib);
  // Counts what GDI draws, for presenting only what changed (present_window).
  SetBoundsRect(dc, nullptr, DCB_ENABLE | DCB_RESET);
  d->dib = dib;
  d->bits = static_cast<uint32_t*>(bits);
  d->dc = dc;
  d->width = width;
  d->height = height;
  return true;
}

// The DC goes first, because GDI will not delete a bitmap that is still selected into one.
// Clearing the handles makes a second call harmless; width and height keep their old values.
void free_dib(DrawableImpl* d) {
  if (d->dc) DeleteDC(d->dc);
  if (d->dib) DeleteObject(d->dib);
  d->dc = nullptr;
  d->dib = nullptr;
  d->bits = nullptr;
}

// Adds a box to the DC's bounds by hand, since GDI does not see writes made through bits. Code
// that writes pixels directly has to call this, or the change is missing from what gets presented.
void mark_changed(DrawableImpl* d, int left, int top, int right, int bottom) {
  if (!d->dc || right <= left || bottom <= top) return;
  RECT r = {left, top, right, bottom};
  SetBoundsRect(d->dc, &r, DCB_ACCUMULATE);
}

void fill_dib(DrawableImpl* d, uint32_t pixel) {
  if (!d->bits) return;
  // Rows of 32-bit pixels have no padding, so the whole buffer is filled as one run.
  fill_pixels(d->bits, size_t(d->width) * size_t(d->height), pixel);
  mark_changed(d, 0, 0, d->width, d->height);
}

// Keeps the top-left part that both sizes share and shows the background elsewhere: going from
// 100x80 to 120x60 copies 60 rows of 100 pixels and leaves 20 background columns at the right. If
// the new buffer cannot be made, the old one stays in use.
void resize_dib(DrawableImpl* d, int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (width == d->width && height == d->height) return;
  DrawableImpl fresh;
  fresh.background = d->background;
  if (!make_dib(&fresh, width, height)) return;
  fill_dib(&fresh, d->background);
  if (d->bits) {
    int rows = std::min(d->height, height);
    int cols = std::min(d->width, width);
    for (int y = 0; y < rows; y++)
      memcpy(fresh.bits + size_t(y) * width, d->bits + size_t(y) * d->width, size_t(cols) * 4);
  }
  free_dib(d);
  // The new handles pass to d, so fresh must not go through free_dib. The record itself stays, and
  // with it the drawable's id.
  d->dc = fresh.dc;
  d->dib = fresh.dib;
  d->bits = fresh.bits;
  d->width = width;
  d->height = height;
  mark_changed(d, 0, 0, d->width, d->height);
}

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

int XClearWindow(Display*, Window w) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !d->bits) return 0;
  fill_dib(d, d->background);
  return 1;
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (!d || !d->bits) return 0;
  // 64-bit, so that a far edge beyond INT_MAX clips instead of wrapping.
  int64_t left = std::max<int64_t>(x, 0);
  int64_t top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(int64_t(x) + width, d->width);
  int64_t bottom = std::min<int64_t>(int64_t(y) + height, d->height);
  for (int64_t row = top; row < bottom; row++) {
    uint32_t* line = d->bits + row * d->width;
    fill_pixels(line + left, size_t(std::max(left, right) - left), d->background);
  }
  mark_changed(d, int(left), int(top), int(right), int(bottom));
  if (exposures) {
    XEvent ev = {};
    ev.xexpose.type = Expose;
    ev.xexpose.window = w;
    ev.xexpose.x = x;
    ev.xexpose.y = y;
    ev.xexpose.width = size_to_int(width);
    ev.xexpose.height = size_to_int(height);
    ev.xexpose.count = 0;
    enqueue(ev);
  }
  return 1;
}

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

Status XGetGeometry(Display*, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                    unsigned int* height, unsigned int* border_width, unsigned int* depth) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  if (!d) return 0;
  // open_display restarts the ids at 1 just before it adds the root, so the root's id is 1.
  if (root) *root = 1;
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = unsigned(d->width);
  if (height) *height = unsigned(d->height);
  if (border_width) *border_width = 0;
  if (depth) *depth = d->depth;
  return 1;
}

Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height,
                     unsigned int depth) {
  XLock lock(g_mu);
  auto d = std::make_unique<DrawableImpl>();
  d->depth = depth;
  // 0 can signal failure because drawable ids start at 1.
  if (width > INT_MAX || height > INT_MAX || !make_dib(d.get(), int(width), int(height))) return 0;
  fill_dib(d.get(), 0);
  return Pixmap(add_drawable(std::move(d)));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable drawable, const char* data,
                             unsigned int width, unsigned int height) {
  if (!data) return 0;
  XLock lock(g_mu);
  // Takes g_mu a second time, which works because the mutex is recursive. A failed creation
  // returns 0, which find_drawable does not find.
  Pixmap p = XCreatePixmap(display, drawable, width, height, 1);
  DrawableImpl* d = find_drawable(p);
  if (!d) return 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  // Each row starts on a new byte, lowest bit leftmost: a width of 10 gives 2 bytes per row, and
  // column 9 is bit 1 of the second byte.
  size_t stride = (size_t(width) + 7) / 8;
  for (unsigned i = 0; i < height; i++)
    for (unsigned j = 0; j < width; j++)
      d->bits[size_t(i) * width + j] = (bytes[i * stride + j / 8] >> (j % 8)) & 1;
  mark_changed(d, 0, 0, d->width, d->height);
  return p;
}

int XFreePixmap(Display*, Pixmap pixmap) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(pixmap);
  // Windows and the root share the id table with pixmaps and must not be freed this way.
  if (!d || d->is_window || d->is_root) return 0;
  remove_drawable(pixmap);
  return 1;
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y) {
  XLock lock(g_mu);
  DrawableImpl* s = find_drawable(src);
  DrawableImpl* d = find_drawable(dest);
  _XGC* g = find_gc(gc);
  if (!s || !d || !s->dc || !d->dc || !g) return 0;
  src_x = x_coord(src_x);
  src_y = x_coord(src_y);
  dest_x = x_coord(dest_x);
  dest_y = x_coord(dest_y);
  width = x_size(width);
  height = x_size(height);
  if (g->function == GXcopy && !gc_clips(g) && s->bits && d->bits) {
    // The common case straight between the DIBs, without the GDI objects of a BitBlt.
    // What lies outside either drawable is not copied, as X leaves it.
    int64_t sx = src_x, sy = src_y, dx = dest_x, dy = dest_y;
    int64_t w = width, h = height;
    auto clip_low = [&](int64_t& a, int64_t& b) {
      const int64_t cut = std::max<int64_t>({0, -a, -b});
      a += cut;
      b += cut;
      return cut;
    };
    w -= clip_low(sx, dx);
    h -= clip_low(sy, dy);
    w = std::min({w, int64_t(s->width) - sx, int64_t(d->width) - dx});
    h = std::min({h, int64_t(s->height) - sy, int64_t(d->height) - dy});
    if (w <= 0 || h <= 0) return 1;
    // Rows in the order that never reads a row already written when both are the same.
    const bool upward = s == d && dy > sy;
    for (int64_t i = 0; i < h; i++) {
      const int64_t row = upward ? h - 1 - i : i;
      memmove(d->bits + (dy + row) * d->width + dx, s->bits + (sy + row) * s->width + sx,
              size_t(w) * 4);
    }
    mark_changed(d, int(dx), int(dy), int(dx + w), int(dy + h));
    return 1;
  }
  Applied a = apply_gc(d, g, false);
  BitBlt(d->dc, dest_x, dest_y, int(width), int(height), s->dc, src_x, src_y, SRCCOPY);
  return 1;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (d && protocols && count > 0) d->wm_protocol = uint32_t(protocols[0]);
  return 1;
}
