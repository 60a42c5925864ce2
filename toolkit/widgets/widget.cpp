// What every control shares: the window the factories build for, the common fields, how a
// control finds its style and the pixels of its own colours, the control helpers, and the
// text fields' common state and editing helpers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/widgets/widgets.h"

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

SStyle bk_widget_style(const GtkWidget& w) {
  if (w.styles == nullptr) return SStyle();
  return w.styles->resolve(w.style);
}

unsigned long bk_widget_pixel(const GtkWidget& w, Srgb c) {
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
  const int r = std::min(std::max<int>(d.base_radius, least_radius), 40);
  return static_cast<int>(std::lround(r * d.pad_scale));
}

int bk_label_inset(const SStyle& s) {
  if (!xf::rounding_active()) return 2;
  return std::max(2, bk_corner_pad(xf::font_height(s.font)));
}

GtkTextField::GtkTextField() {
  const BkTheme* theme = bk_theme_active_ref();
  if (theme != nullptr) {
    // The body is the controls' surface colour, not the window's.
    base_bg = bk_srgb(theme->surface_bg);
    disabled_bg = bk_srgb(theme->surface_bg);
    focus_color = bk_srgb(theme->accent);
    disabled_fg = bk_srgb(theme->muted_fg);
    cursor_color = bk_srgb(theme->text_fg);
  }
}

namespace {

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

}  // namespace

// Return and keypad Enter differ only in bit 7.
bool bk_return_key(unsigned long keysym) { return (keysym & ~0x80ul) == XK_Return; }

bool bk_types_text(const char* typed) {
  return typed != nullptr && printable(static_cast<unsigned char>(typed[0]));
}

int bk_clamp_pos(int pos, const std::string& text) {
  return std::max(0, std::min(pos, static_cast<int>(text.size())));
}

char bk_convert_case(char c, int case_mode) {
  if (case_mode == 1 && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (case_mode == 2 && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool bk_field_insert(GtkTextField& f, char c) {
  if (f.max_length > 0 && f.text.size() >= static_cast<size_t>(f.max_length)) return false;
  f.text.insert(static_cast<size_t>(f.cursor), 1, c);
  ++f.cursor;
  return true;
}

void bk_field_type(GtkTextField& f, const char* typed, bool digits_only, int case_mode) {
  for (const char* p = typed; *p != '\0'; ++p) {
    if (!printable(static_cast<unsigned char>(*p))) continue;
    if (digits_only && (*p < '0' || *p > '9')) continue;
    if (!bk_field_insert(f, bk_convert_case(*p, case_mode))) break;
  }
}

bool bk_field_erase(GtkTextField& f, unsigned long keysym) {
  if (keysym == XK_BackSpace) {
    if (f.cursor == 0) return false;
    f.text.erase(static_cast<size_t>(f.cursor - 1), 1);
    --f.cursor;
    return true;
  }
  if (keysym == XK_Delete) {
    if (f.cursor == static_cast<int>(f.text.size())) return false;
    f.text.erase(static_cast<size_t>(f.cursor), 1);
    return true;
  }
  return false;
}

int bk_span_width(XFontStruct* font, const std::string& text, int start, int length) {
  return xf::text_width_cached(
      font, text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

int bk_align_x(int left, int room, int text_w, int align) {
  const int spare = room - text_w;
  if (spare > 0) left += align == 1 ? spare / 2 : spare;
  return left;
}

int bk_nearest_boundary(XFontStruct* font, const std::string& text, int start, int length,
                        int origin, int x) {
  int best = 0;
  int best_d = std::abs(origin - x);
  for (int n = 1; n <= length; ++n) {
    const int d = std::abs(origin + bk_span_width(font, text, start, n) - x);
    if (d < best_d) {
      best = n;
      best_d = d;
    }
  }
  return best;
}

SStyle bk_draw_field_frame(const GtkTextField& f) {
  const Srgb body = f.enabled ? f.base_bg : f.disabled_bg;
  SStyle s = bk_widget_style(f);
  s.bg_pixel = static_cast<uint32_t>(bk_widget_pixel(f, body));
  s.bg = body;
  s.polished = true;
  xf::fill_rounded_rect(f.display, f.window, f.gc, s, f.x0, f.y0, f.x1, f.y1);
  if (f.focused) {
    SStyle o = s;
    o.border = f.focus_color;
    o.border_pixel = static_cast<uint32_t>(bk_widget_pixel(f, f.focus_color));
    o.line_width = 2;
    xf::draw_rounded_outline(f.display, f.window, f.gc, o, f.x0, f.y0, f.x1, f.y1);
  } else {
    xf::draw_rounded_outline(f.display, f.window, f.gc, s, f.x0, f.y0, f.x1, f.y1);
  }
  return s;
}

void bk_set_field_text_pen(const GtkTextField& f, const SStyle& s) {
  const unsigned long fg = f.enabled ? s.fg_pixel : bk_widget_pixel(f, f.disabled_fg);
  XSetFont(f.display, f.gc, s.font->fid);
  XSetForeground(f.display, f.gc, fg);
}

void bk_draw_field_cursor(const GtkTextField& f, int x, int top, int bottom) {
  XSetForeground(f.display, f.gc, bk_widget_pixel(f, f.cursor_color));
  XDrawLine(f.display, f.window, f.gc, x, top, x, bottom);
}
