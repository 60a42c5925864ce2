// GtkTextView: visual lines, cursor keys, paging, editing, clicks and what it draws.
#include <functional>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class TextViewTest : public WidgetTest {};

using Lines = std::vector<std::pair<int, int>>;

// A focused view at (20, 214) of the given size drawn without a font (8 pixels a byte, line
// height 16); without rounding the inset is 6.
GtkTextView* make_view(const std::string& text, int width, int height) {
  GtkTextView* v = keep(new GtkTextView());
  v->x0 = 20;
  v->y0 = 214;
  v->x1 = 20 + width;
  v->y1 = 214 + height;
  v->text = text;
  v->style = "nofont";
  v->focused = true;
  return v;
}

// "l00\nl01\n...": n logical lines of 3 bytes.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += '\n';
    s += 'l';
    s += static_cast<char>('0' + i / 10);
    s += static_cast<char>('0' + i % 10);
  }
  return s;
}

TEST_F(TextViewTest, Defaults) {
  GtkTextView v;
  EXPECT_EQ(v.class_name, "GtkTextView");
  EXPECT_EQ(v.cursor, 0);
  EXPECT_EQ(v.scroll_row, 0);
  EXPECT_TRUE(v.editable && v.wrap && v.accepts_tab && v.accepts_return);
  EXPECT_EQ(v.max_length, 0);
  EXPECT_EQ(v.pad, 6);
  EXPECT_FALSE(v.focused);
}

TEST_F(TextViewTest, DerivedMeasuresOfTheWindowsView) {
  GtkTextView* v = make_view("", 720, 298);
  v->style = "";
  set_rounding(true);
  EXPECT_EQ(v->pad_px(), 14);
  EXPECT_EQ(v->visible_rows(), 15);  // (298 - 28) / 17
  set_rounding(false);
  EXPECT_EQ(v->pad_px(), 6);
  EXPECT_EQ(v->visible_rows(), 16);  // (298 - 12) / 17
  v->pad = 20;
  set_rounding(true);
  EXPECT_EQ(v->pad_px(), 20);
  v->y1 = v->y0 + 10;
  EXPECT_EQ(v->visible_rows(), 1);
}

TEST_F(TextViewTest, VisualLinesTable) {
  // A 96-pixel view wraps at 96 - 12 - 4 = 80 pixels: 10 bytes.
  struct Case {
    const char* name;
    const char* text;
    bool wrap;
    int width;
    Lines lines;
  };
  const Case cases[] = {
      {"empty text", "", true, 96, {{0, 0}}},
      {"short line", "abc", true, 96, {{0, 3}}},
      {"exactly the width", "abcdefghij", true, 96, {{0, 10}}},
      {"newlines split", "a\nbc", true, 96, {{0, 1}, {2, 2}}},
      {"trailing newline gives an empty last line", "ab\n", true, 96, {{0, 2}, {3, 0}}},
      {"only newlines", "\n\n", true, 96, {{0, 0}, {1, 0}, {2, 0}}},
      {"cut after the last space that fits", "hello world foo", true, 96, {{0, 6}, {6, 9}}},
      {"long word cut at the last byte that fits",
       "abcdefghijklmnop",
       true,
       96,
       {{0, 10}, {10, 6}}},
      {"several cuts in one logical line",
       "aaaa bbbb cccc dddd eeee",
       true,
       96,
       {{0, 10}, {10, 10}, {20, 4}}},
      {"a space that does not fit is not a cut", "abcdefghij klm", true, 96, {{0, 10}, {10, 4}}},
      {"no wrap", "hello world foo\nx", false, 96, {{0, 15}, {16, 1}}},
      {"wrap width of 10 or less does not wrap", "hello world foo", true, 26, {{0, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkTextView* v = make_view(c.text, c.width, 100);
    v->wrap = c.wrap;
    Lines lines;
    v->build_lines(lines);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TextViewTest, WrapMeasuresWithTheStyleFont) {
  GtkTextView* v = make_view("", 200, 100);
  v->style = "";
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

TEST_F(TextViewTest, CursorKeysTable) {
  // "abc" 0..3, "defghijklmn" 4..15, "xy" 16..18.
  const char* text = "abc\ndefghijklmn\nxy";
  struct Case {
    const char* name;
    const char* text;
    int cursor;
    unsigned long keysym;
    int after;
  };
  const Case cases[] = {
      {"Left at 0", text, 0, XK_Left, 0},
      {"Left over a newline", text, 4, XK_Left, 3},
      {"Right at the end", text, 18, XK_Right, 18},
      {"Right", text, 3, XK_Right, 4},
      {"Home inside a line", text, 10, XK_Home, 4},
      {"Home at a line start", text, 4, XK_Home, 4},
      {"Home on the first line", text, 2, XK_Home, 0},
      {"End stops before the newline", text, 5, XK_End, 15},
      {"End on the newline", text, 15, XK_End, 15},
      {"End on the last line", text, 16, XK_End, 18},
      {"End before a trailing newline", "ab\n", 0, XK_End, 2},
      {"Up from column 10 onto a 3-byte line", text, 14, XK_Up, 3},
      {"Up keeps the column", text, 17, XK_Up, 5},
      {"Up on the first line", text, 1, XK_Up, 1},
      {"Down keeps the column", text, 1, XK_Down, 5},
      {"Down onto a shorter line", text, 14, XK_Down, 18},
      {"Down on the last line", text, 17, XK_Down, 17},
      {"Down onto the empty line after a trailing newline", "ab\n", 2, XK_Down, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkTextView* v = make_view(c.text, 400, 200);
    v->editable = false;
    v->cursor = c.cursor;
    EXPECT_TRUE(send_key(*v, key(c.keysym)));
    EXPECT_EQ(v->cursor, c.after);
    EXPECT_EQ(v->text, c.text);
  }
}

TEST_F(TextViewTest, UpAndDownWorkOnLogicalLines) {
  // Two logical lines, the first wrapped into three visual lines.
  GtkTextView* v = make_view("aaaa bbbb cccc dddd eeee\nxy", 96, 200);
  v->cursor = 2;
  EXPECT_TRUE(send_key(*v, key(XK_Down)));
  EXPECT_EQ(v->cursor, 27);
  EXPECT_TRUE(send_key(*v, key(XK_Up)));
  EXPECT_EQ(v->cursor, 2);
}

TEST_F(TextViewTest, ScrollingAndPaging) {
  // 30 lines, 5 rows on screen: (92 - 12) / 16.
  struct Step {
    unsigned long keysym;
    int scroll_row;
    int cursor;
  };
  struct Case {
    const char* name;
    int lines;
    int scroll_row;
    int cursor;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Page Down stops at the last full page",
       30,
       0,
       0,
       {{XK_Page_Down, 5, 0},
        {XK_Page_Down, 10, 0},
        {XK_Page_Down, 15, 0},
        {XK_Page_Down, 20, 0},
        {XK_Page_Down, 25, 0},
        {XK_Page_Down, 25, 0}}},
      {"Page Up stops at the top",
       30,
       7,
       0,
       {{XK_Page_Up, 2, 0}, {XK_Page_Up, 0, 0}, {XK_Page_Up, 0, 0}}},
      {"Page Down when everything fits", 3, 0, 0, {{XK_Page_Down, 0, 0}}},
      {"Down past the bottom scrolls one line",
       30,
       0,
       0,
       {{XK_Down, 0, 4}, {XK_Down, 0, 8}, {XK_Down, 0, 12}, {XK_Down, 0, 16}, {XK_Down, 1, 20}}},
      {"a cursor above the view scrolls back to it", 30, 20, 0, {{XK_Right, 0, 1}}},
      {"a cursor below the view scrolls up to it", 30, 0, 100, {{XK_Left, 20, 99}}},
      {"Up on the first line does not scroll", 30, 12, 1, {{XK_Up, 12, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkTextView* v = make_view(numbered_lines(c.lines), 400, 92);
    ASSERT_EQ(v->visible_rows(), 5);
    v->editable = false;
    v->scroll_row = c.scroll_row;
    v->cursor = c.cursor;
    for (const Step& s : c.steps) {
      EXPECT_TRUE(send_key(*v, key(s.keysym)));
      EXPECT_EQ(v->scroll_row, s.scroll_row);
      EXPECT_EQ(v->cursor, s.cursor);
    }
  }
}

TEST_F(TextViewTest, CursorAtAWrapPointBelongsToTheEarlierLine) {
  GtkTextView* v = make_view("aaaa bbbb cccc dddd eeee", 96, 44);  // (44 - 12) / 16 = 2 rows
  ASSERT_EQ(v->visible_rows(), 2);
  v->cursor = 20;  // the end of visual line 1 and the start of line 2
  v->ensure_cursor_visible();
  EXPECT_EQ(v->scroll_row, 0);
  v->cursor = 21;
  v->ensure_cursor_visible();
  EXPECT_EQ(v->scroll_row, 1);
}

TEST_F(TextViewTest, EditingTable) {
  struct Case {
    const char* name;
    bool editable;
    bool accepts_return, accepts_tab;
    int max_length;
    int cursor;
    bool typed;  // the step types text instead of pressing keysym
    unsigned long keysym;
    const char* text;
    bool result;
    const char* after;
    int cursor_after;
    int changes;
  };
  const Case cases[] = {
      {"typing inserts", true, true, true, 0, 1, true, 0, "xy", true, "axyb", 3, 2},
      {"Return inserts a newline", true, true, true, 0, 1, false, XK_Return, nullptr, true, "a\nb",
       2, 1},
      {"keypad Enter inserts a newline", true, true, true, 0, 1, false, XK_KP_Enter, nullptr, true,
       "a\nb", 2, 1},
      {"Return refused", true, false, true, 0, 1, false, XK_Return, nullptr, false, "ab", 1, 0},
      {"Return at the length limit", true, true, true, 2, 1, false, XK_Return, nullptr, true, "ab",
       1, 0},
      {"Tab inserts a tab", true, true, true, 0, 1, false, XK_Tab, nullptr, true, "a\tb", 2, 1},
      {"Tab refused", true, true, false, 0, 1, false, XK_Tab, nullptr, false, "ab", 1, 0},
      {"BackSpace", true, true, true, 0, 1, false, XK_BackSpace, nullptr, true, "b", 0, 1},
      {"BackSpace at 0", true, true, true, 0, 0, false, XK_BackSpace, nullptr, true, "ab", 0, 0},
      {"Delete", true, true, true, 0, 1, false, XK_Delete, nullptr, true, "a", 1, 1},
      {"Delete at the end", true, true, true, 0, 2, false, XK_Delete, nullptr, true, "ab", 2, 0},
      {"typing stops at the length limit", true, true, true, 3, 1, true, 0, "xyz", true, "axb", 2,
       3},
      {"read-only refuses typing", false, true, true, 0, 1, true, 0, "x", false, "ab", 1, 0},
      {"read-only refuses Return", false, true, true, 0, 1, false, XK_Return, nullptr, false, "ab",
       1, 0},
      {"read-only refuses BackSpace", false, true, true, 0, 1, false, XK_BackSpace, nullptr, false,
       "ab", 1, 0},
      {"read-only still moves", false, true, true, 0, 1, false, XK_Right, nullptr, true, "ab", 2,
       0},
      {"Escape is not taken", true, true, true, 0, 1, false, XK_Escape, nullptr, false, "ab", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkTextView* v = make_view("ab", 400, 200);
    v->editable = c.editable;
    v->accepts_return = c.accepts_return;
    v->accepts_tab = c.accepts_tab;
    v->max_length = c.max_length;
    v->cursor = c.cursor;
    int changes = 0;
    v->on_change = [&] { ++changes; };
    bool result = false;
    if (c.typed) {
      for (const char* p = c.text; *p != '\0'; ++p) result = send_key(*v, key_for(*p));
    } else {
      result = send_key(*v, key(c.keysym));
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(v->text, c.after);
    EXPECT_EQ(v->cursor, c.cursor_after);
    EXPECT_EQ(changes, c.changes);
  }
}

TEST_F(TextViewTest, UnfocusedOrDisabledTakesNoKeys) {
  GtkTextView* v = make_view("ab", 400, 200);
  v->focused = false;
  EXPECT_FALSE(send_key(*v, key(XK_Right)));
  v->focused = true;
  v->enabled = false;
  EXPECT_FALSE(send_key(*v, key(XK_Page_Down)));
  EXPECT_EQ(v->cursor, 0);
}

TEST_F(TextViewTest, CursorBeyondReplacedTextIsClamped) {
  GtkTextView* v = make_view("a long text that will be replaced", 400, 200);
  v->cursor = 30;
  v->text = "short";
  EXPECT_TRUE(send_key(*v, key_for('!')));
  EXPECT_EQ(v->text, "short!");
  EXPECT_EQ(v->cursor, 6);
}

TEST_F(TextViewTest, PressTable) {
  // Lines start at x = 26; row r spans y = 220 + 16 r to 235 + 16 r.
  struct Case {
    const char* name;
    const char* text;
    int align;
    int scroll_row;
    int x, y;
    unsigned button;
    bool result;
    int cursor;
  };
  const Case cases[] = {
      {"second line, third byte", "abc\ndefgh", 0, 0, 26 + 16, 240, 1, true, 6},
      {"tie picks the earlier byte", "abc\ndefgh", 0, 0, 26 + 12, 222, 1, true, 1},
      {"left of the line origin", "abc\ndefgh", 0, 0, 21, 222, 1, true, 0},
      {"right of the line end", "abc\ndefgh", 0, 0, 300, 222, 1, true, 3},
      {"top inset is the first line", "abc\ndefgh", 0, 0, 26 + 8, 215, 1, true, 1},
      {"inset below the last line", "abc\ndefgh", 0, 0, 26 + 8, 410, 1, true, 5},
      {"scrolled view", "abc\ndefgh\nxyz", 0, 1, 26 + 8, 222, 1, true, 5},
      {"centred line", "abc\ndefgh", 1, 0, 26 + (400 - 12 - 24) / 2 + 8, 222, 1, true, 1},
      {"right-aligned line", "abc\ndefgh", 2, 0, 26 + (400 - 12 - 24), 222, 1, true, 0},
      {"wheel up", "abc\ndefgh", 0, 0, 100, 240, 4, false, 99},
      {"wheel down", "abc\ndefgh", 0, 0, 100, 240, 5, false, 99},
      {"right button", "abc\ndefgh", 0, 0, 100, 240, 3, false, 99},
      {"outside", "abc\ndefgh", 0, 0, 421, 240, 1, false, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkTextView* v = make_view(c.text, 400, 200);
    v->focused = false;
    v->align = c.align;
    v->scroll_row = c.scroll_row;
    v->cursor = 99;  // marks "unchanged"
    EXPECT_EQ(press(*v, c.x, c.y, c.button), c.result);
    EXPECT_EQ(v->cursor, c.cursor);
    EXPECT_EQ(v->focused, c.result);
    EXPECT_EQ(v->scroll_row, c.scroll_row);  // a press never scrolls
  }
}

TEST_F(TextViewTest, DisabledOrHiddenRefusesThePress) {
  GtkTextView* v = make_view("abc", 400, 200);
  v->focused = false;
  v->enabled = false;
  EXPECT_FALSE(press(*v, 100, 240));
  v->enabled = true;
  v->visible = false;
  EXPECT_FALSE(press(*v, 100, 240));
  EXPECT_FALSE(v->focused);
}

// Rows of the real-font view at y0 = 214: inset 6, line height 17.
bool row_has_ink(int row, int x0, int x1) {
  return count(x0, 220 + 17 * row, x1 - x0, 17, rgb(kFg)) > 0;
}

TEST_F(TextViewTest, DrawsTheVisibleLinesFromTheScrollRow) {
  GtkTextView* v = make_view("HHH\n\nHHH\nHHH", 400, 12 + 2 * 17);
  v->style = "";
  v->focused = false;
  v->draw();
  EXPECT_TRUE(row_has_ink(0, 20, 420));
  EXPECT_FALSE(row_has_ink(1, 20, 420));
  EXPECT_FALSE(row_has_ink(2, 0, kCanvasWidth));  // only two rows fit
  clear_canvas();
  v->scroll_row = 2;
  v->draw();
  EXPECT_TRUE(row_has_ink(0, 20, 420));
  EXPECT_TRUE(row_has_ink(1, 20, 420));
}

TEST_F(TextViewTest, FocusFrameAndCursor) {
  GtkTextView* v = make_view("HHH\nHHH", 400, 200);
  v->style = "";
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
  v->enabled = false;
  v->draw();
  EXPECT_EQ(pixel(300, 300), rgb(v->disabled_bg));
  EXPECT_GT(count(20, 214, 400, 100, rgb(v->disabled_fg)), 0);
  EXPECT_EQ(count(20, 214, 400, 100, rgb(kFg)), 0);
  EXPECT_EQ(count(20, 214, 400, 100, rgb(v->cursor_color)), 0);
}

}  // namespace
}  // namespace wt
