// What the X tests share: one display for the whole program, mapped test windows and
// pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/brisk.h"

// The display opened for this test program (tests/xvfb-run.sh provides the server).
Display* x_display();

// 0x00RRGGBB of r, g, b.
inline uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
inline uint32_t rgb(Srgb c) { return rgb(c.r, c.g, c.b); }

// A mapped top-level window with a solid background, exposed once before use.
struct TestWindow {
  Window id = 0;
  int width = 0;
  int height = 0;

  TestWindow(int w, int h, unsigned long background);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
};

// The pixels of a rectangle of a drawable, row by row, read through XGetPixel.
std::vector<uint32_t> read_pixels(Drawable d, int x, int y, int w, int h);
// One pixel of a drawable.
uint32_t read_pixel(Drawable d, int x, int y);

// Fills a rectangle of a drawable with one pixel value and waits for the server.
void fill(Drawable d, unsigned long pixel, int x, int y, int w, int h);

// Sets or (value null) removes an environment variable.
void set_env(const char* name, const char* value);

// Design as built (rounding off) or as a theme sets it (rounding on, given shadow strength).
void reset_design(bool rounded, double shadow_strength = 0.45);
