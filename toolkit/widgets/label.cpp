// GtkLabel: read-only text, aligned in its box, optionally wrapped at spaces.
#include <algorithm>

#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

namespace {

// The text as shown: "&&" is a literal '&', any other '&' only marks the next byte.
std::string strip_mnemonics(const std::string& text) {
  // "&File && Co&" becomes "File & Co": a '&' at the very end marks nothing and is dropped.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size()) {
      out += text[++i];
    }
  }
  return out;
}

}  // namespace

GtkLabel::GtkLabel() {
  class_name = "GtkLabel";
  text = "Label";
  const BkTheme* theme = bk_theme_active_ref();
  if (theme != nullptr) {
    disabled_fg = bk_srgb(theme->muted_fg);
    sel_bg = bk_srgb(theme->surface_bg);
  }
}

GtkLabel* make_label(const char* text, int x, int y, int width, int height) {
  GtkLabel* l = new GtkLabel();
  l->text = text != nullptr ? text : "";
  bk_set_box(*l, x, y, x + width, y + height);
  return l;
}

std::vector<std::string> GtkLabel::wrap_lines(const SStyle& s) const {
  const std::string shown = use_mnemonic ? strip_mnemonics(text) : text;
  // Without wrapping there is exactly one line, even for empty text.
  if (!wrap) return {shown};

  const int available = width() - 2 * bk_label_inset(s);
  std::vector<std::string> lines;
  std::string current;
  size_t start = 0;
  // Words are added to a line for as long as it fits. A word wider than the room gets a line of
  // its own and is not broken. Leading spaces vanish, because an empty current is simply replaced
  // by the next word.
  while (true) {
    const size_t space = shown.find(' ', start);
    const std::string word =
        shown.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (current.empty()) {
      current = word;
    } else {
      std::string candidate = current + " " + word;
      if (xf::text_width_cached(s.font, candidate) <= available) {
        current = std::move(candidate);
      } else {
        lines.push_back(current);
        current = word;
      }
    }
    if (space == std::string::npos) break;
    start = space + 1;
  }
  // The last line has not been stored yet. Storing it even when empty means the result has at
  // least one line.
  lines.push_back(current);
  return lines;
}

void GtkLabel::draw() {
  if (!visible || display == nullptr) return;
  const SStyle s = bk_control_style(*this, disabled_fg);
  const std::vector<std::string> lines = wrap_lines(s);
  const int n = static_cast<int>(lines.size());
  const int a = s.font != nullptr ? s.font->ascent + s.font->descent + 2 : 14;
  const int top = y0 + static_cast<int>((height() - a * n) * yalign);
  const int inset = bk_label_inset(s);
  const int left = x0 + inset;
  const int len = static_cast<int>(text.size());

  for (int i = 0; i < n; ++i) {
    const int d = top + a * i;
    // A line that would cross the bottom edge is left out, and so are those after it, which lie
    // lower still.
    if (d + a > y1) break;
    const std::string& line = lines[static_cast<size_t>(i)];
    const int lw = xf::text_width_cached(s.font, line);
    // A line wider than the room has negative free space; the maximum keeps its start at the inset
    // instead of moving it out to the left.
    const int x = std::max(left, left + static_cast<int>((width() - 2 * inset - lw) * xalign));

    // The selection is measured on the text itself, not on the shown text.
    if (selectable && sel_start >= 0 && sel_start < sel_end && n == 1) {
      // substr throws when it starts past the end, so both ends are cut to the text. If both land
      // on len, the width is 0 and nothing is filled.
      const int from = std::min(sel_start, len);
      const int to = std::min(sel_end, len);
      const int hx = x + xf::text_width_cached(s.font, text.substr(0, static_cast<size_t>(from)));
      const int hw = xf::text_width_cached(
          s.font, text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
      if (hw > 0 && a > 2) {
        XSetForeground(display, gc, bk_widget_pixel(*this, sel_bg));
        xf::fill_rect(display, window, gc, hx, d + 1, static_cast<unsigned>(hw),
                      static_cast<unsigned>(a - 2));
      }
    }

    if (s.font != nullptr && !line.empty()) {
      XSetFont(display, gc, s.font->fid);
      XSetForeground(display, gc, s.fg_pixel);
      xf::draw_text(display, window, gc, s.font, x, d + s.font->ascent, line.c_str(),
                    static_cast<int>(line.size()));
    }
  }
}
