// GtkButton: the push button.
#include <algorithm>
#include <cmath>

#include "toolkit/widgets/widgets.h"

namespace {

constexpr unsigned long kKeyReturn = 0xFF0D;
constexpr unsigned long kKeySpace = 0x20;

// Room kept free on each side of the label: scaled with the corner size while rounding is
// active, 2 pixels otherwise.
int label_inset(const SStyle& s) {
  if (!xf::rounding_active()) return 2;
  const Design& d = xf::design_ref();
  const int r = std::min(std::max<int>(d.base_radius, xf::font_height(s.font)), 40);
  return std::max(2, static_cast<int>(std::lround(r * d.pad_scale)));
}

// A frame side that comes out below zero on a tiny button is drawn as 0: X takes sizes
// unsigned, and the wrapped value would frame half the window.
unsigned frame_side(int side) { return side <= 0 ? 0u : static_cast<unsigned>(side); }

// The press and release hit area: the box, with the corners rounded while rounding is on.
bool hit(const GtkButton& b, int x, int y) {
  return xf::rounded_contains(x, y, b.x0, b.y0, b.x1, b.y1,
                              xf::radius_for(b.width(), b.height(), 0));
}

}  // namespace

GtkButton::GtkButton() {
  class_name = "GtkButton";
  text = "Button";
}

GtkButton* make_button(const char* text, int x, int width) {
  GtkButton* b = new GtkButton();
  b->text = text != nullptr ? text : "";
  b->x0 = x;
  b->y0 = 140;
  b->x1 = x + width;
  b->y1 = 174;
  return b;
}

bool GtkButton::on_key(unsigned long keysym, const char*) {
  if (!focused || !enabled) return false;
  // Keypad Enter is not an activation key for buttons.
  if (keysym != kKeyReturn && keysym != kKeySpace) return false;
  if (on_click) on_click();
  return true;
}

bool GtkButton::on_button_press(int x, int y, unsigned button) {
  if (!visible) return false;
  if (!hit(*this, x, y)) return false;
  // A disabled button lets the press go on to the next widget.
  if (!enabled || button != 1) return false;
  focused = true;
  pressed = true;
  return true;
}

bool GtkButton::on_button_release(int x, int y, unsigned button) {
  if (!pressed || button != 1) return false;
  pressed = false;
  if (!visible) return true;
  if (!hit(*this, x, y)) return true;
  if (on_click) on_click();
  return true;
}

void GtkButton::draw() {
  if (!visible || display == nullptr) return;
  SStyle s = bk_widget_style(*this);
  if (!enabled) {
    s.fg_pixel = static_cast<uint32_t>(bk_widget_pixel(*this, disabled_fg));
    s.fg = disabled_fg;
    s.polished = true;
  }
  if (pressed) {
    std::swap(s.bg_pixel, s.active_pixel);
    s.bg = s.active_bg;
  }
  const int w = width();
  const int h = height();
  xf::draw_polished_control(display, window, gc, s, x0, y0, x1, y1);

  // The frames are one pixel wide whatever the body or an earlier control left in the GC.
  XGCValues one;
  one.line_width = 1;
  if (is_default) {
    XChangeGC(display, gc, GCLineWidth, &one);
    XSetForeground(display, gc, s.border_pixel);
    XDrawRectangle(display, window, gc, x0 + 1, y0 + 1, frame_side(w - 2), frame_side(h - 2));
  }

  if (s.font != nullptr && !text.empty()) {
    const int inset = label_inset(s);
    const std::string shown = xf::fit_text(s, text, w - 2 * inset);
    if (!shown.empty()) {
      XSetFont(display, gc, s.font->fid);
      XSetForeground(display, gc, s.fg_pixel);
      const int l = xf::text_width_cached(s.font, shown);
      int x = w >= l ? x0 + std::max((w - l) / 2, inset) : x0 + inset;
      // Keep the inset on the right too whenever the label and both insets fit.
      if (x1 - inset - l >= x0 + inset) x = std::min(x, x1 - inset - l);
      const int twice = h + s.font->ascent - s.font->descent;
      const int baseline = y0 + (twice >= 0 ? twice / 2 : -((1 - twice) / 2));
      XDrawString(display, window, gc, x, baseline, shown.c_str(), static_cast<int>(shown.size()));
    }
  }

  if (focused) {
    XChangeGC(display, gc, GCLineWidth, &one);
    XSetForeground(display, gc, s.border_pixel);
    XDrawRectangle(display, window, gc, x0 + 3, y0 + 3, frame_side(w - 6), frame_side(h - 6));
  }
  XFlush(display);
}
