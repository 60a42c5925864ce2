// GtkEntry: the single-line text field.
#include <algorithm>

#include "toolkit/internal.h"
#include "toolkit/widgets/widgets.h"

namespace {

// The inner inset: scaled with the corner size while rounding is active, else 8 pixels.
int inner_pad() { return xf::rounding_active() ? bk_corner_pad(0) : 8; }

// Window x of the text origin: left after the inset, moved by the alignment's free space.
int text_left(const GtkEntry& e) {
  const int p = inner_pad();
  // Empty text starts at the inset whatever the alignment, which puts the cursor where draw()
  // starts the placeholder.
  if (e.align <= 0 || e.text.empty()) return e.x0 + p;
  return bk_align_x(e.x0 + p, e.width() - 2 * p, e.char_x(static_cast<int>(e.text.size())),
                    e.align);
}

// The byte boundary nearest to window x; the earlier one on a tie.
int nearest_boundary(const GtkEntry& e, int x) {
  // The text is drawn scroll_x pixels to the left, so the origin moves by the same amount before
  // it is compared with the click.
  return bk_nearest_boundary(bk_widget_style(e).font, e.text, 0, static_cast<int>(e.text.size()),
                             text_left(e) - e.scroll_x, x);
}

// Keeps cursor and anchor inside the text, whatever the program wrote into the fields.
void clamp_positions(GtkEntry& e) {
  // Both serve as offsets into the string, and std::string throws on an erase or insert that
  // starts past its end.
  e.cursor = bk_clamp_pos(e.cursor, e.text);
  e.anchor = bk_clamp_pos(e.anchor, e.text);
}

// Deletes the selection and puts cursor and anchor at its start.
void delete_selection(GtkEntry& e) {
  // The anchor may lie on either side of the cursor: anchor 5 and cursor 2 erase bytes 2 to 4 and
  // leave both at 2.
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
    selection_bg = bk_srgb(theme->selection_bg);
    placeholder_fg = bk_srgb(theme->muted_fg);
  }
}

GtkEntry* make_entry(const char* placeholder, int y) {
  GtkEntry* e = new GtkEntry();
  e->placeholder = placeholder != nullptr ? placeholder : "";
  bk_set_box(*e, 145, y, 740, y + 32);
  // Called after the box is set, because scrolling to the cursor needs the width. It also removes
  // the constructor's sample text.
  e->set_text("");
  return e;
}

int GtkEntry::char_x(int i) const {
  if (i <= 0) return 0;
  // The prefix is measured as a whole, and the result counts from the text origin, without scroll
  // or inset.
  return bk_span_width(bk_widget_style(*this).font, text, 0, i);
}

void GtkEntry::ensure_cursor_visible() {
  const int c = char_x(cursor);
  const int v = width() - 2 * inner_pad();
  // With 184 pixels of room, a cursor at 250 scrolls the text to 66; moving it back to 40 then
  // scrolls to 40. The check for the left side comes second, so it wins in a field too narrow for
  // any room.
  if (c - scroll_x > v) scroll_x = c - v;
  if (c < scroll_x) scroll_x = c;
  if (scroll_x < 0) scroll_x = 0;
}

void GtkEntry::set_text(const std::string& s) {
  text.clear();
  for (char c : s) {
    // Refused bytes are dropped before the length is cut, so they use up no room: digits_only with
    // max_length 3 turns "a1b2c34" into "123".
    if (digits_only && (c < '0' || c > '9')) continue;
    text += bk_convert_case(c, case_mode);
  }
  if (max_length > 0 && text.size() > static_cast<size_t>(max_length)) {
    text.resize(static_cast<size_t>(max_length));
  }
  // The cursor goes to the end, and the scroll starts again from 0 so that no offset of the old
  // text survives. on_change is not called for text the program sets.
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
  // From here on_motion moves only the cursor; the anchor stays where the press put it, and the
  // two bound the selection.
  dragging = true;
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_motion(int x, int) {
  if (!dragging) return false;
  // The text may have been replaced since the press, so the old positions are checked again.
  clamp_positions(*this);
  cursor = text.empty() ? 0 : nearest_boundary(*this, x);
  ensure_cursor_visible();
  return true;
}

bool GtkEntry::on_key(unsigned long keysym, const char* typed) {
  if (!focused || !enabled) return false;
  // This comes before len and selection are read: clamping can bring both ends together, and then
  // there is no selection left.
  clamp_positions(*this);
  const int len = static_cast<int>(text.size());
  const bool selection = anchor != cursor;

  // Handled before the editable check, so Return also activates a read-only field. It is consumed
  // even without a callback.
  if (bk_return_key(keysym)) {
    if (on_activate) on_activate();
    return true;
  }
  switch (keysym) {
    case XK_Home:
      cursor = anchor = 0;
      ensure_cursor_visible();
      return true;
    case XK_Left:
      // With a selection, Left goes to its start instead of one byte back: anchor 2 and cursor 6
      // give 2. Right goes to its end in the same way.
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
    } else if (!bk_field_erase(*this, keysym)) {
      // At the edge of the text nothing is erased: the key is consumed, but on_change stays quiet.
      return true;
    }
    anchor = cursor;
    ensure_cursor_visible();
    if (on_change) on_change();
    return true;
  }

  if (!bk_types_text(typed)) return false;
  // The selection goes first, so the room it frees counts towards max_length for the typed bytes.
  if (selection) delete_selection(*this);
  bk_field_type(*this, typed, digits_only, case_mode);
  anchor = cursor;
  ensure_cursor_visible();
  if (on_change) on_change();
  return true;
}

void GtkEntry::draw() {
  if (!visible || display == nullptr) return;
  clamp_positions(*this);
  const SStyle s = bk_draw_field_frame(*this);

  const int left = text_left(*this);
  auto boundary_x = [&](int i) { return left + char_x(i) - scroll_x; };

  if (anchor != cursor && (focused || !hide_selection) && height() > 8) {
    // The band stays inside the frame: a scrolled selection would otherwise paint over
    // the neighbouring controls.
    const int bx0 = std::max(boundary_x(std::min(anchor, cursor)), x0 + 3);
    const int bx1 = std::min(boundary_x(std::max(anchor, cursor)), x1 - 3);
    if (bx1 > bx0) {
      XSetForeground(display, gc, bk_widget_pixel(*this, selection_bg));
      // The height check above keeps this cast from wrapping around.
      xf::fill_rect(display, window, gc, bx0, y0 + 4, static_cast<unsigned>(bx1 - bx0),
                    static_cast<unsigned>(height() - 8));
    }
  }

  const int baseline =
      s.font != nullptr ? y0 + (height() + s.font->ascent - s.font->descent) / 2 : 0;
  if (!text.empty() && s.font != nullptr) {
    bk_set_field_text_pen(*this, s);
    const bool hide = masked && !reveal;
    const int len = static_cast<int>(text.size());
    for (int i = 0; i < len; ++i) {
      const int lx = boundary_x(i);
      const int rx = boundary_x(i + 1);
      // Only glyphs wholly outside the frame are skipped; one that is partly inside is still
      // drawn.
      if (rx <= x0 + 3 || lx >= x1 - 3) continue;
      const char glyph = hide ? '*' : text[static_cast<size_t>(i)];
      xf::draw_text(display, window, gc, s.font, lx, baseline, &glyph, 1);
    }
  }

  if (text.empty() && anchor == cursor && s.font != nullptr && !placeholder.empty()) {
    XSetFont(display, gc, s.font->fid);
    XSetForeground(display, gc, bk_widget_pixel(*this, placeholder_fg));
    xf::draw_text(display, window, gc, s.font, x0 + inner_pad(), baseline, placeholder.c_str(),
                  static_cast<int>(placeholder.size()));
  }

  if (focused && enabled) bk_draw_field_cursor(*this, boundary_x(cursor), y0 + 5, y1 - 5);
}
