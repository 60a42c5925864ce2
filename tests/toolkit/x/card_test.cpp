// Cards drawn onto real drawables: compositing, clipping, fallbacks and the card cache.
// x_env.h first: it brings gtest before the X headers, whose macros would break it.
#include "tests/toolkit/x/x_env.h"

#include "tests/toolkit/card_fixture.h"
#include "toolkit/internal.h"

namespace {

class Cards : public ::testing::Test {
 protected:
  const uint32_t kBack = rgb(40, 80, 120);
  TestWindow win{300, 200, kBack};
  Display* d = x_display();
  GC gc = BKXDefaultGC(d, BKXDefaultScreen(d));
  const Srgb top = {100, 50, 200};
  const Srgb bottom = {200, 150, 0};
  const Srgb border = {0, 255, 128};

  void SetUp() override {
    reset_design(true);
    xf::card_cache().clear();
  }
  void TearDown() override { reset_design(false); }

  bool card(Drawable target, int x0, int y0, int x1, int y1, double shadow,
            const Srgb* backdrop = nullptr) {
    return xf::draw_card(d, target, gc, x0, y0, x1, y1, 8, top, bottom, border, shadow, backdrop);
  }
};

TEST_F(Cards, BlendsOverTheWindow) {
  ASSERT_TRUE(card(win.id, 10, 10, 50, 31, 0.0));
  std::vector<uint32_t> got = read_pixels(win.id, 0, 0, 60, 40);
  auto px = [&](int x, int y) { return got[static_cast<size_t>(y) * 60 + x]; };
  EXPECT_EQ(px(30, 20), rgb(150, 100, 100));
  EXPECT_EQ(px(30, 10), rgb(50, 153, 164));
  EXPECT_EQ(px(12, 12), reference_over(argb(184, 24, 212, 140), kBack));
  EXPECT_EQ(px(47, 28), reference_over(argb(184, 42, 229, 104), kBack));
  // The transparent margin and the square corners show the window unchanged.
  for (auto xy : {std::make_pair(9, 20), std::make_pair(8, 8), std::make_pair(10, 10),
                  std::make_pair(51, 32), std::make_pair(50, 20)}) {
    EXPECT_EQ(px(xy.first, xy.second), kBack) << xy.first << ", " << xy.second;
  }
}

// A card drawn again over the same pixels puts the same blended words and fill boxes,
// which the server already holds: the draw copies them from there and makes no new pixmap;
// over other pixels it makes new ones for the blended words, and the pixels are exact
// either way.
TEST_F(Cards, AKeptCompositeIsCopiedWhenTheSameWordsComeAgain) {
  const unsigned depth = static_cast<unsigned>(BKXDefaultDepth(d, 0));
  Pixmap pm = XCreatePixmap(d, win.id, 200, 120, depth);
  auto draw_over = [&](uint32_t colour) {
    fill(pm, colour, 0, 0, 200, 120);
    EXPECT_TRUE(card(pm, 40, 30, 140, 70, 1.0));
    return read_pixels(pm, 0, 0, 200, 120);
  };
  const std::vector<uint32_t> first = draw_over(kBack);
  const size_t kept = xf::kept_block_count(d);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(draw_over(kBack), first);
  EXPECT_EQ(xf::kept_block_count(d), kept);
  const std::vector<uint32_t> other = draw_over(rgb(250, 250, 250));
  EXPECT_GT(xf::kept_block_count(d), kept);
  EXPECT_EQ(other[static_cast<size_t>(2) * 200 + 2], rgb(250, 250, 250));
  EXPECT_NE(other, first);
  EXPECT_EQ(draw_over(kBack), first);
  XFreePixmap(d, pm);
}

// Every pixel of a patterned pixmap after one card, against the raster blended by hand: the
// destination differs everywhere, so a part read from the wrong place shows. The large
// cards are read back in bands around their opaque interior, the small ones whole.
TEST_F(Cards, CompositeIsExactWhereverTheCardLies) {
  const int pw = 400, ph = 240;
  const int depth = BKXDefaultDepth(d, 0);
  Pixmap pm = XCreatePixmap(d, win.id, pw, ph, static_cast<unsigned>(depth));
  std::vector<uint32_t> back(pw * ph);
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) back[y * pw + x] = rgb(x & 255, (y * 3) & 255, (x + y) & 255);
  }
  struct Case {
    int x0, y0, w, h;
    double shadow;
  } cases[] = {
      {40, 30, 40, 21, 0.0},     {40, 30, 40, 21, 1.0},      {370, 20, 40, 21, 0.0},
      {-30, -10, 40, 21, 1.0},   {50, 40, 300, 150, 0.0},    {50, 40, 300, 150, 1.0},
      {200, 150, 300, 150, 1.0}, {-120, -60, 300, 150, 1.0}, {10, 200, 300, 150, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at (" << c.x0 << ", " << c.y0
                                      << ") shadow " << c.shadow);
    XImage* img = XCreateImage(d, BKXDefaultVisual(d, 0), static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(back.data()), pw, ph, 32, 0);
    XPutImage(d, pm, gc, img, 0, 0, 0, 0, pw, ph);
    img->data = nullptr;
    XDestroyImage(img);
    XSetForeground(d, gc, 0x123456);
    ASSERT_TRUE(card(pm, c.x0, c.y0, c.x0 + c.w, c.y0 + c.h, c.shadow));
    // The interior of a large card is filled with the caller's GC, which is given back.
    XGCValues values;
    ASSERT_TRUE(XGetGCValues(d, gc, GCForeground, &values));
    EXPECT_EQ(values.foreground, 0x123456u);

    int w = 0, h = 0;
    const std::vector<uint32_t> raster =
        xf::render_card_rgba(card_fixture(0.45 * c.shadow, c.w, c.h, 8), w, h);
    const int pad = (w - c.w) / 2;
    const std::vector<uint32_t> got = read_pixels(pm, 0, 0, pw, ph);
    int wrong = 0;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const int rx = x - (c.x0 - pad), ry = y - (c.y0 - pad);
        uint32_t want = back[y * pw + x];
        if (rx >= 0 && rx < w && ry >= 0 && ry < h)
          want = reference_over(raster[ry * w + rx], want);
        if (got[y * pw + x] != want && wrong++ < 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  XFreePixmap(d, pm);
}

TEST_F(Cards, ShadowPastTheTopLeftIsClipped) {
  ASSERT_TRUE(card(win.id, 2, 2, 42, 23, 1.0));
  int w = 0, h = 0;
  CardSpec spec = card_fixture(0.45);
  std::vector<uint32_t> raster = xf::render_card_rgba(spec, w, h);
  // Window (0, 0) is card-local (-2, -2); the raster starts 24 pixels further out.
  EXPECT_EQ(read_pixel(win.id, 0, 0), reference_over(raster_at(raster, w, 24, -2, -2), kBack));
  EXPECT_EQ(read_pixel(win.id, 22, 12), rgb(150, 100, 100));
  EXPECT_EQ(read_pixel(win.id, 22, 23), reference_over(raster_at(raster, w, 24, 20, 21), kBack));
}

TEST_F(Cards, OutsideTheDrawableIsTrueAndDrawsNothing) {
  const std::vector<uint32_t> before = read_pixels(win.id, 0, 0, win.width, win.height);
  EXPECT_TRUE(card(win.id, 400, 10, 440, 31, 1.0));
  EXPECT_TRUE(card(win.id, 10, -200, 50, -100, 1.0));
  EXPECT_EQ(read_pixels(win.id, 0, 0, win.width, win.height), before);
}

TEST_F(Cards, SidesOfTwoPixelsOrLessAreRefused) {
  struct Case {
    int w, h;
    bool drawn;
  } cases[] = {{3, 3, true}, {2, 30, false}, {30, 2, false}, {0, 0, false}, {-5, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(card(win.id, 100, 100, 100 + c.w, 100 + c.h, 0.0), c.drawn);
  }
}

TEST_F(Cards, DrawsIntoAPixmapToo) {
  Pixmap pm = XCreatePixmap(d, win.id, 64, 48, static_cast<unsigned>(BKXDefaultDepth(d, 0)));
  fill(pm, rgb(1, 2, 3), 0, 0, 64, 48);
  ASSERT_TRUE(card(pm, 10, 10, 50, 31, 0.0));
  EXPECT_EQ(read_pixel(pm, 30, 20), rgb(150, 100, 100));
  EXPECT_EQ(read_pixel(pm, 9, 20), rgb(1, 2, 3));
  XFreePixmap(d, pm);
}

TEST_F(Cards, ADrawableThatWentAwayIsRefused) {
  Pixmap pm = XCreatePixmap(d, win.id, 64, 48, static_cast<unsigned>(BKXDefaultDepth(d, 0)));
  XFreePixmap(d, pm);
  XSync(d, False);
  EXPECT_FALSE(card(pm, 10, 10, 50, 31, 0.0));
  Window gone = XCreateSimpleWindow(d, BKXRootWindow(d, 0), 0, 0, 50, 50, 0, 0, 0);
  XDestroyWindow(d, gone);
  XSync(d, False);
  EXPECT_FALSE(card(gone, 10, 10, 40, 40, 0.0));
  // The connection is still good afterwards.
  EXPECT_TRUE(card(win.id, 10, 10, 50, 31, 0.0));
}

// X servers only: the Win32 layer reads every drawable from memory and has one display.
#ifndef _WIN32
// A window hanging over the right edge of the 1280-pixel screen: the server cannot read
// back its hidden part. A card read back in one piece then comes with its backdrop drawn
// around it; one whose parts are gathered by copies on the server is blended over what the
// window shows, as everywhere else.
TEST_F(Cards, UnreadableAreaGetsTheOpaqueRasterUnlessGathered) {
  Window w = XCreateSimpleWindow(d, BKXRootWindow(d, 0), 1250, 100, 100, 60, 0, 0, kBack);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  XEvent ev;
  XWindowEvent(d, w, ExposureMask, &ev);
  const Srgb backdrop = {10, 20, 30};
  // Window x 30 and on are off the screen.
  struct Case {
    int x0, x1;
    uint32_t around;
  } cases[] = {{20, 32, rgb(10, 20, 30)}, {10, 50, kBack}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "card " << c.x0 << ".." << c.x1);
    XSetWindowBackground(d, w, kBack);
    XClearWindow(d, w);
    EXPECT_TRUE(card(w, c.x0, 10, c.x1, 31, 0.0, &backdrop));
    EXPECT_EQ(read_pixel(w, c.x0 - 2, 20), c.around);  // the margin
    EXPECT_EQ(read_pixel(w, c.x0, 10), c.around);      // outside the rounded corner
    EXPECT_EQ(read_pixel(w, c.x0 + 6, 20), rgb(150, 100, 100));
  }
  XDestroyWindow(d, w);
}

// A large card's parts are gathered in a pixmap of the display's own. Closing the display
// must forget it: the next connection may get the same display record and hand the same
// ids to its own pixmaps, which a stale gather would then be copied into.
TEST_F(Cards, TheGatherPixmapGoesWithItsDisplay) {
  const uint32_t kVictim = rgb(7, 8, 9);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "connection " << round);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const unsigned depth = static_cast<unsigned>(BKXDefaultDepth(other, 0));
    GC other_gc = BKXDefaultGC(other, 0);
    Pixmap target = XCreatePixmap(other, BKXRootWindow(other, 0), 300, 200, depth);
    XSetForeground(other, other_gc, kBack);
    XFillRectangle(other, target, other_gc, 0, 0, 300, 200);
    // The first connection's gather takes the id after the target, which the others give
    // to their first victim.
    std::vector<Pixmap> victims;
    for (int i = 0; round > 0 && i < 4; ++i) {
      victims.push_back(XCreatePixmap(other, BKXRootWindow(other, 0), 32, 32, depth));
      XSetForeground(other, other_gc, kVictim);
      XFillRectangle(other, victims.back(), other_gc, 0, 0, 32, 32);
    }
    ASSERT_TRUE(xf::draw_card(other, target, other_gc, 20, 20, 280, 181, 8, top, bottom, border,
                              1.0, nullptr));
    XImage* img = XGetImage(other, target, 150, 100, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(XGetPixel(img, 0, 0) & 0xFFFFFFu, rgb(150, 100, 100));
    XDestroyImage(img);
    for (Pixmap v : victims) {
      img = XGetImage(other, v, 0, 0, 32, 32, AllPlanes, ZPixmap);
      ASSERT_NE(img, nullptr);
      int changed = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) changed += (XGetPixel(img, x, y) & 0xFFFFFFu) != kVictim;
      }
      EXPECT_EQ(changed, 0) << "pixmap " << v;
      XDestroyImage(img);
    }
    XCloseDisplay(other);
  }
}
#endif  // _WIN32

// In a frame of a noted window the card blends over what the frame's record says lies
// under it, and reads back only where the server drew what the record cannot tell: a fill
// behind the toolkit's back under the shadow is blended over as if it were the background,
// text and a line under the shadow are read. The same drawing into a pixmap, which has no
// record, reads everything, which with no fill behind its back gives the same pixels.
TEST_F(Cards, InAFrameTheCardBlendsOverTheRecordAndReadsOnlyTextAndLines) {
  XFontStruct* font = xf::load_font_cached(d, "fixed");
  ASSERT_NE(font, nullptr);
  const uint32_t kPatch = rgb(200, 190, 20), kBehind = rgb(255, 0, 255);
  const int s = BKXDefaultScreen(d);
  Pixmap ref = XCreatePixmap(d, win.id, 300, 200, static_cast<unsigned>(BKXDefaultDepth(d, s)));
  xf::note_window(d, win.id, BKXRootWindow(d, s), 300, 200,
                  static_cast<unsigned>(BKXDefaultDepth(d, s)), kBack);
  for (Drawable w : {win.id, ref}) {
    if (w == win.id) {
      xf::clear_window(d, win.id);
    } else {
      fill(ref, kBack, 0, 0, 300, 200);
    }
    XSetForeground(d, gc, kPatch);
    xf::fill_rect(d, w, gc, 0, 0, 150, 200);
    if (w == win.id) {
      XSetForeground(d, gc, kBehind);
      XFillRectangle(d, xf::frame_target(d, w), gc, 150, 0, 150, 60);
    }
    XSetFont(d, gc, font->fid);
    XSetForeground(d, gc, rgb(0, 0, 0));
    xf::draw_text(d, w, gc, font, 283, 120, "ab", 2);  // in the right-hand shadow
    xf::draw_line(d, w, gc, 100, 188, 200, 190);       // across the bottom shadow
    ASSERT_TRUE(card(w, 20, 20, 280, 181, 1.0));
    if (w == win.id) {
      EXPECT_TRUE(xf::frame_record().open);
      xf::frame_show(d, win.id);
    }
  }
  const std::vector<uint32_t> got = read_pixels(win.id, 0, 0, 300, 200);
  const std::vector<uint32_t> want = read_pixels(ref, 0, 0, 300, 200);
  int behind = 0, wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == kBehind) {
      ++behind;  // where the card left the window alone
    } else if (got[i] != want[i]) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(behind, 0);
  EXPECT_LT(behind, 150 * 60 / 2);  // most of the fill lies under the card
  XFreePixmap(d, ref);
  xf::frame_record().open = false;
  XEvent gone{};
  gone.type = DestroyNotify;
  gone.xany.display = d;
  gone.xconfigure.window = win.id;
  xf::note_event(gone);
}

// What the record says a box shows: the background, each known op over the ones before,
// and the box around the unknown ones, also where a known op was drawn over them later.
TEST_F(Cards, FramePixelsReplayTheRecordInOrder) {
  xf::FrameRecord& r = xf::frame_record();
  r = xf::FrameRecord();
  r.open = true;
  r.display = d;
  r.window = win.id;
  r.background = 0x111111;
  const uint32_t words[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  xf::frame_op(d, win.id, {0, 0, 4, 4}, xf::FrameInk::solid, 0x222222);
  xf::frame_op(d, win.id, {2, 1, 5, 3}, xf::FrameInk::words, 0, words, 3);
  xf::frame_op(d, win.id, {6, 0, 8, 1}, xf::FrameInk::unknown);
  xf::frame_op(d, win.id, {6, 0, 7, 2}, xf::FrameInk::solid, 0x333333);
  xf::frame_op(d, win.id + 1, {0, 0, 9, 9}, xf::FrameInk::solid, 0x999999);  // elsewhere
  std::vector<uint32_t> out(9 * 3);
  const xf::DrawBox unknown = xf::frame_pixels({0, 0, 9, 3}, out.data(), 9);
  const uint32_t b = 0x111111, s2 = 0x222222, s3 = 0x333333;
  const std::vector<uint32_t> want = {
      s2, s2, s2, s2, b, b, s3, b, b,  //
      s2, s2, 1,  2,  3, b, s3, b, b,  //
      s2, s2, 4,  5,  6, b, b,  b, b,  //
  };
  EXPECT_EQ(out, want);
  EXPECT_EQ(unknown.left, 6);
  EXPECT_EQ(unknown.top, 0);
  EXPECT_EQ(unknown.right, 8);
  EXPECT_EQ(unknown.bottom, 1);
  EXPECT_TRUE(xf::frame_pixels({0, 1, 6, 3}, out.data(), 6).empty());
  EXPECT_EQ(r.drawn.right, 8);
  r = xf::FrameRecord();
}

TEST_F(Cards, CacheHitsAndTheWholesaleFlush) {
  xf::cache_hits() = 0;
  xf::cache_misses() = 0;
  ASSERT_TRUE(card(win.id, 10, 10, 50, 31, 0.0));
  ASSERT_TRUE(card(win.id, 100, 100, 140, 121, 0.0));  // same spec, other place
  EXPECT_EQ(xf::cache_misses(), 1);
  EXPECT_EQ(xf::cache_hits(), 1);
  EXPECT_EQ(xf::card_cache().size(), 1u);

  // Distinct cards, placed outside the window so that nothing needs reading back.
  xf::card_cache().clear();
  auto distinct = [&](int i) {
    const Srgb t = {i & 255, (i >> 8) & 255, 7};
    return xf::draw_card(d, win.id, gc, 1000, 0, 1040, 21, 8, t, bottom, border, 0.0, nullptr);
  };
  for (int i = 0; i < 1025; ++i) ASSERT_TRUE(distinct(i));
  EXPECT_EQ(xf::card_cache().size(), 1025u);
  ASSERT_TRUE(distinct(1025));
  EXPECT_EQ(xf::card_cache().size(), 1u);
  // The first card was dropped with the rest.
  const int misses = xf::cache_misses();
  ASSERT_TRUE(distinct(0));
  EXPECT_EQ(xf::cache_misses(), misses + 1);
  ASSERT_TRUE(distinct(0));
  EXPECT_EQ(xf::cache_misses(), misses + 1);
}

TEST_F(Cards, SpecComesFromDesign) {
  xf::design_ref().card_border_width = 0;
  xf::design_ref().shadow_strength = 0.5;
  xf::design_ref().window_bg = {7, 8, 9};
  ASSERT_TRUE(card(win.id, 10, 10, 50, 31, 0.5));
  ASSERT_EQ(xf::card_cache().size(), 1u);
  const CardSpec& k = xf::card_cache().begin()->first;
  EXPECT_EQ(k.width, 40);
  EXPECT_EQ(k.height, 21);
  EXPECT_EQ(k.radius, 8);
  EXPECT_EQ(k.border_width, 0);
  EXPECT_EQ(k.shadow_offset_y, 6);
  EXPECT_EQ(k.shadow_blur, 16);
  EXPECT_DOUBLE_EQ(k.shadow_alpha, 0.25);
  EXPECT_EQ(rgb(k.backdrop), rgb(7, 8, 9));
  // The radius is limited to half the smaller side.
  xf::card_cache().clear();
  ASSERT_TRUE(xf::draw_card(d, win.id, gc, 10, 10, 50, 31, 99, top, bottom, border, 0, nullptr));
  EXPECT_EQ(xf::card_cache().begin()->first.radius, 10);
}

// On a PseudoColor screen (Xvfb at depth 8) no card can be blended: everything falls back.
TEST(DepthEight, CardsFallBackToRectanglesAndArcs) {
  Display* d = x_display();
  const int s = BKXDefaultScreen(d);
  ASSERT_LT(BKXDefaultDepth(d, s), 24);
  reset_design(true);
  const unsigned long back = xf::alloc_color_cached(d, s, 40, 80, 120);
  TestWindow win(200, 100, back);
  GC gc = BKXDefaultGC(d, s);
  SStyle st;
  st.bg = {30, 144, 255};
  st.border = {250, 10, 90};
  st.bg_pixel = static_cast<uint32_t>(xf::alloc_color_cached(d, s, 30, 144, 255));
  st.border_pixel = static_cast<uint32_t>(xf::alloc_color_cached(d, s, 250, 10, 90));
  ASSERT_NE(st.bg_pixel, st.border_pixel);
  st.polished = true;
  st.radius = 6;
  st.line_width = 1;
  ASSERT_TRUE(xf::rounding_active());

  EXPECT_FALSE(
      xf::draw_card(d, win.id, gc, 10, 10, 50, 31, 8, st.bg, st.bg, st.border, 1.0, nullptr));
  xf::fill_rounded_rect(d, win.id, gc, st, 10, 10, 70, 40);
  EXPECT_FALSE(xf::rounded_fill_rect().drawn);
  EXPECT_EQ(read_pixel(win.id, 10, 10), back);
  EXPECT_EQ(read_pixel(win.id, 40, 25), st.bg_pixel);

  xf::draw_polished_control(d, win.id, gc, st, 100, 10, 170, 40);
  EXPECT_EQ(read_pixel(win.id, 135, 25), st.bg_pixel);
  EXPECT_EQ(read_pixel(win.id, 106, 10), st.border_pixel);  // its outline is drawn
  EXPECT_EQ(read_pixel(win.id, 100, 10), back);

  XSetForeground(d, gc, st.border_pixel);
  xf::draw_shell(d, win.id, gc, st, {255, 255, 255}, true, 0.0, 20, 60, 35, 75, true);
  EXPECT_FALSE(xf::shell_rounded_flag());
  EXPECT_EQ(read_pixel(win.id, 20, 60), st.border_pixel);
  reset_design(false);
}

}  // namespace
