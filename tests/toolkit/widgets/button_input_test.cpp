// GtkButton without a display: press and release rules and keyboard activation.
#include "tests/toolkit/widgets/input_env.h"

namespace wt {
namespace {

class ButtonTest : public InputTest {};

// One press at (px, py) and one release at (rx, ry) with their buttons, then what the two calls
// return and the state they leave. A false result means that the button did not take the event.
struct MouseCase {
  const char* name;
  bool rounded;
  bool enabled;
  int px, py;
  unsigned pbutton;
  bool hide_before_release;
  int rx, ry;
  unsigned rbutton;
  bool press_result;
  bool release_result;
  int clicks;
  bool focused;
  // Stays true when a left press is followed by a right release, which does not end the press.
  bool pressed_after;
};

// The button is (100, 140)-(250, 174).
const MouseCase kMouseCases[] = {
    {"click inside", false, true, 170, 150, 1, false, 171, 151, 1, true, true, 1, true, false},
    {"far corner counts as inside", false, true, 250, 174, 1, false, 250, 174, 1, true, true, 1,
     true, false},
    {"release outside cancels", false, true, 170, 150, 1, false, 300, 150, 1, true, true, 0, true,
     false},
    {"right button", false, true, 170, 150, 3, false, 170, 150, 3, false, false, 0, false, false},
    {"left press, right release", false, true, 170, 150, 1, false, 170, 150, 3, true, false, 0,
     true, true},
    {"disabled lets the press through", false, false, 170, 150, 1, false, 170, 150, 1, false, false,
     0, false, false},
    {"press outside", false, true, 99, 150, 1, false, 170, 150, 1, false, false, 0, false, false},
    {"hidden before release", false, true, 170, 150, 1, true, 170, 150, 1, true, true, 0, true,
     false},
    {"rounded corner is outside", true, true, 101, 141, 1, false, 101, 141, 1, false, false, 0,
     false, false},
    {"rounded edge middle is inside", true, true, 100, 157, 1, false, 100, 157, 1, true, true, 1,
     true, false},
};

TEST_F(ButtonTest, PressAndReleaseTable) {
  for (const MouseCase& c : kMouseCases) {
    SCOPED_TRACE(c.name);
    set_rounding(c.rounded);
    // A new button for each row, since a row can leave focused or pressed set.
    GtkButton* b = make_button("Go", 100, 150);
    b->enabled = c.enabled;
    int clicks = 0;
    // The lambda refers to this row's local counter, so the button must get no events once the row
    // is over.
    b->on_click = [&] { ++clicks; };
    EXPECT_EQ(press(*b, c.px, c.py, c.pbutton), c.press_result);
    // Hiding comes between the two events: the release is still taken and clears pressed, but it
    // does not click.
    if (c.hide_before_release) b->visible = false;
    // Sent even when the press was refused: in "press outside" the release lands inside the button
    // and still must not click.
    EXPECT_EQ(release(*b, c.rx, c.ry, c.rbutton), c.release_result);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(b->focused, c.focused);
    EXPECT_EQ(b->pressed, c.pressed_after);
  }
}

TEST_F(ButtonTest, RoundedCornerAcceptedWhenRoundingSwitchedOff) {
  set_rounding(true);
  GtkButton* b = make_button("Go", 100, 150);
  // (101, 141) is one pixel in from the corner (100, 140), inside the box but outside the rounded
  // shape.
  EXPECT_FALSE(press(*b, 101, 141));
  set_rounded_env("0");
  // The same button accepts the same point, so the rounding has to be looked up at the press and
  // not kept from creation.
  EXPECT_TRUE(press(*b, 101, 141));
}

TEST_F(ButtonTest, KeyTable) {
  struct Case {
    const char* name;
    bool focused;
    bool enabled;
    unsigned long keysym;
    bool with_action;
    bool result;
    int clicks;
  };
  // Focus is set directly, without a click. Return with no action is still taken, so the result
  // tells whether the key was consumed, not whether something ran.
  const Case cases[] = {
      {"Return", true, true, XK_Return, true, true, 1},
      {"space", true, true, XK_space, true, true, 1},
      {"Return without action", true, true, XK_Return, false, true, 0},
      {"keypad Enter", true, true, XK_KP_Enter, true, false, 0},
      {"a letter", true, true, XK_a, true, false, 0},
      {"not focused", false, true, XK_Return, true, false, 0},
      {"disabled", true, false, XK_space, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkButton* b = make_button("Go", 100, 150);
    b->focused = c.focused;
    b->enabled = c.enabled;
    int clicks = 0;
    if (c.with_action) b->on_click = [&] { ++clicks; };
    EXPECT_EQ(send_key(*b, key(c.keysym)), c.result);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(ButtonTest, KeysActivateOnlyAfterTheFirstClick) {
  GtkButton* b = make_button("Go", 100, 150);
  int clicks = 0;
  b->on_click = [&] { ++clicks; };
  // A new button has no focus, so the key is refused and clicks stays 0.
  EXPECT_FALSE(send_key(*b, key(XK_Return)));
  EXPECT_TRUE(press(*b, 150, 150));
  EXPECT_TRUE(release(*b, 150, 150));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(send_key(*b, key(XK_Return)));
  EXPECT_TRUE(send_key(*b, key(XK_space)));
  // One click from the mouse and two from the keys; focus outlives the release, or the keys would
  // have been refused.
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(b->focused);
}

}  // namespace
}  // namespace wt
