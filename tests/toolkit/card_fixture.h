// The card that the raster, plan and drawing tests share, and how they look at a raster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/core/card_raster.h"

// A 40 x 21 card with radius 8 and a one-pixel border: wider than high so that swapped
// axes show, and a gradient whose three channels run in different directions.
inline CardSpec card_fixture(double shadow_alpha) {
  CardSpec s;
  s.width = 40;
  s.height = 21;
  s.radius = 8;
  s.border_width = 1;
  s.shadow_offset_y = 6;
  s.shadow_blur = 16;
  s.shadow_alpha = shadow_alpha;
  s.top = {100, 50, 200};
  s.bottom = {200, 150, 0};
  s.border = {0, 255, 128};
  s.backdrop = {10, 20, 30};
  return s;
}

// The fixture's colours, border and shadow on a card of another size and radius.
inline CardSpec card_fixture(double shadow_alpha, int width, int height, int radius) {
  CardSpec s = card_fixture(shadow_alpha);
  s.width = width;
  s.height = height;
  s.radius = radius;
  return s;
}

// 0xAARRGGBB of a, r, g, b.
inline uint32_t argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Raster pixel at card-local (x, y) of a raster w pixels wide with a margin of pad.
inline uint32_t raster_at(const std::vector<uint32_t>& px, int w, int pad, int x, int y) {
  return px[static_cast<size_t>(y + pad) * static_cast<size_t>(w) + static_cast<size_t>(x + pad)];
}

// p over q as the card draw composites, written out channel by channel: (p·a + q·(255 − a))
// / 255 in integers.
inline uint32_t reference_over(uint32_t p, uint32_t q) {
  const uint32_t a = p >> 24;
  auto ch = [&](int shift) {
    return (((p >> shift) & 255) * a + ((q >> shift) & 255) * (255 - a)) / 255;
  };
  return ch(16) << 16 | ch(8) << 8 | ch(0);
}
