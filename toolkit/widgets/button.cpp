// GtkButton: the push button.
#include <algorithm>

#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

namespace {

// A frame side that comes out below zero on a tiny button is drawn as 0: X takes sizes
// unsigned, and the wrapped value would frame half the window.
unsigned frame_side(int side) { return side <= 0 ? 0u : static_cast<unsigned>(side); }

// A one-pixel frame inset pixels inside the box, whatever line width the body or an
// earlier control left in the GC.
void draw_inset_frame(const GtkButton& b, const SStyle& s, int inset) {
  bk_set_line_width(b, 1);
  XSetForeground(b.display, b.gc, s.border_pixel);
  xf::draw_rect(b.display, b.window, b.gc, b.x0 + inset, b.y0 + inset,
                frame_side(b.width() - 2 * inset), frame_side(b.height() - 2 * inset));
}

}  // namespace

GtkButton::GtkButton() {
  class_name = "GtkButton";
  text = "Button";
}

GtkButton* make_button(const char* text, int x, int width) {
  GtkButton* b = new GtkButton();
  b->text = text != nullptr ? text : "";
  bk_set_box(*b, x, 140, x + width, 174);
  return b;
}

bool GtkButton::on_key(unsigned long keysym, const char*) {
  if (!bk_activation_key(*this, keysym)) return false;
  if (on_click) on_click();
  return true;
}

bool GtkButton::on_button_press(int x, int y, unsigned button) {
  return bk_press_control(*this, pressed, x, y, button);
}

bool GtkButton::on_button_release(int x, int y, unsigned button) {
  const BkRelease r = bk_release_control(*this, pressed, x, y, button);
  if (r == BkRelease::clicked && on_click) on_click();
  return r != BkRelease::not_pressed;
}

void GtkButton::draw() {
  if (!visible || display == nullptr) return;
  SStyle s = bk_control_style(*this, disabled_fg);
  if (pressed) {
    std::swap(s.bg_pixel, s.active_pixel);
    s.bg = s.active_bg;
  }
  const int w = width();
  const int h = height();
  xf::draw_polished_control(display, window, gc, s, x0, y0, x1, y1);

  if (is_default) draw_inset_frame(*this, s, 1);

  if (s.font != nullptr && !text.empty()) {
    const int inset = bk_label_inset(s);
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
      xf::draw_text(display, window, gc, s.font, x, baseline, shown.c_str(),
                    static_cast<int>(shown.size()));
    }
  }

  if (focused) draw_inset_frame(*this, s, 3);
}
