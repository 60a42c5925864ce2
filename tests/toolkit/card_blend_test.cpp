// Blending a card pixel over a destination pixel: the integer arithmetic against the formula
// written out, for every alpha and channel value, and the destination's byte layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/toolkit/card_fixture.h"
#include "toolkit/core/card_raster.h"

namespace {

TEST(CardBlend, EndsAndHalfway) {
  struct Case {
    uint32_t p, q, want;
    const char* what;
  } cases[] = {
      {argb(255, 10, 20, 30), 0x00C8B4A0u, 0x000A141Eu, "opaque: the card's colour"},
      {argb(0, 10, 20, 30), 0x00C8B4A0u, 0x00C8B4A0u, "transparent: the destination's"},
      {argb(0, 10, 20, 30), 0xFFC8B4A0u, 0x00C8B4A0u, "the destination's pad byte is dropped"},
      // (255·128 + 0·127) / 255 = 128; (0·128 + 255·127) / 255 = 127.
      {argb(128, 255, 0, 255), 0x0000FF00u, 0x00807F80u, "halfway, channels apart"},
      // Channels that overflow into each other would show in the neighbours.
      {argb(200, 255, 255, 255), 0x00FFFFFFu, 0x00FFFFFFu, "white over white"},
      {argb(1, 255, 0, 0), 0x00000000u, 0x00010000u, "the least alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xf::blend_over(c.p, c.q), c.want);
    // The same through a row, the destination as the image's bytes, lowest first.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(c.q), static_cast<unsigned char>(c.q >> 8),
        static_cast<unsigned char>(c.q >> 16), static_cast<unsigned char>(c.q >> 24)};
    uint32_t out = 0xDEADBEEFu;
    xf::blend_row(&c.p, bytes, &out, 1);
    EXPECT_EQ(out, c.want);
  }
}

// Every alpha against every pair of channel values, one row of 256 destination pixels per
// card value; the three channels of each pixel differ, so a swap or a carry shows.
TEST(CardBlend, EveryAlphaAndChannelValueMatchesTheFormula) {
  std::vector<uint32_t> card(256), out(256);
  std::vector<unsigned char> dst(256 * 4);
  for (int q = 0; q < 256; ++q) {
    dst[q * 4 + 0] = static_cast<unsigned char>(255 - q);   // blue
    dst[q * 4 + 1] = static_cast<unsigned char>(q ^ 0xA5);  // green
    dst[q * 4 + 2] = static_cast<unsigned char>(q);         // red
    dst[q * 4 + 3] = 0x5A;                                  // pad
  }
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int p = 0; p < 256; ++p) {
      const uint32_t px = argb(a, p, 255 - p, p ^ 0x5A);
      card.assign(256, px);
      // Two calls, of 254 and 2 pixels: rows whose length is no multiple of four.
      xf::blend_row(card.data(), dst.data(), out.data(), 254);
      xf::blend_row(card.data() + 254, dst.data() + 254 * 4, out.data() + 254, 2);
      for (int q = 0; q < 256; ++q) {
        const uint32_t want = reference_over(px, argb(0, q, q ^ 0xA5, 255 - q));
        if (out[q] != want && wrong++ < 3) {
          ADD_FAILURE() << "a " << a << ", card " << p << ", destination " << q;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
