// GtkTextView: the multi-line text area with wrapping, a byte cursor and line scrolling.
#include <algorithm>

#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

namespace {

using Lines = std::vector<std::pair<int, int>>;

// Splits one byte string into visual rows and works out cursor, click and drawing positions from
// them. The rows are not stored: build_lines measures the text again for each scroll check, click,
// page down and draw, so they match the current text, width and font. Keys that move the cursor
// change it first and then call ensure_cursor_visible, which adjusts scroll_row; draw and clicks
// read scroll_row to map between rows and pixels. Positions are byte offsets, and the up and down
// keys go by newline-separated lines, not wrapped rows.
int line_height(const SStyle& s) {
  return s.font != nullptr ? s.font->ascent + s.font->descent + 4 : 16;
}

// The visual line that holds the cursor: the first whose range contains it, else the last.
int cursor_row(const Lines& lines, int cursor) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // Both ends count, so a cursor at a wrap point matches two rows and the upper one wins: with
    // rows (0, 6) and (6, 5), cursor 6 is at the end of row 0.
    if (lines[i].first <= cursor && cursor <= lines[i].first + lines[i].second) {
      return static_cast<int>(i);
    }
  }
  return static_cast<int>(lines.size()) - 1;
}

// Window x where a visual line starts, moved by the alignment's free space.
int line_origin(const GtkTextView& v, XFontStruct* font, const std::pair<int, int>& line) {
  const int p = v.pad_px();
  if (v.align == 0) return v.x0 + p;
  return bk_align_x(v.x0 + p, v.width() - 2 * p,
                    bk_span_width(font, v.text, line.first, line.second), v.align);
}

// Start of the logical line that holds position pos.
int logical_start(const std::string& text, int pos) {
  if (pos <= 0) return 0;
  // The search begins one byte back, so a newline at pos counts as the end of its own line: in
  // "ab\ncd", position 2 gives 0 and position 3 gives 3.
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
  if (!bk_field_insert(v, byte)) return true;
  v.ensure_cursor_visible();
  if (v.on_change) v.on_change();
  return true;
}

}  // namespace

GtkTextView::GtkTextView() { class_name = "GtkTextView"; }

int GtkTextView::pad_px() const {
  return xf::rounding_active() ? std::max(pad, bk_corner_pad(0)) : pad;
}

int GtkTextView::visible_rows() const {
  const int lh = line_height(bk_widget_style(*this));
  return std::max(1, (height() - 2 * pad_px()) / lh);
}

void GtkTextView::build_lines(std::vector<std::pair<int, int>>& lines) const {
  XFontStruct* font = bk_widget_style(*this).font;
  const int room = width() - 2 * pad_px() - 4;
  const int a = wrap && room > 10 ? room : 0;
  const Font fid = font != nullptr ? font->fid : 0;
  BkWrappedLines& w = wrapped;
  if (w.width == a && w.font == font && w.fid == fid && w.text == text) {
    lines = w.lines;
    return;
  }
  lines.clear();
  const int len = static_cast<int>(text.size());
  int start = 0;
  while (true) {
    const int end = logical_end(text, start);
    if (a == 0) {
      lines.emplace_back(start, end - start);
    } else {
      int s = start;
      do {
        if (bk_span_width(font, text, s, end - s) <= a) {
          lines.emplace_back(s, end - s);
          break;
        }
        // The longest prefix that fits, preferring one that ends with a space; at least
        // one byte, so that every pass moves on. A longer prefix is never narrower, so the
        // longest that fits is found by halving between one that fits and one that does not.
        int fits = 0;
        int over = end - s;
        while (over - fits > 1) {
          const int n = fits + (over - fits) / 2;
          if (bk_span_width(font, text, s, n) <= a) {
            fits = n;
          } else {
            over = n;
          }
        }
        int at_space = fits;
        while (at_space > 0 && text[static_cast<size_t>(s + at_space - 1)] != ' ') --at_space;
        const int cut = at_space > 0 ? at_space : std::max(fits, 1);
        lines.emplace_back(s, cut);
        s += cut;
      } while (s < end);
    }
    if (end >= len) break;
    start = end + 1;
  }
  w.text = text;
  w.font = font;
  w.fid = fid;
  w.width = a;
  w.lines = lines;
}

void GtkTextView::ensure_cursor_visible() {
  Lines lines;
  build_lines(lines);
  const int r = cursor_row(lines, cursor);
  const int v = visible_rows();
  if (r < scroll_row) scroll_row = r;
  // Puts the cursor's row last: with 5 visible rows and r at 12, scroll_row becomes 8 and rows 8
  // to 12 show.
  if (r >= scroll_row + v) scroll_row = r - v + 1;
}

bool GtkTextView::on_button_press(int x, int y, unsigned button) {
  // Wheel buttons 4 and 5 fall out here: the view does not scroll by the wheel.
  if (!bk_update_control(*this, x, y, button)) return false;

  const SStyle s = bk_widget_style(*this);
  Lines lines;
  build_lines(lines);
  // With padding 6, 16 pixel rows and scroll_row 3, a click 45 pixels below y0 gives 39 / 16 + 3 =
  // row 5. The next two steps limit clicks in the padding or under the text to an existing row.
  int row = (y - y0 - pad_px()) / line_height(s) + scroll_row;
  row = std::min(row, static_cast<int>(lines.size()) - 1);
  if (row < 0) row = 0;
  const std::pair<int, int>& line = lines[static_cast<size_t>(row)];

  cursor = line.first + bk_nearest_boundary(s.font, text, line.first, line.second,
                                            line_origin(*this, s.font, line), x);
  return true;
}

bool GtkTextView::on_key(unsigned long keysym, const char* typed) {
  if (!focused || !enabled) return false;
  const int len = static_cast<int>(text.size());
  // The program may have replaced the text without moving the cursor.
  cursor = bk_clamp_pos(cursor, text);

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
      // Keeps the byte column, cut to the length of the line above: in "ab\ncdef", cursor 6 has
      // start 3 and column 3, but the upper line has 2 bytes, so the cursor lands on 2.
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
      // Paging moves only the view; the cursor stays where it is, and the next cursor key scrolls
      // back to it.
      scroll_row = std::max(0, scroll_row - visible_rows());
      return true;
    case XK_Page_Down: {
      Lines lines;
      build_lines(lines);
      const int v = visible_rows();
      // Stops once the last row is at the bottom: 20 rows with 8 visible go from 10 to 12, not 18.
      scroll_row = std::min(scroll_row + v, std::max(0, static_cast<int>(lines.size()) - v));
      return true;
    }
    default:
      break;
  }
  // Cursor and paging keys were handled above, so a read-only view can still be navigated.
  if (!editable) return false;

  if (bk_return_key(keysym)) {
    if (!accepts_return) return false;
    return insert_control(*this, '\n');
  }
  if (keysym == XK_BackSpace || keysym == XK_Delete) {
    if (!bk_field_erase(*this, keysym)) return true;
    // Delete does not move the cursor, so the view keeps its scroll.
    if (keysym == XK_BackSpace) ensure_cursor_visible();
    if (on_change) on_change();
    return true;
  }
  if (keysym == XK_Tab) {
    if (!accepts_tab) return false;
    return insert_control(*this, '\t');
  }

  if (!bk_types_text(typed)) return false;
  bk_field_type(*this, typed, false, 0);
  ensure_cursor_visible();
  if (on_change) on_change();
  return true;
}

void GtkTextView::draw() {
  if (!visible || display == nullptr) return;
  const SStyle s = bk_draw_field_frame(*this);

  Lines lines;
  build_lines(lines);
  const int p = pad_px();
  const int lh = line_height(s);
  const int v = visible_rows();
  const int nlines = static_cast<int>(lines.size());
  if (s.font != nullptr) {
    bk_set_field_text_pen(*this, s);
    for (int i = 0; i < v && scroll_row + i < nlines; ++i) {
      const int row = scroll_row + i;
      if (row < 0) continue;
      const std::pair<int, int>& line = lines[static_cast<size_t>(row)];
      if (line.second == 0) continue;
      xf::draw_text(display, window, gc, s.font, line_origin(*this, s.font, line),
                    y0 + p + i * lh + s.font->ascent, text.c_str() + line.first, line.second);
    }
  }

  if (focused && enabled) {
    const int c = bk_clamp_pos(cursor, text);
    const int r = cursor_row(lines, c);
    if (r - scroll_row >= 0 && r - scroll_row < v) {
      const std::pair<int, int>& line = lines[static_cast<size_t>(r)];
      const int x = line_origin(*this, s.font, line) +
                    bk_span_width(s.font, text, line.first, std::max(0, c - line.first));
      const int y = y0 + p + (r - scroll_row) * lh;
      bk_draw_field_cursor(*this, x, y + 1, y + lh - 3);
    }
  }
}
