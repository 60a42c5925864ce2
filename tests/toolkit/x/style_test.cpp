// The style registry: registration, lookup with its fallbacks, and font fallback.
#include <cstdio>

#include "tests/toolkit/x/x_env.h"

namespace {

// Checks how the registry stores named styles and how resolve picks one. A style is appended by
// add_style_ex, which turns its colours into pixels and loads its font; resolve then looks for the
// exact name, goes on to the style at default_index, and ends with an empty style if nothing is
// registered. The tests work on registries of their own, but these share the program's display and
// its font cache.
const char kFont[] = "-misc-fixed-medium-r-normal--13-*";

// Returns a registry without styles. The display, screen, window and GC are set first because
// add_style_ex needs a display to allocate colours and load fonts.
SStyle_Manager make_registry() {
  SStyle_Manager m;
  m.display = x_display();
  m.screen = BKXDefaultScreen(m.display);
  m.window = BKXRootWindow(m.display, m.screen);
  m.gc = BKXDefaultGC(m.display, m.screen);
  return m;
}

// "default" and "dark" as the window registers them, "default" made the fallback.
SStyle_Manager window_registry() {
  SStyle_Manager m = make_registry();
  m.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1, kFont);
  m.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6, 1,
                 kFont);
  // "default" is deliberately the second entry: a fallback through default_index gives "default",
  // while a reset to index 0 gives "dark", so the tests can tell the two apart.
  m.default_index = 1;
  return m;
}

TEST(Style, AddStyleFillsTheRecord) {
  SStyle_Manager m = make_registry();
  m.add_style_ex("card", {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}, 6, 2, kFont);
  ASSERT_EQ(m.items.size(), 1u);
  const SStyle& s = m.items[0];
  // A 24-bit TrueColor screen gives the colour itself as the pixel.
  EXPECT_EQ(s.bg_pixel, rgb(10, 20, 30));
  EXPECT_EQ(s.active_pixel, rgb(40, 50, 60));
  EXPECT_EQ(s.border_pixel, rgb(70, 80, 90));
  EXPECT_EQ(s.fg_pixel, rgb(100, 110, 120));
  EXPECT_EQ(rgb(s.bg), rgb(10, 20, 30));
  EXPECT_EQ(rgb(s.active_bg), rgb(40, 50, 60));
  EXPECT_EQ(rgb(s.border), rgb(70, 80, 90));
  EXPECT_EQ(rgb(s.fg), rgb(100, 110, 120));
  EXPECT_TRUE(s.polished);
  EXPECT_EQ(s.radius, 6);
  EXPECT_EQ(s.line_width, 2);
  EXPECT_EQ(s.name, "card");
  ASSERT_NE(s.font, nullptr);
  // The same pointer, not just an equal font: both requests are answered from the cache.
  EXPECT_EQ(s.font, xf::load_font_cached(x_display(), kFont));
}

TEST(Style, ResolveFindsExactNamesElseTheFallback) {
  SStyle_Manager m = window_registry();
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"dark", "dark"},     {"default", "default"}, {"Dark", "default"},     {"dark ", "default"},
      {"never", "default"}, {"", "default"},        {"defaultx", "default"}, {"dar", "default"},
  };
  // Nothing is trimmed, folded or matched by prefix: "Dark", "dark " and "dar" all miss and get
  // the fallback.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.resolve(c.name).name, c.want);
  }
  EXPECT_EQ(m.default_index, 1);
}

TEST(Style, ResolveResetsAnOutOfRangeFallbackToTheFirst) {
  // With two styles the valid indexes are 0 and 1, so 2 is the first one past the end. The
  // registry is rebuilt for each index because resolve changes default_index.
  for (int index : {5, 2, -1}) {
    SCOPED_TRACE(index);
    SStyle_Manager m = window_registry();
    m.default_index = index;
    EXPECT_EQ(m.resolve("unregistered").name, "dark");
    EXPECT_EQ(m.default_index, 0);
    // A registered name is found without touching the index.
    m.default_index = index;
    EXPECT_EQ(m.resolve("default").name, "default");
    EXPECT_EQ(m.default_index, index);
  }
}

TEST(Style, EmptyRegistryResolvesToTheEmptyStyle) {
  SStyle_Manager m = make_registry();
  // An index that would be out of range must not be used to reach into the empty list.
  m.default_index = 3;
  for (const char* name : {"", "default"}) {
    SStyle s = m.resolve(name);
    // The OR is 0 only if all four pixels are 0.
    EXPECT_EQ(s.bg_pixel | s.active_pixel | s.border_pixel | s.fg_pixel, 0u);
    EXPECT_EQ(rgb(s.bg) | rgb(s.active_bg) | rgb(s.border) | rgb(s.fg), 0u);
    EXPECT_FALSE(s.polished);
    EXPECT_EQ(s.radius, 0);
    EXPECT_EQ(s.line_width, 1);
    EXPECT_EQ(s.font, nullptr);
    EXPECT_TRUE(s.name.empty());
  }
}

TEST(Style, ResolveReturnsACopy) {
  SStyle_Manager m = window_registry();
  SStyle s = m.resolve("dark");
  s.bg_pixel = 1;
  s.name = "changed";
  // Changing s must not reach the registered style, or one caller's edit would show up in later
  // lookups.
  EXPECT_NE(m.resolve("dark").bg_pixel, s.bg_pixel);
  EXPECT_EQ(m.resolve("dark").bg_pixel, rgb(45, 45, 48));
  EXPECT_NE(m.resolve("dark").name, s.name);
}

TEST(Style, DuplicateNamesKeepTheFirstVisible) {
  SStyle_Manager m = make_registry();
  m.add_style_ex("default", {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 6, 1, kFont);
  m.add_style_ex("default", {9, 9, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 6, 1, kFont);
  // The second style is stored too, but lookup stops at the first match, so it cannot be reached
  // by name.
  EXPECT_EQ(m.items.size(), 2u);
  EXPECT_EQ(rgb(m.resolve("default").bg), rgb(1, 2, 3));
}

TEST(Style, UnknownFontFallsBackToFixed) {
  SStyle_Manager m = make_registry();
  for (const char* font : {"-no-such-foundry-font-*", ""}) {
    SCOPED_TRACE(font);
    m.add_style_ex("s", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 6, 1, font);
    ASSERT_FALSE(m.items.empty());
    EXPECT_NE(m.items.back().font, nullptr);
    // Both the unknown pattern and the empty name must end at the very font that "fixed" loads.
    EXPECT_EQ(m.items.back().font, xf::load_font_cached(x_display(), "fixed"));
  }
}

}  // namespace
