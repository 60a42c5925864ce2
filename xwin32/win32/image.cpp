// Client-side images: 32-bit 0x00RRGGBB or 1-bit pixels, read from and written to back
// buffers row by row.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "xwin32/win32/internal.h"

XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data,
                     unsigned int width, unsigned int height, int bitmap_pad, int bytes_per_line) {
  // The record's int fields must hold the size and a row's byte count; a larger image
  // cannot be described, so none is made (computed in 64 bits, so nothing wraps).
  const int64_t row = depth < 2 ? (int64_t(width) + 7) / 8 : int64_t(width) * 4;
  if (width > INT_MAX || height > INT_MAX || (!bytes_per_line && row > INT_MAX)) return nullptr;
  XImage* image = static_cast<XImage*>(calloc(1, sizeof(XImage)));
  if (!image) return nullptr;
  image->width = int(width);
  image->height = int(height);
  image->xoffset = offset;
  image->format = format;
  image->data = data;
  image->byte_order = LSBFirst;
  image->bitmap_unit = 32;
  image->bitmap_bit_order = LSBFirst;
  image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
  image->depth = int(depth);
  image->bits_per_pixel = depth < 2 ? 1 : 32;
  image->bytes_per_line = bytes_per_line ? bytes_per_line : int(row);
  image->red_mask = 0xFF0000;
  image->green_mask = 0x00FF00;
  image->blue_mask = 0x0000FF;
  return image;
}

int XDestroyImage(XImage* image) {
  if (!image) return 0;
  free(image->data);
  free(image);
  return 1;
}

static bool outside(const XImage* image, int x, int y) {
  return x < 0 || y < 0 || x >= image->width || y >= image->height;
}

unsigned long XGetPixel(XImage* image, int x, int y) {
  if (!image || !image->data || outside(image, x, y)) return 0;
  const char* row = image->data + size_t(y) * image->bytes_per_line;
  if (image->bits_per_pixel == 1) return (row[x / 8] >> (x % 8)) & 1;
  uint32_t word;
  memcpy(&word, row + size_t(x) * 4, 4);
  return word & 0xFFFFFF;
}

int XPutPixel(XImage* image, int x, int y, unsigned long pixel) {
  if (!image || !image->data || outside(image, x, y)) return 0;
  char* row = image->data + size_t(y) * image->bytes_per_line;
  if (image->bits_per_pixel == 1) {
    char bit = char(1 << (x % 8));
    row[x / 8] = pixel ? char(row[x / 8] | bit) : char(row[x / 8] & ~bit);
    return 1;
  }
  uint32_t word = uint32_t(pixel);
  memcpy(row + size_t(x) * 4, &word, 4);
  return 1;
}

XImage* XGetImage(Display*, Drawable drawable, int x, int y, unsigned int width,
                  unsigned int height, unsigned long, int format) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  if (!d || !d->bits) return nullptr;
  // bytes_per_line is an int; a larger request cannot be described, so it fails.
  if (width > unsigned(INT_MAX / 4) || height > unsigned(INT_MAX)) return nullptr;
  // Zeros where the request lies outside the drawable; the pixels inside are copied in.
  size_t size = size_t(width) * height * 4;
  char* data = static_cast<char*>(calloc(size ? size : 1, 1));
  if (!data) return nullptr;
  XImage* image = XCreateImage(g_display, nullptr, 32, format, 0, data, width, height, 32, 0);
  if (!image) {
    free(data);
    return nullptr;
  }
  image->xoffset = 0;
  image->bytes_per_line = int(width) * 4;

  const PixelBox box = clip_box(x, y, width, height, d->width, d->height);
  for (int row = box.top; row < box.bottom; row++) {
    uint32_t* out = reinterpret_cast<uint32_t*>(data) + size_t(int64_t(row) - y) * width +
                    size_t(int64_t(box.left) - x);
    memcpy(out, d->bits + size_t(row) * d->width + box.left, size_t(box.right - box.left) * 4);
  }
  return image;
}

// Writes n source values of the image, starting at (sx, sy), to out; 0 outside the image.
static void source_row(XImage* image, int64_t sx, int64_t sy, uint32_t* out, int n) {
  if (sy < 0 || sy >= image->height) {
    fill_pixels(out, size_t(n), 0u);
    return;
  }
  if (image->bits_per_pixel == 1) {
    for (int k = 0; k < n; k++) {
      int64_t col = sx + k;
      out[k] = col < 0 || col >= image->width ? 0 : uint32_t(XGetPixel(image, int(col), int(sy)));
    }
    return;
  }
  int first = int(std::clamp<int64_t>(-sx, 0, n));
  int last = int(std::clamp<int64_t>(image->width - sx, first, n));
  const char* row = image->data + size_t(sy) * image->bytes_per_line;
  fill_pixels(out, size_t(first), 0u);
  // One pass: the top byte is not a colour, so it is dropped as the words are copied.
  const unsigned char* from = reinterpret_cast<const unsigned char*>(row) + (sx + first) * 4;
  for (int k = first; k < last; k++, from += 4) {
    uint32_t word;
    memcpy(&word, from, 4);
    out[k] = word & 0xFFFFFF;
  }
  fill_pixels(out + last, size_t(n - last), 0u);
}

int XPutImage(Display*, Drawable drawable, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  _XGC* g = find_gc(gc);
  if (!d || !d->bits || !image || !image->data) return 0;

  // Only the part that lands inside the back buffer can change anything.
  const PixelBox box = clip_box(dest_x, dest_y, width, height, d->width, d->height);
  if (box_empty(box)) return 1;
  const int w = box.right - box.left, h = box.bottom - box.top;
  const int64_t sx = int64_t(src_x) + box.left - dest_x, sy = int64_t(src_y) + box.top - dest_y;

  if (!gc_clips(g)) {
    for (int i = 0; i < h; i++)
      source_row(image, sx, sy + i, d->bits + size_t(box.top + i) * d->width + box.left, w);
    mark_changed(d, box.left, box.top, box.right, box.bottom);
    return 1;
  }
  // Clipped: stage the rectangle in a buffer of its own and let GDI's clip region decide.
  DrawableImpl staging;
  if (!make_dib(&staging, w, h)) return 0;
  for (int i = 0; i < h; i++) source_row(image, sx, sy + i, staging.bits + size_t(i) * w, w);
  {
    Applied a = apply_gc(d, g, false);
    BitBlt(d->dc, box.left, box.top, w, h, staging.dc, 0, 0, SRCCOPY);
  }
  free_dib(&staging);
  return 1;
}
