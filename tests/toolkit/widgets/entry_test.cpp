// GtkEntry on a real X server: what it is made with, measuring with a font and what it
// draws; its input is entry_input_test.cpp's.
#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class EntryTest : public WidgetTest {};

TEST_F(EntryTest, FactoryGeometryAndDefaults) {
  GtkEntry* e = make_entry("bar width", 50);
  EXPECT_EQ(e->class_name, "GtkEntry");
  EXPECT_EQ(e->text, "");
  EXPECT_EQ(e->placeholder, "bar width");
  // The factory takes the placeholder and the top edge. The horizontal span is fixed at 145 to
  // 740, 595 pixels, and the height at 32, so y1 is 50 + 32 = 82. Many pixel positions in the
  // tests below rest on these numbers.
  EXPECT_EQ(e->x0, 145);
  EXPECT_EQ(e->y0, 50);
  EXPECT_EQ(e->x1, 740);
  EXPECT_EQ(e->y1, 82);
  EXPECT_EQ(e->cursor, 0);
  EXPECT_EQ(e->anchor, 0);
  EXPECT_EQ(e->scroll_x, 0);
  EXPECT_TRUE(e->editable);
  EXPECT_FALSE(e->focused || e->dragging);
  // An entry built directly has sample text, while make_entry() hands out an empty one.
  GtkEntry plain;
  EXPECT_EQ(plain.text, "Sample text");
  EXPECT_EQ(plain.placeholder, "Type here...");
}

TEST_F(EntryTest, CharXMeasuresWithTheStyleFont) {
  GtkEntry* e = entry_with("used", 0, 0);
  EXPECT_EQ(e->char_x(0), 0);
  // Positions outside the text are clamped, below to 0 and above to the full width.
  EXPECT_EQ(e->char_x(-3), 0);
  EXPECT_EQ(e->char_x(3), text_width("use"));
  EXPECT_EQ(e->char_x(99), text_width("used"));
  e->style = "nofont";
  // Without a font a byte counts as 8 pixels, so three bytes give 24.
  EXPECT_EQ(e->char_x(3), 24);
}

TEST_F(EntryTest, FocusFrameSelectionCursorAndPlaceholder) {
  GtkEntry* e = make_entry("hint text", 12);
  // A red cursor can be told from the text and the frame when pixels are counted.
  e->cursor_color = {200, 0, 0};
  e->draw();
  // Unfocused: the style's frame, the placeholder, no cursor.
  EXPECT_EQ(pixel(400, 12), rgb(kBorder));
  EXPECT_GT(count(145, 12, 100, 32, rgb(e->placeholder_fg)), 0);
  EXPECT_EQ(count(145, 12, 595, 32, rgb(e->cursor_color)), 0);

  e->focused = true;
  e->set_text("abcdef");
  e->anchor = 1;
  e->cursor = 4;
  // The canvas is cleared so that no placeholder ink from the first draw is counted below.
  clear_canvas();
  e->draw();
  EXPECT_EQ(pixel(400, 12), rgb(e->focus_color));
  EXPECT_EQ(count(145, 12, 595, 32, rgb(e->placeholder_fg)), 0);
  // This entry draws with the real font, so the edges of the selection are taken from char_x()
  // instead of 8 pixels a byte.
  const int sx = 153 + e->char_x(1);
  const int ex = 153 + e->char_x(4);
  // The band covers rows 16 to 39, y0 + 4 to y1 - 5. The rows just outside it and the column left
  // of sx are checked too, so a band that is too large also fails.
  EXPECT_EQ(pixel(sx, 16), rgb(e->selection_bg));
  EXPECT_EQ(pixel(sx, 39), rgb(e->selection_bg));
  EXPECT_NE(pixel(sx, 15), rgb(e->selection_bg));
  EXPECT_NE(pixel(sx, 40), rgb(e->selection_bg));
  EXPECT_NE(pixel(sx - 1, 20), rgb(e->selection_bg));
  // The cursor bar at the cursor boundary, from y0 + 5 to y1 - 5.
  EXPECT_EQ(pixel(ex, 17), rgb(e->cursor_color));
  EXPECT_EQ(pixel(ex, 38), rgb(e->cursor_color));
  EXPECT_NE(pixel(ex, 16), rgb(e->cursor_color));
  EXPECT_NE(pixel(ex, 40), rgb(e->cursor_color));
  EXPECT_GT(count(153, 12, ex - 153, 32, rgb(kFg)), 0);

  // hide_selection hides the band of an entry that is not focused.
  e->hide_selection = true;
  e->focused = false;
  clear_canvas();
  e->draw();
  EXPECT_EQ(count(145, 12, 595, 32, rgb(e->selection_bg)), 0);
}

TEST_F(EntryTest, DisabledColours) {
  GtkEntry* e = make_entry("hint", 12);
  e->set_text("abc");
  e->cursor_color = {200, 0, 0};
  // The entry is focused and would show a cursor if enabled; disabled has to win.
  e->focused = true;
  e->enabled = false;
  e->draw();
  // This point is well to the right of "abc", so it shows the plain background.
  EXPECT_EQ(pixel(600, 28), rgb(e->disabled_bg));
  EXPECT_GT(count(145, 12, 100, 32, rgb(e->disabled_fg)), 0);
  EXPECT_EQ(count(145, 12, 595, 32, rgb(kFg)), 0);
  EXPECT_EQ(count(145, 12, 595, 32, rgb(e->cursor_color)), 0);
}

TEST_F(EntryTest, MaskedTextDrawsStars) {
  GtkEntry* e = make_entry("hint", 12);
  e->set_text("abc");
  e->masked = true;
  e->draw();
  const std::vector<uint32_t> masked = area(145, 12, 595, 32);
  clear_canvas();
  e->masked = false;
  // A plain "***" gives the reference picture: masked "abc" must match it pixel for pixel. The
  // entry has no focus, so no cursor enters the comparison.
  e->set_text("***");
  e->draw();
  EXPECT_EQ(area(145, 12, 595, 32), masked);
  clear_canvas();
  e->set_text("abc");
  e->masked = true;
  // reveal overrides masked, so the picture must differ from the stars.
  e->reveal = true;
  e->draw();
  EXPECT_NE(area(145, 12, 595, 32), masked);
}

TEST_F(EntryTest, ScrolledTextStaysInsideTheFrame) {
  GtkEntry* e = make_entry("hint", 100);
  const std::string long_text(200, 'm');
  e->set_text(long_text);
  e->focused = true;
  e->anchor = 0;  // everything selected, most of it scrolled out on the left
  e->draw();
  const uint32_t band = rgb(e->selection_bg);
  // Bytes wholly left of x0 + 3 are not drawn; bytes crossing it are drawn whole.
  const int cw = text_width("m");
  EXPECT_EQ(count(0, 100, 145 + 3 - cw, 32, rgb(kFg)), 0);
  EXPECT_EQ(count(741 + cw, 100, kCanvasWidth - 741 - cw, 32, rgb(kFg)), 0);
  // The band is kept inside the frame as well.
  EXPECT_EQ(count(0, 100, 145, 32, band), 0);
  EXPECT_EQ(count(741, 100, kCanvasWidth - 741, 32, band), 0);
  EXPECT_GT(count(145, 100, 595, 32, band), 0);
}

}  // namespace
}  // namespace wt
