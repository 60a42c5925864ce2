/*
 * Builds the key records and controls that the widget tests use and resets the global state those
 * controls depend on. InputTest::SetUp clears the display, style and theme globals before a test
 * makes its controls. The make functions register each control through keep(), and TearDown
 * deletes them in one sweep and then puts the theme and design back. Rounding depends on both the
 * design object and an environment variable, so set_rounding() resets the two together.
 */
#include "tests/toolkit/widgets/input_env.h"

#include <cstdlib>
#include <cstring>

namespace wt {

const std::vector<BkKey>& key_table() {
  static const std::vector<BkKey> keys = {
      {XK_Return, "\r", 0},    {XK_KP_Enter, "\r", 0}, {XK_space, " ", 0},     {XK_Tab, "\t", 0},
      {XK_BackSpace, "\b", 0}, {XK_Delete, "\x7f", 0}, {XK_Escape, "\x1b", 0}, {XK_a, "a", 0},
      {XK_x, "x", 0},          {XK_Left, "", 0},       {XK_Right, "", 0},      {XK_Up, "", 0},
      {XK_Down, "", 0},        {XK_Home, "", 0},       {XK_End, "", 0},        {XK_Page_Up, "", 0},
      {XK_Page_Down, "", 0},   {XK_F1, "", 0},
  };
  return keys;
}

// Returns a copy, so a test may alter the record. An unknown keysym fails the test without
// stopping it, and the caller carries on with an empty record.
BkKey key(unsigned long keysym) {
  for (const BkKey& k : key_table()) {
    if (k.keysym == keysym) return k;
  }
  ADD_FAILURE() << "no key record for keysym 0x" << std::hex << keysym;
  return BkKey{};
}

BkKey key_for(char c) {
  // The bytes the server's US keymap types with Shift held.
  static const char kShifted[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#$%&*+:>?@^_{|}~";
  // This check must come before strchr(), which would find a zero byte at the string's terminator
  // and call it shifted.
  if (c < ' ' || c > '~') {
    ADD_FAILURE() << "no key types byte " << static_cast<int>(c);
    return BkKey{};
  }
  // For example, '%' is in the list and gets ShiftMask, while '=' is not and gets 0.
  const bool shifted = std::strchr(kShifted, c) != nullptr;
  // Latin-1 keysyms equal their character codes.
  return BkKey{static_cast<unsigned long>(c), std::string(1, c),
               shifted ? static_cast<unsigned>(ShiftMask) : 0u};
}

void set_rounded_env(const char* value) {
#ifdef _WIN32
  // Windows holds no empty variable: setting "" removes it.
  _putenv_s("BRISK_ROUNDED", value != nullptr ? value : "");
#else
  // Here "" leaves the variable set but empty, which differs from removing it with null.
  if (value != nullptr) {
    setenv("BRISK_ROUNDED", value, 1);
  } else {
    unsetenv("BRISK_ROUNDED");
  }
#endif
}

void set_rounding(bool on) {
  // Starts from a fresh Design so that no earlier test's settings survive. As the variable is
  // removed too, a test that wants it must set it after this call.
  xf::design_ref() = Design();
  set_rounded_env(nullptr);
  if (on) {
    Design& d = xf::design_ref();
    d.rounded = true;
    d.window_bg = {255, 255, 255};
  }
}

std::vector<std::function<void()>>& made_controls() {
  // Never destroyed: controls made outside a test stay reachable until exit.
  static auto* made = new std::vector<std::function<void()>>();
  return *made;
}

void free_made_controls() {
  // A deleter must not call keep(), because growing the vector would invalidate this loop.
  for (auto& free_control : made_controls()) free_control();
  // Without this, the next call would delete the same controls again.
  made_controls().clear();
}

GtkCheckButton* make_check() {
  GtkCheckButton* c = keep(new GtkCheckButton());
  c->text = "All filesystems (--all, incl. pseudo)";
  c->x0 = 145;
  c->y0 = 88;
  c->x1 = 565;
  c->y1 = 118;
  // A new check button starts checked, so it is cleared here, before a test attaches callbacks
  // that would see the change.
  c->set_active(false);
  return c;
}

GtkEntry* entry_with(const char* text, int cursor, int anchor) {
  GtkEntry* e = make_entry("hint", 12);
  e->set_text(text);
  // Set after set_text(), which would otherwise move both to the end.
  e->cursor = cursor;
  e->anchor = anchor;
  e->focused = true;
  return e;
}

GtkTextView* make_view(const std::string& text, int width, int height) {
  GtkTextView* v = keep(new GtkTextView());
  v->x0 = 20;
  v->y0 = 214;
  v->x1 = 20 + width;
  v->y1 = 214 + height;
  v->text = text;
  v->style = "nofont";
  v->focused = true;
  return v;
}

// Lines are joined without a trailing newline: n = 2 gives "l00\nl01". Two digits suffice up to n
// = 100; beyond that the tens character is no longer a digit.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += '\n';
    s += 'l';
    s += static_cast<char>('0' + i / 10);
    s += static_cast<char>('0' + i % 10);
  }
  return s;
}

// Runs before the test body because controls pick up the display globals when they are made.
void InputTest::SetUp() {
  g_display = nullptr;
  g_window = 0;
  g_gc = nullptr;
  g_styles = nullptr;
  bk_theme_active_ref() = nullptr;
  set_rounding(false);
}

void InputTest::TearDown() {
  // Runs even when an ASSERT ended the test early, so controls are not carried into the next test.
  free_made_controls();
  bk_theme_active_ref() = nullptr;
  set_rounding(false);
}

}  // namespace wt
