// GtkCheckButton on a real X server: what it is made with and the drawn box; its input is
// check_button_input_test.cpp's.
#include <cstdlib>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class CheckButtonTest : public WidgetTest {};

TEST_F(CheckButtonTest, Defaults) {
  GtkCheckButton c;
  EXPECT_EQ(c.class_name, "GtkCheckButton");
  EXPECT_EQ(c.text, "Check me");
  EXPECT_TRUE(c.active);
  EXPECT_FALSE(c.pressed || c.inconsistent || c.box_right || c.focused);
  EXPECT_EQ(c.display, display());
  EXPECT_EQ(c.window, canvas());
  EXPECT_EQ(c.gc, g_gc);
  EXPECT_EQ(c.styles, &styles());
}

// Box of make_check(): (147, 95)-(162, 110); mark centre (154, 102).
constexpr int kBx = 147;
constexpr int kBy = 95;

TEST_F(CheckButtonTest, MarkDashAndFrame) {
  struct Case {
    const char* name;
    bool active, inconsistent;
    bool v_bottom;  // ink at the bottom of the tick
    bool dash_end;  // ink at the right end of the dash
  };
  const Case cases[] = {
      {"unchecked", false, false, false, false},
      {"checked", true, false, true, false},
      {"inconsistent", false, true, false, true},
      {"inconsistent wins over checked", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_canvas();
    GtkCheckButton* b = make_check();
    b->box_bg = {200, 100, 50};
    // Plain field writes send no notices and do not clear inconsistent as set_active() does on a
    // change, so the row with both flags set holds.
    b->active = c.active;
    b->inconsistent = c.inconsistent;
    b->draw();
    const uint32_t fg = rgb(kFg);
    // The first probe lies below the mark centre, where the tick passes and the dash does not; the
    // second lies right of it on the dash. Comparing "any ink" with the flag also checks that the
    // other shape is absent.
    EXPECT_EQ(count(152, 105, 3, 3, fg) > 0, c.v_bottom);
    EXPECT_EQ(count(158, 101, 1, 2, fg) > 0, c.dash_end);
    // The 14 x 14 area starts one pixel in, so it leaves out the frame lines at 147 and 162.
    EXPECT_EQ(count(kBx + 1, kBy + 1, 14, 14, fg) > 0, c.active || c.inconsistent);
    // Square frame and fill without rounding.
    EXPECT_EQ(pixel(kBx, 100), rgb(kBorder));
    EXPECT_EQ(pixel(kBx + 15, 100), rgb(kBorder));
    EXPECT_EQ(pixel(kBx + 1, kBy + 1), 0xC86432u);
    // The caption starts at x0 + 23.
    EXPECT_EQ(count(kBx + 16, 88, 168 - kBx - 16, 30, fg), 0);
    EXPECT_GT(count(168, 88, 200, 30, fg), 0);
  }
}

TEST_F(CheckButtonTest, MarkLineWidthIsRestored) {
  GtkCheckButton* b = make_check();
  b->active = true;
  b->draw();
  XGCValues v;
  // The graphics context is shared, so a wider line left behind by the mark would show in whatever
  // is drawn with it next.
  XGetGCValues(display(), g_gc, GCLineWidth, &v);
  EXPECT_EQ(v.line_width, 1);
}

// The colour of a box pixel is near c (the card's gradient moves it a little).
bool near(uint32_t p, Srgb c) {
  // The shift binds tighter than the mask, so this is (p >> 16) & 255.
  const int r = static_cast<int>(p >> 16 & 255);
  const int g = static_cast<int>(p >> 8 & 255);
  const int b = static_cast<int>(p & 255);
  return std::abs(r - c.r) <= 16 && std::abs(g - c.g) <= 16 && std::abs(b - c.b) <= 16;
}

TEST_F(CheckButtonTest, RoundedBoxIsACardWithoutSquareFrame) {
  struct Case {
    const char* name;
    Srgb box_bg;
    Srgb expected;
  };
  const Case cases[] = {
      {"white box takes the style's body colour", {255, 255, 255}, kBg},
      {"other colours stay", {200, 100, 50}, {200, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_rounding(true);
    // A blue canvas shows where the box left the corners unpainted.
    clear_canvas(0x0000FF);
    GtkCheckButton* b = make_check();
    b->box_bg = c.box_bg;
    b->draw();
    EXPECT_TRUE(near(pixel(kBx + 4, kBy + 7), c.expected)) << std::hex << pixel(kBx + 4, kBy + 7);
    // Radius 7: the square corner shows what was there, and no frame is drawn over it.
    EXPECT_EQ(pixel(kBx, kBy), 0x0000FFu);
    EXPECT_EQ(pixel(kBx + 15, kBy + 15), 0x0000FFu);
    // Rounding is on for this draw, yet the flag must read false once draw() returns.
    EXPECT_FALSE(xf::shell_rounded_flag());
  }
}

TEST_F(CheckButtonTest, FocusFrameAroundTheWholeWidget) {
  GtkCheckButton* b = make_check();
  b->draw();
  EXPECT_EQ(pixel(300, 88), kWhite);
  EXPECT_EQ(pixel(565, 103), kWhite);
  // The canvas is not cleared between the draws; the second one has to add the frame over the
  // first.
  b->focused = true;
  b->draw();
  EXPECT_EQ(pixel(300, 88), rgb(kBorder));
  EXPECT_EQ(pixel(300, 118), rgb(kBorder));
  EXPECT_EQ(pixel(565, 103), rgb(kBorder));
}

TEST_F(CheckButtonTest, BoxRightAndDisabled) {
  GtkCheckButton* b = make_check();
  b->box_right = true;
  b->active = true;
  b->enabled = false;
  b->draw();
  // On the right the box spans x = 548 to 563, which leaves the same 2 pixels to x1 = 565 as it
  // has to x0 on the left.
  EXPECT_EQ(pixel(548, 100), rgb(kBorder));
  EXPECT_EQ(pixel(563, 100), rgb(kBorder));
  EXPECT_NE(pixel(kBx, 100), rgb(kBorder));
  const uint32_t grey = rgb(b->disabled_fg);
  EXPECT_GT(count(147, 88, 60, 30, grey), 0);  // caption at x0 + 2
  EXPECT_GT(count(549, 96, 14, 14, grey), 0);  // the mark
  // No ordinary text colour may remain, so both caption and mark have to switch to the disabled
  // colour.
  EXPECT_EQ(count(145, 88, 420, 30, rgb(kFg)), 0);
}

}  // namespace
}  // namespace wt
