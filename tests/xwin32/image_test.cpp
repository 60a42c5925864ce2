// Images: records, pixel access, reading and writing back buffers with edges and clips.
#include <cstdlib>

#include <string>

#include "tests/xwin32/xtest.h"

namespace {

// A 32-bit image over a malloc'd buffer whose pixel (x, y) holds `base` | 0xYYXX; the
// default base has a top byte, which is not part of the colour.
XImage* coordinate_image(int width, int height, uint32_t base = 0xEEA00000) {
  // The buffer comes from malloc because XDestroyImage frees it with the image. Pixel (2, 1) is
  // stored as 0xEEA00102. Sizes up to 256 keep x and y in a byte each, clear of one another and of
  // the base.
  char* data = static_cast<char*>(malloc(size_t(width) * height * 4));
  XImage* img = XCreateImage(nullptr, nullptr, 24, ZPixmap, 0, data, unsigned(width),
                             unsigned(height), 32, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) XPutPixel(img, x, y, base | unsigned(y) << 8 | unsigned(x));
  return img;
}

// A pixmap whose pixel (x, y) holds `base` | 0xYYXX.
Pixmap coordinate_pixmap(Display* dpy, int width, int height, uint32_t base = 0x500000) {
  Pixmap p = XCreatePixmap(dpy, 1, unsigned(width), unsigned(height), 32);
  XLock lock(g_mu);
  // Writing straight into the buffer lets reading be tested without relying on a drawing call. The
  // pointer is used while g_mu is held, and rows follow each other without gaps, so pixel (x, y)
  // is at y * width + x.
  DrawableImpl* d = find_drawable(p);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) d->bits[y * width + x] = base | unsigned(y) << 8 | unsigned(x);
  return p;
}

}  // namespace

TEST(Image, CreateImageSetsTheRecord) {
  // A bytes_per_line of 0 asks for the shortest row in whole bytes: 10 pixels of 32 bits make 40,
  // and 10 single bits make (10 + 7) / 8 = 2, although the pad is reported as 32. Another value,
  // such as 48, is kept as given.
  const struct {
    unsigned depth;
    int bytes_per_line;
    int want_bpl, want_bpp;
  } kCases[] = {{24, 0, 40, 32}, {32, 0, 40, 32}, {1, 0, 2, 1}, {24, 48, 48, 32}, {1, 4, 4, 1}};
  for (const auto& c : kCases) {
    // Four bytes are far fewer than 10 by 7 pixels need. They are enough here because creating an
    // image just stores the pointer, so this test must not read or write pixels.
    char buf[4];
    XImage* img =
        XCreateImage(nullptr, nullptr, c.depth, ZPixmap, 3, buf, 10, 7, 0, c.bytes_per_line);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bytes_per_line, c.want_bpl) << "depth " << c.depth;
    EXPECT_EQ(img->bits_per_pixel, c.want_bpp) << "depth " << c.depth;
    EXPECT_EQ(img->width, 10);
    EXPECT_EQ(img->height, 7);
    EXPECT_EQ(img->xoffset, 3);
    EXPECT_EQ(img->format, ZPixmap);
    EXPECT_EQ(img->data, buf) << "the caller's buffer, not a copy";
    EXPECT_EQ(img->byte_order, LSBFirst);
    EXPECT_EQ(img->bitmap_unit, 32);
    EXPECT_EQ(img->bitmap_bit_order, LSBFirst);
    EXPECT_EQ(img->bitmap_pad, 32) << "pad 0 means 32";
    EXPECT_EQ(img->depth, int(c.depth));
    EXPECT_EQ(img->red_mask, 0xFF0000u);
    EXPECT_EQ(img->green_mask, 0x00FF00u);
    EXPECT_EQ(img->blue_mask, 0x0000FFu);
    EXPECT_EQ(img->obdata, nullptr);
    EXPECT_EQ(img->f.get_pixel, nullptr);
    img->data = nullptr;  // the caller owns buf
    EXPECT_EQ(XDestroyImage(img), 1);
  }
  EXPECT_EQ(XDestroyImage(nullptr), 0);
}

// Rows whose byte count does not fit bytes_per_line are refused instead of wrapping (a
// wrapped row length sends pixel access past the first row out of the image).
TEST(Image, RowsTooLongForBytesPerLineAreRefused) {
  // At 32 bits, 2^29 - 1 pixels take 2147483644 bytes, just within an int, and one pixel more
  // makes 2^31. A width of 2^30 makes 2^32, which would wrap to 0 in 32 bits. At depth 1,
  // 0x7FFFFFFF gives (2147483647 + 7) / 8 = 268435456, so the rounding must not overflow an int.
  const struct {
    unsigned depth;
    unsigned width;
    int want_bpl;  // 0: refused
  } kCases[] = {
      {32, (1u << 29) - 1, 2147483644},
      {32, 1u << 29, 0},
      {32, 1u << 30, 0},
      {24, 0xFFFFFFFFu, 0},
      {1, 0xFFFFFFFFu, 0},
      {1, 0x7FFFFFFFu, 268435456},
      {1, 0x7FFFFFF8u, 268435455},
      {32, 10, 40},
  };
  for (const auto& c : kCases) {
    char buf[4];
    XImage* img = XCreateImage(nullptr, nullptr, c.depth, ZPixmap, 0, buf, c.width, 1, 32, 0);
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " width " + std::to_string(c.width));
    if (c.want_bpl == 0) {
      EXPECT_EQ(img, nullptr);
      continue;
    }
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bytes_per_line, c.want_bpl);
    img->data = nullptr;
    XDestroyImage(img);
  }
}

TEST(Image, PixelAccessOn32And1BitImages) {
  XImage* img = coordinate_image(3, 2);
  EXPECT_EQ(XGetPixel(img, 2, 1), 0xA00102u);
  EXPECT_EQ(XPutPixel(img, 1, 0, 0xAB123456), 1);
  EXPECT_EQ(XGetPixel(img, 1, 0), 0x123456u) << "the top byte is not part of the colour";
  uint32_t word;
  memcpy(&word, img->data + 4, 4);
  EXPECT_EQ(word, 0xAB123456u) << "stored as given";
  const struct { int x, y; } kOutside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}};
  for (const auto& c : kOutside) {
    EXPECT_EQ(XGetPixel(img, c.x, c.y), 0u) << c.x << "," << c.y;
    EXPECT_EQ(XPutPixel(img, c.x, c.y, 1), 0) << c.x << "," << c.y;
  }
  XDestroyImage(img);

  // Depth 1, width 10: two bytes a row, least significant bit first.
  unsigned char bits[4] = {0x05, 0x00, 0x00, 0x02};
  XImage* bitmap =
      XCreateImage(nullptr, nullptr, 1, XYBitmap, 0, reinterpret_cast<char*>(bits), 10, 2, 8, 0);
  std::string row0;
  for (int x = 0; x < 10; x++) row0 += char('0' + XGetPixel(bitmap, x, 0));
  EXPECT_EQ(row0, "1010000000");
  EXPECT_EQ(XGetPixel(bitmap, 9, 1), 1u);
  // Pixel (9, 1) is bit 1 of bits[3], since 1 * 2 + 9 / 8 = 3. It is cleared, and then (8, 1) gets
  // the value 7 but sets its own bit 0 alone, so 0x02 becomes 0x01.
  XPutPixel(bitmap, 9, 1, 0);
  XPutPixel(bitmap, 8, 1, 7);
  EXPECT_EQ(bits[3], 0x01);
  bitmap->data = nullptr;
  XDestroyImage(bitmap);

  XImage empty = {};
  EXPECT_EQ(XGetPixel(&empty, 0, 0), 0u);
  EXPECT_EQ(XPutPixel(&empty, 0, 0, 1), 0);
  EXPECT_EQ(XPutPixel(nullptr, 0, 0, 1), 0);
}

// The base 0x500000 makes even pixel (0, 0) differ from the 0 of a pixel outside. The image keeps
// the size asked for: at x = -1 with width 2, its column 0 is zero and its column 1 holds the
// pixmap's column 0. An empty request still gives an image, not null.
TEST_F(XTest, GetImageReadsTheBackBufferWithZerosOutside) {
  Pixmap p = coordinate_pixmap(dpy, 5, 4);
  const struct {
    const char* name;
    int x, y;
    unsigned width, height;
  } kCases[] = {
      {"inside", 1, 1, 3, 2},           {"whole", 0, 0, 5, 4},
      {"left edge", -1, 0, 2, 1},       {"all four edges", -2, -1, 9, 6},
      {"entirely outside", 7, 7, 2, 2}, {"empty", 2, 2, 0, 0},
  };
  for (const auto& c : kCases) {
    XImage* img = XGetImage(dpy, p, c.x, c.y, c.width, c.height, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr) << c.name;
    EXPECT_EQ(img->width, int(c.width));
    EXPECT_EQ(img->height, int(c.height));
    EXPECT_EQ(img->depth, 32);
    EXPECT_EQ(img->bits_per_pixel, 32);
    EXPECT_EQ(img->bytes_per_line, int(c.width) * 4);
    EXPECT_EQ(img->format, ZPixmap);
    EXPECT_EQ(img->byte_order, LSBFirst);
    int wrong = 0;
    for (int j = 0; j < int(c.height); j++)
      for (int k = 0; k < int(c.width); k++) {
        int sx = c.x + k, sy = c.y + j;
        bool in = sx >= 0 && sy >= 0 && sx < 5 && sy < 4;
        uint32_t want = in ? 0x500000u | unsigned(sy) << 8 | unsigned(sx) : 0;
        uint32_t word;
        memcpy(&word, img->data + j * img->bytes_per_line + k * 4, 4);
        wrong += word != want;
      }
    EXPECT_EQ(wrong, 0) << c.name;
    XDestroyImage(img);
  }

  XFreePixmap(dpy, p);
  EXPECT_EQ(XGetImage(dpy, p, 0, 0, 1, 1, AllPlanes, ZPixmap), nullptr) << "freed";
  EXPECT_EQ(XGetImage(dpy, 0, 0, 0, 1, 1, AllPlanes, ZPixmap), nullptr);
  EXPECT_EQ(XGetImage(dpy, 1, 0, 0, 0x40000000u, 0x40000000u, AllPlanes, ZPixmap), nullptr)
      << "a size whose row length does not fit an int";
}

TEST_F(XTest, PutImageWritesOnlyInsideTheBufferAndTheImage) {
  const struct {
    const char* name;
    int src_x, src_y, dest_x, dest_y;
    unsigned width, height;
  } kCases[] = {
      {"inside", 0, 0, 1, 1, 4, 4},
      {"off the top left: only (0,0)..(1,1) change", 0, 0, -2, -2, 4, 4},
      {"off the bottom right", 0, 0, 4, 3, 4, 4},
      {"source beyond the image writes 0", 2, 2, 0, 0, 4, 4},
      {"negative source", -1, -2, 1, 0, 3, 4},
      {"part of the image", 1, 2, 3, 0, 2, 2},
  };
  XImage* img = coordinate_image(4, 4);
  for (const auto& c : kCases) {
    Pixmap p = XCreatePixmap(dpy, 1, 6, 5, 32);
    // With this background three results can be told apart: a pixel left alone, one copied from
    // the image, and one set to 0 because its source lies beyond the image.
    XSetForeground(dpy, gc, 0x777777);
    XFillRectangle(dpy, p, gc, 0, 0, 6, 5);
    EXPECT_EQ(XPutImage(dpy, p, gc, img, c.src_x, c.src_y, c.dest_x, c.dest_y, c.width, c.height),
              1)
        << c.name;
    int wrong = 0;
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 6; x++) {
        // Row and column within the copied block. XGetPixel returns 0 outside the image, so it
        // supplies the expected zeros too: with source (2, 2), pixel (2, 0) maps to image column 4
        // of 4 and must be 0.
        int i = y - c.dest_y, j = x - c.dest_x;
        uint32_t want = 0x777777;
        if (i >= 0 && j >= 0 && i < int(c.height) && j < int(c.width))
          want = uint32_t(XGetPixel(img, c.src_x + j, c.src_y + i));
        wrong += pixel_at(p, x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << c.name;
    XFreePixmap(dpy, p);
  }

  Pixmap p = XCreatePixmap(dpy, 1, 6, 5, 32);
  EXPECT_EQ(XPutImage(dpy, p, gc, img, 0, 0, -2, -2, 4, 4), 1);
  EXPECT_EQ(pixel_at(p, 0, 0), 0xA00202u) << "the image's top byte does not get in";
  EXPECT_EQ(pixel_at(p, 1, 1), 0xA00303u);
  EXPECT_EQ(pixel_at(p, 2, 0), 0u);
  EXPECT_EQ(XPutImage(dpy, p, nullptr, nullptr, 0, 0, 0, 0, 1, 1), 0);
  // The pointer is kept and put back after the check so that XDestroyImage can free the buffer.
  char* data = img->data;
  img->data = nullptr;
  EXPECT_EQ(XPutImage(dpy, p, gc, img, 0, 0, 0, 0, 1, 1), 0) << "no data";
  img->data = data;
  XFreePixmap(dpy, p);
  EXPECT_EQ(XPutImage(dpy, p, gc, img, 0, 0, 0, 0, 1, 1), 0) << "freed pixmap";
  XDestroyImage(img);
}

TEST_F(XTest, PutImageHonoursTheClipAndIgnoresTheFunction) {
  XImage* img = coordinate_image(4, 4);
  Pixmap p = XCreatePixmap(dpy, 1, 6, 5, 32);
  GC g = XCreateGC(dpy, p, 0, nullptr);
  XRectangle r = {2, 1, 2, 3};  // pixels (2..3, 1..3)
  XSetClipRectangles(dpy, g, 0, 0, &r, 1, Unsorted);
  XSetFunction(dpy, g, GXxor);
  ASSERT_EQ(XPutImage(dpy, p, g, img, 0, 0, 1, 1, 4, 4), 1);
  int wrong = 0;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) {
      // The image goes to (1, 1), so pixmap pixel (x, y) takes image pixel (x - 1, y - 1). The
      // clip lets six pixels of the 4 by 4 block through, and the others must stay 0.
      bool in = x >= 2 && x <= 3 && y >= 1 && y <= 3;
      uint32_t want = in ? uint32_t(XGetPixel(img, x - 1, y - 1)) : 0;
      wrong += pixel_at(p, x, y) != want;
    }
  EXPECT_EQ(wrong, 0);

  // Reading back and writing elsewhere moves the pixels unchanged.
  XImage* back = XGetImage(dpy, p, 2, 1, 2, 3, AllPlanes, ZPixmap);
  Pixmap q = XCreatePixmap(dpy, 1, 2, 3, 32);
  XPutImage(dpy, q, nullptr, back, 0, 0, 0, 0, 2, 3);
  EXPECT_EQ(pixel_at(q, 1, 2), pixel_at(p, 3, 3));
  EXPECT_EQ(pixel_at(q, 0, 0), 0xA00001u);
  XDestroyImage(back);
  XDestroyImage(img);
}

// The bits are written as the values 0 and 1, not as foreground and background colours, which is
// why the picture takes 1 as ink. With the lowest bit first, 0x09 lights columns 0 and 3, and 0x06
// columns 1 and 2.
TEST_F(XTest, PutImageOfABitmapWritesZerosAndOnes) {
  unsigned char bits[2] = {0x09, 0x06};  // rows "1001", "0110"
  XImage* bitmap =
      XCreateImage(dpy, nullptr, 1, XYBitmap, 0, reinterpret_cast<char*>(bits), 4, 2, 8, 0);
  Pixmap p = XCreatePixmap(dpy, 1, 4, 2, 1);
  ASSERT_EQ(XPutImage(dpy, p, nullptr, bitmap, 0, 0, 0, 0, 4, 2), 1);
  const std::vector<std::string> expected = {"#..#", ".##."};
  EXPECT_EQ(picture(p, 1, 0), expected);
  bitmap->data = nullptr;
  XDestroyImage(bitmap);
}
