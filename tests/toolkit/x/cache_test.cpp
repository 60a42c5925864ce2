// The font, text-width and colour caches, their counters and the BRISK_NO_CACHE switch.
#include <algorithm>

#include "tests/toolkit/x/x_env.h"
#include "toolkit/internal.h"

namespace {

struct Counters {
  int font_hits, font_misses, text_hits, text_misses, color_hits, color_misses;
};

Counters counters() {
  return {xf::font_cache_hits(),   xf::font_cache_misses(), xf::text_cache_hits(),
          xf::text_cache_misses(), xf::color_cache_hits(),  xf::color_cache_misses()};
}

// Starts from empty caches, zero counters and the switch decided by value (null: unset).
void reset_caches(const char* no_cache_value) {
  set_env("BRISK_NO_CACHE", no_cache_value);
  xf::no_cache() = -1;
  xf::font_cache().clear();
  xf::text_width_cache().clear();
  xf::color_cache().clear();
  xf::font_cache_hits() = xf::font_cache_misses() = 0;
  xf::text_cache_hits() = xf::text_cache_misses() = 0;
  xf::color_cache_hits() = xf::color_cache_misses() = 0;
}

class Caches : public ::testing::Test {
 protected:
  Display* d = x_display();
  int screen = BKXDefaultScreen(d);
  void SetUp() override { reset_caches(nullptr); }
  void TearDown() override { reset_caches(nullptr); }
};

TEST_F(Caches, FontsAreLoadedOncePerName) {
  XFontStruct* f = xf::load_font_cached(d, "fixed");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xf::load_font_cached(d, "fixed"), f);
  EXPECT_EQ(xf::font_cache_misses(), 1);
  EXPECT_EQ(xf::font_cache_hits(), 1);
  EXPECT_EQ(xf::font_cache().size(), 1u);

  // An empty name is no lookup at all; an unknown one is tried again every time.
  EXPECT_EQ(xf::load_font_cached(d, ""), nullptr);
  EXPECT_EQ(xf::font_cache_misses(), 1);
  EXPECT_EQ(xf::load_font_cached(d, "-no-such-foundry-font-*"), nullptr);
  EXPECT_EQ(xf::load_font_cached(d, "-no-such-foundry-font-*"), nullptr);
  EXPECT_EQ(xf::font_cache_misses(), 3);
  EXPECT_EQ(xf::font_cache().size(), 1u);
}

TEST_F(Caches, TextWidthsAreMemoisedPerFontAndText) {
  XFontStruct* narrow = xf::load_font_cached(d, "6x13");
  XFontStruct* wide = xf::load_font_cached(d, "10x20");
  ASSERT_NE(narrow, nullptr);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow->fid, wide->fid);

  EXPECT_EQ(xf::text_width_cached(narrow, "Hello"), XTextWidth(narrow, "Hello", 5));
  EXPECT_EQ(xf::text_width_cached(narrow, "Hello"), XTextWidth(narrow, "Hello", 5));
  EXPECT_EQ(xf::text_cache_misses(), 1);
  EXPECT_EQ(xf::text_cache_hits(), 1);
  // The same text in another font is an entry of its own with its own width.
  EXPECT_EQ(xf::text_width_cached(wide, "Hello"), XTextWidth(wide, "Hello", 5));
  EXPECT_NE(xf::text_width_cached(wide, "Hello"), xf::text_width_cached(narrow, "Hello"));
  EXPECT_EQ(xf::text_width_cache().size(), 2u);
  EXPECT_EQ(xf::text_width_cache().count(xf::text_width_key(wide->fid, "Hello")), 1u);

  // No font: 8 pixels a byte, nothing stored or counted.
  const Counters before = counters();
  EXPECT_EQ(xf::text_width_cached(nullptr, "Hello"), 40);
  EXPECT_EQ(xf::text_width_cached(nullptr, ""), 0);
  EXPECT_EQ(counters().text_hits, before.text_hits);
  EXPECT_EQ(counters().text_misses, before.text_misses);
  EXPECT_EQ(xf::text_width_cache().size(), 2u);
}

TEST_F(Caches, TextWidthKeysOfTwoFontsNeverMeet) {
  // Font 1 with text "2x" and font 12 with text "x" would meet without the zero byte.
  EXPECT_NE(xf::text_width_key(1, "2x"), xf::text_width_key(12, "x"));
  EXPECT_EQ(xf::text_width_key(12, "x"), std::string("12\0x", 4));
  EXPECT_EQ(xf::text_width_key(7, ""), std::string("7\0", 2));
  EXPECT_EQ(xf::text_width_key(3, std::string("a\0b", 3)), std::string("3\0a\0b", 5));
}

TEST_F(Caches, TextWidthCacheStaysBoundedInBytesForGrowingTexts) {
  XFontStruct* f = xf::load_font_cached(d, "fixed");
  ASSERT_NE(f, nullptr);
  // An entry measures every prefix of what is typed into it: 3000 prefixes hold 4.5 MB of
  // text, far fewer than 8192 entries.
  std::string typed;
  size_t most = 0;
  for (int i = 0; i < 3000; ++i) {
    typed += static_cast<char>('a' + i % 26);
    ASSERT_EQ(xf::text_width_cached(f, typed), XTextWidth(f, typed.data(), (int)typed.size()));
    size_t bytes = 0;
    for (const auto& entry : xf::text_width_cache()) bytes += entry.first.size();
    most = std::max(most, bytes);
  }
  EXPECT_LE(most, size_t{1} << 20);
  EXPECT_GT(most, size_t{1} << 19);
}

TEST_F(Caches, TextWidthCacheIsFlushedPast8192Entries) {
  XFontStruct* f = xf::load_font_cached(d, "fixed");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 8193; ++i) xf::text_width_cached(f, std::to_string(i));
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  EXPECT_EQ(xf::text_cache_misses(), 8193);
  // The next new text empties the table first, then is the only entry.
  EXPECT_EQ(xf::text_width_cached(f, "new"), XTextWidth(f, "new", 3));
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
  xf::text_width_cached(f, "0");
  EXPECT_EQ(xf::text_cache_misses(), 8195);
  xf::text_width_cached(f, "new");
  EXPECT_EQ(xf::text_cache_hits(), 1);
}

TEST_F(Caches, ColoursAreAllocatedOncePerRgb) {
  const unsigned long p = xf::alloc_color_cached(d, screen, 10, 20, 30);
  EXPECT_EQ(p, rgb(10, 20, 30));
  // Only the low byte of each channel counts: 266 is 10.
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 266, 20, 30), p);
  EXPECT_EQ(xf::color_cache_misses(), 1);
  EXPECT_EQ(xf::color_cache_hits(), 1);
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 255, 255, 255), rgb(255, 255, 255));
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 0, 0, 0), rgb(0, 0, 0));
  EXPECT_EQ(xf::color_cache().size(), 3u);
  EXPECT_EQ(xf::color_cache().count(std::make_tuple(d, screen, rgb(10, 20, 30))), 1u);
}

// What the server's XAllocColor answers for (r, g, b) in the default colormap; 0xDEADBEEF
// when it refuses.
unsigned long server_pixel(Display* d, int screen, int r, int g, int b) {
  XColor c{};
  c.red = static_cast<unsigned short>(r * 257);
  c.green = static_cast<unsigned short>(g * 257);
  c.blue = static_cast<unsigned short>(b * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(d, BKXDefaultColormap(d, screen), &c) == 0) return 0xDEADBEEFul;
  return c.pixel;
}

TEST_F(Caches, WorkedOutPixelsAreTheServersAnswersForEveryChannelValue) {
  // The screen these tests run on is one where the pixel is worked out, not asked for.
  const Visual* v = BKXDefaultVisual(d, screen);
  ASSERT_EQ(v->c_class, TrueColor);
  ASSERT_EQ(v->red_mask, 0xFF0000ul);
  ASSERT_EQ(v->green_mask, 0xFF00ul);
  ASSERT_EQ(v->blue_mask, 0xFFul);
  // Each channel through all its values, the other two at values of their own, so that a
  // channel in the wrong place shows.
  int wrong = 0;
  for (int value = 0; value < 256; ++value) {
    const int rgb3[3][3] = {{value, 3, 250}, {129, value, 7}, {1, 254, value}};
    for (const auto& c : rgb3) {
      unsigned long pixel = 0;
      ASSERT_TRUE(xf::alloc_color(d, screen, c[0], c[1], c[2], pixel));
      if (pixel != server_pixel(d, screen, c[0], c[1], c[2])) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // No cache is asked or filled on the way.
  EXPECT_EQ(xf::color_cache_hits() + xf::color_cache_misses(), 0);
  EXPECT_TRUE(xf::color_cache().empty());
}

TEST_F(Caches, ColoursAskedOfTheServerWithTheDiagnosticSwitch) {
  xf::ask_server() = 1;
  unsigned long pixel = 0;
  EXPECT_TRUE(xf::alloc_color(d, screen, 10, 20, 30, pixel));
  EXPECT_EQ(pixel, rgb(10, 20, 30));
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 200, 100, 0), rgb(200, 100, 0));
  EXPECT_EQ(xf::color_cache_misses(), 1);
  xf::ask_server() = -1;
}

// Events as the server sends them about w, from the structure family.
XEvent structure_event(int type, Window w, int width = 0, int height = 0) {
  XEvent e{};
  e.type = type;
  e.xany.display = x_display();
  e.xconfigure.event = w;
  e.xconfigure.window = w;
  e.xconfigure.width = width;
  e.xconfigure.height = height;
  return e;
}

TEST(KnownWindows, SizesAndMapStatesComeFromCreationAndEvents) {
  Display* d = x_display();
  const int s = BKXDefaultScreen(d);
  TestWindow win(160, 120, rgb(1, 2, 3));
  const Window root = BKXRootWindow(d, s);
  xf::DrawableInfo info;
  // Before it is noted the server is asked: the window as it is.
  ASSERT_TRUE(xf::drawable_info(d, win.id, true, info));
  EXPECT_EQ(info.width, 160);
  EXPECT_TRUE(info.viewable);

  // Noted with another size than the server's, so that an answer of the server shows.
  xf::note_window(d, win.id, root, 90, 70, 24, rgb(1, 2, 3));
  struct Step {
    const char* what;
    XEvent event;
    int width, height;
    bool viewable;
  };
  XEvent expose{};
  expose.type = Expose;
  expose.xany.display = d;
  expose.xexpose.window = win.id;
  const Step steps[] = {
      {"as made", XEvent{}, 90, 70, false},
      {"mapped", structure_event(MapNotify, win.id), 90, 70, true},
      {"resized", structure_event(ConfigureNotify, win.id, 300, 200), 300, 200, true},
      {"another window resized", structure_event(ConfigureNotify, root, 5, 5), 300, 200, true},
      {"unmapped", structure_event(UnmapNotify, win.id), 300, 200, false},
      {"exposed", expose, 300, 200, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    xf::note_event(step.event);
    for (bool window : {true, false}) {
      ASSERT_TRUE(xf::drawable_info(d, win.id, window, info));
      EXPECT_EQ(info.root, root);
      EXPECT_EQ(info.width, step.width);
      EXPECT_EQ(info.height, step.height);
      EXPECT_EQ(info.depth, 24u);
      EXPECT_EQ(info.viewable, step.viewable);
    }
  }

  // The diagnostic switch asks the server all the same.
  xf::ask_server() = 1;
  ASSERT_TRUE(xf::drawable_info(d, win.id, false, info));
  EXPECT_EQ(info.width, 160);
  EXPECT_EQ(info.height, 120);
  xf::ask_server() = -1;

  // Once destroyed, the window is forgotten, and the server's answer is that it is gone.
  XDestroyWindow(d, win.id);
  XSync(d, False);
  xf::note_event(structure_event(DestroyNotify, win.id));
  EXPECT_FALSE(xf::drawable_info(d, win.id, true, info));
  win.id = 0;
}

#ifndef _WIN32
// The Win32 layer has one display, which closes for good.
TEST(KnownWindows, AWindowOfAClosedDisplayIsForgotten) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window w = XCreateSimpleWindow(other, BKXRootWindow(other, BKXDefaultScreen(other)), 0, 0,
                                       40, 30, 0, 0, 0);
  xf::note_window(other, w, BKXRootWindow(other, BKXDefaultScreen(other)), 40, 30, 24, 0);
  xf::DrawableInfo info;
  ASSERT_TRUE(xf::drawable_info(other, w, false, info));
  XCloseDisplay(other);
  // A new connection may get the same record and the same ids: they are asked about.
  Display* next = XOpenDisplay(nullptr);
  ASSERT_NE(next, nullptr);
  const Window again =
      XCreateSimpleWindow(next, BKXRootWindow(next, BKXDefaultScreen(next)), 0, 0, 64, 48, 0, 0, 0);
  ASSERT_TRUE(xf::drawable_info(next, again, false, info));
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  XCloseDisplay(next);
}
#endif

TEST_F(Caches, SwitchTakesOnlyExactOneOrOn) {
  struct Case {
    const char* value;
    bool off;
  } cases[] = {{nullptr, false}, {"1", true}, {"on", true}, {"true", false}, {"ON", false},
               {"yes", false},   {"", false}, {"0", false}, {"01", false},   {"on ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    reset_caches(c.value);
    XFontStruct* f = xf::load_font_cached(d, "fixed");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(xf::no_cache(), c.off ? 1 : 0);
    xf::load_font_cached(d, "fixed");
    xf::text_width_cached(f, "abc");
    EXPECT_EQ(xf::text_width_cached(f, "abc"), XTextWidth(f, "abc", 3));
    xf::alloc_color_cached(d, screen, 1, 2, 3);
    EXPECT_EQ(xf::alloc_color_cached(d, screen, 1, 2, 3), rgb(1, 2, 3));
    const Counters n = counters();
    if (c.off) {
      // Everything is asked of the server anew; fonts and colours still count misses.
      EXPECT_EQ(xf::font_cache().size() + xf::text_width_cache().size() + xf::color_cache().size(),
                0u);
      EXPECT_EQ(n.font_misses, 2);
      EXPECT_EQ(n.color_misses, 2);
      EXPECT_EQ(n.text_hits + n.text_misses + n.font_hits + n.color_hits, 0);
    } else {
      EXPECT_EQ(n.font_hits, 1);
      EXPECT_EQ(n.text_hits, 1);
      EXPECT_EQ(n.color_hits, 1);
    }
  }
}

TEST_F(Caches, SwitchIsDecidedOnceUntilReset) {
  set_env("BRISK_NO_CACHE", "1");
  xf::text_width_cached(xf::load_font_cached(d, "fixed"), "x");
  EXPECT_EQ(xf::no_cache(), 1);
  set_env("BRISK_NO_CACHE", nullptr);
  xf::text_width_cached(xf::load_font_cached(d, "fixed"), "x");
  EXPECT_EQ(xf::no_cache(), 1);
}

// These two run in processes started with BRISK_NO_CACHE set (see CMakeLists.txt): the
// first cache call of the process decides.
TEST(CacheEnvOff, CachesStayEmpty) {
  ASSERT_EQ(xf::no_cache(), -1);
  Display* d = x_display();
  XFontStruct* f = xf::load_font_cached(d, "fixed");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xf::no_cache(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(xf::text_width_cached(f, "abc"), XTextWidth(f, "abc", 3));
  xf::alloc_color_cached(d, BKXDefaultScreen(d), 1, 2, 3);
  EXPECT_TRUE(xf::font_cache().empty());
  EXPECT_TRUE(xf::text_width_cache().empty());
  EXPECT_TRUE(xf::color_cache().empty());
  EXPECT_EQ(xf::text_cache_hits() + xf::text_cache_misses(), 0);
}

TEST(CacheEnvOn, CachesFill) {
  ASSERT_EQ(xf::no_cache(), -1);
  Display* d = x_display();
  XFontStruct* f = xf::load_font_cached(d, "fixed");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xf::no_cache(), 0);
  xf::text_width_cached(f, "abc");
  xf::text_width_cached(f, "abc");
  EXPECT_EQ(xf::text_cache_hits(), 1);
  EXPECT_EQ(xf::font_cache().size(), 1u);
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
}

// Runs on a PseudoColor screen of depth 8 (see CMakeLists.txt): no pixel can be worked
// out there, and every colour is the one the server allocates.
TEST(DepthEight, ColoursAreTheServersAllocations) {
  Display* d = x_display();
  const int screen = BKXDefaultScreen(d);
  ASSERT_NE(BKXDefaultVisual(d, screen)->c_class, TrueColor);
  const int colours[][3] = {{255, 255, 255}, {0, 0, 0}, {13, 17, 23}, {225, 225, 225}};
  for (const auto& c : colours) {
    unsigned long pixel = 0;
    ASSERT_TRUE(xf::alloc_color(d, screen, c[0], c[1], c[2], pixel));
    EXPECT_EQ(pixel, server_pixel(d, screen, c[0], c[1], c[2]));
  }
}

}  // namespace
