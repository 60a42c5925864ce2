// GtkLabel on a real X server: where lines and the selection land; the shown text and its
// wrapping are label_input_test.cpp's.
#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class LabelTest : public WidgetTest {};

using Lines = std::vector<std::string>;

TEST_F(LabelTest, FactoryGeometryAndDefaults) {
  GtkLabel* l = make_label("Width:", 20, 17, 115, 22);
  EXPECT_EQ(l->class_name, "GtkLabel");
  EXPECT_EQ(l->text, "Width:");
  EXPECT_EQ(l->x0, 20);
  EXPECT_EQ(l->y0, 17);
  // The factory takes a width and a height, so x1 is 20 + 115 and y1 is 17 + 22.
  EXPECT_EQ(l->x1, 135);
  EXPECT_EQ(l->y1, 39);
  EXPECT_EQ(l->xalign, 0.0);
  EXPECT_EQ(l->yalign, 0.5);
  EXPECT_FALSE(l->wrap || l->selectable);
  EXPECT_TRUE(l->use_mnemonic);
  // -1 means that nothing is selected.
  EXPECT_EQ(l->sel_start, -1);
  EXPECT_EQ(l->sel_end, -1);
  EXPECT_EQ(GtkLabel().text, "Label");
}

// All pixels of the rectangle have colour c (or the text colour ink where text is drawn
// over it) and the ring just outside it has not.
void expect_rect(int x, int y, int w, int h, uint32_t c, uint32_t ink = 0xFF000000u) {
  EXPECT_EQ(count(x, y, w, h, c) + count(x, y, w, h, ink), w * h)
      << "rect " << x << "," << y << " " << w << "x" << h;
  EXPECT_EQ(count(x - 1, y - 1, w + 2, 1, c), 0) << "row above";
  EXPECT_EQ(count(x - 1, y + h, w + 2, 1, c), 0) << "row below";
  EXPECT_EQ(count(x - 1, y, 1, h, c), 0) << "column left";
  EXPECT_EQ(count(x + w, y, 1, h, c), 0) << "column right";
}

TEST_F(LabelTest, SelectionPlacementTable) {
  // Box (20, 100)-(220, 122), no font: line height 14, 8 pixels a byte.
  struct Case {
    const char* name;
    const char* text;
    double xalign, yalign;
    bool rounded;
    int sel_start, sel_end;
    int x, y, w;  // highlight; 0 width: none drawn
  };
  // In the first row x is 20 + 2 and the line top is 100 + (22 - 14) / 2 = 104; the highlight
  // starts one row lower, at 105, and is 12 high. Right-aligned, four bytes start at 220 - 2 - 32
  // = 186. Centred, they start at 22 + (196 - 32) / 2 = 104. Rounding widens the inset from 2 to
  // 14, so x becomes 34.
  const Case cases[] = {
      {"left, centred", "abcd", 0.0, 0.5, false, 0, 4, 22, 105, 32},
      {"right", "abcd", 1.0, 0.5, false, 0, 4, 186, 105, 32},
      {"centre, top", "abcd", 0.5, 0.0, false, 0, 4, 104, 101, 32},
      {"left, bottom", "abcd", 0.0, 1.0, false, 0, 4, 22, 109, 32},
      {"rounded inset", "abcd", 0.0, 0.5, true, 0, 4, 34, 105, 32},
      {"the middle two bytes", "abcd", 0.0, 0.5, false, 1, 3, 30, 105, 16},
      {"end clamped to the text", "abcd", 0.0, 0.5, false, 2, 99, 38, 105, 16},
      {"measured on the text, not the shown text", "&ab", 0.0, 0.5, false, 0, 1, 22, 105, 8},
      {"wider than the box: right alignment stays at the left", "abcdefghijklmnopqrstuvwxyz", 1.0,
       0.5, false, 0, 2, 22, 105, 16},
      {"start past the end", "abcd", 0.0, 0.5, false, 4, 6, 0, 0, 0},
      {"empty selection", "abcd", 0.0, 0.5, false, 2, 2, 0, 0, 0},
      {"no selection", "abcd", 0.0, 0.5, false, -1, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_rounding(c.rounded);
    clear_canvas();
    GtkLabel* l = make_label(c.text, 20, 100, 200, 22);
    l->style = "nofont";
    l->selectable = true;
    l->xalign = c.xalign;
    l->yalign = c.yalign;
    l->sel_start = c.sel_start;
    l->sel_end = c.sel_end;
    l->draw();
    const uint32_t sel = rgb(l->sel_bg);
    if (c.w == 0) {
      EXPECT_EQ(count(0, 90, kCanvasWidth, 40, sel), 0);
    } else {
      expect_rect(c.x, c.y, c.w, 12, sel);
    }
    // Without a font there is no text.
    EXPECT_EQ(count(0, 90, kCanvasWidth, 40, rgb(kFg)), 0);
  }
}

TEST_F(LabelTest, SelectionNeedsSelectableAndOneLine) {
  GtkLabel* l = make_label("aaaa bbbb cccc", 20, 100, 60, 40);
  l->style = "nofont";
  l->sel_start = 0;
  l->sel_end = 4;
  // The selection is set but the label is not selectable, so no highlight may appear.
  l->draw();
  EXPECT_EQ(count(0, 90, 300, 60, rgb(l->sel_bg)), 0);
  l->selectable = true;
  // The inner width is 56 pixels, 7 bytes, so the text wraps into three lines, and then the
  // highlight is left out even though the label is selectable.
  l->wrap = true;
  l->draw();
  EXPECT_EQ(count(0, 90, 300, 60, rgb(l->sel_bg)), 0);
}

// The first and last canvas rows in [y0, y1) that hold a pixel of colour c, or -1.
std::pair<int, int> ink_rows(int x0, int x1, int y0, int y1, uint32_t c) {
  int first = -1;
  int last = -1;
  for (int y = y0; y < y1; ++y) {
    if (count(x0, y, x1 - x0, 1, c) > 0) {
      // first is fixed at the first row with ink, while last moves on with each further one. Rows
      // without ink in between are not noticed.
      if (first < 0) first = y;
      last = y;
    }
  }
  return {first, last};
}

TEST_F(LabelTest, OneLineWithTheThirteenPixelFont) {
  // The row numbers below are worked out for a 13-pixel font; with another font they would mean
  // nothing, so the test stops here.
  ASSERT_EQ(font()->ascent + font()->descent, 13);
  GtkLabel* l = make_label("HHH", 20, 100, 200, 22);
  l->selectable = true;
  l->sel_start = 0;
  l->sel_end = 3;
  l->draw();
  // Line height 15, top = 100 + trunc(7 x 0.5) = 103: highlight rows 104..116.
  expect_rect(22, 104, text_width("HHH"), 13, rgb(l->sel_bg), rgb(kFg));
  // "H" stands on the baseline 103 + ascent.
  const auto rows = ink_rows(20, 220, 90, 130, rgb(kFg));
  // An H has no descender, so its lowest ink is in the row just above the baseline.
  EXPECT_EQ(rows.second, 103 + font()->ascent - 1);
}

TEST_F(LabelTest, WrappedLineThatDoesNotFitIsNotDrawn) {
  // One pixel less than the whole text needs forces a break at the space. The 4 added to the label
  // width makes up for the 2-pixel inset on each side.
  const int box = text_width("HHHH HHHH") - 1;
  GtkLabel* l = make_label("HHHH HHHH", 20, 100, box + 4, 22);
  l->wrap = true;
  ASSERT_EQ(l->wrap_lines(styles().resolve("")).size(), 2u);
  l->draw();
  // Two lines of 15: top = 100 - 4; the first ends at 111, the second would end at 126.
  const auto rows = ink_rows(0, 300, 80, 140, rgb(kFg));
  ASSERT_GE(rows.first, 0);
  // The two-line block is 8 pixels taller than the box and is centred, so the first line begins
  // above y0 = 100 and is drawn there all the same.
  EXPECT_LT(rows.first, 100);
  // The lowest ink belongs to the first line. Ink of the second would reach 15 rows lower, but
  // that line would end beyond y1 = 122 and is left out as a whole.
  EXPECT_EQ(rows.second, 96 + font()->ascent - 1);
}

TEST_F(LabelTest, DisabledAndHidden) {
  GtkLabel* l = make_label("Sort:", 20, 100, 115, 22);
  l->enabled = false;
  l->draw();
  EXPECT_GT(count(20, 100, 115, 22, rgb(l->disabled_fg)), 0);
  EXPECT_EQ(count(20, 100, 115, 22, rgb(kFg)), 0);
  clear_canvas();
  l->visible = false;
  l->draw();
  // A hidden label must paint nothing at all, not even a background, so the entire area stays
  // white.
  EXPECT_EQ(count(0, 80, 300, 60, kWhite), 300 * 60);
}

}  // namespace
}  // namespace wt
