// GtkCheckButton without a display: press and release rules, keys and state changes.
#include "tests/toolkit/widgets/input_env.h"

namespace wt {
namespace {

// InputTest::SetUp leaves rounding off, so the hit area of make_check() is the plain rectangle
// (145, 88)-(565, 118) unless a test turns rounding on.
class CheckButtonTest : public InputTest {};

TEST_F(CheckButtonTest, PressAndReleaseTable) {
  struct Action {
    bool press;  // else release
    int x, y;
    unsigned button;
    // What the press or release handler returns, which is separate from toggling: the release at x
    // = 600 returns true yet leaves active false.
    bool result;
  };
  struct Case {
    const char* name;
    bool enabled;
    std::vector<Action> actions;
    bool active;
    bool pressed;
    bool focused;
    int clicks;
  };
  const Case cases[] = {
      {"click on the box",
       true,
       {{true, 150, 100, 1, true}, {false, 150, 100, 1, true}},
       true,
       false,
       true,
       1},
      {"click on the caption",
       true,
       {{true, 500, 100, 1, true}, {false, 400, 110, 1, true}},
       true,
       false,
       true,
       1},
      {"release outside: no toggle, still redrawn",
       true,
       {{true, 150, 100, 1, true}, {false, 600, 100, 1, true}},
       false,
       false,
       true,
       0},
      {"release with button 3 is ignored until button 1",
       true,
       {{true, 150, 100, 1, true},
        {false, 150, 100, 3, false},
        {false, 150, 100, 3, false},
        {false, 150, 100, 1, true}},
       true,
       false,
       true,
       1},
      {"left press, right release leaves it pressed",
       true,
       {{true, 150, 100, 1, true}, {false, 150, 100, 3, false}},
       false,
       true,
       true,
       0},
      {"button 3 press does nothing",
       true,
       {{true, 150, 100, 3, false}, {false, 150, 100, 3, false}},
       false,
       false,
       false,
       0},
      {"release without a press", true, {{false, 150, 100, 1, false}}, false, false, false, 0},
      {"disabled",
       false,
       {{true, 150, 100, 1, false}, {false, 150, 100, 1, false}},
       false,
       false,
       false,
       0},
      {"outside the box", true, {{true, 144, 100, 1, false}}, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new control per case starts unchecked and unpressed, so a case that ends pressed does not
    // leak into the next one.
    GtkCheckButton* b = make_check();
    b->enabled = c.enabled;
    int clicks = 0;
    // The lambda refers to a local while the control lives until TearDown, so nothing may click
    // this control after the iteration ends.
    b->on_clicked = [&] { ++clicks; };
    for (const Action& a : c.actions) {
      EXPECT_EQ(a.press ? press(*b, a.x, a.y, a.button) : release(*b, a.x, a.y, a.button),
                a.result);
    }
    EXPECT_EQ(b->active, c.active);
    EXPECT_EQ(b->pressed, c.pressed);
    EXPECT_EQ(b->focused, c.focused);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(CheckButtonTest, HiddenAfterPressClearsWithoutToggling) {
  GtkCheckButton* b = make_check();
  ASSERT_TRUE(press(*b, 150, 100));
  b->visible = false;
  // The release is still taken because the press was recorded before hiding; it clears pressed
  // without toggling. The press after it is refused, as a hidden control starts no new press.
  EXPECT_TRUE(release(*b, 150, 100));
  EXPECT_FALSE(b->pressed);
  EXPECT_FALSE(b->active);
  EXPECT_FALSE(press(*b, 150, 100));
}

TEST_F(CheckButtonTest, RoundedCornersAreOutside) {
  set_rounding(true);
  GtkCheckButton* b = make_check();
  // Radius for 420 x 30: 16 x 1.1 = 18, at most 15.
  EXPECT_FALSE(press(*b, 146, 89));
  // With radius 15 the corner's centre is near (160, 103). This point lies 14 to its left on the
  // same row, and 196 is below 15 x 15 = 225. The refused point (146, 89) is 14 away on both axes,
  // which gives 392.
  EXPECT_TRUE(press(*b, 146, 103));
  // The variable wins over the design, which still has rounded set, so the corner point refused
  // above is now hit.
  set_rounded_env("off");
  // The press above was never released, so pressed is cleared by hand to start the next press from
  // idle.
  b->pressed = false;
  EXPECT_TRUE(press(*b, 146, 89));
}

TEST_F(CheckButtonTest, KeyTable) {
  struct Case {
    const char* name;
    bool focused, enabled;
    unsigned long keysym;
    bool result;
    bool active;
  };
  const Case cases[] = {
      {"Return", true, true, XK_Return, true, true},
      {"space", true, true, XK_space, true, true},
      {"keypad Enter", true, true, XK_KP_Enter, false, false},
      {"other key", true, true, XK_x, false, false},
      {"not focused", false, true, XK_space, false, false},
      {"disabled", true, false, XK_Return, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkCheckButton* b = make_check();
    // Focus is set directly because no press comes first, and the "not focused" case needs it off.
    b->focused = c.focused;
    b->enabled = c.enabled;
    EXPECT_EQ(send_key(*b, key(c.keysym)), c.result);
    EXPECT_EQ(b->active, c.active);
  }
}

TEST_F(CheckButtonTest, StateChangesAndNotifications) {
  GtkCheckButton* b = make_check();
  std::vector<std::string> log;
  b->on_toggled = [&](bool on) { log.push_back(on ? "toggled on" : "toggled off"); };
  b->on_clicked = [&] { log.push_back("clicked"); };

  b->set_active(false);  // no change, no notice
  EXPECT_TRUE(log.empty());
  // A real change of state also clears the dash, which the check after set_active(true) shows.
  b->inconsistent = true;
  b->set_active(true);
  EXPECT_FALSE(b->inconsistent);
  EXPECT_EQ(log, (std::vector<std::string>{"toggled on"}));

  log.clear();
  b->inconsistent = true;
  // toggle() sends two notices, on_toggled before on_clicked, whereas set_active() above sent
  // on_toggled alone.
  b->toggle();
  EXPECT_FALSE(b->active);
  EXPECT_FALSE(b->inconsistent);
  EXPECT_EQ(log, (std::vector<std::string>{"toggled off", "clicked"}));

  // An unchanged state keeps the dash.
  b->inconsistent = true;
  // toggle() left active false, so this call changes nothing and returns the control with its dash
  // intact.
  b->set_active(false);
  EXPECT_TRUE(b->inconsistent);
}

}  // namespace
}  // namespace wt
