// GtkTextView on a real X server: measures and visual lines in a real font, and what it
// draws; its input is text_view_input_test.cpp's.
#include <functional>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class TextViewTest : public WidgetTest {};

using Lines = std::vector<std::pair<int, int>>;

TEST_F(TextViewTest, DerivedMeasuresOfTheWindowsView) {
  GtkTextView* v = make_view("", 720, 298);
  v->style = "";
  set_rounding(true);
  // Rounding raises the inset from 6 to 14. It acts as a minimum: the pad of 20 set further down
  // stays 20.
  EXPECT_EQ(v->pad_px(), 14);
  EXPECT_EQ(v->visible_rows(), 15);  // (298 - 28) / 17
  set_rounding(false);
  EXPECT_EQ(v->pad_px(), 6);
  EXPECT_EQ(v->visible_rows(), 16);  // (298 - 12) / 17
  v->pad = 20;
  set_rounding(true);
  EXPECT_EQ(v->pad_px(), 20);
  v->y1 = v->y0 + 10;
  // The view is 10 pixels high and the insets alone take 40, yet one row is still reported, so
  // paging and scrolling have a row to work with.
  EXPECT_EQ(v->visible_rows(), 1);
}

TEST_F(TextViewTest, WrapMeasuresWithTheStyleFont) {
  GtkTextView* v = make_view("", 200, 100);
  v->style = "";
  // The division rounds down to the number of whole glyphs that fit, so three more must form a
  // second line of exactly three.
  const int fit = (200 - 12 - 4) / text_width("m");
  v->text = std::string(static_cast<size_t>(fit + 3), 'm');
  Lines lines;
  v->build_lines(lines);
  EXPECT_EQ(lines, (Lines{{0, fit}, {fit, 3}}));
}

// The visual lines by the rule itself: for each line wider than a, every prefix measured
// in turn, and the longest that fits cut after its last space, else where it ends.
Lines wrap_by_every_prefix(XFontStruct* f, const std::string& text, int a) {
  auto measure = [&](size_t start, size_t n) {
    return f != nullptr ? XTextWidth(f, text.data() + start, static_cast<int>(n))
                        : 8 * static_cast<int>(n);
  };
  Lines lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t s = start;
    do {
      if (measure(s, end - s) <= a) {
        lines.emplace_back(static_cast<int>(s), static_cast<int>(end - s));
        break;
      }
      size_t fits = 0, at_space = 0;
      for (size_t n = 1; n <= end - s && measure(s, n) <= a; ++n) {
        fits = n;
        if (text[s + n - 1] == ' ') at_space = n;
      }
      const size_t cut = at_space > 0 ? at_space : std::max<size_t>(fits, 1);
      lines.emplace_back(static_cast<int>(s), static_cast<int>(cut));
      s += cut;
    } while (s < end);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

// 300 rows of the kinds a list shows and a few it might: report rows wider than the view,
// words longer than a line, runs of blanks, empty rows, rows that just fit.
std::string three_hundred_rows() {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0:
        text += "/run/user/1000/tmpfs-" + n + std::string(8, ' ') + "tmpfs      0%  " +
                std::string(40 + i % 7, '-') + "  0B  23.5G";
        break;
      case 1:
        text += std::string(static_cast<size_t>(100 + i), static_cast<char>('a' + i % 26));
        break;
      case 2:
        text += "a" + std::string(static_cast<size_t>(i % 50), ' ') + "b" + n +
                std::string(static_cast<size_t>(130), ' ') + "end";
        break;
      case 3:
        break;
      case 4:
        text += std::string(static_cast<size_t>(i % 120), 'x');
        break;
      default:
        text += "word" + n + " " + std::string(static_cast<size_t>(i % 90), 'y') + " tail " + n;
        break;
    }
    if (i < 299) text += '\n';
  }
  return text;
}

TEST_F(TextViewTest, ThreeHundredRowsWrapAsEveryPrefixMeasuredWould) {
  const std::string text = three_hundred_rows();
  for (const char* style : {"", "nofont"}) {
    for (int width : {720, 331, 97}) {
      SCOPED_TRACE(::testing::Message() << "style '" << style << "', width " << width);
      GtkTextView* v = make_view(text, width, 298);
      v->style = style;
      XFontStruct* f = *style == '\0' ? font() : nullptr;
      const int a = width - 12 - 4;
      Lines lines;
      v->build_lines(lines);
      const Lines want = wrap_by_every_prefix(f, text, a);
      EXPECT_EQ(lines, want);
      // The visual lines tile the text: each starts where the one before ended, or past
      // one newline, and together they hold every byte but the newlines.
      size_t shown = 0;
      int next = 0;
      for (const auto& line : lines) {
        EXPECT_TRUE(line.first == next || (line.first == next + 1 && text[next] == '\n'));
        next = line.first + line.second;
        shown += static_cast<size_t>(line.second);
      }
      EXPECT_EQ(next, static_cast<int>(text.size()));
      EXPECT_EQ(shown + 299, text.size());
      EXPECT_GT(lines.size(), 300u);
      // Built again from what was kept, the same.
      v->build_lines(lines);
      EXPECT_EQ(lines, want);
    }
  }
}

TEST_F(TextViewTest, KeptLinesFollowTheTextTheWidthAndTheFont) {
  GtkTextView* v = make_view("hello world foo", 96, 100);
  Lines lines;
  v->build_lines(lines);
  EXPECT_EQ(lines, (Lines{{0, 6}, {6, 9}}));
  struct Step {
    const char* what;
    std::function<void()> change;
    Lines lines;
  };
  const Step steps[] = {
      {"the same length, other bytes", [&] { v->text[5] = 'x'; }, {{0, 10}, {10, 5}}},
      {"wider", [&] { v->x1 = v->x0 + 200; }, {{0, 15}}},
      {"the style's font", [&] { v->style = ""; }, {{0, 15}}},
      {"narrower in that font",
       [&] { v->x1 = v->x0 + 16 + 9 * text_width("m"); },
       {{0, 9}, {9, 6}}},
      {"no wrapping", [&] { v->wrap = false; }, {{0, 15}}},
      {"wrapping again", [&] { v->wrap = true; }, {{0, 9}, {9, 6}}},
      // 8 pixels a byte in 70 - 16: six bytes a line.
      {"no font",
       [&] {
         v->style = "nofont";
         v->x1 = v->x0 + 70;
       },
       {{0, 6}, {6, 6}, {12, 3}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    v->build_lines(lines);
    EXPECT_EQ(lines, step.lines);
  }
}

// Rows of the real-font view at y0 = 214: inset 6, line height 17.
bool row_has_ink(int row, int x0, int x1) {
  // The row counts from the top of the view, not from the start of the text. The numbers hold
  // without rounding and with the real font.
  return count(x0, 220 + 17 * row, x1 - x0, 17, rgb(kFg)) > 0;
}

TEST_F(TextViewTest, DrawsTheVisibleLinesFromTheScrollRow) {
  // The height leaves room for exactly two rows: 12 for the insets and 2 x 17 for the lines.
  GtkTextView* v = make_view("HHH\n\nHHH\nHHH", 400, 12 + 2 * 17);
  v->style = "";
  v->focused = false;
  v->draw();
  EXPECT_TRUE(row_has_ink(0, 20, 420));
  EXPECT_FALSE(row_has_ink(1, 20, 420));
  // The whole canvas width is searched, so a third line drawn below the view would be found
  // anywhere.
  EXPECT_FALSE(row_has_ink(2, 0, kCanvasWidth));  // only two rows fit
  clear_canvas();
  // The view now starts at the third line, so the empty second line is gone and both rows hold
  // text.
  v->scroll_row = 2;
  v->draw();
  EXPECT_TRUE(row_has_ink(0, 20, 420));
  EXPECT_TRUE(row_has_ink(1, 20, 420));
}

TEST_F(TextViewTest, FocusFrameAndCursor) {
  GtkTextView* v = make_view("HHH\nHHH", 400, 200);
  v->style = "";
  // Red keeps the cursor bar apart from the text and both frame colours when pixels are compared.
  v->cursor_color = {200, 0, 0};
  v->focused = false;
  v->draw();
  EXPECT_EQ(pixel(200, 214), rgb(kBorder));
  EXPECT_EQ(count(20, 214, 400, 200, rgb(v->cursor_color)), 0);

  v->focused = true;
  v->cursor = 5;  // second line, after one byte
  clear_canvas();
  v->draw();
  EXPECT_EQ(pixel(200, 214), rgb(v->focus_color));
  // A bar at x = 26 + width("H") from y + 1 to y + lh - 3, y = 220 + 17.
  const int x = 26 + text_width("H");
  // The line top is 237, so the bar runs from 238 to 237 + 17 - 3 = 251. Row 250 is inside it, and
  // 237 and 253 are outside.
  EXPECT_EQ(pixel(x, 238), rgb(v->cursor_color));
  EXPECT_EQ(pixel(x, 250), rgb(v->cursor_color));
  EXPECT_NE(pixel(x, 237), rgb(v->cursor_color));
  EXPECT_NE(pixel(x, 253), rgb(v->cursor_color));
}

TEST_F(TextViewTest, CursorOffScreenIsNotDrawn) {
  GtkTextView* v = make_view(numbered_lines(30), 400, 92);
  v->style = "";
  v->cursor_color = {200, 0, 0};
  v->cursor = 0;
  v->scroll_row = 10;
  v->draw();
  EXPECT_EQ(count(20, 214, 400, 92, rgb(v->cursor_color)), 0);
  EXPECT_GT(count(20, 214, 400, 92, rgb(kFg)), 0);
}

TEST_F(TextViewTest, DisabledColours) {
  GtkTextView* v = make_view("HHH", 400, 100);
  v->style = "";
  v->cursor_color = {200, 0, 0};
  // make_view() left the view focused, so a cursor would be drawn if being disabled did not
  // suppress it.
  v->enabled = false;
  v->draw();
  // The point is right of and below the single short line, so it shows the background without any
  // text.
  EXPECT_EQ(pixel(300, 300), rgb(v->disabled_bg));
  EXPECT_GT(count(20, 214, 400, 100, rgb(v->disabled_fg)), 0);
  EXPECT_EQ(count(20, 214, 400, 100, rgb(kFg)), 0);
  EXPECT_EQ(count(20, 214, 400, 100, rgb(v->cursor_color)), 0);
}

}  // namespace
}  // namespace wt
