// The theme catalogue: palette layout and sample colours, exact lookup, and the design
// record that a theme produces.
#include <cstddef>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/core/core.h"

namespace {

// A null value removes the variable on either platform: _putenv_s has no unset call of its own,
// but an empty string deletes the variable, after which getenv returns null as it does after
// unsetenv.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Restores BRISK_ROUNDED and the design record after each test.
class ThemeTest : public testing::Test {
 protected:
  // Kept apart from old_rounded, since an unset variable and one set to an empty string both leave
  // that string empty.
  bool had_rounded = false;
  std::string old_rounded;
  Design saved;
  void SetUp() override {
    const char* v = std::getenv("BRISK_ROUNDED");
    had_rounded = v != nullptr;
    // Copied into a string before the next step, because changing the environment can invalidate
    // the pointer getenv returned.
    if (had_rounded) old_rounded = v;
    // Without this, a BRISK_ROUNDED of "off" or "0" in the caller's environment would make
    // bk_apply_design skip its work and fail ApplyDesignFromTheme.
    set_env("BRISK_ROUNDED", nullptr);
    saved = xf::design_ref();
  }
  void TearDown() override {
    set_env("BRISK_ROUNDED", had_rounded ? old_rounded.c_str() : nullptr);
    // design_ref hands out the one shared Design by reference, so a test's changes would otherwise
    // reach whichever test runs next.
    xf::design_ref() = saved;
  }
};

// The palette slots in their numbered order.
BkRgb8 BkTheme::*const kSlots[18] = {
    &BkTheme::window_bg,    &BkTheme::text_fg, &BkTheme::surface_bg, &BkTheme::accent,
    &BkTheme::selection_bg, &BkTheme::outline, &BkTheme::muted_fg,   &BkTheme::success,
    &BkTheme::warning,      &BkTheme::danger,  &BkTheme::blue,       &BkTheme::green,
    &BkTheme::yellow,       &BkTheme::red,     &BkTheme::purple,     &BkTheme::cyan,
    &BkTheme::orange,       &BkTheme::extra};

// Packs a colour as 0xRRGGBB so that it compares with the literals in the table: r 0x0d, g 0x11, b
// 0x17 give 0x0d1117.
uint32_t hex(const BkRgb8& c) {
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

// A design in which every field differs from what any theme stores.
Design scrambled() {
  // A field left at its default here would pass expect_applied even if bk_apply_design never wrote
  // it, so a field added to Design needs an odd value here too.
  Design d;
  d.rounded = false;
  d.radius_scale_large = 9;
  d.radius_scale_small = 9;
  d.pad_scale = 9;
  d.base_radius = 99;
  d.card_border_width = 99;
  d.shadow_offset_y = 99;
  d.shadow_blur = 99;
  d.shadow_strength = 9;
  d.lighten = 9;
  d.darken = 9;
  d.window_bg = {1, 2, 3};
  return d;
}

// A theme turns rounding on with its own shadow strength and window colour; every other
// field takes the built-in value, the same that DesignStartsFlat below names.
void expect_applied(const Design& d, double shadow, Srgb bg, const char* what) {
  EXPECT_TRUE(d.rounded) << what;
  EXPECT_EQ(1.1, d.radius_scale_large) << what;
  EXPECT_EQ(0.5, d.radius_scale_small) << what;
  EXPECT_EQ(0.9, d.pad_scale) << what;
  EXPECT_EQ(16, d.base_radius) << what;
  EXPECT_EQ(1, d.card_border_width) << what;
  EXPECT_EQ(6, d.shadow_offset_y) << what;
  EXPECT_EQ(16, d.shadow_blur) << what;
  // The comparison of doubles is exact: the design has to hold the very constant, not a value
  // computed near it.
  EXPECT_EQ(shadow, d.shadow_strength) << what;
  EXPECT_EQ(0.07, d.lighten) << what;
  EXPECT_EQ(0.05, d.darken) << what;
  EXPECT_EQ(bg.r, d.window_bg.r) << what;
  EXPECT_EQ(bg.g, d.window_bg.g) << what;
  EXPECT_EQ(bg.b, d.window_bg.b) << what;
}

TEST(ThemeTable, PaletteIsEighteenPackedSlots) {
  EXPECT_EQ(3u, sizeof(BkRgb8));
  // The last slot starts 17 x 3 = 51 bytes after the first, which leaves no room for padding
  // between them.
  EXPECT_EQ(offsetof(BkTheme, window_bg) + 17 * 3, offsetof(BkTheme, extra));
}

TEST(ThemeTable, SampleColoursSitInTheirSlots) {
  struct Case {
    int theme;
    int slot;
    uint32_t rgb;
  };
  // First and last slot of the first and last theme, and slots where neighbours differ.
  const Case cases[] = {
      {0, 0, 0x0d1117},  {0, 17, 0xf778ba},  {11, 0, 0xfdf6e3},  {11, 17, 0xd33682},
      {1, 4, 0x3e4451},  {2, 5, 0x44475a},   {3, 6, 0xa59f85},   {4, 16, 0xff9e64},
      {5, 14, 0xcba6f7}, {6, 3, 0x88c0d0},   {7, 2, 0x073642},   {8, 1, 0xebdbb2},
      {9, 7, 0x1a7f37},  {10, 10, 0x1e66f5}, {10, 15, 0x179299}, {11, 7, 0x6b7f00},
      {7, 7, 0x859900},  {9, 4, 0xddf4ff},
  };
  for (const Case& c : cases) {
    // kSlots turns a slot number into a member: {7, 2, 0x073642} reads surface_bg of kBkThemes[7].
    EXPECT_EQ(c.rgb, hex(kBkThemes[c.theme].*kSlots[c.slot]))
        << kBkThemes[c.theme].name << " slot " << c.slot;
  }
  EXPECT_STREQ("Catppuccin Mocha", kBkThemes[5].title);
  EXPECT_STREQ("Solarized Light", kBkThemes[11].title);
}

TEST(ThemeTable, LookupIsExact) {
  struct Case {
    const char* name;
    int index;  // -1: not found
  };
  const Case cases[] = {
      {"github-dark", 0},  {"nord", 6},   {"solarized-light", 11}, {"Nord", -1},
      {"github dark", -1}, {"nord ", -1}, {" nord", -1},           {"", -1},
      {"github", -1},      {"dark", -1},
  };
  for (const Case& c : cases) {
    const BkTheme* want = c.index >= 0 ? &kBkThemes[c.index] : nullptr;
    // Compares addresses, so the lookup has to return the entry inside kBkThemes itself, and null
    // for a name that differs in case, has an extra space or is just part of a name.
    EXPECT_EQ(want, bk_theme_find(c.name)) << "'" << c.name << "'";
  }
}

TEST_F(ThemeTest, ApplyDesignFromTheme) {
  struct Case {
    const char* name;
    double shadow;
    Srgb bg;
  };
  // The window colour is the theme's slot 0: solarized-light's 253, 246, 227 is the 0xfdf6e3 that
  // SampleColoursSitInTheirSlots expects there. The two light themes take the weaker shadow.
  const Case cases[] = {
      {"github-light", 0.18, {255, 255, 255}},
      {"nord", 0.45, {46, 52, 64}},
      {"solarized-light", 0.18, {253, 246, 227}},
      {"gruvbox-dark", 0.45, {40, 40, 40}},
  };
  for (const Case& c : cases) {
    // Scrambled again for each theme, or values left by the one before could hide a field that was
    // not written.
    xf::design_ref() = scrambled();
    bk_apply_design(bk_theme_find(c.name));
    expect_applied(xf::design_ref(), c.shadow, c.bg, c.name);
  }
}

TEST_F(ThemeTest, NullThemeKeepsDesign) {
  xf::design_ref() = scrambled();
  bk_apply_design(nullptr);
  // An applied theme would have stored 16 here and turned rounding on.
  EXPECT_EQ(99, xf::design_ref().base_radius);
  EXPECT_FALSE(xf::design_ref().rounded);
}

TEST_F(ThemeTest, RoundedOffKeepsDesign) {
  struct Case {
    const char* env;
    bool applied;
  };
  // The match is exact: "off" and "0" block the theme, while other case, other words or a trailing
  // space let it through.
  const Case cases[] = {
      {"off", false},  {"0", false}, {"OFF", true}, {"no", true},
      {"false", true}, {"0 ", true}, {"1", true},
  };
  for (const Case& c : cases) {
    set_env("BRISK_ROUNDED", c.env);
    // Starts from the defaults, whose rounded is false, so a true value afterwards can come only
    // from the apply.
    xf::design_ref() = Design{};
    bk_apply_design(bk_theme_find("nord"));
    EXPECT_EQ(c.applied, xf::design_ref().rounded) << c.env;
    if (!c.applied) {
      // 13 is the default red; nord would have stored 46.
      EXPECT_EQ(13, xf::design_ref().window_bg.r) << c.env;
      EXPECT_EQ(0.45, xf::design_ref().shadow_strength) << c.env;
    }
  }
  // The light theme makes a skipped apply visible in the shadow strength too.
  set_env("BRISK_ROUNDED", "off");
  xf::design_ref() = Design{};
  bk_apply_design(bk_theme_find("github-light"));
  // github-light would have stored 0.18 here and 255 as the green below.
  EXPECT_EQ(0.45, xf::design_ref().shadow_strength);
  EXPECT_EQ(17, xf::design_ref().window_bg.g);
}

TEST(ThemeTable, DesignStartsFlat) {
  const Design d;
  EXPECT_FALSE(d.rounded);
  EXPECT_EQ(1.1, d.radius_scale_large);
  EXPECT_EQ(0.5, d.radius_scale_small);
  EXPECT_EQ(0.9, d.pad_scale);
  EXPECT_EQ(16, d.base_radius);
  EXPECT_EQ(1, d.card_border_width);
  EXPECT_EQ(6, d.shadow_offset_y);
  EXPECT_EQ(16, d.shadow_blur);
  EXPECT_EQ(0.45, d.shadow_strength);
  EXPECT_EQ(0.07, d.lighten);
  EXPECT_EQ(0.05, d.darken);
  // 13, 17, 23 is 0x0d1117, the window colour of theme 0.
  EXPECT_EQ(13, d.window_bg.r);
  EXPECT_EQ(17, d.window_bg.g);
  EXPECT_EQ(23, d.window_bg.b);
}

}  // namespace
