// GtkTextView without a display: visual lines, cursor keys, paging, editing and clicks.
#include "tests/toolkit/widgets/input_env.h"

namespace wt {
namespace {

// The figures in these tests follow from a style without a font: 8 pixels a byte, 16 pixels a row
// and an inset of 6. The view's corner is at (20, 214), so its first line starts at (26, 220).
class TextViewTest : public InputTest {};

using Lines = std::vector<std::pair<int, int>>;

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

TEST_F(TextViewTest, VisualLinesTable) {
  // A 96-pixel view wraps at 96 - 12 - 4 = 80 pixels: 10 bytes.
  struct Case {
    const char* name;
    const char* text;
    bool wrap;
    int width;
    // Each pair is the start offset and the length of a visual line. The newline belongs to no
    // line: "a\nbc" gives {0, 1} and {2, 2}, which skips offset 1.
    Lines lines;
  };
  // The cut comes after the last space among the bytes that fit, and that space stays on the
  // earlier line. In "hello world foo" ten bytes fit, "hello worl", so the cut is at 6 and the
  // other 9 bytes take 72 of the 80 pixels. With no such space the cut is after the last byte that
  // fits, so in "abcdefghij klm" the space opens the second line. A width of 26 leaves 26 - 16 =
  // 10 pixels, too few for wrapping to apply.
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
  // Up and Down carry the byte offset within the line and clamp it to the length of the target.
  // Offset 14 is column 10 of the second line, so Up lands at 3, the end of "abc", and Down at 16
  // + 2 = 18. On the first line Up leaves the cursor alone, and so does Down on the last.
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
    // The key counts as taken even where the cursor cannot move, as with Left at 0.
    EXPECT_TRUE(send_key(*v, key(c.keysym)));
    EXPECT_EQ(v->cursor, c.after);
    EXPECT_EQ(v->text, c.text);
  }
}

TEST_F(TextViewTest, UpAndDownWorkOnLogicalLines) {
  // Two logical lines, the first wrapped into three visual lines.
  GtkTextView* v = make_view("aaaa bbbb cccc dddd eeee\nxy", 96, 200);
  // This is column 2 of a 24-byte logical line. The next one starts at 25, so Down gives 27; a
  // step by visual lines would give 12.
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
    // The steps share one view, so each starts from the state the step before it left.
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
  // The result tells whether the view took the key, not whether the text changed: BackSpace at 0
  // and Return at the length limit are taken with no change reported. A max_length of 0 sets no
  // limit. Typed bytes are reported even when the limit keeps them out: "xyz" typed into "ab" with
  // a limit of 3 keeps only the x, yet on_change runs three times.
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
      // Only the answer to the last key is kept; the earlier keys show in the text and the change
      // count.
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
  // Focus comes back first, so the next refusal can only be due to enabled.
  v->focused = true;
  v->enabled = false;
  EXPECT_FALSE(send_key(*v, key(XK_Page_Down)));
  EXPECT_EQ(v->cursor, 0);
}

TEST_F(TextViewTest, CursorBeyondReplacedTextIsClamped) {
  GtkTextView* v = make_view("a long text that will be replaced", 400, 200);
  // Offset 30 is past the 5 bytes of "short". The key pulls the cursor back to 5 and inserts
  // there, which leaves it at 6.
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
  // A press picks the nearest byte boundary: 16 pixels in is offset 2 of the line, and 12 pixels,
  // midway between 8 and 16, goes to 1. The line is (y - 220) / 16 plus the scroll row, clamped to
  // the lines there are, so y = 410 gives 11 and lands on the last one. Alignment shifts the
  // origin by the free width, 400 - 12 - 24 = 364 for "abc": half of it when centred, all of it
  // when right-aligned.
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
    // Focus starts off, so it ends up on exactly when the press was taken.
    EXPECT_EQ(v->focused, c.result);
    EXPECT_EQ(v->scroll_row, c.scroll_row);  // a press never scrolls
  }
}

TEST_F(TextViewTest, DisabledOrHiddenRefusesThePress) {
  GtkTextView* v = make_view("abc", 400, 200);
  v->focused = false;
  v->enabled = false;
  EXPECT_FALSE(press(*v, 100, 240));
  // Enabled goes back on before visible goes off, so each flag is seen to refuse by itself.
  v->enabled = true;
  v->visible = false;
  EXPECT_FALSE(press(*v, 100, 240));
  EXPECT_FALSE(v->focused);
}

}  // namespace
}  // namespace wt
