// GtkTextView: the multi-line text area with wrapping, a byte cursor and line scrolling.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/widgets/widgets.h"

namespace {

using Lines = std::vector<std::pair<int, int>>;

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

int line_height(const SStyle& s) {
  return s.font != nullptr ? s.font->ascent + s.font->descent + 4 : 16;
}

int measure(XFontStruct* font, const std::string& text, int start, int length) {
  return xf::text_width_cached(
      font, text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
}

// The visual line that holds the cursor: the first whose range contains it, else the last.
int cursor_row(const Lines& lines, int cursor) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].first <= cursor && cursor <= lines[i].first + lines[i].second) {
      return static_cast<int>(i);
    }
  }
  return static_cast<int>(lines.size()) - 1;
}

// Window x where a visual line starts, moved by the alignment's free space.
int line_origin(const GtkTextView& v, XFontStruct* font, const std::pair<int, int>& line) {
  const int p = v.pad_px();
  int x = v.x0 + p;
  if (v.align != 0) {
    const int f = v.width() - 2 * p - measure(font, v.text, line.first, line.second);
    if (f > 0) x += v.align == 1 ? f / 2 : f;
  }
  return x;
}

// Start of the logical line that holds position pos.
int logical_start(const std::string& text, int pos) {
  if (pos <= 0) return 0;
  const size_t nl = text.rfind('\n', static_cast<size_t>(pos - 1));
  return nl == std::string::npos ? 0 : static_cast<int>(nl) + 1;
}

// End (the newline byte, or the text's end) of the logical line that holds position pos.
int logical_end(const std::string& text, int pos) {
  const size_t nl = text.find('\n', static_cast<size_t>(pos));
  return nl == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(nl);
}

// Inserts one byte at the cursor, as Return and Tab do.
bool insert_control(GtkTextView& v, char byte) {
  if (v.max_length > 0 && v.text.size() >= static_cast<size_t>(v.max_length)) return true;
  v.text.insert(static_cast<size_t>(v.cursor), 1, byte);
  ++v.cursor;
  v.ensure_cursor_visible();
  if (v.on_change) v.on_change();
  return true;
}

}  // namespace

GtkTextView::GtkTextView() {
  class_name = "GtkTextView";
  const BkTheme* theme = bk_theme_active_ref();
  if (theme != nullptr) {
    base_bg = bk_srgb(theme->window_bg);
    // The body is the controls' surface colour; the window colour is only its first value.
    base_bg = bk_srgb(theme->surface_bg);
    disabled_bg = bk_srgb(theme->surface_bg);
    focus_color = bk_srgb(theme->accent);
    disabled_fg = bk_srgb(theme->muted_fg);
    cursor_color = bk_srgb(theme->text_fg);
  }
}

int GtkTextView::pad_px() const {
  if (!xf::rounding_active()) return pad;
  const Design& d = xf::design_ref();
  const int r = std::min(std::max<int>(d.base_radius, 0), 40);
  return std::max(pad, static_cast<int>(std::lround(r * d.pad_scale)));
}

int GtkTextView::visible_rows() const {
  const int lh = line_height(bk_widget_style(*this));
  return std::max(1, (height() - 2 * pad_px()) / lh);
}

void GtkTextView::build_lines(std::vector<std::pair<int, int>>& lines) const {
  lines.clear();
  XFontStruct* font = bk_widget_style(*this).font;
  const int a = width() - 2 * pad_px() - 4;
  const int len = static_cast<int>(text.size());
  int start = 0;
  while (true) {
    const int end = logical_end(text, start);
    if (!wrap || a <= 10) {
      lines.emplace_back(start, end - start);
    } else {
      int s = start;
      do {
        if (measure(font, text, s, end - s) <= a) {
          lines.emplace_back(s, end - s);
          break;
        }
        // The longest prefix that fits, preferring one that ends with a space; at least
        // one byte, so that every pass moves on.
        int fits = 0;
        int at_space = 0;
        for (int n = 1; n <= end - s; ++n) {
          if (measure(font, text, s, n) > a) break;
          fits = n;
          if (text[static_cast<size_t>(s + n - 1)] == ' ') at_space = n;
        }
        const int cut = at_space > 0 ? at_space : std::max(fits, 1);
        lines.emplace_back(s, cut);
        s += cut;
      } while (s < end);
    }
    if (end >= len) break;
    start = end + 1;
  }
}

void GtkTextView::ensure_cursor_visible() {
  Lines lines;
  build_lines(lines);
  const int r = cursor_row(lines, cursor);
  const int v = visible_rows();
  if (r < scroll_row) scroll_row = r;
  if (r >= scroll_row + v) scroll_row = r - v + 1;
}

bool GtkTextView::on_button_press(int x, int y, unsigned button) {
  // Wheel buttons 4 and 5 fall out here: the view does not scroll by the wheel.
  if (!bk_update_control(*this, x, y, button)) return false;

  const SStyle s = bk_widget_style(*this);
  Lines lines;
  build_lines(lines);
  int row = (y - y0 - pad_px()) / line_height(s) + scroll_row;
  row = std::min(row, static_cast<int>(lines.size()) - 1);
  if (row < 0) row = 0;
  const std::pair<int, int>& line = lines[static_cast<size_t>(row)];

  const int origin = line_origin(*this, s.font, line);
  int best = 0;
  int best_d = std::abs(origin - x);
  for (int i = 1; i <= line.second; ++i) {
    const int d = std::abs(origin + measure(s.font, text, line.first, i) - x);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  cursor = line.first + best;
  return true;
}

bool GtkTextView::on_key(unsigned long keysym, const char* typed) {
  if (!focused || !enabled) return false;
  const int len = static_cast<int>(text.size());
  // The program may have replaced the text without moving the cursor.
  cursor = std::max(0, std::min(cursor, len));

  switch (keysym) {
    case XK_Left:
      if (cursor > 0) --cursor;
      ensure_cursor_visible();
      return true;
    case XK_Right:
      if (cursor < len) ++cursor;
      ensure_cursor_visible();
      return true;
    case XK_Home:
      cursor = logical_start(text, cursor);
      ensure_cursor_visible();
      return true;
    case XK_End:
      cursor = logical_end(text, cursor);
      ensure_cursor_visible();
      return true;
    case XK_Up: {
      const int start = logical_start(text, cursor);
      if (start == 0) return true;
      const int prev = logical_start(text, start - 1);
      cursor = prev + std::min(cursor - start, start - 1 - prev);
      ensure_cursor_visible();
      return true;
    }
    case XK_Down: {
      const int start = logical_start(text, cursor);
      const int end = logical_end(text, cursor);
      if (end >= len) return true;
      const int next = end + 1;
      cursor = next + std::min(cursor - start, logical_end(text, next) - next);
      ensure_cursor_visible();
      return true;
    }
    case XK_Page_Up:
      scroll_row = std::max(0, scroll_row - visible_rows());
      return true;
    case XK_Page_Down: {
      Lines lines;
      build_lines(lines);
      const int v = visible_rows();
      scroll_row = std::min(scroll_row + v, std::max(0, static_cast<int>(lines.size()) - v));
      return true;
    }
    default:
      break;
  }
  if (!editable) return false;

  // Return and keypad Enter differ only in bit 7.
  if ((keysym & ~0x80ul) == XK_Return) {
    if (!accepts_return) return false;
    return insert_control(*this, '\n');
  }
  if (keysym == XK_BackSpace) {
    if (cursor == 0) return true;
    text.erase(static_cast<size_t>(cursor - 1), 1);
    --cursor;
    ensure_cursor_visible();
    if (on_change) on_change();
    return true;
  }
  if (keysym == XK_Delete) {
    if (cursor == len) return true;
    text.erase(static_cast<size_t>(cursor), 1);
    if (on_change) on_change();
    return true;
  }
  if (keysym == XK_Tab) {
    if (!accepts_tab) return false;
    return insert_control(*this, '\t');
  }

  if (typed == nullptr || !printable(static_cast<unsigned char>(typed[0]))) return false;
  for (const char* p = typed; *p != '\0'; ++p) {
    if (!printable(static_cast<unsigned char>(*p))) continue;
    if (max_length > 0 && text.size() >= static_cast<size_t>(max_length)) break;
    text.insert(static_cast<size_t>(cursor), 1, *p);
    ++cursor;
  }
  ensure_cursor_visible();
  if (on_change) on_change();
  return true;
}

void GtkTextView::draw() {
  if (!visible || display == nullptr) return;
  const SStyle s = bk_draw_field_frame(*this, enabled ? base_bg : disabled_bg, focus_color);

  Lines lines;
  build_lines(lines);
  const int p = pad_px();
  const int lh = line_height(s);
  const int v = visible_rows();
  const int nlines = static_cast<int>(lines.size());
  if (s.font != nullptr) {
    const unsigned long fg = enabled ? s.fg_pixel : bk_widget_pixel(*this, disabled_fg);
    XSetFont(display, gc, s.font->fid);
    XSetForeground(display, gc, fg);
    for (int i = 0; i < v && scroll_row + i < nlines; ++i) {
      const int row = scroll_row + i;
      if (row < 0) continue;
      const std::pair<int, int>& line = lines[static_cast<size_t>(row)];
      if (line.second == 0) continue;
      XDrawString(display, window, gc, line_origin(*this, s.font, line),
                  y0 + p + i * lh + s.font->ascent, text.c_str() + line.first, line.second);
    }
  }

  if (focused && enabled) {
    const int c = std::max(0, std::min(cursor, static_cast<int>(text.size())));
    const int r = cursor_row(lines, c);
    if (r - scroll_row >= 0 && r - scroll_row < v) {
      const std::pair<int, int>& line = lines[static_cast<size_t>(r)];
      const int x = line_origin(*this, s.font, line) +
                    measure(s.font, text, line.first, std::max(0, c - line.first));
      const int y = y0 + p + (r - scroll_row) * lh;
      XSetForeground(display, gc, bk_widget_pixel(*this, cursor_color));
      XDrawLine(display, window, gc, x, y + 1, x, y + lh - 3);
    }
  }
  XFlush(display);
}
