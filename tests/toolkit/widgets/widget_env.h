// What the control tests share: one display, an off-screen canvas the controls draw into,
// a style registry, and X events built by hand and handed to the controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/brisk.h"

namespace wt {

constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 600;
constexpr uint32_t kWhite = 0xFFFFFF;

// The colours of the "default" style: body, pressed body, frames, text.
constexpr Srgb kBg = {225, 225, 225};
constexpr Srgb kActive = {120, 120, 120};
constexpr Srgb kBorder = {60, 60, 60};
constexpr Srgb kFg = {20, 20, 20};

// The display of this test program (tests/xvfb-run.sh provides the server).
Display* display();
// A 24-bit pixmap of kCanvasWidth x kCanvasHeight that stands in for the window.
Pixmap canvas();
// The registry: "default" with the 13-pixel fixed font, "nofont" with no font (8 pixels a
// byte), both polished, radius 6, line width 1.
SStyle_Manager& styles();
// The font of "default".
XFontStruct* font();

inline uint32_t rgb(Srgb c) {
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
         static_cast<uint32_t>(c.b);
}

// Paints the whole canvas one colour.
void clear_canvas(uint32_t colour = kWhite);
// One canvas pixel as 0x00RRGGBB.
uint32_t pixel(int x, int y);
// The canvas pixels of a rectangle, row by row.
std::vector<uint32_t> area(int x, int y, int w, int h);
// How many pixels of the rectangle have exactly this colour.
int count(int x, int y, int w, int h, uint32_t colour);

// Width of text in the "default" font.
int text_width(const std::string& text);

// Rounding as a theme leaves it (on) or as built (off); BRISK_ROUNDED is removed.
void set_rounding(bool on);

// What the event loop hands a control for a key press: the keysym and typed text that
// XLookupString gives for a KeyPress event of the key that carries keysym.
struct Key {
  unsigned long keysym = 0;
  std::string text;
};
Key key(unsigned long keysym);
// The key press that types c (with Shift where the keymap needs it).
Key key_for(char c);

// A ButtonPress, ButtonRelease or MotionNotify event at window position (x, y).
XEvent button_event(int type, int x, int y, unsigned button);
XEvent motion_event(int x, int y);

template <class W>
bool send_key(W& w, const Key& k) {
  return w.on_key(k.keysym, k.text.c_str());
}
template <class W>
bool press(W& w, int x, int y, unsigned button = 1) {
  const XEvent e = button_event(ButtonPress, x, y, button);
  return w.on_button_press(e.xbutton.x, e.xbutton.y, e.xbutton.button);
}
template <class W>
bool release(W& w, int x, int y, unsigned button = 1) {
  const XEvent e = button_event(ButtonRelease, x, y, button);
  return w.on_button_release(e.xbutton.x, e.xbutton.y, e.xbutton.button);
}
template <class W>
bool motion(W& w, int x, int y) {
  const XEvent e = motion_event(x, y);
  return w.on_motion(e.xmotion.x, e.xmotion.y);
}

// The program keeps its controls for the whole run; a test frees the ones it made when it
// ends, so every control a test makes goes through keep().
std::vector<std::function<void()>>& made_controls();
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

// Every control test: the globals point at the canvas, no theme, rounding off, canvas white.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace wt
