// The registry of named widget styles.
#include <cstdio>

#include "toolkit/brisk.h"

// Builds named SStyle records and hands copies of them out. add_style_ex allocates the X pixels,
// keeps the Srgb colours beside them and appends the record to items once a font has loaded.
// resolve searches items from the front, so of two styles with one name the earlier wins, and
// falls back to the default style when nothing matches.
void SStyle_Manager::add_style_ex(std::string name, Srgb bg, Srgb active_bg, Srgb border, Srgb fg,
                                  int32_t radius, int32_t line_width,
                                  const std::string& font_name) {
  SStyle s;
  s.bg_pixel = static_cast<uint32_t>(xf::alloc_color_cached(display, screen, bg.r, bg.g, bg.b));
  s.active_pixel = static_cast<uint32_t>(
      xf::alloc_color_cached(display, screen, active_bg.r, active_bg.g, active_bg.b));
  s.border_pixel =
      static_cast<uint32_t>(xf::alloc_color_cached(display, screen, border.r, border.g, border.b));
  s.fg_pixel = static_cast<uint32_t>(xf::alloc_color_cached(display, screen, fg.r, fg.g, fg.b));
  s.bg = bg;
  s.active_bg = active_bg;
  s.border = border;
  s.fg = fg;
  s.polished = true;
  s.radius = radius;
  s.line_width = line_width;
  s.name = std::move(name);

  // The style's own font first, then the two names every X server is expected to know.
  if (!font_name.empty()) s.font = xf::load_font_cached(display, font_name);
  if (s.font == nullptr) s.font = xf::load_font_cached(display, "fixed");
  if (s.font == nullptr) s.font = xf::load_font_cached(display, "helvetica");
  if (s.font == nullptr) {
    std::string tried = font_name.empty() ? std::string() : font_name + ", ";
    std::printf("Failed to load any font (tried: %sfixed, helvetica)\n", tried.c_str());
    return;
  }
  // Reached with a non-null font, so a style added here can be drawn with text at once.
  items.push_back(std::move(s));
}

SStyle SStyle_Manager::resolve(const std::string& name) {
  if (!name.empty()) {
    for (const SStyle& s : items) {
      if (s.name == name) return s;
    }
  }
  if (items.empty()) return SStyle();
  // A bad index is repaired in the manager itself: with 3 items, -1 or 3 becomes 0.
  if (default_index < 0 || static_cast<size_t>(default_index) >= items.size()) {
    default_index = 0;
  }
  return items[static_cast<size_t>(default_index)];
}
