// Colours of the one TrueColor visual: pure arithmetic on XColor, and a few colour names.
#include <string>

#include "xwin32/core/core.h"

namespace {

// One named colour: name (exact case), pixel 0x00RRGGBB.
struct NamedColor {
  const char* name;
  uint32_t pixel;
};

const NamedColor kNamedColors[] = {
    {"black", 0x000000}, {"white", 0xFFFFFF},  {"red", 0xFF0000},    {"green", 0x00FF00},
    {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},   {"magenta", 0xFF00FF},
    {"gray", 0x808080},  {"grey", 0x808080},   {"orange", 0xFFA500}, {"purple", 0x800080},
};

// The name table, built once on first use (thread-safe) and kept for the process.
const std::map<std::string, uint32_t>& named() {
  static const std::map<std::string, uint32_t> table = [] {
    std::map<std::string, uint32_t> t;
    for (const NamedColor& c : kNamedColors) t[c.name] = c.pixel;
    return t;
  }();
  return table;
}

// Each 16-bit channel is its pixel byte times 257, so 0xFF becomes 0xFFFF.
void set_channels(XColor* color, uint32_t pixel) {
  color->pixel = pixel;
  color->red = uint16_t(((pixel >> 16) & 0xFF) * 257);
  color->green = uint16_t(((pixel >> 8) & 0xFF) * 257);
  color->blue = uint16_t((pixel & 0xFF) * 257);
}

}  // namespace

Status XAllocColor(Display*, Colormap, XColor* color) {
  if (!color) return 0;
  // The high byte of each channel; the low bytes are dropped, not rounded.
  color->pixel = (uint32_t(color->red / 256) << 16) | (uint32_t(color->green / 256) << 8) |
                 uint32_t(color->blue / 256);
  return 1;
}

int XQueryColor(Display*, Colormap, XColor* color) {
  if (!color) return 0;
  set_channels(color, uint32_t(color->pixel));
  return 1;
}

Status XAllocNamedColor(Display*, Colormap, const char* name, XColor* screen_def,
                        XColor* exact_def) {
  const auto& table = named();
  auto it = table.find(name ? name : "");
  bool known = it != table.end();
  for (XColor* c : {screen_def, exact_def}) {
    if (!c) continue;
    if (known) {
      set_channels(c, it->second);
    } else {
      c->pixel = 0;
      c->red = c->green = c->blue = 0;
    }
  }
  return known ? 1 : 0;
}
