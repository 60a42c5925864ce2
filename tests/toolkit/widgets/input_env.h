// What the control tests share, with a display or without: key records as the tests' X
// server translates its keys, pointer records handed to the controls, the controls the
// tests make, and the rounding switch. InputTest makes its controls without any display:
// no registry, so every byte is 8 pixels wide, and nothing is drawn.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/brisk.h"

namespace wt {

// The key presses of the keysyms the tables use, without modifiers, each as the keymap of
// the tests' X server translates it (keymap_test.cpp holds them against a real one).
const std::vector<BkKey>& key_table();
// The entry of key_table() for keysym.
BkKey key(unsigned long keysym);
// The key press that types the printable ASCII byte c: its keysym, c, and Shift where that
// keymap needs it.
BkKey key_for(char c);

template <class W>
bool send_key(W& w, const BkKey& k) {
  return bk_feed_key(w, k);
}
template <class W>
bool press(W& w, int x, int y, unsigned button = 1) {
  return bk_feed_press(w, BkPointer{button, x, y});
}
template <class W>
bool release(W& w, int x, int y, unsigned button = 1) {
  return bk_feed_release(w, BkPointer{button, x, y});
}
template <class W>
bool motion(W& w, int x, int y) {
  return bk_feed_motion(w, BkPointer{0, x, y});
}

// Rounding as a theme leaves it (on) or as built (off); BRISK_ROUNDED is removed.
void set_rounding(bool on);
// Sets BRISK_ROUNDED, or with null removes it.
void set_rounded_env(const char* value);

// The program keeps its controls for the whole run; a test frees the ones it made when it
// ends, so every control a test makes goes through keep().
std::vector<std::function<void()>>& made_controls();
void free_made_controls();
template <class W>
W* keep(W* w) {
  made_controls().push_back([w] { delete w; });
  return w;
}
inline GtkButton* make_button(const char* text, int x, int width) {
  return keep(::make_button(text, x, width));
}
inline GtkEntry* make_entry(const char* placeholder, int y) {
  return keep(::make_entry(placeholder, y));
}
inline GtkLabel* make_label(const char* text, int x, int y, int width, int height) {
  return keep(::make_label(text, x, y, width, height));
}
// The window's check box: (145, 88)-(565, 118), unchecked.
GtkCheckButton* make_check();
// A focused entry at (145, 12)-(740, 44) with the given text and the cursor and anchor
// where asked.
GtkEntry* entry_with(const char* text, int cursor, int anchor);
// A focused view at (20, 214) of the given size drawn without a font (8 pixels a byte, line
// height 16); without rounding the inset is 6.
GtkTextView* make_view(const std::string& text, int width, int height);
// "l00\nl01\n...": n logical lines of 3 bytes.
std::string numbered_lines(int n);

// Every input test: no display, no registry, no theme, rounding off.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace wt
