// Rounded shapes: the rounding test, the radius rule, the rounded hit test, the fills and
// frames of controls (as cards while rounding is active) and text fitting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// Quarter-circle start angles in 64ths of a degree, one per corner.
constexpr int kAngleTopRight = 0;
// X measures arc angles counterclockwise from three o'clock, so each corner's quarter starts where
// its straight edge ends: the top left one runs from 90 to 180 degrees.
constexpr int kAngleTopLeft = 90 * 64;
constexpr int kAngleBottomLeft = 180 * 64;
constexpr int kAngleBottomRight = 270 * 64;
constexpr int kQuarter = 90 * 64;

// The radius rule with the factor given: the least radius at most 40, scaled, and at most
// half the smaller side.
int scaled_radius(int width, int height, int least, double scale) {
  // The cap of 40 applies before scaling, so a scale above 1 can still pass it. With base_radius
  // 10, least 16 and scale 1.5 the result is 24, but a box 30 high cuts that to 15.
  const int r = std::min(std::max(xf::design_ref().base_radius, least), 40);
  const int scaled = static_cast<int>(std::lround(r * scale));
  // The outer max turns the negative half side of an inverted box into radius 0.
  return std::max(0, std::min(scaled, std::min(width, height) / 2));
}

// Width of text as fit_text measures it: the style font, or 8 pixels a byte.
int measure(const SStyle& style, const std::string& text) {
  return xf::text_width_cached(style.font, text);
}

// Drops the last character of s: one byte, or a whole UTF-8 sequence, so that a shortened
// label never ends in half a character.
void drop_last_char(std::string& s) {
  size_t n = s.size();
  if (n == 0) return;
  size_t i = n - 1;
  auto is_cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (is_cont(static_cast<unsigned char>(s[i]))) {
    // Walks back over continuation bytes to the lead byte, looking at four bytes at most, the
    // longest UTF-8 sequence.
    size_t j = i;
    while (j > 0 && n - j < 4 && is_cont(static_cast<unsigned char>(s[j]))) --j;
    const unsigned char lead = static_cast<unsigned char>(s[j]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The whole sequence goes only if the lead byte's length reaches exactly to the end: for C3
    // A9, j is 0 and len is 2, so both bytes are dropped. Malformed text loses just its last byte,
    // so each call on a non-empty string still shortens it and the loops in fit_text end.
    if (lead >= 0xC0 && j + len == n) i = j;
  }
  s.erase(i);
}

}  // namespace

bool xf::rounding_active() { return design_ref().rounded && !rounding_switched_off(); }

int xf::font_height(const XFontStruct* font) {
  return font != nullptr ? font->ascent + font->descent : 0;
}

int xf::radius_for(int width, int height, int least) {
  const Design& d = design_ref();
  // One long side is enough to count as large: a box 320 wide and 30 high takes
  // radius_scale_large.
  const bool large = height >= 90 || width >= 300;
  return scaled_radius(width, height, least, large ? d.radius_scale_large : d.radius_scale_small);
}

// Edges count as inside, x1 and y1 included. While rounding is off or the radius is not positive,
// the plain box decides.
bool xf::rounded_contains(int px, int py, int x0, int y0, int x1, int y1, int radius) {
  if (px < x0 || px > x1 || py < y0 || py > y1) return false;
  if (!rounding_active() || radius <= 0) return true;
  const int rr = std::min(std::min(x1 - x0, y1 - y0) / 2, radius);
  // Clamps the point to the box shrunk by rr, which gives the nearest corner centre, or a zero
  // distance on one axis beside a straight edge. In a box 0..100 by 0..40 with radius 10, point
  // (2,2) gets centre (10,10) and 64 + 64 > 100, so it is outside; (3,3) gives 98 and is inside.
  const int cx = std::min(std::max(px, x0 + rr), x1 - rr);
  const int cy = std::min(std::max(py, y0 + rr), y1 - rr);
  const int64_t dx = static_cast<int64_t>(px) - cx;
  const int64_t dy = static_cast<int64_t>(py) - cy;
  return dx * dx + dy * dy <= static_cast<int64_t>(rr) * rr;
}

// One record shared by all drawing: fill_rounded_rect writes it and draw_rounded_outline reads and
// clears it, so an outline has to follow its own fill before another box is filled.
xf::RoundedFill& xf::rounded_fill_rect() {
  static RoundedFill last;
  return last;
}

// Tells whether the latest draw_shell call ended in a card; each call resets it first.
bool& xf::shell_rounded_flag() {
  static bool flag = false;
  return flag;
}

void xf::fill_rounded_rect(Display* display, Drawable drawable, GC gc, const SStyle& style, int x0,
                           int y0, int x1, int y1) {
  const int w = x1 - x0;
  const int h = y1 - y0;
  if (rounding_active() && style.polished) {
    const int radius = radius_for(w, h, font_height(style.font));
    if (draw_card(display, drawable, gc, x0, y0, x1, y1, radius, lighten(style.bg),
                  darken(style.bg), style.border, 0.5, nullptr)) {
      rounded_fill_rect() = RoundedFill{true, x0, y0, x1, y1};
      return;
    }
  }
  // Recorded before the size check, so that an earlier card's entry cannot suppress the outline of
  // this box.
  rounded_fill_rect() = RoundedFill{false, x0, y0, x1, y1};
  // An inverted box has nothing to fill; X would read the negative size as a huge one.
  if (w <= 0 || h <= 0) return;
  XSetForeground(display, gc, style.bg_pixel);
  const int r = style.radius;
  // The strict test keeps both bars below at a positive size. With r = 10 a box 20 high fails it
  // and is filled square.
  if (r > 0 && 2 * r < std::min(w, h)) {
    const unsigned d = static_cast<unsigned>(2 * r);
    // Two crossing bars cover all but the four r by r corners, which the quarter discs then fill.
    fill_rect(display, drawable, gc, x0 + r, y0, static_cast<unsigned>(w - 2 * r),
              static_cast<unsigned>(h));
    fill_rect(display, drawable, gc, x0, y0 + r, static_cast<unsigned>(w),
              static_cast<unsigned>(h - 2 * r));
    fill_arc(display, drawable, gc, x0, y0, d, d, kAngleTopLeft, kQuarter);
    fill_arc(display, drawable, gc, x1 - 2 * r, y0, d, d, kAngleTopRight, kQuarter);
    fill_arc(display, drawable, gc, x1 - 2 * r, y1 - 2 * r, d, d, kAngleBottomRight, kQuarter);
    fill_arc(display, drawable, gc, x0, y1 - 2 * r, d, d, kAngleBottomLeft, kQuarter);
  } else {
    fill_rect(display, drawable, gc, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
}

void xf::draw_rounded_outline(Display* display, Drawable drawable, GC gc, const SStyle& style,
                              int x0, int y0, int x1, int y1) {
  RoundedFill& last = rounded_fill_rect();
  const bool same_card =
      last.drawn && last.x0 == x0 && last.y0 == y0 && last.x1 == x1 && last.y1 == y1;
  // Cleared on every call, early returns included, so a second outline of the same box is drawn in
  // full.
  last = RoundedFill{};
  // The card just drawn for this box carries its own thin border.
  if (same_card && (style.line_width == 0 || style.line_width == 1)) return;
  if (x1 < x0 || y1 < y0) return;

  XSetForeground(display, gc, style.border_pixel);
  XGCValues v;
  std::memset(&v, 0, sizeof v);
  // X refuses a negative width with an error; treat it as the thinnest line.
  v.line_width = std::max(0, static_cast<int>(style.line_width));
  XChangeGC(display, gc, GCLineWidth, &v);

  const int r = style.radius;
  if (r <= 0) {
    // X draws a rectangle outline one pixel beyond its width and height, so the far edges land on
    // x1 and y1, just outside the filled area.
    draw_rect(display, drawable, gc, x0, y0, static_cast<unsigned>(x1 - x0),
              static_cast<unsigned>(y1 - y0));
    return;
  }
  const unsigned d = static_cast<unsigned>(2 * r);
  // The straight edges stop r short of each corner, where the arcs join them.
  draw_line(display, drawable, gc, x0 + r, y0, x1 - r, y0);
  draw_line(display, drawable, gc, x1, y0 + r, x1, y1 - r);
  draw_line(display, drawable, gc, x0, y0 + r, x0, y1 - r);
  draw_line(display, drawable, gc, x0 + r, y1, x1 - r, y1);
  draw_arc(display, drawable, gc, x0, y0, d, d, kAngleTopLeft, kQuarter);
  draw_arc(display, drawable, gc, x1 - 2 * r, y0, d, d, kAngleTopRight, kQuarter);
  draw_arc(display, drawable, gc, x1 - 2 * r, y1 - 2 * r, d, d, kAngleBottomRight, kQuarter);
  draw_arc(display, drawable, gc, x0, y1 - 2 * r, d, d, kAngleBottomLeft, kQuarter);
}

// Unlike fill_rounded_rect, it never picks the large factor for its own card, however wide the
// control. If that card is not drawn, the ordinary fill and outline pair takes over, in that order
// because the outline depends on the fill's record.
void xf::draw_polished_control(Display* display, Drawable drawable, GC gc, const SStyle& style,
                               int x0, int y0, int x1, int y1) {
  if (rounding_active() && style.polished) {
    // A button body always takes the small factor.
    const int radius =
        scaled_radius(x1 - x0, y1 - y0, font_height(style.font), design_ref().radius_scale_small);
    if (draw_card(display, drawable, gc, x0, y0, x1, y1, radius, lighten(style.bg),
                  darken(style.bg), style.border, 1.0, nullptr)) {
      return;
    }
  }
  fill_rounded_rect(display, drawable, gc, style, x0, y0, x1, y1);
  draw_rounded_outline(display, drawable, gc, style, x0, y0, x1, y1);
}

void xf::draw_shell(Display* display, Drawable drawable, GC gc, const SStyle& style, Srgb fill,
                    bool as_card, double shadow, int x0, int y0, int x1, int y1,
                    bool style_for_white) {
  shell_rounded_flag() = false;
  const bool rounding = rounding_active();
  // A pure white fill gives way to the style's background only when a polished card is wanted and
  // the caller asked for it.
  if (style_for_white && rounding && as_card && style.polished && fill.r == 255 && fill.g == 255 &&
      fill.b == 255) {
    fill = style.bg;
  }
  if (rounding && as_card) {
    const Srgb border = style.polished ? style.border : tint22(fill);
    const int radius = radius_for(x1 - x0, y1 - y0, font_height(style.font));
    if (draw_card(display, drawable, gc, x0, y0, x1, y1, radius, lighten(fill), darken(fill),
                  border, shadow, nullptr)) {
      shell_rounded_flag() = true;
      return;
    }
  }
  // The plain path does not use fill or set a foreground: the rectangle takes the colour already
  // in gc, so the caller must set that beforehand.
  if (x1 <= x0 || y1 <= y0) return;
  fill_rect(display, drawable, gc, x0, y0, static_cast<unsigned>(x1 - x0),
            static_cast<unsigned>(y1 - y0));
}

std::string xf::fit_text(const SStyle& style, const std::string& text, int max_width) {
  if (max_width <= 0) return std::string();
  if (measure(style, text) <= max_width) return text;
  static const std::string kEllipsis = "...";
  // Without a font the three dots count as 3 * 8 = 24 pixels, matching measure.
  const bool ellipsis_fits = style.font != nullptr
                                 ? text_width_cached(style.font, kEllipsis) <= max_width
                                 : max_width >= 24;
  std::string prefix = text;
  if (ellipsis_fits) {
    // Without a font, "Settings" at max_width 48 shrinks to "Set...", six bytes of 8 pixels. If no
    // character fits beside them, the dots are returned alone.
    while (!prefix.empty()) {
      drop_last_char(prefix);
      if (measure(style, prefix + kEllipsis) <= max_width) break;
    }
    return prefix + kEllipsis;
  }
  // Too narrow for the dots, so the text is simply cut: "Settings" at 20 pixels without a font
  // becomes "Se", and below 8 pixels nothing is left.
  while (!prefix.empty()) {
    drop_last_char(prefix);
    if (measure(style, prefix) <= max_width) break;
  }
  return prefix;
}
