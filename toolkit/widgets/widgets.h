// Brisk's controls, in the toolkit's public face: toolkit/brisk.h includes this.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/brisk.h"

// Controls draw without flushing: the program flushes once its frame is whole. Where a
// flush is what puts the window on the screen (the Win32 layer), a flush after each control
// would show frames half drawn.

// The window the factories build controls for. The program sets these once its window, GC
// and style registry exist, before it makes the first control; the controls copy them.
extern Display* g_display;
extern Window g_window;
extern GC g_gc;
extern SStyle_Manager* g_styles;

// The fields every control starts with. Constructing one copies the four handles above
// (and the display's default screen); the class constructors fill in the rest.
class GtkWidget {
 public:
  Display* display = nullptr;
  int screen = 0;
  Window window = 0;
  GC gc = nullptr;
  SStyle_Manager* styles = nullptr;
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  std::string class_name;
  std::string text;
  std::string style;
  bool visible = true;
  bool enabled = true;
  bool focused = false;

  // Copies the factories' window handles; geometry and text are left to the class.
  GtkWidget();
  // The box's width in pixels.
  int width() const { return x1 - x0; }
  // The box's height in pixels.
  int height() const { return y1 - y0; }
};

// The controls' input, kept apart from their drawing: a control is fed plain records, changes
// its state and draws nothing; the program draws the frame once the input is handled. Only
// the translation of a key event needs the display, so the records can be made up by hand,
// and a control made while g_display is null takes them without any window system.

// One key press: the keysym, the bytes the key types (none for cursor and function keys) and
// the modifiers held as X's state mask. The controls go by keysym and text, which already
// carry the Shift and Control levels of the keymap.
struct BkKey {
  unsigned long keysym = 0;
  std::string text;
  unsigned state = 0;
};

// One pointer record at window position (x, y): the button pressed or let go, 0 for a move.
struct BkPointer {
  unsigned button = 0;
  int x = 0;
  int y = 0;
};

// The key press an X key event stands for, translated by its display's keymap: at most 31
// bytes of text.
BkKey bk_key_from_event(XKeyEvent& e);

// Hands a record to a control, as its on_key, on_button_press, on_button_release and
// on_motion take it; true when the control took it and so has its frame to be drawn again.
template <class Control>
bool bk_feed_key(Control& c, const BkKey& k) {
  return c.on_key(k.keysym, k.text.c_str());
}
template <class Control>
bool bk_feed_press(Control& c, const BkPointer& p) {
  return c.on_button_press(p.x, p.y, p.button);
}
template <class Control>
bool bk_feed_release(Control& c, const BkPointer& p) {
  return c.on_button_release(p.x, p.y, p.button);
}
template <class Control>
bool bk_feed_motion(Control& c, const BkPointer& p) {
  return c.on_motion(p.x, p.y);
}

// A copy of the control's style, resolved by name in its registry at this moment; the
// empty style when the control has no registry.
SStyle bk_widget_style(const GtkWidget& w);
// The pixel of c on the display and screen of the control's registry (its own display
// without one); the screen's black pixel when the colour cannot be allocated.
unsigned long bk_widget_pixel(const GtkWidget& w, Srgb c);

// The control helpers every class shares, as one place for what a click, a key, the
// disabled look and the focus frame mean.
// Sets the control's box to (x0, y0)-(x1, y1).
void bk_set_box(GtkWidget& w, int x0, int y0, int x1, int y1);
// True when (x, y) lies in the control's box, the corners rounded while rounding is active.
bool bk_widget_hit(const GtkWidget& w, int x, int y);
// A press of button 1 inside a visible, enabled control focuses it; true when it did. A
// press on a disabled control goes on to the next one.
bool bk_update_control(GtkWidget& w, int x, int y, unsigned button);
// bk_update_control for a control that stays pressed until the button is let go: sets
// pressed when it took the press.
bool bk_press_control(GtkWidget& w, bool& pressed, int x, int y, unsigned button);
// What letting go of button 1 came to for a pressing control.
enum class BkRelease { not_pressed, ended, clicked };
// Ends a press of button 1 and clears pressed: clicked when the pointer is still inside the
// visible control, not_pressed (nothing changed) when there was no press or for another
// button.
BkRelease bk_release_control(GtkWidget& w, bool& pressed, int x, int y, unsigned button);
// True for Return or space on a focused, enabled control: what activates a button or a
// check box (keypad Enter does not).
bool bk_activation_key(const GtkWidget& w, unsigned long keysym);
// The control's style, with disabled_fg as its text colour while it is disabled.
SStyle bk_control_style(const GtkWidget& w, Srgb disabled_fg);
// Sets the line width of the control's GC for the lines drawn next.
void bk_set_line_width(const GtkWidget& w, int width);
// A theme's palette slot as a colour.
Srgb bk_srgb(BkRgb8 c);
// Room a control keeps free inside a rounded body: the design's corner radius (at least
// least_radius, at most 40) times its pad scale. Meant for while rounding is active.
int bk_corner_pad(int least_radius);
// Room kept free on each side of a button's or a label's text: bk_corner_pad of the font's
// height, at least 2, while rounding is active; 2 pixels otherwise.
int bk_label_inset(const SStyle& s);

// A push button: a polished body with a centred, ellipsised label and a focus frame.
class GtkButton : public GtkWidget {
 public:
  bool pressed = false;
  bool is_default = false;
  Srgb disabled_fg = {140, 140, 140};
  std::function<void()> on_click;

  // An idle, enabled button showing "Button".
  GtkButton();
  // Draws the whole button into its window.
  void draw();
  // Return or space on a focused, enabled button runs on_click; true when taken.
  bool on_key(unsigned long keysym, const char* text);
  // Button 1 inside the rounded body focuses and presses the button; true when taken.
  bool on_button_press(int x, int y, unsigned button);
  // Ends a press of button 1; runs on_click when released inside. True when it was pressed.
  bool on_button_release(int x, int y, unsigned button);
};

// A new button at (x, 140)-(x + width, 174) in g_window, showing text.
GtkButton* make_button(const char* text, int x, int width);

// Read-only text aligned in its box; optionally wrapped at spaces, '&' markers removed.
class GtkLabel : public GtkWidget {
 public:
  double xalign = 0.0;
  double yalign = 0.5;
  bool wrap = false;
  bool selectable = false;
  bool use_mnemonic = true;
  int sel_start = -1;
  int sel_end = -1;
  Srgb disabled_fg = {140, 140, 140};
  Srgb sel_bg = {160, 190, 230};

  // A left-aligned, vertically centred label showing "Label"; colours from the theme.
  GtkLabel();
  // The lines the label shows with style s: mnemonics removed, wrapped when wrap is set.
  std::vector<std::string> wrap_lines(const SStyle& s) const;
  // Draws the text (and the selection highlight); clears nothing.
  void draw();
};

// A new label with the box (x, y)-(x + width, y + height) in g_window, showing text.
GtkLabel* make_label(const char* text, int x, int y, int width, int height);

// What the entry and the text view share: a byte cursor, the editing limits, the alignment
// and the colours of a text field, the colours from the theme active when it is made.
class GtkTextField : public GtkWidget {
 public:
  int cursor = 0;
  int max_length = 0;
  bool editable = true;
  int align = 0;
  Srgb base_bg = {255, 255, 255};
  Srgb disabled_bg = {235, 235, 235};
  Srgb focus_color = {60, 120, 200};
  Srgb disabled_fg = {140, 140, 140};
  Srgb cursor_color = {20, 20, 20};
  std::function<void()> on_change;

  // An empty, editable field; its body, focus, disabled and cursor colours from the theme.
  GtkTextField();
};

// The editing helpers of the text fields (text_field.cpp): positions are byte offsets into
// the text.
// True for Return and keypad Enter.
bool bk_return_key(unsigned long keysym);
// True when typed begins with a printable ASCII byte: a key that types into a field.
bool bk_types_text(const char* typed);
// pos limited to the text: from 0 to its length.
int bk_clamp_pos(int pos, const std::string& text);
// c in upper case for case_mode 1, in lower case for 2, else unchanged.
char bk_convert_case(char c, int case_mode);
// Inserts c at the cursor and moves the cursor past it; false, changing nothing, once the
// text holds max_length bytes.
bool bk_field_insert(GtkTextField& f, char c);
// Inserts the printable bytes of typed at the cursor until the text holds max_length bytes:
// only digits when digits_only is set, each converted by case_mode.
void bk_field_type(GtkTextField& f, const char* typed, bool digits_only, int case_mode);
// BackSpace erases the byte before the cursor and moves back over it, Delete the byte at
// the cursor; false, changing nothing, when there is no such byte or for another key.
bool bk_field_erase(GtkTextField& f, unsigned long keysym);
// Width in pixels of length bytes of text from start.
int bk_span_width(XFontStruct* font, const std::string& text, int start, int length);
// Window x where a text text_w wide starts in room pixels from left: centred for align 1,
// right-aligned for any other value; at left when it does not fit.
int bk_align_x(int left, int room, int text_w, int align);
// How many bytes of text from start (0 to length) end nearest to window x when the first
// starts at origin; the fewer on a tie.
int bk_nearest_boundary(XFontStruct* font, const std::string& text, int start, int length,
                        int origin, int x);
// The frame of a text field: its polished body in base_bg (disabled_bg while disabled) and
// its outline, in focus_color and two pixels wide while the field has the focus. Returns the
// style it drew with.
SStyle bk_draw_field_frame(const GtkTextField& f);
// Sets the GC up for the field's text: the style's font (which must be set), and its text
// colour or disabled_fg while the field is disabled.
void bk_set_field_text_pen(const GtkTextField& f, const SStyle& s);
// The cursor bar: a line in cursor_color at x from y top to y bottom.
void bk_draw_field_cursor(const GtkTextField& f, int x, int top, int bottom);

// A single-line text field with a selection, horizontal scrolling and a bar cursor.
class GtkEntry : public GtkTextField {
 public:
  std::string placeholder = "Type here...";
  int anchor = 0;
  int scroll_x = 0;
  bool masked = false;
  bool reveal = false;
  int case_mode = 0;
  bool digits_only = false;
  bool hide_selection = false;
  bool select_on_click = false;
  bool dragging = false;
  Srgb selection_bg = {180, 205, 245};
  Srgb placeholder_fg = {150, 150, 150};
  std::function<void()> on_activate;

  // An entry holding "Sample text" with the hint "Type here..."; colours from the theme.
  GtkEntry();
  // Width in pixels of the first i bytes of the text (0 for i <= 0).
  int char_x(int i) const;
  // Scrolls the text horizontally so that the cursor lies in the visible area.
  void ensure_cursor_visible();
  // Replaces the text (filtered and cut as the options say); cursor and anchor at its end.
  void set_text(const std::string& s);
  // Editing and cursor keys of a focused, enabled entry; true when taken.
  bool on_key(unsigned long keysym, const char* typed);
  // Button 1 inside the body focuses the entry, places the cursor and starts a drag.
  bool on_button_press(int x, int y, unsigned button);
  // While dragging, moves the cursor to the pointer and so extends the selection.
  bool on_motion(int x, int y);
  // Draws body, frame, selection, text or placeholder, and the cursor.
  void draw();
};

// A new, empty entry with the box (145, y)-(740, y + 32) in g_window and the placeholder.
GtkEntry* make_entry(const char* placeholder, int y);

// A check box with a caption; toggles on a click anywhere in its box and on Return or space.
class GtkCheckButton : public GtkWidget {
 public:
  bool pressed = false;
  bool active = true;
  bool inconsistent = false;
  bool box_right = false;
  Srgb disabled_fg = {140, 140, 140};
  Srgb box_bg = {255, 255, 255};
  std::function<void()> on_clicked;
  std::function<void(bool)> on_toggled;

  // A checked box captioned "Check me"; the box colour from the theme.
  GtkCheckButton();
  // Draws the box, the mark, the caption and the focus frame.
  void draw();
  // Sets the state without a click; on_toggled runs only when the state changes.
  void set_active(bool b);
  // Flips the state as a click does, then runs on_toggled and on_clicked.
  void toggle();
  // Return or space on a focused, enabled check button toggles it; true when taken.
  bool on_key(unsigned long keysym, const char* text);
  // Button 1 inside the box focuses and presses the check button; true when taken.
  bool on_button_press(int x, int y, unsigned button);
  // Ends a press of button 1, toggling when released inside; false for other buttons.
  bool on_button_release(int x, int y, unsigned button);
};

// The visual lines a text view built last and what it built them from: the text, the
// font, the width it wrapped at (0 without wrapping).
struct BkWrappedLines {
  std::string text;
  XFontStruct* font = nullptr;
  Font fid = 0;
  int width = -1;
  std::vector<std::pair<int, int>> lines;
};

// A multi-line text area with wrapping, a byte cursor and scrolling by whole lines.
class GtkTextView : public GtkTextField {
 public:
  int scroll_row = 0;
  bool wrap = true;
  bool accepts_tab = true;
  bool accepts_return = true;
  int pad = 6;
  // Kept while the text, the font and the width stay the same: measuring where long lines
  // wrap is most of a draw.
  mutable BkWrappedLines wrapped;

  // An empty, editable, wrapping view; colours from the theme.
  GtkTextView();
  // The inner inset in pixels: pad, or more while rounding is active.
  int pad_px() const;
  // How many whole lines fit in the box, at least 1.
  int visible_rows() const;
  // The visual lines as (start, length) byte ranges of the text; never empty.
  void build_lines(std::vector<std::pair<int, int>>& lines) const;
  // Scrolls by whole lines so that the cursor's line is shown.
  void ensure_cursor_visible();
  // Button 1 inside the body focuses the view and places the cursor; true when taken.
  bool on_button_press(int x, int y, unsigned button);
  // Cursor, paging and (when editable) editing keys of a focused view; true when taken.
  bool on_key(unsigned long keysym, const char* typed);
  // Draws body, frame, the visible lines and the cursor.
  void draw();
};
