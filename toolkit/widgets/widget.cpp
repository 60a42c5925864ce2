// What every control shares: the window the factories build for, the common fields, the key
// record of an X key event, how a control finds its style and the pixels of its own
// colours, and the control helpers.
#include <algorithm>
#include <cmath>

#include "toolkit/widgets/widgets.h"

// Gives controls a common start and common answers to clicks, keys and styling. The constructor
// copies the globals below into the control, so later changes to them do not reach controls
// already made. Presses pass through bk_update_control for hit testing and focus; bk_press_control
// adds the pressed flag, which bk_release_control later reads and clears.
Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;
SStyle_Manager* g_styles = nullptr;

GtkWidget::GtkWidget()
    : display(g_display),
      screen(g_display != nullptr ? BKXDefaultScreen(g_display) : 0),
      window(g_window),
      gc(g_gc),
      styles(g_styles) {}

BkKey bk_key_from_event(XKeyEvent& e) {
  char text[32];
  KeySym keysym = 0;
  const int n = XLookupString(&e, text, 31, &keysym, nullptr);
  BkKey k;
  k.keysym = static_cast<unsigned long>(keysym);
  // Up to the first NUL, as a control reads the text: Control+space types one.
  text[std::max(0, std::min(n, 31))] = '\0';
  k.text = text;
  k.state = e.state;
  return k;
}

SStyle bk_widget_style(const GtkWidget& w) {
  if (w.styles == nullptr) return SStyle();
  return w.styles->resolve(w.style);
}

unsigned long bk_widget_pixel(const GtkWidget& w, Srgb c) {
  // Display and screen are taken from the same place, as a screen number means something only on
  // its own display.
  Display* d = w.styles != nullptr ? w.styles->display : w.display;
  int screen = w.styles != nullptr ? w.styles->screen : w.screen;
  if (d == nullptr) return 0;
  return xf::alloc_color_cached(d, screen, c.r, c.g, c.b);
}

void bk_set_box(GtkWidget& w, int x0, int y0, int x1, int y1) {
  w.x0 = x0;
  w.y0 = y0;
  w.x1 = x1;
  w.y1 = y1;
}

bool bk_widget_hit(const GtkWidget& w, int x, int y) {
  return xf::rounded_contains(x, y, w.x0, w.y0, w.x1, w.y1,
                              xf::radius_for(w.width(), w.height(), 0));
}

bool bk_update_control(GtkWidget& w, int x, int y, unsigned button) {
  if (!w.visible || !bk_widget_hit(w, x, y) || !w.enabled || button != 1) return false;
  w.focused = true;
  return true;
}

bool bk_press_control(GtkWidget& w, bool& pressed, int x, int y, unsigned button) {
  if (!bk_update_control(w, x, y, button)) return false;
  pressed = true;
  return true;
}

BkRelease bk_release_control(GtkWidget& w, bool& pressed, int x, int y, unsigned button) {
  // Only button 1 ends the press; the window need not be redrawn for another button.
  if (!pressed || button != 1) return BkRelease::not_pressed;
  // Cleared before the hit test, so a release outside or on a hidden control also ends the press.
  pressed = false;
  if (!w.visible || !bk_widget_hit(w, x, y)) return BkRelease::ended;
  return BkRelease::clicked;
}

bool bk_activation_key(const GtkWidget& w, unsigned long keysym) {
  return w.focused && w.enabled && (keysym == XK_Return || keysym == XK_space);
}

SStyle bk_control_style(const GtkWidget& w, Srgb disabled_fg) {
  SStyle s = bk_widget_style(w);
  if (!w.enabled) {
    // s is a copy, so the registry's style keeps its colour; fg_pixel and fg are set together so
    // that both describe the same colour.
    s.fg_pixel = static_cast<uint32_t>(bk_widget_pixel(w, disabled_fg));
    s.fg = disabled_fg;
    s.polished = true;
  }
  return s;
}

void bk_set_line_width(const GtkWidget& w, int width) {
  XGCValues v;
  v.line_width = width;
  XChangeGC(w.display, w.gc, GCLineWidth, &v);
}

Srgb bk_srgb(BkRgb8 c) { return Srgb{c.r, c.g, c.b}; }

int bk_corner_pad(int least_radius) {
  const Design& d = xf::design_ref();
  // The limit of 40 comes last and so also caps least_radius: a radius of 50 with a pad scale of
  // 0.5 gives 40 * 0.5 = 20.
  const int r = std::min(std::max<int>(d.base_radius, least_radius), 40);
  return static_cast<int>(std::lround(r * d.pad_scale));
}

int bk_label_inset(const SStyle& s) {
  if (!xf::rounding_active()) return 2;
  return std::max(2, bk_corner_pad(xf::font_height(s.font)));
}
