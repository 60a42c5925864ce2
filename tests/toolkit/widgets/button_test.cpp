// GtkButton: press and release rules, keyboard activation, and what it draws.
#include <cstdlib>

#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

// Drives buttons from make_button in two ways: through press, release and send_key, checking
// return values, flags and on_click runs, or through draw, reading colours back from the canvas. A
// press inside an enabled button gives it focus and marks it pressed; the left release that
// follows clears the mark and runs the action if it lands inside a visible button. Keys depend on
// that focus. Rounding, the canvas and the graphics context are shared by the buttons, so tests
// set or clear them before drawing.
class ButtonTest : public WidgetTest {};

TEST_F(ButtonTest, FactoryGeometryAndDefaults) {
  // The numbers are left edge and width: 20 + 150 gives the right edge 170. The top is 140 and the
  // height 34, which the coordinates in later tests rely on.
  GtkButton* b = make_button("List mounts", 20, 150);
  EXPECT_EQ(b->class_name, "GtkButton");
  EXPECT_EQ(b->text, "List mounts");
  EXPECT_EQ(b->x0, 20);
  EXPECT_EQ(b->y0, 140);
  EXPECT_EQ(b->x1, 170);
  EXPECT_EQ(b->y1, 174);
  EXPECT_EQ(b->display, display());
  EXPECT_EQ(b->window, canvas());
  EXPECT_EQ(b->styles, &styles());
  EXPECT_TRUE(b->visible && b->enabled);
  EXPECT_FALSE(b->focused || b->pressed || b->is_default);
  EXPECT_FALSE(static_cast<bool>(b->on_click));
  EXPECT_EQ(GtkButton().text, "Button");
}

// One press followed by one release, with the expected return value of each. The click count and
// both flags are read after the release.
struct MouseCase {
  const char* name;
  bool rounded;
  bool enabled;
  int px, py;
  unsigned pbutton;
  // The release is still consumed and ends the pressed state, but the action must not run.
  bool hide_before_release;
  int rx, ry;
  unsigned rbutton;
  bool press_result;
  bool release_result;
  int clicks;
  bool focused;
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

// The bounds include the right and bottom edges, so (250, 174) is a hit. A release at (300, 150)
// returns true and clears the pressed flag without a click, while a right-button release is
// ignored and leaves the flag set.
TEST_F(ButtonTest, PressAndReleaseTable) {
  for (const MouseCase& c : kMouseCases) {
    SCOPED_TRACE(c.name);
    set_rounding(c.rounded);
    // A new button for each case keeps focus and pressed state from carrying over.
    GtkButton* b = make_button("Go", 100, 150);
    b->enabled = c.enabled;
    int clicks = 0;
    // The action refers to this iteration's counter, so the button must not be activated once the
    // iteration ends.
    b->on_click = [&] { ++clicks; };
    EXPECT_EQ(press(*b, c.px, c.py, c.pbutton), c.press_result);
    if (c.hide_before_release) b->visible = false;
    EXPECT_EQ(release(*b, c.rx, c.ry, c.rbutton), c.release_result);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(b->focused, c.focused);
    EXPECT_EQ(b->pressed, c.pressed_after);
  }
}

TEST_F(ButtonTest, RoundedCornerAcceptedWhenRoundingSwitchedOff) {
  set_rounding(true);
  GtkButton* b = make_button("Go", 100, 150);
  EXPECT_FALSE(press(*b, 101, 141));
  // The same button now takes the same point, so the corner test has to read the setting at press
  // time rather than keep what held at creation.
  setenv("BRISK_ROUNDED", "0", 1);
  EXPECT_TRUE(press(*b, 101, 141));
}

// The result tells whether the key was consumed, not whether something ran: Return on a focused
// button without an action still gives true.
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
  // A new button has no focus, so the key is refused until the press grants it.
  EXPECT_FALSE(send_key(*b, key(XK_Return)));
  EXPECT_TRUE(press(*b, 150, 150));
  EXPECT_TRUE(release(*b, 150, 150));
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(send_key(*b, key(XK_Return)));
  EXPECT_TRUE(send_key(*b, key(XK_space)));
  // One mouse click plus Return and space.
  EXPECT_EQ(clicks, 3);
  EXPECT_TRUE(b->focused);
}

// Columns [x0, x1) of the box that hold a pixel of colour c.
std::pair<int, int> ink_columns(const GtkButton& b, uint32_t c) {
  // Both ends of the result are inclusive, and both stay -1 when the colour is not found.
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
  // Ten pixels from the left edge at mid-height, well clear of the short centred label.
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
  // Both points hold the body colour before the flags are set, so the border colour found later
  // comes from the frames.
  EXPECT_EQ(pixel(150, 143), rgb(kBg));
  EXPECT_EQ(pixel(150, 141), rgb(kBg));
  b->focused = true;
  b->is_default = true;
  b->draw();
  // Focus frame at (x0 + 3, y0 + 3) of size (w - 6) x (h - 6); default frame one in.
  EXPECT_EQ(pixel(150, 143), rgb(kBorder));
  // With a 150 x 34 box the focus frame is 144 x 28 from (103, 143), so its far sides fall on 103
  // + 144 = 247 and 143 + 28 = 171.
  EXPECT_EQ(pixel(103, 157), rgb(kBorder));
  EXPECT_EQ(pixel(247, 157), rgb(kBorder));
  EXPECT_EQ(pixel(150, 171), rgb(kBorder));
  EXPECT_EQ(pixel(150, 141), rgb(kBorder));
  // The default frame starts at 101 and is 148 wide, which puts its right side on 249.
  EXPECT_EQ(pixel(249, 157), rgb(kBorder));
  EXPECT_EQ(pixel(150, 144), rgb(kBg));
}

TEST_F(ButtonTest, FocusFrameIsOnePixelWideAfterAWideLine) {
  XGCValues v;
  v.line_width = 3;
  // The graphics context is shared, so draw must set its own line width. A leftover width of 3
  // would spread the line at 143 over rows 142 to 144.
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
  // The box becomes 4 x 4, so the focus frame's sides work out at 4 - 6 = -2.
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
  // Integer division puts the odd pixel on the right, and the ink must stay within the text width
  // from here.
  const int x = 100 + (150 - l) / 2;
  EXPECT_GE(cols.first, x);
  EXPECT_LT(cols.second, x + l);
  // Compares the blank columns left and right of the ink. A few pixels of slack cover the rounding
  // and the space inside the outer glyphs.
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
    // Proves that the label really is too long, otherwise the checks below would say nothing about
    // shortening.
    ASSERT_NE(shown, label);
    ASSERT_EQ(shown.substr(shown.size() - 3), "...");
    const auto cols = ink_columns(*b, rgb(kFg));
    ASSERT_GE(cols.first, 100 + c.inset);
    EXPECT_LT(cols.second, 250 - c.inset);
    // The label may not be cut more than needed: at inset 2 the ink must span more than 146 pixels
    // less three dots, at inset 14 more than 122 less three dots.
    EXPECT_GT(cols.second - cols.first, 150 - 2 * c.inset - 3 * text_width("."));
  }
}

TEST_F(ButtonTest, DisabledLabelColour) {
  GtkButton* b = make_button("Go", 100, 150);
  b->enabled = false;
  b->draw();
  EXPECT_GT(count(100, 140, 150, 34, rgb(b->disabled_fg)), 0);
  // The normal text colour must be gone entirely, not just drawn over in part.
  EXPECT_EQ(count(100, 140, 150, 34, rgb(kFg)), 0);
}

TEST_F(ButtonTest, HiddenDrawsNothing) {
  GtkButton* b = make_button("Go", 100, 150);
  b->visible = false;
  b->draw();
  // The area is the 150 x 34 box with a 10-pixel margin on each side, so stray drawing just
  // outside it is caught too.
  EXPECT_EQ(count(90, 130, 170, 54, kWhite), 170 * 54);
}

TEST_F(ButtonTest, NoFontDrawsBodyWithoutLabel) {
  GtkButton* b = make_button("Go", 100, 150);
  b->style = "nofont";
  b->focused = true;
  b->draw();
  // The focus frame still appears, so a missing font must skip the label without ending the draw
  // early.
  EXPECT_EQ(pixel(150, 143), rgb(kBorder));
  EXPECT_EQ(count(100, 140, 150, 34, rgb(kFg)), 0);
}

}  // namespace
}  // namespace wt
