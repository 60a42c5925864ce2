// The 32-bit DIB back buffers of windows and pixmaps: making and resizing them, pixmaps,
// and clearing and copying their pixels.
#include <algorithm>
#include <climits>
#include <cstring>

#include "xwin32/win32/internal.h"

// A back buffer is addressed with int indices, so its pixel count must fit them.
static bool dib_size_ok(int width, int height) {
  return width > 0 && height > 0 && int64_t(width) * height <= INT_MAX / 4;
}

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

void free_dib(DrawableImpl* d) {
  if (d->dc) DeleteDC(d->dc);
  if (d->dib) DeleteObject(d->dib);
  d->dc = nullptr;
  d->dib = nullptr;
  d->bits = nullptr;
}

void mark_changed(DrawableImpl* d, int left, int top, int right, int bottom) {
  if (!d->dc || right <= left || bottom <= top) return;
  RECT r = {left, top, right, bottom};
  SetBoundsRect(d->dc, &r, DCB_ACCUMULATE);
}

void fill_dib(DrawableImpl* d, uint32_t pixel) {
  if (!d->bits) return;
  fill_pixels(d->bits, size_t(d->width) * size_t(d->height), pixel);
  mark_changed(d, 0, 0, d->width, d->height);
}

bool resize_dib(DrawableImpl* d, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (width == d->width && height == d->height) return true;
  DrawableImpl fresh;
  fresh.background = d->background;
  if (!make_dib(&fresh, width, height)) return false;
  fill_dib(&fresh, d->background);
  if (d->bits) {
    int rows = std::min(d->height, height);
    int cols = std::min(d->width, width);
    for (int y = 0; y < rows; y++)
      memcpy(fresh.bits + size_t(y) * width, d->bits + size_t(y) * d->width, size_t(cols) * 4);
  }
  free_dib(d);
  d->dc = fresh.dc;
  d->dib = fresh.dib;
  d->bits = fresh.bits;
  d->width = width;
  d->height = height;
  mark_changed(d, 0, 0, d->width, d->height);
  return true;
}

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
  const PixelBox box = clip_box(x, y, width, height, d->width, d->height);
  for (int row = box.top; row < box.bottom; row++)
    fill_pixels(d->bits + size_t(row) * d->width + box.left, size_t(box.right - box.left),
                d->background);
  mark_changed(d, box.left, box.top, box.right, box.bottom);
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

Status XGetGeometry(Display*, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                    unsigned int* height, unsigned int* border_width, unsigned int* depth) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  if (!d) return 0;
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
  if (width > INT_MAX || height > INT_MAX || !make_dib(d.get(), int(width), int(height))) return 0;
  fill_dib(d.get(), 0);
  return Pixmap(add_drawable(std::move(d)));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable drawable, const char* data,
                             unsigned int width, unsigned int height) {
  if (!data) return 0;
  XLock lock(g_mu);
  Pixmap p = XCreatePixmap(display, drawable, width, height, 1);
  DrawableImpl* d = find_drawable(p);
  if (!d) return 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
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
  const RequestBox from = x_box(src_x, src_y, width, height);
  const int to_x = x_coord(dest_x);
  const int to_y = x_coord(dest_y);
  if (g->function == GXcopy && !gc_clips(g) && s->bits && d->bits) {
    // The common case straight between the DIBs, without the GDI objects of a BitBlt.
    // What lies outside either drawable is not copied, as X leaves it.
    const PixelBox to =
        box_overlap(clip_box(to_x, to_y, from.width, from.height, d->width, d->height),
                    clip_box(from.x, from.y, from.width, from.height, s->width, s->height),
                    to_x - from.x, to_y - from.y);
    const int w = to.right - to.left;
    const int h = to.bottom - to.top;
    const int sx = to.left - to_x + from.x;
    const int sy = to.top - to_y + from.y;
    // Rows in the order that never reads a row already written when both are the same.
    const bool upward = s == d && to.top > sy;
    for (int i = 0; i < h; i++) {
      const int row = upward ? h - 1 - i : i;
      memmove(d->bits + size_t(to.top + row) * d->width + to.left,
              s->bits + size_t(sy + row) * s->width + sx, size_t(w) * 4);
    }
    mark_changed(d, to.left, to.top, to.right, to.bottom);
    return 1;
  }
  Applied a = apply_gc(d, g, false);
  BitBlt(d->dc, to_x, to_y, int(from.width), int(from.height), s->dc, from.x, from.y, SRCCOPY);
  return 1;
}
