// The display record, accessors, request counter, flushing, synchronising and the lock.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/xwin32/xtest.h"

// Both open calls return one pointer, so the display is shared and a single XCloseDisplay ends it
// for a and b alike. Ids come from one counter: the root takes 1, the pixmap 2, the window 3. The
// second half reopens the display and shows that the counter, the root record and the default GC
// start over.
TEST(Display, OpensOnceAndReopensWithFreshIds) {
  Display* a = XOpenDisplay(nullptr);
  Display* b = XOpenDisplay(":0");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(BKXRootWindow(a, 0), 1u);
  EXPECT_NE(BKXDefaultGC(a, 0), nullptr);
  EXPECT_EQ(XCreatePixmap(a, 1, 4, 4, 32), 2u);
  EXPECT_EQ(XCreateSimpleWindow(a, 1, 0, 0, 10, 10, 1, 0, 0), 3u);
  EXPECT_EQ(XCloseDisplay(a), 0);
  EXPECT_EQ(impl(1), nullptr) << "closing empties the table";

  Display* c = XOpenDisplay(nullptr);
  ASSERT_NE(c, nullptr);
  DrawableImpl* root = impl(1);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->is_root);
  EXPECT_EQ(root->width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(root->height, GetSystemMetrics(SM_CYSCREEN));
  // Id 2 goes to a window here, where the first session gave it to a pixmap: the count restarted
  // after the root instead of going on from 4.
  EXPECT_EQ(XCreateSimpleWindow(c, 1, 0, 0, 10, 10, 1, 0, 0), 2u);
  EXPECT_NE(BKXDefaultGC(c, 0), nullptr) << "a new default GC";
  XCloseDisplay(c);
}

TEST(Display, CreatingAWindowWithoutADisplayOpensIt) {
  // Precondition: with a display left open by an earlier test, the window would get its id without
  // showing that the call opens one.
  ASSERT_EQ(g_display, nullptr);
  Window w = XCreateSimpleWindow(nullptr, 1, 0, 0, 8, 8, 1, 0, 0x102030);
  EXPECT_NE(g_display, nullptr);
  EXPECT_EQ(w, 2u) << "after the root";
  // The test holds no Display pointer of its own, so it closes through the global that
  // XCreateSimpleWindow filled in.
  XCloseDisplay(g_display);
}

namespace {

// What callers hang on the display is handed back when it closes, newest first.
int g_released[2];
// Counts the calls past the array's two slots as well, so an unexpected third release shows as a
// wrong count and writes nothing out of bounds.
int g_releases = 0;
// Notes only the entry's number, in the order of the calls; it frees neither the entry nor its
// data.
int note_release(XExtData* e) {
  if (g_releases < 2) g_released[g_releases] = e->number;
  ++g_releases;
  return 0;
}

}  // namespace

// Entries go in at the head of the list: adding 7, 8 and then the plain one gives plain, 8, 7.
// Closing walks it from the head, so the hook sees 8 before 7, and the plain entry, which has no
// hook, is not counted.
TEST(Display, DataHungOnTheDisplayIsReleasedAtClosing) {
  Display* d = XOpenDisplay(nullptr);
  XEDataObject object;
  object.display = d;
  XExtData** head = XEHeadOfExtensionList(object);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(*head, nullptr);
  for (int number : {7, 8}) {
    // On the heap and zeroed: the list owns the entry once it is added, so the test does not free
    // it, and the fields not set here start as null.
    auto* e = static_cast<XExtData*>(calloc(1, sizeof(XExtData)));
    e->number = number;
    e->free_private = note_release;
    EXPECT_EQ(XAddToExtensionList(head, e), 1);
  }
  // Without a function of its own, the entry's data is freed with it.
  auto* plain = static_cast<XExtData*>(calloc(1, sizeof(XExtData)));
  plain->private_data = static_cast<XPointer>(malloc(16));
  XAddToExtensionList(head, plain);
  // The plain entry was added last and sits at the head, so its next is the entry numbered 8.
  EXPECT_EQ((*head)->next->number, 8);
  // The counter is global; clearing it just before the close makes the 2 below belong to this
  // close alone.
  g_releases = 0;
  XCloseDisplay(d);
  EXPECT_EQ(g_releases, 2);
  EXPECT_EQ(g_released[0], 8);
  EXPECT_EQ(g_released[1], 7);

  Display* again = XOpenDisplay(nullptr);
  object.display = again;
  head = XEHeadOfExtensionList(object);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(*head, nullptr) << "a new display starts with nothing";
  // A pointer that is not null but is not the open display either, to show that the lookup tells
  // displays apart and does not accept just anything.
  object.display = reinterpret_cast<Display*>(&object);
  EXPECT_EQ(XEHeadOfExtensionList(object), nullptr) << "not the display";
  XCloseDisplay(again);
  g_releases = 0;
}

TEST_F(XTest, ScreenAccessors) {
  EXPECT_EQ(BKXDefaultScreen(dpy), 0);
  EXPECT_EQ(BKXRootWindow(dpy, 0), 1u);
  EXPECT_EQ(BKXBlackPixel(dpy, 0), 0x000000u);
  EXPECT_EQ(BKXWhitePixel(dpy, 0), 0xFFFFFFu);
  EXPECT_EQ(BKXDefaultDepth(dpy, 0), 32);
  EXPECT_EQ(BKXDefaultColormap(dpy, 0), 1u);
  EXPECT_EQ(BKXDisplayWidth(dpy, 0), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(BKXDisplayHeight(dpy, 0), GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(BKXDefaultGC(nullptr, 0), nullptr);

  // The display doubles as the one TrueColor visual.
  Visual* v = BKXDefaultVisual(dpy, 0);
  // Visual and display share one address, so the visual's fields must be readable from the start
  // of the display record. A member moved in front of them would make all the checks below read
  // other data.
  EXPECT_EQ(static_cast<void*>(v), static_cast<void*>(dpy));
  EXPECT_EQ(v->visualid, 0x21u);
  EXPECT_EQ(v->c_class, TrueColor);
  EXPECT_EQ(v->red_mask, 0xFF0000u);
  EXPECT_EQ(v->green_mask, 0x00FF00u);
  EXPECT_EQ(v->blue_mask, 0x0000FFu);
  EXPECT_EQ(v->bits_per_rgb, 8);
  // 256 is the number of levels that 8 bits for each colour can hold.
  EXPECT_EQ(v->map_entries, 256);
}

TEST_F(XTest, RequestCounterAndExtensions) {
  EXPECT_EQ(XNextRequest(nullptr), 0u);
  // Only the growth from n is checked, since the starting value depends on the calls made before
  // this point.
  unsigned long n = XNextRequest(dpy);
  XFlush(dpy);
  XSync(dpy, False);
  EXPECT_EQ(XNextRequest(dpy), n + 3) << "XFlush and XSync each count one request";

  // The outputs start at 7, so the zeros below prove that the call writes them even when it
  // reports the extension as absent.
  int major = 7, event = 7, error = 7;
  EXPECT_EQ(XQueryExtension(dpy, "MIT-SHM", &major, &event, &error), False);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(error, 0);
  // The three outputs are optional: null pointers must not be written through.
  EXPECT_EQ(XQueryExtension(dpy, "RENDER", nullptr, nullptr, nullptr), False);
  EXPECT_EQ(XInitThreads(), 1);
}

TEST_F(XTest, SyncProcessesMessagesAndDiscardEmptiesTheQueue) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 240, 130, 1, 0, 0);
  XSelectInput(dpy, w, ExposureMask);
  XMapWindow(dpy, w);
  // Throws away what creating and mapping queued. An Expose left from mapping could otherwise
  // satisfy the check further down.
  XSync(dpy, True);
  ASSERT_EQ(XPending(dpy), 0);

  // A repaint request becomes an Expose only when XSync processes the message.
  InvalidateRect(impl(w)->hwnd, nullptr, FALSE);
  XSync(dpy, False);
  XEvent ev;
  ASSERT_EQ(XCheckTypedEvent(dpy, Expose, &ev), True);
  EXPECT_EQ(ev.xexpose.window, w);
  // A null rectangle invalidates the whole client area, so the Expose covers the full 240 by 130.
  EXPECT_EQ(ev.xexpose.width, 240);
  EXPECT_EQ(ev.xexpose.height, 130);

  // Two sources of Expose at once: this one becomes an event only while the sync processes
  // messages, the XClearArea below queues its own through the exposures argument. The discard has
  // to come after both.
  InvalidateRect(impl(w)->hwnd, nullptr, FALSE);
  XClearArea(dpy, w, 0, 0, 1, 1, True);
  XSync(dpy, True);
  EXPECT_EQ(XPending(dpy), 0) << "events queued before and by the sync are dropped";
}

// What the window's own device context shows, as an X pixel.
static uint32_t shown_at(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  // A COLORREF keeps red in its lowest byte, an X pixel here in bits 16 to 23. Pure red is read as
  // 0x0000FF and returned as 0xFF0000.
  return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

TEST_F(XTest, FlushPresentsMappedWindowsOnly) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 120, 1, 0, 0x000000);
  XSetForeground(dpy, gc, 0x00FF00);
  XFillRectangle(dpy, w, gc, 0, 0, 200, 120);
  XFlush(dpy);
  EXPECT_FALSE(impl(w)->mapped);
  EXPECT_EQ(pixel_at(w, 5, 5), 0x00FF00u) << "an unmapped window keeps its drawing";

  ASSERT_EQ(XMapWindow(dpy, w), 1);
  EXPECT_TRUE(impl(w)->mapped);
  HWND hwnd = impl(w)->hwnd;
  // No flush comes between the mapping and this read, so XMapWindow itself must have copied the
  // green pixels.
  EXPECT_EQ(shown_at(hwnd, 5, 5), 0x00FF00u) << "mapping presents the back buffer";

  XSetForeground(dpy, gc, 0xFF0000);
  XFillRectangle(dpy, w, gc, 0, 0, 200, 120);
  // Shows that the back buffer and the screen are apart; without this the check after the flush
  // would prove nothing.
  EXPECT_EQ(shown_at(hwnd, 5, 5), 0x00FF00u) << "drawing alone does not reach the screen";
  XFlush(dpy);
  EXPECT_EQ(shown_at(hwnd, 5, 5), 0xFF0000u);
  XSetForeground(dpy, gc, 0x0000FF);
  XFillRectangle(dpy, w, gc, 0, 0, 200, 120);
  XSync(dpy, False);
  // The last pixel of a 200 by 120 window: XSync presents too, and up to the far edges.
  EXPECT_EQ(shown_at(hwnd, 199, 119), 0x0000FFu);

  EXPECT_EQ(XUnmapWindow(dpy, w), 1);
  EXPECT_FALSE(impl(w)->mapped);
}

// XFlush copies only what changed since the last present, so every way of changing a back
// buffer must count: each case changes one spot and the flush must show it.
TEST_F(XTest, FlushShowsEveryKindOfChange) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 120, 1, 0, 0x000000);
  ASSERT_EQ(XMapWindow(dpy, w), 1);
  // Brings the screen up to date first, so that each flush below has only its own case's change to
  // show.
  XSync(dpy, False);
  HWND hwnd = impl(w)->hwnd;
  Pixmap source = XCreatePixmap(dpy, w, 10, 10, 32);
  XSetForeground(dpy, gc, 0x2468AC);
  XFillRectangle(dpy, source, gc, 0, 0, 10, 10);
  // The image borrows these 64 pixels, so the vector must outlive every use of image.
  std::vector<uint32_t> words(8 * 8, 0x13579B);
  XImage* image = XCreateImage(dpy, BKXDefaultVisual(dpy, 0), 32, ZPixmap, 0,
                               reinterpret_cast<char*>(words.data()), 8, 8, 32, 0);
  XFontStruct* font = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(font, nullptr);
  // The cases run in order on one window. Each has a colour of its own, so a pixel left by an
  // earlier case cannot satisfy a later one, and the full clear comes last because it wipes out
  // the others.
  const struct {
    const char* name;
    int x, y;
    uint32_t colour;
    std::function<void()> change;
  } kCases[] = {
      {"fill", 10, 10, 0xFF0000,
       [&] {
         XSetForeground(dpy, gc, 0xFF0000);
         XFillRectangle(dpy, w, gc, 8, 8, 5, 5);
       }},
      {"line", 150, 30, 0x00FF00,
       [&] {
         XSetForeground(dpy, gc, 0x00FF00);
         XDrawLine(dpy, w, gc, 140, 30, 160, 30);
       }},
      {"text", -1, -1, 0xFFFF00,
       [&] {
         XSetForeground(dpy, gc, 0xFFFF00);
         XSetFont(dpy, gc, font->fid);
         XDrawString(dpy, w, gc, 60, 100, "MMMM", 4);
       }},
      {"image", 102, 62, 0x13579B, [&] { XPutImage(dpy, w, gc, image, 0, 0, 100, 60, 8, 8); }},
      {"copy", 52, 12, 0x2468AC, [&] { XCopyArea(dpy, source, w, gc, 0, 0, 10, 10, 50, 10); }},
      {"cleared band", 5, 110, 0xABCDEF,
       [&] {
         XSetWindowBackground(dpy, w, 0xABCDEF);
         XClearArea(dpy, w, 0, 105, 200, 10, False);
       }},
      {"cleared window", 190, 5, 0x0000FF,
       [&] {
         XSetWindowBackground(dpy, w, 0x0000FF);
         XClearWindow(dpy, w);
       }},
  };
  for (const auto& c : kCases) {
    c.change();
    XFlush(dpy);
    // A negative x marks the text case, where no single pixel can be named because the glyph
    // shapes depend on the font.
    if (c.x < 0) {
      // Text: some pixel of the glyphs' area shows the ink.
      int inked = 0;
      // The area searched is four times the widest character, starting at x 60, and one ascent
      // high above the baseline at y 100.
      for (int x = 60; x < 60 + 4 * font->max_bounds.width; x++)
        for (int y = 100 - font->ascent; y < 100; y++) inked += shown_at(hwnd, x, y) == c.colour;
      EXPECT_GT(inked, 10) << c.name;
    } else {
      EXPECT_EQ(shown_at(hwnd, c.x, c.y), c.colour) << c.name;
    }
  }
  // The pixels belong to the vector and XDestroyImage frees the image's data, so the pointer is
  // cleared first.
  image->data = nullptr;
  XDestroyImage(image);
}

// XLockDisplay on one thread holds every X call of another thread until XUnlockDisplay,
// while the holder's own calls go through.
TEST_F(XTest, LockDisplayBlocksOtherThreads) {
  Pixmap p = XCreatePixmap(dpy, 1, 4, 4, 32);
  // The thread gets its own GC: with a shared one, the colours set by the two threads would
  // overwrite each other.
  GC other = XCreateGC(dpy, p, 0, nullptr);
  XSetForeground(dpy, other, 0x0000FF);
  // The first flag tells that the thread has reached its draw call, the second that it got through
  // it.
  std::atomic<bool> about_to_draw{false}, drawn{false};

  XLockDisplay(dpy);
  std::thread t([&] {
    about_to_draw = true;
    XFillRectangle(dpy, p, other, 0, 0, 4, 4);
    drawn = true;
  });
  while (!about_to_draw) std::this_thread::yield();
  // Give a broken lock the chance to let the other thread draw first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XSetForeground(dpy, gc, 0xFF0000);
  XFillRectangle(dpy, p, gc, 0, 0, 4, 4);  // recursive: does not block
  EXPECT_FALSE(drawn);
  // Both threads fill the same pixels, so the colour tells who drew last: red while the lock is
  // held, blue after the join.
  EXPECT_EQ(pixel_at(p, 1, 1), 0xFF0000u);
  XUnlockDisplay(dpy);
  t.join();
  EXPECT_TRUE(drawn);
  EXPECT_EQ(pixel_at(p, 1, 1), 0x0000FFu) << "the other thread drew after the unlock";
}
