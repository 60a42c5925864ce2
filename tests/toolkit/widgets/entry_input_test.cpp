// GtkEntry without a display: editing keys, typing options, clicks, drags and scrolling.
#include "tests/toolkit/widgets/input_env.h"

namespace wt {
namespace {

// Without a registry each byte is 8 pixels wide, so the tests below can work out cursor and scroll
// positions by plain arithmetic.
class EntryTest : public InputTest {};

// One step of a script: a key by keysym, or the keys that type a string.
struct Step {
  // Read only when typed is null; t() leaves it 0.
  unsigned long keysym;
  const char* typed;
};
Step k(unsigned long keysym) { return Step{keysym, nullptr}; }
Step t(const char* typed) { return Step{0, typed}; }

// Runs the steps; the result of the last key press.
bool run(GtkEntry& e, const std::vector<Step>& steps) {
  // Stays false when there are no steps or the typed string is empty.
  bool last = false;
  for (const Step& s : steps) {
    if (s.typed == nullptr) {
      last = send_key(e, key(s.keysym));
    } else {
      // Each byte is a separate key press, so "ab" gives two changes. Results before the last one
      // are dropped, and a refusal in the middle shows up only through the text or the change
      // count.
      for (const char* p = s.typed; *p != '\0'; ++p) last = send_key(e, key_for(*p));
    }
  }
  return last;
}

// Edits act on the bytes between anchor and cursor, in either order. Typing X into "abcde" with
// cursor 4 and anchor 1 replaces "bcd", giving "aXe" with both positions at 2, and counts as one
// change rather than a delete plus an insert. Keys that leave the text alone, such as BackSpace at
// 0, are still taken but report no change.
TEST_F(EntryTest, KeyTable) {
  struct Case {
    const char* name;
    const char* text;
    int cursor, anchor;
    std::vector<Step> steps;
    bool result;
    const char* after;
    int cursor_after, anchor_after;
    int changes;
  };
  const Case cases[] = {
      {"type a and b, Left, Left, Delete",
       "",
       0,
       0,
       {t("ab"), k(XK_Left), k(XK_Left), k(XK_Delete)},
       true,
       "b",
       0,
       0,
       3},
      {"typing replaces the selection", "abcde", 4, 1, {t("X")}, true, "aXe", 2, 2, 1},
      {"capitals and symbols", "", 0, 0, {t("Used=5%")}, true, "Used=5%", 7, 7, 7},
      {"BackSpace at 0 does nothing", "abc", 0, 0, {k(XK_BackSpace)}, true, "abc", 0, 0, 0},
      {"BackSpace deletes before the cursor", "abc", 2, 2, {k(XK_BackSpace)}, true, "ac", 1, 1, 1},
      {"BackSpace deletes the selection", "abcdef", 1, 4, {k(XK_BackSpace)}, true, "aef", 1, 1, 1},
      {"Delete at the end does nothing", "abc", 3, 3, {k(XK_Delete)}, true, "abc", 3, 3, 0},
      {"Delete deletes the selection", "abcdef", 5, 2, {k(XK_Delete)}, true, "abf", 2, 2, 1},
      {"Left at 0 only collapses", "abc", 0, 2, {k(XK_Left)}, true, "abc", 0, 0, 0},
      {"Left with a selection goes to its start",
       "abcdef",
       4,
       1,
       {k(XK_Left)},
       true,
       "abcdef",
       1,
       1,
       0},
      {"Right with a selection goes to its end",
       "abcdef",
       1,
       4,
       {k(XK_Right)},
       true,
       "abcdef",
       4,
       4,
       0},
      {"Right at the end", "abc", 3, 3, {k(XK_Right)}, true, "abc", 3, 3, 0},
      {"Home and End collapse", "abcdef", 2, 4, {k(XK_End)}, true, "abcdef", 6, 6, 0},
      {"Home", "abcdef", 5, 3, {k(XK_Home)}, true, "abcdef", 0, 0, 0},
      {"Up is not taken", "abc", 1, 1, {k(XK_Up)}, false, "abc", 1, 1, 0},
      {"Down is not taken", "abc", 1, 1, {k(XK_Down)}, false, "abc", 1, 1, 0},
      {"Tab is not taken", "abc", 1, 1, {k(XK_Tab)}, false, "abc", 1, 1, 0},
      {"Escape is not taken", "abc", 1, 1, {k(XK_Escape)}, false, "abc", 1, 1, 0},
      {"F1 is not taken", "abc", 1, 1, {k(XK_F1)}, false, "abc", 1, 1, 0},
      {"Return without an action is taken", "abc", 1, 1, {k(XK_Return)}, true, "abc", 1, 1, 0},
      {"positions beyond the text are clamped",
       "abc",
       9,
       7,
       {k(XK_BackSpace)},
       true,
       "ab",
       2,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Positions go in unclamped, so the last case really starts at cursor 9 and anchor 7. Both
    // clamp to 3, the end of "abc", which leaves no selection, and BackSpace then removes just the
    // "c".
    GtkEntry* e = entry_with(c.text, c.cursor, c.anchor);
    int changes = 0;
    // Hooked up after the starting text is set, so the count covers the steps alone.
    e->on_change = [&] { ++changes; };
    EXPECT_EQ(run(*e, c.steps), c.result);
    EXPECT_EQ(e->text, c.after);
    EXPECT_EQ(e->cursor, c.cursor_after);
    EXPECT_EQ(e->anchor, c.anchor_after);
    EXPECT_EQ(changes, c.changes);
  }
}

// on_change counts accepted key presses, not bytes stored: "a1b2" with digits_only keeps "12" but
// reports 4 changes. A max_length of 0 sets no limit, and case_mode 1 and 2 convert letters to
// upper and lower case while digits pass through.
TEST_F(EntryTest, TypingOptionsTable) {
  struct Case {
    const char* name;
    int max_length;
    bool digits_only;
    int case_mode;
    const char* typed;
    const char* after;
    int changes;
  };
  const Case cases[] = {
      {"max length stops typing but still reports a change", 3, false, 0, "abcde", "abc", 5},
      {"digits only", 0, true, 0, "a1b2", "12", 4},
      {"upper case", 0, false, 1, "Name9", "NAME9", 5},
      {"lower case", 0, false, 2, "FrEe", "free", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkEntry* e = entry_with("", 0, 0);
    e->max_length = c.max_length;
    e->digits_only = c.digits_only;
    e->case_mode = c.case_mode;
    int changes = 0;
    e->on_change = [&] { ++changes; };
    run(*e, {t(c.typed)});
    EXPECT_EQ(e->text, c.after);
    EXPECT_EQ(e->cursor, static_cast<int>(e->text.size()));
    EXPECT_EQ(changes, c.changes);
  }
}

TEST_F(EntryTest, TypedTextIsFilteredByteByByte) {
  GtkEntry* e = entry_with("", 0, 0);
  // Calls on_key directly, since a key record from key_for() carries one byte. The tab and the
  // 0x01 byte are dropped and the rest is inserted. The literal is split because "\x01c" would be
  // read as one hex escape that swallows the c.
  EXPECT_TRUE(e->on_key(XK_a,
                        "a\tb\x01"
                        "c"));
  EXPECT_EQ(e->text, "abc");
  // The entry is focused and editable, so these refusals come from the text itself. The z after
  // the 0x80 byte is not inserted either: the whole string is turned down, unlike the one above,
  // which was filtered.
  EXPECT_FALSE(e->on_key(XK_a, "\x80z"));
  EXPECT_FALSE(e->on_key(XK_a, nullptr));
  EXPECT_FALSE(e->on_key(XK_a, ""));
  EXPECT_EQ(e->text, "abc");
}

// Read-only blocks changes to the text but not activation or cursor movement, while a missing
// focus or a disabled entry blocks even Return. Unlike the check button, the entry acts on keypad
// Enter.
TEST_F(EntryTest, ActivationAndRefusals) {
  struct Case {
    const char* name;
    bool focused, enabled, editable;
    Step step;
    bool result;
    int activations;
    const char* after;
  };
  const Case cases[] = {
      {"Return activates", true, true, true, k(XK_Return), true, 1, "ab"},
      {"keypad Enter activates", true, true, true, k(XK_KP_Enter), true, 1, "ab"},
      {"read-only still activates", true, true, false, k(XK_Return), true, 1, "ab"},
      {"read-only still moves", true, true, false, k(XK_Home), true, 0, "ab"},
      {"read-only refuses typing", true, true, false, t("x"), false, 0, "ab"},
      {"read-only refuses BackSpace", true, true, false, k(XK_BackSpace), false, 0, "ab"},
      {"unfocused refuses everything", false, true, true, k(XK_Return), false, 0, "ab"},
      {"disabled refuses everything", true, false, true, t("x"), false, 0, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkEntry* e = entry_with("ab", 2, 2);
    // Overrides the focus that entry_with() turned on.
    e->focused = c.focused;
    e->enabled = c.enabled;
    e->editable = c.editable;
    int activations = 0;
    e->on_activate = [&] { ++activations; };
    EXPECT_EQ(run(*e, {c.step}), c.result);
    EXPECT_EQ(activations, c.activations);
    EXPECT_EQ(e->text, c.after);
  }
}

// Filtering comes before the length limit: "a12345" with digits_only and max_length 3 gives "123",
// where cutting first would leave "12". Setting the text from code does not call on_change, unlike
// typing.
TEST_F(EntryTest, SetTextFiltersAndPutsTheCursorAtTheEnd) {
  struct Case {
    int max_length;
    bool digits_only;
    int case_mode;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {0, false, 0, "free", "free"}, {2, false, 0, "free", "fr"},   {0, true, 0, "4x0", "40"},
      {0, false, 1, "name", "NAME"}, {3, true, 0, "a12345", "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    GtkEntry* e = make_entry("hint", 12);
    // The options must be in place before set_text(), which applies them to the incoming string.
    e->max_length = c.max_length;
    e->digits_only = c.digits_only;
    e->case_mode = c.case_mode;
    int changes = 0;
    e->on_change = [&] { ++changes; };
    e->set_text(c.in);
    EXPECT_EQ(e->text, c.out);
    EXPECT_EQ(e->cursor, static_cast<int>(e->text.size()));
    EXPECT_EQ(e->anchor, e->cursor);
    EXPECT_EQ(changes, 0);
  }
}

// The entries below draw with no font: 8 pixels a byte, inset 8, text origin x0 + 8 = 153.
TEST_F(EntryTest, PressPlacesTheCursorAtTheNearestBoundary) {
  // Boundaries of left-aligned text fall at 153, 161, 169, 177 and so on. A press at 173 is midway
  // between 169 and 177 and goes left to 2; 174 goes to 3. Right-aligned "ab" is 16 wide and ends
  // at 732, so it starts at 716 and 724 is boundary 1. Centred, it starts at 153 + 563 / 2 = 434,
  // which is boundary 0.
  struct Case {
    const char* name;
    int align;
    bool select_on_click;
    const char* text;
    int x;
    unsigned button;
    bool result;
    int cursor, anchor;
  };
  const Case cases[] = {
      {"on a boundary", 0, false, "abcdef", 153 + 16, 1, true, 2, 2},
      {"tie picks the left boundary", 0, false, "abcdef", 153 + 20, 1, true, 2, 2},
      {"just past the middle", 0, false, "abcdef", 153 + 21, 1, true, 3, 3},
      {"left of the text", 0, false, "abcdef", 146, 1, true, 0, 0},
      {"right of the text", 0, false, "abcdef", 700, 1, true, 6, 6},
      {"empty text", 0, false, "", 400, 1, true, 0, 0},
      {"select on click", 0, true, "abcdef", 160, 1, true, 6, 0},
      {"right aligned text", 2, false, "ab", 740 - 8 - 8, 1, true, 1, 1},
      {"centred text", 1, false, "ab", 145 + 8 + (595 - 16 - 16) / 2, 1, true, 0, 0},
      {"right button", 0, false, "abcdef", 169, 3, false, 9, 9},
      {"outside", 0, false, "abcdef", 741, 1, false, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkEntry* e = make_entry("hint", 12);
    e->style = "nofont";
    e->align = c.align;
    e->select_on_click = c.select_on_click;
    e->set_text(c.text);
    // No text here is longer than 6 bytes, so 9 cannot be the outcome of a press that was taken.
    // It has to follow set_text(), which moves both positions to the end.
    e->cursor = e->anchor = 9;  // marks "unchanged"
    EXPECT_EQ(press(*e, c.x, 20, c.button), c.result);
    EXPECT_EQ(e->cursor, c.cursor);
    EXPECT_EQ(e->anchor, c.anchor);
    // A press that is taken both gives focus and starts a drag; a refused one does neither.
    EXPECT_EQ(e->focused, c.result);
    EXPECT_EQ(e->dragging, c.result);
  }
}

TEST_F(EntryTest, DisabledOrHiddenRefusesThePress) {
  GtkEntry* e = make_entry("hint", 12);
  e->enabled = false;
  EXPECT_FALSE(press(*e, 300, 20));
  // Enabled again so that the second refusal is due to visible alone.
  e->enabled = true;
  e->visible = false;
  EXPECT_FALSE(press(*e, 300, 20));
  EXPECT_FALSE(e->focused || e->dragging);
}

TEST_F(EntryTest, DragSelectsFromThePressPoint) {
  GtkEntry* e = make_entry("hint", 12);
  e->style = "nofont";
  e->set_text("abcde");
  // Motion is ignored until a press has set dragging.
  EXPECT_FALSE(motion(*e, 153 + 32, 20));  // no drag yet
  // The press at 161 puts anchor and cursor at 1. Later motions move the cursor while the anchor
  // stays.
  ASSERT_TRUE(press(*e, 153 + 8, 20));
  EXPECT_TRUE(motion(*e, 153 + 32, 300));  // y does not matter
  EXPECT_EQ(e->anchor, 1);
  EXPECT_EQ(e->cursor, 4);
  EXPECT_TRUE(motion(*e, 10, 20));  // back past the left edge
  EXPECT_EQ(e->cursor, 0);
  // The motion before this one shrank the selection to bytes 0 to 1, so the cursor returns to 4 to
  // select "bcd" for the replacement.
  EXPECT_TRUE(motion(*e, 153 + 32, 20));
  // Typing works without setting focus by hand because the press gave it.
  EXPECT_TRUE(send_key(*e, key_for('X')));
  EXPECT_EQ(e->text, "aXe");
  EXPECT_EQ(e->cursor, 2);
}

TEST_F(EntryTest, HorizontalScrollFollowsTheCursor) {
  GtkEntry* e = make_entry("hint", 12);
  e->style = "nofont";
  e->focused = true;
  const std::string long_text(100, 'w');  // 800 pixels in a 595 - 16 = 579 pixel view
  e->set_text(long_text);
  // set_text() leaves the cursor at the end and scrolls just far enough to show it: 800 - 579 =
  // 221 pixels.
  EXPECT_EQ(e->scroll_x, 800 - 579);
  EXPECT_TRUE(send_key(*e, key(XK_Home)));
  EXPECT_EQ(e->scroll_x, 0);
  EXPECT_TRUE(send_key(*e, key(XK_End)));
  EXPECT_EQ(e->scroll_x, 800 - 579);
  // A press at the left inner edge of the scrolled text finds the byte scrolled there.
  ASSERT_TRUE(press(*e, 153, 20));
  // The press lands 221 pixels into the text, 5 past boundary 27 at 216, so the nearest boundary
  // is 28. Adding half a byte before dividing gives the same: 225 / 8 = 28.
  EXPECT_EQ(e->cursor, (800 - 579 + 4) / 8);
}

}  // namespace
}  // namespace wt
