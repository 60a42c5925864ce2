// The geometric rules, shading, text fitting and the shapes drawn from a style.
#include <cmath>

#include "tests/toolkit/x/x_env.h"

namespace {

// Checks drawing rules from the inside out: first pure geometry and colour arithmetic, then text
// fitting and the hash of a card key, and last the pixels that end up in a real window. The
// Rounding fixture gives its tests a fresh Design with rounding on and BRISK_ROUNDED unset. Shapes
// builds on it with a mapped window of known background and the screen's default GC. Its tests
// draw, read single pixels back and compare them with colours worked out from the style, so they
// need the shared display to be open.
const char kFont[] = "-misc-fixed-medium-r-normal--13-*";

// Sets each colour twice from the same numbers, as channels and as an allocated pixel: the flat
// fills below are compared with the pixel, the gradients are computed from the channels. Fields
// not set here keep the defaults of SStyle.
SStyle plain_style(int radius, int line_width) {
  Display* d = x_display();
  const int s = BKXDefaultScreen(d);
  SStyle st;
  st.bg = {30, 144, 255};
  st.border = {250, 10, 90};
  st.fg = {5, 5, 5};
  st.bg_pixel = static_cast<uint32_t>(xf::alloc_color_cached(d, s, 30, 144, 255));
  st.border_pixel = static_cast<uint32_t>(xf::alloc_color_cached(d, s, 250, 10, 90));
  st.polished = true;
  st.radius = radius;
  st.line_width = line_width;
  st.font = xf::load_font_cached(d, kFont);
  return st;
}

// Design and the environment are both shared by the whole process, so each test starts from known
// values and puts them back. A switch left at "off" would otherwise change what later tests draw.
class Rounding : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_design(true);
    set_env("BRISK_ROUNDED", nullptr);
  }
  void TearDown() override {
    set_env("BRISK_ROUNDED", nullptr);
    reset_design(false);
  }
};

TEST_F(Rounding, EnvironmentSwitchIsExactAndCaseSensitive) {
  struct Case {
    const char* value;
    bool active;
  } cases[] = {{nullptr, true}, {"0", false},    {"off", false}, {"OFF", true}, {"Off", true},
               {"", true},      {"false", true}, {"no", true},   {"00", true},  {"off ", true}};
  // Only the exact strings "0" and "off" turn rounding off. The empty string, "00" and "off " with
  // a trailing space all leave it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    set_env("BRISK_ROUNDED", c.value);
    EXPECT_EQ(xf::rounding_active(), c.active);
    // The hit test follows the same switch: the box corner is outside a rounded corner.
    EXPECT_EQ(xf::rounded_contains(0, 0, 0, 0, 100, 40, 8), !c.active);
  }
  // With the variable out of the way, Design's own flag must be enough to turn rounding off: both
  // switches have to allow it.
  set_env("BRISK_ROUNDED", nullptr);
  xf::design_ref().rounded = false;
  EXPECT_FALSE(xf::rounding_active());
}

TEST_F(Rounding, RadiusRule) {
  struct Case {
    int w, h, least, want;
  } cases[] = {
      {100, 30, 0, 8},  {320, 40, 0, 18}, {40, 10, 0, 5},    {15, 15, 0, 7},     {299, 89, 0, 8},
      {300, 40, 0, 18}, {100, 90, 0, 18}, {200, 80, 50, 20}, {200, 100, 50, 44}, {150, 34, 20, 10},
      {150, 34, 13, 8}, {1, 1, 0, 0},     {-4, 10, 0, 0},
  };
  // With least at 0, a width of 300 or a height of 90 lifts the radius from 8 to 18: 299x89 gives
  // 8, while 300x40 and 100x90 give 18. Half the smaller side, rounded down, is the ceiling, so
  // 40x10 gives 5 and 15x15 gives 7. A negative side gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " least " << c.least);
    EXPECT_EQ(xf::radius_for(c.w, c.h, c.least), c.want);
  }
}

TEST_F(Rounding, RoundedHitTest) {
  // An asymmetric box, 100 x 40 at (10, 20), so that a swap of x and y shows.
  struct Case {
    int px, py, radius;
    bool inside;
  } cases[] = {
      {110, 40, 8, true},  {60, 60, 8, true},   {111, 40, 8, false}, {60, 61, 8, false},
      {9, 40, 8, false},   {60, 19, 8, false},  {10, 20, 8, false},  {12, 22, 8, false},
      {13, 23, 8, true},   {110, 60, 8, false}, {108, 58, 8, false}, {107, 57, 8, true},
      {10, 60, 0, true},   {110, 60, 0, true},  {10, 20, -3, true},  {14, 24, 100, false},
      {20, 30, 100, true}, {10, 40, 100, true},
  };
  // Both far edges belong to the box, so x = 110 hits and 111 misses. With radius 8 the first
  // corner's circle is centred on (18, 28): (12, 22) is 36 + 36 = 72 from it, over 64 and outside,
  // while (13, 23) is 25 + 25 = 50 and inside. Radius 100 acts as 20, half the height: (14, 24)
  // gives 512 against 400 and misses, (10, 40) gives exactly 400 and hits. A radius of 0 or less
  // leaves square corners.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.px << ", " << c.py << ") r " << c.radius);
    EXPECT_EQ(xf::rounded_contains(c.px, c.py, 10, 20, 110, 60, c.radius), c.inside);
  }
  // Without rounding the corner itself is a hit although a radius of 8 is passed, but the bounds
  // still apply.
  xf::design_ref().rounded = false;
  EXPECT_TRUE(xf::rounded_contains(10, 20, 10, 20, 110, 60, 8));
  EXPECT_FALSE(xf::rounded_contains(111, 20, 10, 20, 110, 60, 8));
}

TEST_F(Rounding, ShadingFormulasRoundHalvesAwayFromZero) {
  struct Case {
    Srgb in, lighter, darker, tinted;
  } cases[] = {
      {{100, 0, 255}, {111, 18, 255}, {95, 0, 242}, {78, 0, 199}},
      {{30, 10, 25}, {46, 27, 41}, {29, 10, 24}, {23, 8, 20}},
  };
  // Lighten moves a channel part of the way to 255, and the other two scale it down: 100 + 155 *
  // 0.07 = 110.85 becomes 111. The second row is there for the halves: 30 * 0.95 = 28.5 becomes
  // 29, 10 * 0.95 = 9.5 becomes 10 and 25 * 0.78 = 19.5 becomes 20.
  for (const Case& c : cases) {
    EXPECT_EQ(rgb(xf::lighten(c.in)), rgb(c.lighter));
    EXPECT_EQ(rgb(xf::darken(c.in)), rgb(c.darker));
    EXPECT_EQ(rgb(xf::tint22(c.in)), rgb(c.tinted));
  }
  // The factors are Design's, read at every call.
  xf::design_ref().lighten = 0.5;
  xf::design_ref().darken = 0.5;
  // Halfway from 0 to 255 is 127.5, which rounds up to 128; 255 has nowhere to go.
  EXPECT_EQ(rgb(xf::lighten({0, 1, 255})), rgb(128, 128, 255));
  EXPECT_EQ(rgb(xf::darken({0, 1, 255})), rgb(0, 1, 128));
}

TEST(FitText, WithoutAFontEveryByteIsEightPixels) {
  SStyle none;
  struct Case {
    const char* text;
    int max;
    const char* want;
  } cases[] = {
      {"Hello world", 20, "He"},
      {"Hello world", 24, "..."},
      {"Hello world", 88, "Hello world"},
      {"Hello world", 87, "Hello w..."},
      {"Hello world", 0, ""},
      {"Hello world", -5, ""},
      {"", 10, ""},
      {"abc", 7, ""},
      // A shortened label never ends in half of a UTF-8 character.
      {"a\xC3\xA9z", 16, "a"},
      {"abc\xE2\x82\xAC"
       "de",
       56, "abc..."},
  };
  // The full text is tried first, then the longest prefix with three dots, then a bare prefix if
  // even the dots (24 pixels) are too wide. At 87 pixels ten bytes fit, seven of them text. At 16
  // the two bytes of the accented label would split its second character, so only "a" stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " in " << c.max);
    EXPECT_EQ(xf::fit_text(none, c.text, c.max), c.want);
  }
}

TEST(FitText, WithARealFontMeasuresTheFont) {
  SStyle s;
  s.font = xf::load_font_cached(x_display(), kFont);
  ASSERT_NE(s.font, nullptr);
  // The font is monospaced; express the limits in its cell width.
  const int cw = XTextWidth(s.font, "M", 1);
  ASSERT_GT(cw, 0);
  // The limits below are multiples of cw, which means something only if eleven characters measure
  // exactly eleven cells.
  ASSERT_EQ(XTextWidth(s.font, "Hello world", 11), 11 * cw);
  struct Case {
    int max;
    const char* want;
  } cases[] = {
      {11 * cw, "Hello world"}, {11 * cw - 1, "Hello w..."}, {10 * cw, "Hello w..."},
      {3 * cw, "..."},          {3 * cw - 1, "He"},          {cw - 1, ""},
  };
  // One pixel short of eleven cells leaves room for ten: seven letters and the dots. One pixel
  // short of three cells has no room for the dots, so two plain letters remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(xf::fit_text(s, "Hello world", c.max), c.want);
  }
}

TEST(CardKeyHash, FoldsElevenValuesFromTheShortenedBasis) {
  CardSpec k;
  k.width = 150;
  k.height = 34;
  k.radius = -7;  // sign-extended
  k.border_width = 1;
  k.shadow_offset_y = 6;
  k.shadow_blur = 16;
  k.shadow_alpha = 0;
  k.top = {1, 2, 3};
  k.bottom = {255, 0, 128};
  k.border = {0, 0, 0};
  k.backdrop = {13, 17, 23};
  // The order is part of the hash: the seven numbers first, then top, bottom, border and backdrop,
  // each colour packed as 0xRRGGBB, so {13, 17, 23} enters as 0x0D1117.
  const uint64_t values[] = {
      150, 34, static_cast<uint64_t>(int64_t{-7}), 1, 6, 16, 0, 0x010203, 0xFF0080, 0, 0x0D1117};
  // This is the FNV-1a step, xor and then multiply, applied to whole 64-bit values instead of
  // bytes. The start value is the usual 64-bit offset basis without its last digit.
  uint64_t want = 1469598103934665603ull;
  for (uint64_t v : values) want = (want ^ v) * 1099511628211ull;
  EXPECT_EQ(static_cast<uint64_t>(xf::CardKeyHash{}(k)), want);

  // Equal keys hash equal, minus zero included; a change of any one field is a new key.
  CardSpec neg = k;
  // -0.0 equals 0.0 but has other bits. Hashing the raw bits would give two equal keys different
  // hashes, and a hash table could then miss an entry it holds.
  neg.shadow_alpha = -0.0;
  EXPECT_TRUE(neg == k);
  EXPECT_EQ(xf::CardKeyHash{}(neg), xf::CardKeyHash{}(k));
  CardSpec other = k;
  other.backdrop.b = 24;
  EXPECT_FALSE(other == k);
  EXPECT_NE(xf::CardKeyHash{}(other), xf::CardKeyHash{}(k));
  other = k;
  // A fraction has to reach the hash: cut to an integer, 0.225 would be 0 and hash like k.
  other.shadow_alpha = 0.225;
  EXPECT_FALSE(other == k);
  EXPECT_NE(xf::CardKeyHash{}(other), xf::CardKeyHash{}(k));
}

// Shapes drawn into a window whose background is known.
class Shapes : public Rounding {
 protected:
  // Members are initialised in the order they are declared, so kBack must stay before win, and d
  // before gc.
  const uint32_t kBack = rgb(40, 80, 120);
  TestWindow win{200, 120, kBack};
  Display* d = x_display();
  GC gc = BKXDefaultGC(d, BKXDefaultScreen(d));
};

TEST_F(Shapes, PlainFillUsesArcCornersOrASquare) {
  set_env("BRISK_ROUNDED", "off");
  SStyle s = plain_style(6, 1);
  xf::fill_rounded_rect(d, win.id, gc, s, 10, 10, 70, 40);
  // The flat path still records its box, but with drawn false, as no card was painted.
  EXPECT_FALSE(xf::rounded_fill_rect().drawn);
  EXPECT_EQ(xf::rounded_fill_rect().x1, 70);
  EXPECT_EQ(read_pixel(win.id, 10, 10), kBack);       // outside the top-left quarter disc
  EXPECT_EQ(read_pixel(win.id, 69, 39), kBack);       // outside the bottom-right one
  EXPECT_EQ(read_pixel(win.id, 16, 10), s.bg_pixel);  // top band starts at x0 + r
  EXPECT_EQ(read_pixel(win.id, 10, 16), s.bg_pixel);  // side band starts at y0 + r
  EXPECT_EQ(read_pixel(win.id, 69, 25), s.bg_pixel);
  EXPECT_EQ(read_pixel(win.id, 70, 25), kBack);  // the far edge is not filled

  // A radius of half the smaller side or more gives the plain rectangle.
  SStyle big = plain_style(15, 1);
  // The box is 60 by 30, so a radius of 15 is exactly half the smaller side, the first value that
  // gives square corners.
  xf::fill_rounded_rect(d, win.id, gc, big, 100, 10, 160, 40);
  EXPECT_EQ(read_pixel(win.id, 100, 10), s.bg_pixel);
  EXPECT_EQ(read_pixel(win.id, 159, 39), s.bg_pixel);
  EXPECT_EQ(read_pixel(win.id, 160, 40), kBack);
}

TEST_F(Shapes, OutlineCoversTheFarEdges) {
  SStyle square = plain_style(0, 1);
  xf::draw_rounded_outline(d, win.id, gc, square, 10, 10, 60, 30);
  EXPECT_EQ(read_pixel(win.id, 10, 10), square.border_pixel);
  // Unlike a fill to the same corner, the outline includes the pixels at x1 and y1.
  EXPECT_EQ(read_pixel(win.id, 60, 30), square.border_pixel);
  EXPECT_EQ(read_pixel(win.id, 35, 20), kBack);

  SStyle round = plain_style(6, 1);
  xf::draw_rounded_outline(d, win.id, gc, round, 100, 10, 160, 50);
  // The straight part of the top edge starts at x0 + r = 106.
  EXPECT_EQ(read_pixel(win.id, 106, 10), round.border_pixel);
  EXPECT_EQ(read_pixel(win.id, 160, 30), round.border_pixel);
  EXPECT_EQ(read_pixel(win.id, 100, 10), kBack);  // the corner is an arc
}

TEST_F(Shapes, OutlineIsSkippedOnlyOverTheSameCardWithAThinLine) {
  SStyle thin = plain_style(6, 1);
  SStyle thick = plain_style(6, 2);
  struct Case {
    const SStyle* style;
    int dx;  // outline box moved by this much from the filled one
    bool outline_drawn;
  } cases[] = {{&thin, 0, false}, {&thin, 1, true}, {&thick, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.style->line_width << " dx " << c.dx);
    // Wipes the previous case, so the pixel read below can only come from this one's calls.
    fill(win.id, kBack, 0, 0, win.width, win.height);
    xf::fill_rounded_rect(d, win.id, gc, *c.style, 20, 20, 120, 60);
    ASSERT_TRUE(xf::rounded_fill_rect().drawn);
    xf::draw_rounded_outline(d, win.id, gc, *c.style, 20 + c.dx, 20, 120 + c.dx, 60);
    // The record is cleared whether the outline was drawn or skipped, so it speaks for a single
    // fill.
    EXPECT_FALSE(xf::rounded_fill_rect().drawn);
    // The outline's right edge lies one past the card, on the backdrop.
    EXPECT_EQ(read_pixel(win.id, 120 + c.dx, 40) == c.style->border_pixel, c.outline_drawn);
  }
}

TEST_F(Shapes, PolishedControlIsOneCardWithoutOutline) {
  SStyle s = plain_style(6, 1);
  xf::draw_polished_control(d, win.id, gc, s, 20, 20, 170, 54);
  // Interior: the gradient between lighten(bg) and darken(bg) halfway down.
  Srgb top = xf::lighten(s.bg), bottom = xf::darken(s.bg);
  // The card is 54 - 20 = 34 rows high, so rows run from 0 to 33 and y = 37 is row 17.
  const double t = 17.0 / 33.0;
  auto mid = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  EXPECT_EQ(read_pixel(win.id, 95, 37),
            rgb(mid(top.r, bottom.r), mid(top.g, bottom.g), mid(top.b, bottom.b)));
  // x = 170 is the column an outline would cover; it lies just past the card.
  EXPECT_NE(read_pixel(win.id, 170, 37), s.border_pixel);

  set_env("BRISK_ROUNDED", "0");
  fill(win.id, kBack, 0, 0, win.width, win.height);
  xf::draw_polished_control(d, win.id, gc, s, 20, 20, 170, 54);
  // With rounding off the same call falls back to a flat fill plus an outline, which now does
  // reach x = 170.
  EXPECT_EQ(read_pixel(win.id, 95, 37), s.bg_pixel);
  EXPECT_EQ(read_pixel(win.id, 170, 37), s.border_pixel);
}

TEST_F(Shapes, ShellIsACardOfTheFillOrAPlainSquare) {
  SStyle s = plain_style(6, 1);
  auto centre_of = [](Srgb fill) {
    Srgb a = xf::lighten(fill), b = xf::darken(fill);
    // Row 7 of 15: t = 0.5.
    return rgb(static_cast<int>(std::lround((a.r + b.r) / 2.0)),
               static_cast<int>(std::lround((a.g + b.g) / 2.0)),
               static_cast<int>(std::lround((a.b + b.b) / 2.0)));
  };
  struct Case {
    Srgb fill;
    bool for_white;
    Srgb drawn;
  } cases[] = {
      {{255, 255, 255}, true, s.bg},
      {{255, 255, 255}, false, {255, 255, 255}},
      {{255, 255, 254}, true, {255, 255, 254}},
  };
  // for_white swaps the fill for the style's background only when it is exactly white: {255, 255,
  // 254} is drawn as given.
  for (const Case& c : cases) {
    xf::shell_rounded_flag() = false;
    xf::draw_shell(d, win.id, gc, s, c.fill, true, 0.0, 50, 50, 65, 65, c.for_white);
    EXPECT_TRUE(xf::shell_rounded_flag());
    EXPECT_EQ(read_pixel(win.id, 57, 57), centre_of(c.drawn));
  }

  // Rounding off: the square in the GC's foreground, and the flag stays clear.
  set_env("BRISK_ROUNDED", "off");
  XSetForeground(d, gc, rgb(1, 2, 3));
  // Starts from true, so the check below proves that the call clears the flag.
  xf::shell_rounded_flag() = true;
  xf::draw_shell(d, win.id, gc, s, {255, 255, 255}, true, 0.0, 100, 50, 115, 65, true);
  EXPECT_FALSE(xf::shell_rounded_flag());
  EXPECT_EQ(read_pixel(win.id, 100, 50), rgb(1, 2, 3));
  EXPECT_EQ(read_pixel(win.id, 114, 64), rgb(1, 2, 3));
  EXPECT_EQ(read_pixel(win.id, 115, 65), kBack);
}

TEST_F(Shapes, ShellOfAnUnpolishedStyleIsFramedInTheTintedFill) {
  SStyle s = plain_style(6, 1);
  s.polished = false;
  const Srgb fill_c = {200, 100, 50};
  xf::draw_shell(d, win.id, gc, s, fill_c, true, 0.0, 50, 50, 65, 65, true);
  ASSERT_TRUE(xf::shell_rounded_flag());
  // The middle of the top edge is half row colour, half border colour.
  const Srgb row = xf::lighten(fill_c), border = xf::tint22(fill_c);
  auto half = [](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * 0.5)); };
  EXPECT_EQ(read_pixel(win.id, 57, 50),
            rgb(half(row.r, border.r), half(row.g, border.g), half(row.b, border.b)));
}

}  // namespace
