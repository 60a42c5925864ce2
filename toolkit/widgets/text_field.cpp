// What the entry and the text view share as text fields: their common state and colours,
// typing and erasing, measuring and aligning text, the nearest byte boundary to a click,
// and the frame, text pen and cursor they draw.
#include <algorithm>
#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

// Typed bytes are filtered and converted by bk_field_type, which passes them one by one to
// bk_field_insert, where text and cursor change together. Positions are byte offsets, and
// inserting and erasing use the cursor as it stands, so callers clamp it first. Drawing begins
// with bk_draw_field_frame, whose returned style then serves the text pen.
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

// Printable ASCII only: tabs, newlines and the bytes of multi-byte characters are refused, so each
// typed character takes one byte.
bool printable(unsigned char c) { return c >= 32 && c <= 126; }

}  // namespace

bool bk_return_key(unsigned long keysym) { return keysym == XK_Return || keysym == XK_KP_Enter; }

bool bk_types_text(const char* typed) {
  // Only the first byte decides here; bk_field_type checks each one again.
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
  // A max_length of 0 or less means no limit.
  if (f.max_length > 0 && f.text.size() >= static_cast<size_t>(f.max_length)) return false;
  f.text.insert(static_cast<size_t>(f.cursor), 1, c);
  ++f.cursor;
  return true;
}

void bk_field_type(GtkTextField& f, const char* typed, bool digits_only, int case_mode) {
  for (const char* p = typed; *p != '\0'; ++p) {
    if (!printable(static_cast<unsigned char>(*p))) continue;
    if (digits_only && (*p < '0' || *p > '9')) continue;
    // A refused byte is skipped, but a full field ends the loop: "a1b2" with digits_only and room
    // for one byte inserts just the 1.
    if (!bk_field_insert(f, bk_convert_case(*p, case_mode))) break;
  }
}

bool bk_field_erase(GtkTextField& f, unsigned long keysym) {
  if (keysym == XK_BackSpace) {
    // False means nothing changed, which lets callers skip on_change.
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
  // With left 10, room 100 and text 60, align 1 gives 30 and align 2 gives 50. Text that fills or
  // exceeds the room stays at left.
  if (spare > 0) left += align == 1 ? spare / 2 : spare;
  return left;
}

// The result counts bytes from start, not from the beginning of the text. With origin 100 and
// 10-pixel glyphs, x 114 gives 1 and x 116 gives 2; a click beyond either end gives 0 or length.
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
    // The focus border goes into a copy, so the returned style keeps the normal one.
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
  // The font is used unchecked, so callers must have one before they call.
  XSetFont(f.display, f.gc, s.font->fid);
  XSetForeground(f.display, f.gc, fg);
}

void bk_draw_field_cursor(const GtkTextField& f, int x, int top, int bottom) {
  XSetForeground(f.display, f.gc, bk_widget_pixel(f, f.cursor_color));
  xf::draw_line(f.display, f.window, f.gc, x, top, x, bottom);
}
