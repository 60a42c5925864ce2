// What the control tests against a real X server share: one display, an off-screen canvas
// the controls draw into and a style registry; the records they feed the controls are
// input_env.h's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/toolkit/widgets/input_env.h"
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

// Every control test: the globals point at the canvas, no theme, rounding off, canvas white.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace wt
