// GtkEntry: the single-line text field.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/widgets/widgets.h"

namespace {

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

// The inner inset: scaled with the corner size while rounding is active, else 8 pixels.
int inner_pad() {
  if (!xf::rounding_active()) return 8;
  const Design& d = xf::design_ref();
  const int r = std::min(std::max<int>(d.base_radius, 0), 40);
  return static_cast<int>(std::lround(r * d.pad_scale));
}

// A byte after case conversion by case_mode (1 upper, 2 lower, else unchanged).
char convert_case(char c, int case_mode) {
  if (case_mode == 1 && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (case_mode == 2 && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

int clamp_pos(int v, int len) { return std::max(0, std::min(v, len)); }

// Window x of the text origin: left after the inset, moved by the alignment's free space.
int text_left(const GtkEntry& e) {
  const int p = inner_pad();
  int left = e.x0 + p;
  if (e.align > 0 && !e.text.empty()) {
    const int f = e.width() - 2 * p - e.char_x(static_cast<int>(e.text.size()));
    if (f > 0) left += e.align == 1 ? f / 2 : f;
  }
  return left;
}

// The byte boundary nearest to window x; the earlier one on a tie.
int nearest_boundary(const GtkEntry& e, int x) {
  const int px = x + e.scroll_x - text_left(e);
  const int len = static_cast<int>(e.text.size());
  int best = 0;
  int best_d = std::abs(px);
  for (int i = 1; i <= len; ++i) {
    const int d = std::abs(e.char_x(i) - px);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Keeps cursor and anchor inside the text, whatever the program wrote into the fields.
void clamp_positions(GtkEntry& e) {
  const int len = static_cast<int>(e.text.size());
  e.cursor = clamp_pos(e.cursor, len);
  e.anchor = clamp_pos(e.anchor, len);
}

// Deletes the selection and puts cursor and anchor at its start.
void delete_selection(GtkEntry& e) {
  const int from = std::min(e.anchor, e.cursor);
  const int to = std::max(e.anchor, e.cursor);
  e.text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  e.cursor = e.anchor = from;
}

}  // namespace

GtkEntry::GtkEntry() {
  class_name = "GtkEntry";
  text = "Sample text";
  const BkTheme* theme = bk_theme_active_ref();
  if (theme != nullptr) {
    base_bg = bk_srgb(theme->window_bg);
    // The body is the controls' surface colour; the window colour is only its first value.
    base_bg = bk_srgb(theme->surface_bg);
    disabled_bg = bk_srgb(theme->surface_bg);
    focus_color = bk_srgb(theme->accent);
    selection_bg = bk_srgb(theme->selection_bg);
    placeholder_fg = bk_srgb(theme->muted_fg);
    disabled_fg = bk_srgb(theme->muted_fg);
    cursor_color = bk_srgb(theme->text_fg);
  }
}

GtkEntry* make_entry(const char* placeholder, int y) {
  GtkEntry* e = new GtkEntry();
  e->placeholder = placeholder != nullptr ? placeholder : "";
  e->x0 = 145;
  e->y0 = y;
  e->x1 = 740;
  e->y1 = y + 32;
  e->set_text("");
  return e;
}

int GtkEntry::char_x(int i) const {
  if (i <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(i), text.size());
  return xf::text_width_cached(bk_widget_style(*this).font, text.substr(0, n));
}

void GtkEntry::ensure_cursor_visible() {
  const int c = char_x(cursor);
  const int v = width() - 2 * inner_pad();
  if (c - scroll_x > v) scroll_x = c - v;
  if (c < scroll_x) scroll_x = c;
  if (scroll_x < 0) scroll_x = 0;
}

void GtkEntry::set_text(const std::string& s) {
  text.clear();
  for (char c : s) {
    if (digits_only && (c < '0' || c > '9')) continue;
    text += convert_case(c, case_mode);
  }
  if (max_length > 0 && text.size() > static_cast<size_t>(max_length)) {
    text.resize(static_cast<size_t>(max_length));
  }
  cursor = anchor = static_cast<int>(text.size());
  scroll_x = 0;
  ensure_cursor_visible();
}

bool GtkEntry::on_button_press(int x, int y, unsigned button) {
  if (!bk_update_control(*this, x, y, button)) return false;
  if (text.empty()) {
    cursor = anchor = 0;
  } else if (select_on_click) {
    anchor = 0;
    cursor = static_cast<int>(text.size());
  } else {
    cursor = anchor = nearest_boundary(*this, x);
  }
  dragging = true;
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_motion(int x, int) {
  if (!dragging) return false;
  clamp_positions(*this);
  cursor = text.empty() ? 0 : nearest_boundary(*this, x);
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_key(unsigned long keysym, const char* typed) {
  if (!focused || !enabled) return false;
  clamp_positions(*this);
  const int len = static_cast<int>(text.size());
  const bool selection = anchor != cursor;

  // Return and keypad Enter differ only in bit 7.
  if ((keysym & ~0x80ul) == XK_Return) {
    if (on_activate) on_activate();
    return true;
  }
  switch (keysym) {
    case XK_Home:
      cursor = anchor = 0;
      ensure_cursor_visible();
      return true;
    case XK_Left:
      if (selection) {
        cursor = std::min(anchor, cursor);
      } else if (cursor > 0) {
        --cursor;
      }
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_Right:
      if (selection) {
        cursor = std::max(anchor, cursor);
      } else if (cursor < len) {
        ++cursor;
      }
      anchor = cursor;
      ensure_cursor_visible();
      return true;
    case XK_End:
      cursor = anchor = len;
      ensure_cursor_visible();
      return true;
    default:
      break;
  }
  if (!editable) return false;

  if (keysym == XK_BackSpace || keysym == XK_Delete) {
    if (selection) {
      delete_selection(*this);
    } else if (keysym == XK_BackSpace) {
      if (cursor == 0) return true;
      text.erase(static_cast<size_t>(cursor - 1), 1);
      anchor = --cursor;
    } else {
      if (cursor == len) return true;
      text.erase(static_cast<size_t>(cursor), 1);
      anchor = cursor;
    }
    ensure_cursor_visible();
    if (on_change) on_change();
    return true;
  }

  if (typed == nullptr || !printable(static_cast<unsigned char>(typed[0]))) return false;
  if (selection) delete_selection(*this);
  for (const char* p = typed; *p != '\0'; ++p) {
    if (!printable(static_cast<unsigned char>(*p))) continue;
    if (digits_only && (*p < '0' || *p > '9')) continue;
    if (max_length > 0 && text.size() >= static_cast<size_t>(max_length)) break;
    text.insert(static_cast<size_t>(cursor), 1, convert_case(*p, case_mode));
    ++cursor;
  }
  anchor = cursor;
  ensure_cursor_visible();
  if (on_change) on_change();
  return true;
}

void GtkEntry::draw() {
  if (!visible || display == nullptr) return;
  clamp_positions(*this);
  const SStyle s = bk_draw_field_frame(*this, enabled ? base_bg : disabled_bg, focus_color);

  const int left = text_left(*this);
  auto boundary_x = [&](int i) { return left + char_x(i) - scroll_x; };

  if (anchor != cursor && (focused || !hide_selection) && height() > 8) {
    // The band stays inside the frame: a scrolled selection would otherwise paint over
    // the neighbouring controls.
    const int bx0 = std::max(boundary_x(std::min(anchor, cursor)), x0 + 3);
    const int bx1 = std::min(boundary_x(std::max(anchor, cursor)), x1 - 3);
    if (bx1 > bx0) {
      XSetForeground(display, gc, bk_widget_pixel(*this, selection_bg));
      XFillRectangle(display, window, gc, bx0, y0 + 4, static_cast<unsigned>(bx1 - bx0),
                     static_cast<unsigned>(height() - 8));
    }
  }

  const int baseline =
      s.font != nullptr ? y0 + (height() + s.font->ascent - s.font->descent) / 2 : 0;
  if (!text.empty() && s.font != nullptr) {
    const unsigned long fg = enabled ? s.fg_pixel : bk_widget_pixel(*this, disabled_fg);
    XSetFont(display, gc, s.font->fid);
    XSetForeground(display, gc, fg);
    const bool hide = masked && !reveal;
    const int len = static_cast<int>(text.size());
    for (int i = 0; i < len; ++i) {
      const int lx = boundary_x(i);
      const int rx = boundary_x(i + 1);
      if (rx <= x0 + 3 || lx >= x1 - 3) continue;
      const char glyph = hide ? '*' : text[static_cast<size_t>(i)];
      XDrawString(display, window, gc, lx, baseline, &glyph, 1);
    }
  }

  if (text.empty() && anchor == cursor && s.font != nullptr && !placeholder.empty()) {
    XSetFont(display, gc, s.font->fid);
    XSetForeground(display, gc, bk_widget_pixel(*this, placeholder_fg));
    XDrawString(display, window, gc, x0 + inner_pad(), baseline, placeholder.c_str(),
                static_cast<int>(placeholder.size()));
  }

  if (focused && enabled) {
    const int cx = boundary_x(cursor);
    XSetForeground(display, gc, bk_widget_pixel(*this, cursor_color));
    XDrawLine(display, window, gc, cx, y0 + 5, cx, y1 - 5);
  }
  XFlush(display);
}
