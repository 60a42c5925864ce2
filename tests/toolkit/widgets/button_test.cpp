// GtkButton on a real X server: what it is made with and what it draws; its input is
// button_input_test.cpp's.
#include <cstdlib>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class ButtonTest : public WidgetTest {};

TEST_F(ButtonTest, FactoryGeometryAndDefaults) {
  GtkButton* b = make_button("List mounts", 20, 150);
  EXPECT_EQ(b->class_name, "GtkButton");
  EXPECT_EQ(b->text, "List mounts");
  EXPECT_EQ(b->x0, 20);
  // The last argument of make_button is the width, so x1 is 20 + 150 = 170; the box runs from 140
  // to 174, 34 pixels high.
  EXPECT_EQ(b->y0, 140);
  EXPECT_EQ(b->x1, 170);
  EXPECT_EQ(b->y1, 174);
  EXPECT_EQ(b->display, display());
  EXPECT_EQ(b->window, canvas());
  // Compares addresses: the button points at the fixture's registry and holds no copy of it.
  EXPECT_EQ(b->styles, &styles());
  EXPECT_TRUE(b->visible && b->enabled);
  EXPECT_FALSE(b->focused || b->pressed || b->is_default);
  EXPECT_FALSE(static_cast<bool>(b->on_click));
  EXPECT_EQ(GtkButton().text, "Button");
}

// Columns [x0, x1) of the box that hold a pixel of colour c.
std::pair<int, int> ink_columns(const GtkButton& b, uint32_t c) {
  // Both stay -1 when no column holds the colour, so callers check first before they use the pair.
  // Unlike x1, last is inclusive.
  int first = -1;
  int last = -1;
  for (int x = b.x0; x < b.x1; ++x) {
    if (count(x, b.y0, 1, b.height(), c) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST_F(ButtonTest, BodyColourIdleAndPressed) {
  GtkButton* b = make_button("Go", 100, 150);
  b->draw();
  // Halfway down the box but near its left edge, clear of the short centred label.
  EXPECT_EQ(pixel(110, 157), rgb(kBg));
  ASSERT_TRUE(press(*b, 150, 150));
  b->draw();
  EXPECT_EQ(pixel(110, 157), rgb(kActive));
  // The registry's style is untouched by the pressed copy.
  EXPECT_EQ(styles().resolve("").bg_pixel, rgb(kBg));
}

TEST_F(ButtonTest, FocusAndDefaultFrames) {
  GtkButton* b = make_button("Go", 100, 150);
  b->draw();
  // Drawn without frames first, to show that these rows hold the body colour until the flags are
  // set.
  EXPECT_EQ(pixel(150, 143), rgb(kBg));
  EXPECT_EQ(pixel(150, 141), rgb(kBg));
  b->focused = true;
  b->is_default = true;
  b->draw();
  // Focus frame at (x0 + 3, y0 + 3) of size (w - 6) x (h - 6); default frame one in.
  EXPECT_EQ(pixel(150, 143), rgb(kBorder));
  EXPECT_EQ(pixel(103, 157), rgb(kBorder));
  // XDrawRectangle covers one pixel more than the width it is given: 103 + 144 = 247, and likewise
  // 143 + 28 = 171 for the bottom row.
  EXPECT_EQ(pixel(247, 157), rgb(kBorder));
  EXPECT_EQ(pixel(150, 171), rgb(kBorder));
  EXPECT_EQ(pixel(150, 141), rgb(kBorder));
  EXPECT_EQ(pixel(249, 157), rgb(kBorder));
  EXPECT_EQ(pixel(150, 144), rgb(kBg));
}

TEST_F(ButtonTest, FocusFrameIsOnePixelWideAfterAWideLine) {
  XGCValues v;
  // Leaves a wide line in the shared g_gc. Drawn with it, the frame's top line on row 143 would
  // also cover rows 142 and 144.
  v.line_width = 3;
  XChangeGC(display(), g_gc, GCLineWidth, &v);
  set_rounding(true);
  GtkButton* b = make_button("Go", 100, 150);
  b->focused = true;
  b->draw();
  EXPECT_EQ(pixel(150, 143), rgb(kBorder));
  EXPECT_NE(pixel(150, 144), rgb(kBorder));
  EXPECT_NE(pixel(150, 142), rgb(kBorder));
}

TEST_F(ButtonTest, FramesOfATinyButtonStayInsideIt) {
  GtkButton* b = make_button("", 100, 4);
  // With a box of 4 x 4, the focus frame's sides come to 4 - 6 = -2.
  b->y1 = b->y0 + 4;
  b->focused = true;
  b->is_default = true;
  b->draw();
  // A frame side below zero would reach the X server as a huge unsigned size.
  EXPECT_EQ(count(110, 130, 300, 60, rgb(kBorder)), 0);
  EXPECT_EQ(count(90, 150, 10, 30, rgb(kBorder)), 0);
}

TEST_F(ButtonTest, LabelIsCentred) {
  GtkButton* b = make_button("Run selftest", 100, 150);
  b->draw();
  const int l = text_width("Run selftest");
  const auto cols = ink_columns(*b, rgb(kFg));
  ASSERT_GE(cols.first, 0);
  // With a label 70 pixels wide, x would be 100 + (150 - 70) / 2 = 140.
  const int x = 100 + (150 - l) / 2;
  EXPECT_GE(cols.first, x);
  EXPECT_LT(cols.second, x + l);
  // Compares the gaps left and right of the ink. Glyphs need not fill their advance width, hence
  // the 3 pixels of tolerance.
  EXPECT_LE(std::abs((cols.first - 100) - (250 - 1 - cols.second)), 3);
}

TEST_F(ButtonTest, LongLabelKeepsTheInsetAndIsShortened) {
  struct Case {
    const char* name;
    bool rounded;
    int inset;
  };
  const std::string label = "Show example data for every mount point there is";
  for (const Case& c : {Case{"square", false, 2}, Case{"rounded, 13-pixel font", true, 14}}) {
    SCOPED_TRACE(c.name);
    set_rounding(c.rounded);
    // Both cases draw in the same place, so ink from the first would be counted in the second.
    clear_canvas();
    GtkButton* b = make_button(label.c_str(), 100, 150);
    b->draw();
    // A 150-pixel button keeps 150 - 2 x inset for its label.
    const std::string shown = xf::fit_text(styles().resolve(""), label, 150 - 2 * c.inset);
    // Guards the test itself: a label that fits whole would prove nothing about shortening.
    ASSERT_NE(shown, label);
    ASSERT_EQ(shown.substr(shown.size() - 3), "...");
    const auto cols = ink_columns(*b, rgb(kFg));
    ASSERT_GE(cols.first, 100 + c.inset);
    EXPECT_LT(cols.second, 250 - c.inset);
    // Sets a lower bound as well, since a label cut far too short would pass the inset checks. In
    // the square case the room is 150 - 4 = 146 pixels.
    EXPECT_GT(cols.second - cols.first, 150 - 2 * c.inset - 3 * text_width("."));
  }
}

TEST_F(ButtonTest, DisabledLabelColour) {
  GtkButton* b = make_button("Go", 100, 150);
  b->enabled = false;
  b->draw();
  EXPECT_GT(count(100, 140, 150, 34, rgb(b->disabled_fg)), 0);
  EXPECT_EQ(count(100, 140, 150, 34, rgb(kFg)), 0);
}

TEST_F(ButtonTest, HiddenDrawsNothing) {
  GtkButton* b = make_button("Go", 100, 150);
  b->visible = false;
  b->draw();
  // The area is the button's box with a margin of 10 pixels on each side, and all of it must still
  // be white.
  EXPECT_EQ(count(90, 130, 170, 54, kWhite), 170 * 54);
}

TEST_F(ButtonTest, NoFontDrawsBodyWithoutLabel) {
  GtkButton* b = make_button("Go", 100, 150);
  b->style = "nofont";
  // The focus frame shows that draw ran, so the missing label colour below is not just an empty
  // canvas.
  b->focused = true;
  b->draw();
  EXPECT_EQ(pixel(150, 143), rgb(kBorder));
  EXPECT_EQ(count(100, 140, 150, 34, rgb(kFg)), 0);
}

}  // namespace
}  // namespace wt
