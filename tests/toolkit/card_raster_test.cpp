// The card raster without a window system: the alpha and the opaque raster pixel by pixel,
// their margin, and the refusal of a raster too large to hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/toolkit/card_fixture.h"
#include "toolkit/core/card_raster.h"

namespace {

uint32_t rgb(int r, int g, int b) { return argb(0, r, g, b); }

// Expected values below were worked out by hand from the card's outline, gradient, border
// band and shadow rules (see the comments), not by running the renderer.
TEST(CardRaster, AlphaRasterWithoutShadow) {
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card_rgba(card_fixture(0), w, h);
  ASSERT_EQ(w, 44);  // margin of 2 on each side
  ASSERT_EQ(h, 25);
  struct Case {
    int x, y;
    uint32_t want;
    const char* what;
  } cases[] = {
      {20, 10, argb(255, 150, 100, 100), "interior: row colour halfway down"},
      {20, 1, argb(255, 105, 55, 190), "inside the border band's inner edge: row colour"},
      {20, 0, argb(255, 50, 153, 164), "top edge: half row colour, half border"},
      {20, 20, argb(255, 100, 203, 64), "bottom edge, bottom colour"},
      {0, 10, argb(255, 75, 178, 114), "left edge"},
      {39, 10, argb(255, 75, 178, 114), "right edge mirrors the left"},
      {2, 2, argb(184, 24, 212, 140), "top-left arc, partly covered"},
      {37, 18, argb(184, 42, 229, 104), "bottom-right arc"},
      {-1, 10, 0, "just left of the card"},
      {0, 0, 0, "square corner outside the arc"},
      {-2, -2, 0, "margin"},
      {41, 22, 0, "margin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " (" << c.x << ", " << c.y << ")");
    EXPECT_EQ(raster_at(px, w, 2, c.x, c.y), c.want);
  }
}

TEST(CardRaster, AlphaRasterWithShadow) {
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card_rgba(card_fixture(0.45), w, h);
  // Margin |6| + 16 + 2 = 24.
  ASSERT_EQ(w, 40 + 48);
  ASSERT_EQ(h, 21 + 48);
  struct Case {
    int x, y;
    uint32_t want;
  } cases[] = {
      {20, 10, argb(255, 150, 100, 100)},
      // Shadow only: below the card the shadow is strong, above it faint (offset +6).
      {20, 21, argb(107, 0, 0, 0)},
      {20, 27, argb(52, 0, 0, 0)},
      {20, -1, argb(3, 0, 0, 0)},
      {-5, 30, 0},
      {-24, -24, 0},
      // Card over shadow: alpha grows, the colour is divided by it.
      {2, 2, argb(187, 24, 208, 137)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(raster_at(px, w, 24, c.x, c.y), c.want);
  }
  // A shadow moved upwards darkens above the card instead.
  CardSpec up = card_fixture(0.45);
  up.shadow_offset_y = -6;
  std::vector<uint32_t> upx = xf::render_card_rgba(up, w, h);
  EXPECT_EQ(raster_at(upx, w, 24, 20, -1), argb(107, 0, 0, 0));
  EXPECT_EQ(raster_at(upx, w, 24, 20, 21), argb(3, 0, 0, 0));
}

TEST(CardRaster, OpaqueRasterCompositesOntoTheBackdrop) {
  int w = 0, h = 0;
  std::vector<uint32_t> px = xf::render_card(card_fixture(0.45), w, h);
  ASSERT_EQ(w, 88);
  ASSERT_EQ(h, 69);
  struct Case {
    int x, y;
    uint32_t want;
  } cases[] = {
      {20, 10, rgb(150, 100, 100)}, {20, 21, rgb(6, 12, 17)},    {20, -1, rgb(10, 20, 30)},
      {2, 2, rgb(20, 158, 109)},    {-20, -20, rgb(10, 20, 30)}, {0, 0, rgb(10, 20, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(raster_at(px, w, 24, c.x, c.y), c.want);
  }
}

TEST(CardRaster, PadAndOversizedCards) {
  CardSpec s = card_fixture(0);
  EXPECT_EQ(xf::card_pad(s), 2);
  s.shadow_alpha = 0.1;
  s.shadow_offset_y = -9;
  s.shadow_blur = 4;
  EXPECT_EQ(xf::card_pad(s), 15);
  // Sizes are computed in 64 bits: a card that cannot fit is refused, not wrapped.
  s.width = 2000000000;
  s.height = 2000000000;
  int w = 7, h = 7;
  EXPECT_TRUE(xf::render_card_rgba(s, w, h).empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_TRUE(xf::render_card(s, w, h).empty());
}

// Specs at the edges of the rules, each with a pixel worked out by hand.
TEST(CardRaster, EdgesOfTheRules) {
  struct Case {
    const char* what;
    int width, height, radius, border_width;
    int x, y;
    uint32_t want;
  } cases[] = {
      // Square corners: the corner pixel is covered, half row colour and half border.
      {"radius 0, corner", 40, 21, 0, 1, 0, 0, argb(255, 50, 153, 164)},
      // No border band: the edge pixel is the row colour itself.
      {"border 0, top edge", 40, 21, 8, 0, 20, 0, argb(255, 100, 50, 200)},
      {"border 0, left edge", 40, 21, 8, 0, 0, 10, argb(255, 150, 100, 100)},
      // A band of 10 reaches 5 % of the way into a pixel centre 9.5 inside the edge, and
      // not the middle row, 10.5 inside.
      {"border 10, 9.5 inside", 40, 21, 8, 10, 20, 9, argb(255, 138, 103, 111)},
      {"border 10, middle row", 40, 21, 8, 10, 20, 10, argb(255, 150, 100, 100)},
      // One row: no gradient to spread, the top colour.
      {"one row high", 40, 1, 0, 0, 20, 0, argb(255, 100, 50, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardSpec s = card_fixture(0, c.width, c.height, c.radius);
    s.border_width = c.border_width;
    int w = 0, h = 0;
    const std::vector<uint32_t> px = xf::render_card_rgba(s, w, h);
    ASSERT_EQ(w, c.width + 4);
    ASSERT_EQ(h, c.height + 4);
    EXPECT_EQ(raster_at(px, w, 2, c.x, c.y), c.want);
  }
}

// The opaque raster is the alpha raster laid on the backdrop: every pixel of one agrees
// with the other blended over the backdrop, up to the rounding of the stored alpha and
// colour. A pixel taken from the wrong steps (the shadow without the card, the card
// without its coverage) is off by far more.
TEST(CardRaster, OpaqueIsTheAlphaRasterOnTheBackdrop) {
  struct Case {
    const char* what;
    int width, height, radius, border_width, shadow_offset_y;
    double shadow_alpha;
  } cases[] = {
      {"fixture, no shadow", 40, 21, 8, 1, 6, 0},
      {"fixture, shadow", 40, 21, 8, 1, 6, 0.45},
      {"shadow upwards", 40, 21, 8, 1, -6, 0.45},
      {"full shadow, wide border", 60, 30, 15, 4, 6, 1.0},
      {"square corners", 30, 12, 0, 1, 6, 0.2},
      {"smallest card", 3, 3, 1, 1, 6, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardSpec s = card_fixture(c.shadow_alpha, c.width, c.height, c.radius);
    s.border_width = c.border_width;
    s.shadow_offset_y = c.shadow_offset_y;
    int aw = 0, ah = 0, ow = 0, oh = 0;
    const std::vector<uint32_t> alpha = xf::render_card_rgba(s, aw, ah);
    const std::vector<uint32_t> opaque = xf::render_card(s, ow, oh);
    ASSERT_EQ(aw, ow);
    ASSERT_EQ(ah, oh);
    const uint32_t backdrop = rgb(s.backdrop.r, s.backdrop.g, s.backdrop.b);
    int worst = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      const uint32_t laid = reference_over(alpha[i], backdrop);
      for (int shift : {0, 8, 16}) {
        const int diff = std::abs(static_cast<int>((laid >> shift) & 255) -
                                  static_cast<int>((opaque[i] >> shift) & 255));
        worst = std::max(worst, diff);
      }
      EXPECT_EQ(opaque[i] >> 24, 0u);
    }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
