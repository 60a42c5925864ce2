// GtkCheckButton: press and release rules, keys, state changes and the drawn box.
#include <cstdlib>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class CheckButtonTest : public WidgetTest {};

// The window's check box: (145, 88)-(565, 118), unchecked.
GtkCheckButton* make_check() {
  // The tests below delete none of the widgets they get here, so a bare new without keep() would
  // leak.
  GtkCheckButton* c = keep(new GtkCheckButton());
  c->text = "All filesystems (--all, incl. pseudo)";
  c->x0 = 145;
  c->y0 = 88;
  c->x1 = 565;
  c->y1 = 118;
  // A new GtkCheckButton starts active, so it has to be switched off here. The tests attach their
  // callbacks afterwards, so none of them sees this change.
  c->set_active(false);
  return c;
}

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

TEST_F(CheckButtonTest, PressAndReleaseTable) {
  // One mouse event and the value its handler must return. The actions of a case run in order on
  // one widget, so each starts from the state the one before it left.
  struct Action {
    bool press;  // else release
    int x, y;
    unsigned button;
    bool result;
  };
  struct Case {
    const char* name;
    bool enabled;
    std::vector<Action> actions;
    // The state and the click count are checked once, after the last action; between actions just
    // the return values are checked.
    bool active;
    bool pressed;
    bool focused;
    int clicks;
  };
  // In the button 3 row the left press sets pressed, both button 3 releases return false and leave
  // it set, and the left release then toggles once: active is true and clicks is 1. In the row
  // that releases at x = 600, beyond x1 = 565, pressed is cleared but active stays false.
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
    GtkCheckButton* b = make_check();
    b->enabled = c.enabled;
    int clicks = 0;
    // The callback refers to a local of this loop pass, so the widget must not be clicked after
    // the pass ends.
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
  // Hiding between press and release leaves pressed set. The release must still be taken, or the
  // widget would stay pressed; a fresh press on the hidden widget is refused.
  b->visible = false;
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
  // With radius 15 the corner arc is centred at (160, 103). The point (146, 89) is 14 away on both
  // axes, about 19.8 in all, so it is outside; (146, 103) is 14 away and inside.
  EXPECT_TRUE(press(*b, 146, 103));
  // The widget already exists when the setting changes, and the same corner point must now hit, so
  // the corner test has to follow the setting at the time of the press.
  setenv("BRISK_ROUNDED", "off", 1);
  // The accepted press above had no release, so the flag is reset by hand.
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
  // Keypad Enter is refused here, although GtkEntry and GtkTextView take it. A refused key returns
  // false and leaves the box unchecked.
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
    b->focused = c.focused;
    b->enabled = c.enabled;
    EXPECT_EQ(send_key(*b, key(c.keysym)), c.result);
    EXPECT_EQ(b->active, c.active);
  }
}

TEST_F(CheckButtonTest, StateChangesAndNotifications) {
  GtkCheckButton* b = make_check();
  std::vector<std::string> log;
  // Both callbacks write to one log, so the comparisons below check their order as well as their
  // number.
  b->on_toggled = [&](bool on) { log.push_back(on ? "toggled on" : "toggled off"); };
  b->on_clicked = [&] { log.push_back("clicked"); };

  b->set_active(false);  // no change, no notice
  EXPECT_TRUE(log.empty());
  b->inconsistent = true;
  // A real change clears inconsistent and reports on_toggled, but not on_clicked; that notice
  // belongs to toggle(), which sends it after on_toggled.
  b->set_active(true);
  EXPECT_FALSE(b->inconsistent);
  EXPECT_EQ(log, (std::vector<std::string>{"toggled on"}));

  log.clear();
  b->inconsistent = true;
  b->toggle();
  EXPECT_FALSE(b->active);
  EXPECT_FALSE(b->inconsistent);
  EXPECT_EQ(log, (std::vector<std::string>{"toggled off", "clicked"}));

  // An unchanged state keeps the dash.
  b->inconsistent = true;
  // The box is already off after toggle(), so this call changes nothing.
  b->set_active(false);
  EXPECT_TRUE(b->inconsistent);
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
