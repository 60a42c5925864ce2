// Windows, pixmaps, back buffers, clearing, copying, attributes and stale ids.
#include <functional>

#include "tests/xwin32/xtest.h"

// The exact ids depend on creation order: the root has id 1, so the first three drawables get 2, 3
// and 4. A drawable created earlier in this test shifts every number below.
TEST_F(XTest, NewDrawablesHaveTheirIdsAndInitialPixels) {
  Window w = XCreateSimpleWindow(dpy, 1, 20, 20, 300, 200, 1, 0, 0x123456);
  Pixmap p = XCreatePixmap(dpy, w, 7, 5, 24);
  Window w2 = XCreateSimpleWindow(dpy, 1, 20, 20, 5, 5, 1, 0, 0);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(p, 3u) << "windows and pixmaps share one id space";
  EXPECT_EQ(w2, 4u);

  // A window's record is always checked at depth 32 here, while a pixmap's keeps the depth it was
  // created with, 24 below.
  DrawableImpl* dw = impl(w);
  ASSERT_NE(dw, nullptr);
  EXPECT_TRUE(dw->is_window);
  EXPECT_NE(dw->hwnd, nullptr);
  EXPECT_EQ(dw->depth, 32u);
  EXPECT_EQ(count_pixels(w, 0x123456), 300 * 200) << "window: all background";
  // The native window carries its XID in its user data, which is the way back from an HWND to the
  // record in the layer's table.
  EXPECT_EQ(GetWindowLongPtrW(dw->hwnd, GWLP_USERDATA), LONG_PTR(w));
  wchar_t cls[32] = {}, title[32] = {};
  GetClassNameW(dw->hwnd, cls, 32);
  GetWindowTextW(dw->hwnd, title, 32);
  EXPECT_STREQ(cls, L"BriskXWin32");
  EXPECT_STREQ(title, L"Brisk");
  // The size given to XCreateSimpleWindow is that of the client area, so it is compared with
  // GetClientRect and not with the outer window rectangle.
  RECT client;
  GetClientRect(dw->hwnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);

  DrawableImpl* dp = impl(p);
  ASSERT_NE(dp, nullptr);
  EXPECT_FALSE(dp->is_window);
  EXPECT_EQ(dp->hwnd, nullptr);
  EXPECT_EQ(dp->depth, 24u);
  EXPECT_EQ(count_pixels(p, 0), 7 * 5) << "pixmap: all 0";

  // A zero side is refused, as is 0xFFFFFFFF, which would turn into -1 as an int. Both report it
  // with id 0, which is never a drawable.
  EXPECT_EQ(XCreatePixmap(dpy, w, 0, 5, 32), 0u);
  EXPECT_EQ(XCreateSimpleWindow(dpy, 1, 0, 0, 0xFFFFFFFFu, 4, 1, 0, 0), 0u)
      << "a size that does not fit an int is refused";
  // The ids so far are 2, 3 and 4; after two refused creations the next one is still 5.
  EXPECT_EQ(XCreatePixmap(dpy, w, 3, 3, 32), 5u) << "failures use up no id";
}

// Asymmetric content: every pixel holds its own coordinates.
static void fill_coordinates(XID id) {
  // The record is looked up and its pixels are written directly, without an X call in between, so
  // g_mu has to be held for the whole loop. The id must belong to a live drawable, since the
  // record is not checked for null.
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(id);
  // Rows lie one after another without padding, width pixels each. Pixel (5, 3) becomes 3 << 12 |
  // 5 = 0x3005; values are distinct as long as x stays below 4096.
  for (int y = 0; y < d->height; y++)
    for (int x = 0; x < d->width; x++) d->bits[y * d->width + x] = uint32_t(y << 12 | x);
}

// One side shrinks while the other grows, so the test catches a copy that keeps using the old row
// length of 200 as well as one that forgets to paint the new rows.
TEST_F(XTest, ResizeKeepsTheTopLeftAndShowsTheBackground) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 100, 1, 0, 0xABCDEF);
  fill_coordinates(w);
  ASSERT_EQ(XResizeWindow(dpy, w, 100, 200), 1);
  DrawableImpl* d = impl(w);
  ASSERT_EQ(d->width, 100);
  ASSERT_EQ(d->height, 200);
  int wrong = 0;
  // The old buffer had 100 rows: rows 0 to 99 keep their first 100 columns, and rows 100 to 199
  // are new and must show the background.
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 100; x++)
      wrong += pixel_at(w, x, y) != (y < 100 ? uint32_t(y << 12 | x) : 0xABCDEFu);
  EXPECT_EQ(wrong, 0);
}

// The window, its buffer and its ConfigureNotify agree on the size the window has: as on
// an X server without a window manager, a window may be as small as a pixel, and a size
// Xlib would send as 0 or the window cannot have is refused whole (an X server takes
// 100000 as 34464, wider than a window of Windows may be).
TEST_F(XTest, ResizeGivesTheWindowTheSizeItsBufferAndEventsSay) {
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 150, 1, 0, 0);
  XSelectInput(dpy, w, StructureNotifyMask);
  XMapWindow(dpy, w);
  // Discards what creating and mapping queued, so that the first ConfigureNotify found in the loop
  // comes from a resize.
  XSync(dpy, True);
  // The rows run in order on one window, each starting from the size the one before left. The
  // refused rows therefore expect 200x150, the size set by the third row. Sizes count by their low
  // 16 bits: 70000 - 65536 = 4464 is accepted, 65536 becomes 0 and is refused.
  const struct {
    unsigned width, height;
    int result, want_width, want_height;
  } kCases[] = {
      {30, 20, 1, 30, 20},           {1, 1, 1, 1, 1},      {200, 150, 1, 200, 150},
      {100000, 100000, 0, 200, 150}, {0, 10, 0, 200, 150}, {65536, 10, 0, 200, 150},
      {70000, 90, 1, 4464, 90},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Taken before the call because the expected event depends on it: a refused resize leaves the
    // size alone and must queue no ConfigureNotify.
    const int before_width = impl(w)->width;
    const int before_height = impl(w)->height;
    EXPECT_EQ(XResizeWindow(dpy, w, c.width, c.height), c.result);
    XSync(dpy, False);
    RECT r = {};
    GetClientRect(impl(w)->hwnd, &r);
    EXPECT_EQ(r.right, c.want_width) << "the client area";
    EXPECT_EQ(r.bottom, c.want_height) << "the client area";
    EXPECT_EQ(impl(w)->width, c.want_width) << "the buffer";
    EXPECT_EQ(impl(w)->height, c.want_height) << "the buffer";
    XEvent e;
    const bool changed = c.want_width != before_width || c.want_height != before_height;
    // XCheckTypedEvent removes the event it finds, so the second check at the end of the loop sees
    // only a surplus one.
    ASSERT_EQ(XCheckTypedEvent(dpy, ConfigureNotify, &e), changed ? True : False);
    if (changed) {
      EXPECT_EQ(e.xconfigure.width, c.want_width);
      EXPECT_EQ(e.xconfigure.height, c.want_height);
    }
    EXPECT_FALSE(XCheckTypedEvent(dpy, ConfigureNotify, &e)) << "one event at most";
  }
}

// Calls resize_dib directly, below the X calls, with g_mu held as it works on the record itself.
TEST_F(XTest, ResizeDibIgnoresEmptyAndUnchangedSizes) {
  Pixmap p = XCreatePixmap(dpy, 1, 6, 4, 32);
  fill_coordinates(p);
  DrawableImpl* d = impl(p);
  // The handle is compared, not just the pixels: a bitmap recreated at the same size with the same
  // content would still fail here.
  HBITMAP before = d->dib;
  const struct { int width, height; } kCases[] = {{0, 4}, {6, 0}, {-3, 4}, {6, -1}, {6, 4}};
  for (const auto& c : kCases) {
    XLock lock(g_mu);
    resize_dib(d, c.width, c.height);
    EXPECT_EQ(d->dib, before) << c.width << "x" << c.height;
    EXPECT_EQ(d->width, 6);
    EXPECT_EQ(d->height, 4);
  }
  // The bottom right pixel still holds 0x3005, so the ignored calls left the content alone too.
  EXPECT_EQ(pixel_at(p, 5, 3), uint32_t(3 << 12 | 5));
}

// Each case repaints the whole window, clears one rectangle and then checks every pixel, which
// catches clearing too much as well as too little.
TEST_F(XTest, ClearAreaClipsToTheBufferAndQueuesExposeOnRequest) {
  const struct {
    const char* name;
    int x, y;
    unsigned width, height;
    // The expected rectangle is the request cut to the 600x300 buffer. From x = -5 a width of 8
    // covers columns -5 to 2, so [0, 3) is cleared. For the huge width, 590 + 0xFFFFFFF0 wraps to
    // 574 in 32 bits, left of the start; a right edge computed that way would clear nothing. A
    // width or height of 0 clears nothing here, whereas on an X server it means up to the window's
    // edge.
    int left, top, right, bottom;  // cleared: [left, right) x [top, bottom)
  } kCases[] = {
      {"band wider than the window", 20, 186, 720, 22, 20, 186, 600, 208},
      {"negative x starts at column 0", -5, 10, 8, 2, 0, 10, 3, 12},
      {"width 0 clears nothing", 10, 10, 0, 5, 0, 0, 0, 0},
      {"height 0 clears nothing", 10, 10, 5, 0, 0, 0, 0, 0},
      {"beyond the buffer", 700, 10, 5, 5, 0, 0, 0, 0},
      {"huge width stops at the edge", 590, 0, 0xFFFFFFF0u, 1, 590, 0, 600, 1},
  };
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 600, 300, 1, 0, 0x00FF00);
  for (const auto& c : kCases) {
    // The fill colour differs from the background in every channel, and filling again for each
    // case removes what the previous one cleared.
    XSetForeground(dpy, gc, 0xFF00FF);
    XFillRectangle(dpy, w, gc, 0, 0, 600, 300);
    EXPECT_EQ(XClearArea(dpy, w, c.x, c.y, c.width, c.height, False), 1) << c.name;
    int wrong = 0;
    for (int y = 0; y < 300; y++)
      for (int x = 0; x < 600; x++) {
        bool cleared = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        wrong += pixel_at(w, x, y) != (cleared ? 0x00FF00u : 0xFF00FFu);
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
  EXPECT_EQ(XPending(dpy), 0) << "nothing queued without exposures";

  // With exposures, one Expose with the rectangle as given, whatever the event mask.
  XClearArea(dpy, w, -5, 10, 900, 2, True);
  // The window never selected ExposureMask, yet the event is queued. Its rectangle is not clipped:
  // x stays -5 and the width 900, although the window is 600 wide. Code that handles such an event
  // has to clip for itself.
  XEvent ev;
  ASSERT_EQ(XCheckTypedEvent(dpy, Expose, &ev), True);
  EXPECT_EQ(ev.xexpose.window, w);
  EXPECT_EQ(ev.xexpose.x, -5);
  EXPECT_EQ(ev.xexpose.y, 10);
  EXPECT_EQ(ev.xexpose.width, 900);
  EXPECT_EQ(ev.xexpose.height, 2);
  EXPECT_EQ(ev.xexpose.count, 0);
  EXPECT_EQ(ev.xexpose.display, dpy);
  // The one Expose was taken off the queue above, so an empty queue now means there was exactly
  // one.
  EXPECT_EQ(XPending(dpy), 0);
}

// Setting the background only stores the colour; the pixels change at the next clear, which must
// use the new colour and not the one from creation.
TEST_F(XTest, ClearWindowUsesTheCurrentBackground) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 9, 7, 1, 0, 0x111111);
  fill_coordinates(w);
  EXPECT_EQ(XSetWindowBackground(dpy, w, 0x222222), 1);
  EXPECT_EQ(pixel_at(w, 3, 3), uint32_t(3 << 12 | 3)) << "nothing redrawn";
  EXPECT_EQ(XClearWindow(dpy, w), 1);
  EXPECT_EQ(count_pixels(w, 0x222222), 9 * 7);
}

TEST_F(XTest, AttributesAndGeometry) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 250, 140, 1, 0, 0);
  Pixmap p = XCreatePixmap(dpy, w, 8, 6, 1);
  XSelectInput(dpy, w, ExposureMask | KeyPressMask);
  XMoveWindow(dpy, w, 70, 80);

  XWindowAttributes a;
  // Filled with a nonzero pattern so that a field the call leaves unwritten shows up as garbage;
  // otherwise the checks for zero below could pass by luck.
  memset(&a, 0x5A, sizeof(a));
  ASSERT_EQ(XGetWindowAttributes(dpy, w, &a), 1);
  // The reported position is that of the outer window rectangle in screen coordinates, and
  // XMoveWindow sets the same corner, so the three agree on (70, 80).
  RECT r;
  GetWindowRect(impl(w)->hwnd, &r);
  EXPECT_EQ(a.x, r.left);
  EXPECT_EQ(a.y, r.top);
  EXPECT_EQ(a.x, 70);
  EXPECT_EQ(a.y, 80);
  EXPECT_EQ(a.width, 250);
  EXPECT_EQ(a.height, 140);
  EXPECT_EQ(a.depth, 32);
  // The visual is the display pointer under another type, not a real Visual; it serves as a handle
  // and must not be read through.
  EXPECT_EQ(static_cast<void*>(a.visual), static_cast<void*>(dpy));
  EXPECT_EQ(a.root, 1u);
  EXPECT_EQ(a.colormap, 1u);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_EQ(a.your_event_mask, ExposureMask | KeyPressMask);
  EXPECT_EQ(a.all_event_masks, ExposureMask | KeyPressMask);
  EXPECT_EQ(a.border_width, 0) << "the rest is zero";
  EXPECT_EQ(a.screen, nullptr);
  XMapWindow(dpy, w);
  XGetWindowAttributes(dpy, w, &a);
  // The new state is visible right after XMapWindow, with no XSync or event handling in between.
  EXPECT_EQ(a.map_state, IsViewable);

  ASSERT_EQ(XGetWindowAttributes(dpy, p, &a), 1) << "pixmaps too";
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, 8);
  EXPECT_EQ(a.depth, 1);
  EXPECT_EQ(XGetWindowAttributes(dpy, w, nullptr), 0);

  // The outputs start with values other than the expected ones, so an output the call does not
  // write fails its check.
  Window root = 9;
  int x = 9, y = 9;
  unsigned width = 0, height = 0, border = 9, depth = 0;
  ASSERT_EQ(XGetGeometry(dpy, p, &root, &x, &y, &width, &height, &border, &depth), 1);
  EXPECT_EQ(root, 1u);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(height, 6u);
  EXPECT_EQ(border, 0u);
  EXPECT_EQ(depth, 1u);
  // Each output pointer may be null on its own; the ones given are still filled in.
  EXPECT_EQ(XGetGeometry(dpy, w, nullptr, nullptr, nullptr, &width, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(width, 250u);
}

TEST_F(XTest, WindowTitleAndStackingCalls) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 250, 140, 1, 0, 0);
  // The name is taken as UTF-8: the bytes C3 A9 must arrive as the single character U+00E9 in the
  // window title.
  EXPECT_EQ(XStoreName(dpy, w, "fillmeter - tray_shell \xC3\xA9"), 1);
  wchar_t title[64] = {};
  GetWindowTextW(impl(w)->hwnd, title, 64);
  EXPECT_STREQ(title, L"fillmeter - tray_shell \u00E9");
  EXPECT_EQ(XRaiseWindow(dpy, w), 1);
  XSizeHints hints = {};
  XSetWMNormalHints(dpy, w, &hints);
  EXPECT_EQ(XMoveResizeWindow(dpy, w, 30, 40, 264, 148), 1);
  XWindowAttributes a;
  XGetWindowAttributes(dpy, w, &a);
  EXPECT_EQ(a.x, 30);
  EXPECT_EQ(a.y, 40);
  EXPECT_EQ(a.width, 264);
  EXPECT_EQ(a.height, 148);
}

// The lowest bit of a byte is the leftmost pixel, and each row starts on a new byte. In row 0,
// 0x05 sets columns 0 and 2, and bit 1 of the second byte sets column 8 + 1 = 9. In row 1, 0x80
// sets column 7 and 0x01 column 8.
TEST_F(XTest, BitmapFromDataUnpacksLsbFirstRows) {
  // Width 10: two bytes a row. Row 0 = 0x05 0x02, row 1 = 0x80 0x01.
  const char data[] = {0x05, 0x02, char(0x80), 0x01};
  Pixmap p = XCreateBitmapFromData(dpy, 1, data, 10, 2);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(impl(p)->depth, 1u);
  const std::vector<std::string> expected = {
      "#.#......#",
      ".......##.",
  };
  EXPECT_EQ(picture(p, 1, 0), expected);
  EXPECT_EQ(XCreateBitmapFromData(dpy, 1, nullptr, 10, 2), 0u);
}

TEST_F(XTest, CopyAreaCopiesPixelsUnchangedWithinTheClip) {
  Pixmap src = XCreatePixmap(dpy, 1, 6, 4, 32);
  fill_coordinates(src);
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 8, 8, 1, 0, 0x777777);
  // A null GC is accepted and means no clipping.
  ASSERT_EQ(XCopyArea(dpy, src, w, nullptr, 1, 1, 3, 2, 4, 5), 1);
  int wrong = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
      // The copy moves source (1, 1) to (4, 5), so the pixel at (x, y) comes from (x - 3, y - 4);
      // for example (5, 6) holds source pixel (2, 2).
      uint32_t want = inside ? uint32_t((y - 4) << 12 | (x - 3)) : 0x777777u;
      wrong += pixel_at(w, x, y) != want;
    }
  EXPECT_EQ(wrong, 0);

  // Window to pixmap, the window's back buffer is the source.
  Pixmap back = XCreatePixmap(dpy, w, 8, 8, 32);
  XCopyArea(dpy, w, back, gc, 0, 0, 8, 8, 0, 0);
  EXPECT_EQ(pixel_at(back, 5, 6), uint32_t(2 << 12 | 2));
  EXPECT_EQ(pixel_at(back, 0, 0), 0x777777u);

  // With clip rectangles only their inside changes.
  GC clip = XCreateGC(dpy, w, 0, nullptr);
  XRectangle r = {1, 0, 2, 2};
  XSetClipRectangles(dpy, clip, 1, 1, &r, 1, Unsorted);  // pixels (2..3, 1..2)
  Pixmap dst = XCreatePixmap(dpy, 1, 6, 4, 32);
  XCopyArea(dpy, src, dst, clip, 0, 0, 6, 4, 0, 0);
  std::vector<std::string> got;
  for (int y = 0; y < 4; y++) {
    std::string row;
    for (int x = 0; x < 6; x++) {
      uint32_t p = pixel_at(dst, x, y);
      // A dot is a pixel still at the pixmap's initial 0, '#' one equal to the source at the same
      // place, '?' anything else. Source pixel (0, 0) is itself 0 and would read as untouched, but
      // it lies outside the clip.
      row += p == 0 ? '.' : p == pixel_at(src, x, y) ? '#' : '?';
    }
    got.push_back(row);
  }
  const std::vector<std::string> expected = {"......", "..##..", "..##..", "......"};
  EXPECT_EQ(got, expected);

  // A source rectangle reaching past the source's edges copies only what the source has;
  // the rest of the destination stays as it was, as on X.
  Window w2 = XCreateSimpleWindow(dpy, 1, 0, 0, 8, 8, 1, 0, 0x777777);
  // The request covers source columns -2 to 7 and rows 2 to 6, of which columns 0 to 5 and rows 2
  // and 3 exist. They land at columns 3 to 8 and rows 1 and 2, and the window's edge cuts column
  // 8, which leaves 5 x 2 pixels.
  ASSERT_EQ(XCopyArea(dpy, src, w2, gc, -2, 2, 10, 5, 1, 1), 1);
  int off = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const int sx = x - 1 - 2, sy = y - 1 + 2;  // the source pixel for (x, y)
      const bool copied = x >= 1 && y >= 1 && y < 6 && sx >= 0 && sx < 6 && sy < 4;
      const uint32_t want = copied ? uint32_t(sy << 12 | sx) : 0x777777u;
      off += pixel_at(w2, x, y) != want;
    }
  EXPECT_EQ(off, 0);
}

// Every operation on an id that finds no record returns its failure result: id 0, an id
// never given out, a destroyed window and a freed pixmap alike (their records are gone).
TEST_F(XTest, StaleAndUnknownIds) {
  Window gone = XCreateSimpleWindow(dpy, 1, 0, 0, 8, 8, 1, 0, 0);
  Pixmap freed = XCreatePixmap(dpy, 1, 8, 8, 32);
  // The valid partner in the two XCopyArea cases, so that their failure can only come from the id
  // under test. It is also the last id given out before the final check.
  Pixmap live = XCreatePixmap(dpy, 1, 8, 8, 32);
  ASSERT_EQ(XDestroyWindow(dpy, gone), 1);
  EXPECT_EQ(impl(gone), nullptr);
  ASSERT_EQ(XFreePixmap(dpy, freed), 1);
  EXPECT_EQ(impl(freed), nullptr);
  const XID beyond = 99;

  using Op = std::function<int(XID)>;
  const struct {
    const char* name;
    Op op;
    // XStoreName, XMoveWindow and XRaiseWindow return 1 even when the id finds no record, so their
    // result does not tell a caller whether the window exists.
    int result;
  } kCases[] = {
      {"XDestroyWindow", [&](XID id) { return XDestroyWindow(dpy, id); }, 0},
      {"XMapWindow", [&](XID id) { return XMapWindow(dpy, id); }, 0},
      {"XUnmapWindow", [&](XID id) { return XUnmapWindow(dpy, id); }, 0},
      {"XResizeWindow", [&](XID id) { return XResizeWindow(dpy, id, 4, 4); }, 0},
      {"XStoreName", [&](XID id) { return XStoreName(dpy, id, "x"); }, 1},
      {"XMoveWindow", [&](XID id) { return XMoveWindow(dpy, id, 1, 1); }, 1},
      {"XRaiseWindow", [&](XID id) { return XRaiseWindow(dpy, id); }, 1},
      {"XClearWindow", [&](XID id) { return XClearWindow(dpy, id); }, 0},
      {"XClearArea", [&](XID id) { return XClearArea(dpy, id, 0, 0, 2, 2, False); }, 0},
      {"XGetGeometry",
       [&](XID id) {
         return XGetGeometry(dpy, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
       },
       0},
      {"XFreePixmap", [&](XID id) { return XFreePixmap(dpy, id); }, 0},
      {"XCopyArea from", [&](XID id) { return XCopyArea(dpy, id, live, gc, 0, 0, 2, 2, 0, 0); }, 0},
      {"XCopyArea to", [&](XID id) { return XCopyArea(dpy, live, id, gc, 0, 0, 2, 2, 0, 0); }, 0},
      {"XFillRectangle", [&](XID id) { return XFillRectangle(dpy, id, gc, 0, 0, 2, 2); }, 0},
      {"XDrawLine", [&](XID id) { return XDrawLine(dpy, id, gc, 0, 0, 2, 2); }, 0},
      {"XGetImage",
       [&](XID id) {
         // For all four ids XGetImage returns null, so XDestroyImage is called with null here and
         // has to accept it.
         XImage* i = XGetImage(dpy, id, 0, 0, 2, 2, AllPlanes, ZPixmap);
         XDestroyImage(i);
         return i ? 1 : 0;
       },
       0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.op(0), c.result) << c.name << " on id 0";
    EXPECT_EQ(c.op(beyond), c.result) << c.name << " beyond the table";
    EXPECT_EQ(c.op(gone), c.result) << c.name << " on a destroyed window";
    EXPECT_EQ(c.op(freed), c.result) << c.name << " on a freed pixmap";
  }
  EXPECT_EQ(XFreePixmap(dpy, 1), 0) << "the root is no pixmap";
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 8, 8, 1, 0, 0);
  EXPECT_EQ(XFreePixmap(dpy, w), 0);
  EXPECT_NE(impl(w)->bits, nullptr) << "and a window keeps its pixels";
  EXPECT_EQ(XDestroyWindow(dpy, live), 0) << "a pixmap is no window";
  // The ids of the destroyed window and the freed pixmap were lower than live. The new window gets
  // the next number after it, so an old id held somewhere cannot come to mean a new drawable.
  EXPECT_EQ(w, live + 1) << "released ids are not given out again";
}

// Destroyed windows and freed pixmaps give back their back buffers, device contexts and
// records: many cycles leave the layer's tables and the process's GDI objects as they were.
TEST_F(XTest, DestroyedAndFreedDrawablesReleaseEverything) {
  const DWORD gdi_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const size_t records_before = g_drawables.size();
  XID last = 0;
  // Makes 2000 pixmaps and, at every twentieth step, a window: 100 in all. Both kinds draw from
  // the same growing ids, hence the shared last.
  for (int i = 0; i < 2000; i++) {
    Pixmap p = XCreatePixmap(dpy, 1, 64, 64, 32);
    ASSERT_GT(p, last) << "ids only grow";
    last = p;
    ASSERT_EQ(XFreePixmap(dpy, p), 1);
    if (i % 20 == 0) {
      Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 64, 64, 1, 0, 0);
      ASSERT_GT(w, last);
      last = w;
      ASSERT_EQ(XDestroyWindow(dpy, w), 1);
    }
  }
  // Drops events still queued for the destroyed windows before the tables are counted.
  XSync(dpy, True);
  // Records and ids are kept in two tables, and both must shrink back; an entry left in one of
  // them alone would be a leak too.
  EXPECT_EQ(g_drawables.size(), records_before);
  EXPECT_EQ(g_drawable_ids.size(), records_before);
  // Wine counts no GDI objects (0 both times); Windows does.
  EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi_before + 4);
}

// A window destroyed behind the layer's back (as Windows' default close does) leaves no
// stale handle in its record: it behaves like one destroyed with XDestroyWindow.
TEST_F(XTest, WindowDestroyedByTheSystemDropsItsHandle) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 100, 1, 0, 0);
  ASSERT_TRUE(DestroyWindow(impl(w)->hwnd));
  // DestroyWindow sends its messages before it returns, so the handle is already cleared here
  // without any event being processed.
  EXPECT_EQ(impl(w)->hwnd, nullptr);
  EXPECT_EQ(XMapWindow(dpy, w), 0);
  XSetForeground(dpy, gc, 0xABCDEF);
  // Only the handle is gone: the record and its pixels stay, unlike after XDestroyWindow, where
  // the lookup finds nothing. Mapping needs the native window and fails, while drawing goes to the
  // buffer and still works.
  EXPECT_EQ(XFillRectangle(dpy, w, gc, 0, 0, 4, 4), 1) << "the back buffer remains";
  EXPECT_EQ(pixel_at(w, 3, 3), 0xABCDEFu);
}
