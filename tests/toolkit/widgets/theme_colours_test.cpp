// The colours the controls copy from the active theme when they are made.
#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

class ThemeColoursTest : public WidgetTest {};

uint32_t hex(Srgb c) { return rgb(c); }

TEST_F(ThemeColoursTest, BuiltInColoursWithoutATheme) {
  GtkEntry* e = make_entry("hint", 12);
  EXPECT_EQ(hex(e->base_bg), 0xFFFFFFu);
  EXPECT_EQ(hex(e->disabled_bg), 0xEBEBEBu);
  EXPECT_EQ(hex(e->focus_color), 0x3C78C8u);
  EXPECT_EQ(hex(e->selection_bg), 0xB4CDF5u);
  EXPECT_EQ(hex(e->placeholder_fg), 0x969696u);
  EXPECT_EQ(hex(e->disabled_fg), 0x8C8C8Cu);
  EXPECT_EQ(hex(e->cursor_color), 0x141414u);
  GtkLabel* l = make_label("x", 20, 0, 100, 22);
  EXPECT_EQ(hex(l->disabled_fg), 0x8C8C8Cu);
  EXPECT_EQ(hex(l->sel_bg), 0xA0BEE6u);
  GtkTextView v;
  EXPECT_EQ(hex(v.base_bg), 0xFFFFFFu);
  EXPECT_EQ(hex(v.cursor_color), 0x141414u);
  GtkCheckButton c;
  EXPECT_EQ(hex(c.box_bg), 0xFFFFFFu);
}

TEST_F(ThemeColoursTest, PaletteSlotsOfTheActiveTheme) {
  // github-light: window #ffffff, text #1f2328, surface #f6f8fa, accent #0969da,
  // selection #ddf4ff, muted #59636e.
  const BkTheme* theme = bk_theme_find("github-light");
  ASSERT_NE(theme, nullptr);
  // Set before the first control is made, since a control copies its colours at that moment.
  // TearDown puts the null theme back for the next test.
  bk_theme_active_ref() = theme;

  GtkEntry* e = make_entry("hint", 12);
  EXPECT_EQ(hex(e->base_bg), 0xF6F8FAu);
  EXPECT_EQ(hex(e->disabled_bg), 0xF6F8FAu);
  EXPECT_EQ(hex(e->focus_color), 0x0969DAu);
  EXPECT_EQ(hex(e->selection_bg), 0xDDF4FFu);
  EXPECT_EQ(hex(e->placeholder_fg), 0x59636Eu);
  EXPECT_EQ(hex(e->disabled_fg), 0x59636Eu);
  EXPECT_EQ(hex(e->cursor_color), 0x1F2328u);

  GtkLabel* l = make_label("x", 20, 0, 100, 22);
  EXPECT_EQ(hex(l->disabled_fg), 0x59636Eu);
  // A label's selection takes the surface colour, where the entry above takes the theme's
  // selection colour #ddf4ff.
  EXPECT_EQ(hex(l->sel_bg), 0xF6F8FAu);

  GtkTextView v;
  EXPECT_EQ(hex(v.base_bg), 0xF6F8FAu);
  EXPECT_EQ(hex(v.disabled_bg), 0xF6F8FAu);
  EXPECT_EQ(hex(v.focus_color), 0x0969DAu);
  EXPECT_EQ(hex(v.disabled_fg), 0x59636Eu);
  EXPECT_EQ(hex(v.cursor_color), 0x1F2328u);

  GtkCheckButton c;
  EXPECT_EQ(hex(c.box_bg), 0xF6F8FAu);
  // The check button and the button below keep the built-in grey for disabled text; the theme's
  // muted colour does not reach them.
  EXPECT_EQ(hex(c.disabled_fg), 0x8C8C8Cu);

  GtkButton* b = make_button("Go", 20, 100);
  EXPECT_EQ(hex(b->disabled_fg), 0x8C8C8Cu);
}

TEST_F(ThemeColoursTest, ColoursAreTakenWhenTheControlIsMade) {
  GtkEntry* before = make_entry("hint", 12);
  bk_theme_active_ref() = bk_theme_find("nord");
  GtkEntry* after = make_entry("hint", 12);
  // Making a theme active later leaves the existing entry at its built-in blue; only the one made
  // afterwards has the colour from nord.
  EXPECT_EQ(hex(before->focus_color), 0x3C78C8u);
  EXPECT_EQ(hex(after->focus_color), 0x88C0D0u);
}

TEST_F(ThemeColoursTest, StyleIsResolvedAtEveryDraw) {
  GtkButton* b = make_button("Go", 100, 150);
  b->style = "later";
  b->draw();
  EXPECT_EQ(pixel(110, 157), rgb(kBg));  // unknown name: the fallback style
  // A copy of the default style keeps its font, radius and line width, so only the name and body
  // colour differ.
  SStyle later = styles().items.at(0);
  later.name = "later";
  later.bg = {10, 200, 10};
  // The same colour as bg in packed form: 10, 200, 10 is 0x0A, 0xC8, 0x0A.
  later.bg_pixel = 0x0AC80A;
  styles().items.push_back(later);
  b->draw();
  EXPECT_EQ(pixel(110, 157), 0x0AC80Au);
  // The registry outlives the test and SetUp does not trim it, so a style left here would be found
  // by later tests.
  styles().items.pop_back();
}

}  // namespace
}  // namespace wt
