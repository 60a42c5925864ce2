// GtkCheckButton: a check box with its caption.
#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

namespace {

// Runs a two-state box with a caption. A completed click or an activation key ends in toggle(),
// which flips active and runs both callbacks, while set_active() is the program's way to the same
// state and runs on_toggled alone. draw() reads active and inconsistent, and the dash of
// inconsistent wins over the tick.
constexpr int kBox = 15;

}  // namespace

GtkCheckButton::GtkCheckButton() {
  class_name = "GtkCheckButton";
  text = "Check me";
  const BkTheme* theme = bk_theme_active_ref();
  if (theme != nullptr) box_bg = bk_srgb(theme->surface_bg);
}

void GtkCheckButton::set_active(bool b) {
  // An unchanged value ends here: no callback runs and inconsistent keeps its value.
  if (active == b) return;
  active = b;
  inconsistent = false;
  if (on_toggled) on_toggled(b);
}

void GtkCheckButton::toggle() {
  active = !active;
  // The state is settled before the callbacks run, so they read the new value.
  inconsistent = false;
  if (on_toggled) on_toggled(active);
  if (on_clicked) on_clicked();
}

bool GtkCheckButton::on_key(unsigned long keysym, const char*) {
  if (!bk_activation_key(*this, keysym)) return false;
  toggle();
  return true;
}

bool GtkCheckButton::on_button_press(int x, int y, unsigned button) {
  // The whole box is the target, caption included.
  return bk_press_control(*this, pressed, x, y, button);
}

bool GtkCheckButton::on_button_release(int x, int y, unsigned button) {
  const BkRelease r = bk_release_control(*this, pressed, x, y, button);
  if (r == BkRelease::clicked) toggle();
  return r != BkRelease::not_pressed;
}

void GtkCheckButton::draw() {
  if (!visible || display == nullptr) return;
  SStyle s = bk_control_style(*this, disabled_fg);
  const int by = y0 + (height() - kBox) / 2;
  // The box keeps 2 pixels to the edge on either side (17 = 15 + 2), and a caption on its right
  // starts 6 pixels after it.
  const int bx = box_right ? x1 - 17 : x0 + 2;
  const int caption_x = box_right ? x0 + 2 : x0 + 23;

  XSetForeground(display, gc, bk_widget_pixel(*this, box_bg));
  xf::draw_shell(display, window, gc, s, box_bg, true, 0.0, bx, by, bx + kBox, by + kBox, true);

  XSetForeground(display, gc, s.border_pixel);
  bk_set_line_width(*this, 1);
  // The flag is shared, so it is taken down once read.
  if (xf::shell_rounded_flag()) {
    // The card carries its own border.
    xf::shell_rounded_flag() = false;
  } else {
    xf::draw_rect(display, window, gc, bx, by, kBox, kBox);
  }

  const int cy = (2 * by + kBox) / 2;
  const int cx = (2 * bx + kBox) / 2;
  if (inconsistent || active) {
    XSetForeground(display, gc, s.fg_pixel);
    bk_set_line_width(*this, 2);
    if (inconsistent) {
      xf::draw_line(display, window, gc, bx + 3, cy, bx + 12, cy);
    } else {
      // With bx = 2, cx is 9 and the tick spans x 4 to 14, inside the box's 2 to 17.
      xf::draw_line(display, window, gc, cx - 5, cy, cx - 1, cy + 5);
      xf::draw_line(display, window, gc, cx - 1, cy + 5, cx + 5, cy - 5);
    }
    bk_set_line_width(*this, 1);
  }

  if (s.font != nullptr && !text.empty()) {
    XSetFont(display, gc, s.font->fid);
    XSetForeground(display, gc, s.fg_pixel);
    xf::draw_text(display, window, gc, s.font, caption_x,
                  y0 + (height() + s.font->ascent - s.font->descent) / 2, text.c_str(),
                  static_cast<int>(text.size()));
  }

  if (focused) {
    XSetForeground(display, gc, s.border_pixel);
    xf::draw_rounded_outline(display, window, gc, s, x0, y0, x1, y1);
  }
}
