// The plan of a cached card's draw: the lit box and its cut into fill and read boxes, for
// cards of the sizes controls have, without a window system.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/toolkit/card_fixture.h"
#include "toolkit/core/card_raster.h"

namespace {

xf::CachedCard planned(const CardSpec& spec) {
  xf::CachedCard card;
  card.pad = xf::card_pad(spec);
  card.pixels = xf::render_card_rgba(spec, card.width, card.height);
  xf::plan_card(card);
  return card;
}

int64_t area(const xf::CardBox& b) { return int64_t{b.right - b.left} * (b.bottom - b.top); }

// Every pixel of the lit box lies in exactly one box, every pixel with alpha lies in the lit
// box, which is as tight as they are, and every fill box row is one opaque colour.
TEST(CardPlan, BoxesTileTheLitBoxAndFillsAreOpaqueRows) {
  struct Case {
    const char* what;
    int width, height, radius;
    double shadow_alpha;
    bool large;  // a control whose interior is most of its lit box
  } cases[] = {
      {"fixture, no shadow", 40, 21, 8, 0, false},     {"fixture, shadow", 40, 21, 8, 0.45, false},
      {"smallest card", 3, 3, 1, 0.45, false},         {"button", 150, 34, 8, 0.45, true},
      {"entry, half shadow", 595, 32, 8, 0.225, true}, {"text view", 720, 298, 18, 0.225, true},
      {"square corners", 300, 150, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const xf::CachedCard card = planned(card_fixture(c.shadow_alpha, c.width, c.height, c.radius));
    ASSERT_FALSE(card.pixels.empty());

    std::vector<int> covered(card.pixels.size(), 0);
    auto mark = [&](const xf::CardBox& b) {
      ASSERT_LE(card.lit_left, b.left);
      ASSERT_LE(card.lit_top, b.top);
      ASSERT_LE(b.right, card.lit_right);
      ASSERT_LE(b.bottom, card.lit_bottom);
      ASSERT_LT(b.left, b.right);
      ASSERT_LT(b.top, b.bottom);
      for (int y = b.top; y < b.bottom; ++y) {
        for (int x = b.left; x < b.right; ++x) ++covered[static_cast<size_t>(y) * card.width + x];
      }
    };
    for (const xf::CardBox& b : card.reads) mark(b);
    for (const xf::CardBox& b : card.fills) mark(b);
    int bad = 0;
    int left = card.width, top = card.height, right = 0, bottom = 0;
    for (int y = 0; y < card.height; ++y) {
      for (int x = 0; x < card.width; ++x) {
        const size_t i = static_cast<size_t>(y) * card.width + x;
        const bool in_lit =
            card.lit_left <= x && x < card.lit_right && card.lit_top <= y && y < card.lit_bottom;
        if (covered[i] != (in_lit ? 1 : 0) && bad++ < 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") in " << covered[i] << " boxes";
        }
        if ((card.pixels[i] >> 24) != 0) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
      }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(card.lit_left, left);
    EXPECT_EQ(card.lit_top, top);
    EXPECT_EQ(card.lit_right, right);
    EXPECT_EQ(card.lit_bottom, bottom);

    int64_t filled = 0;
    for (const xf::CardBox& b : card.fills) {
      filled += area(b);
      for (int y = b.top; y < b.bottom; ++y) {
        const uint32_t* row = card.pixels.data() + static_cast<size_t>(y) * card.width;
        for (int x = b.left; x < b.right; ++x) {
          if (row[x] != row[b.left] || (row[x] >> 24) != 255) {
            ADD_FAILURE() << "fill pixel (" << x << ", " << y << ")";
            break;
          }
        }
      }
    }
    // Filling is the point of the plan: a large card leaves most of its lit box unread.
    const int64_t lit = int64_t{card.lit_right - card.lit_left} * (card.lit_bottom - card.lit_top);
    if (c.large) {
      EXPECT_GT(filled * 2, lit) << filled << " of " << lit;
    }
  }
}

TEST(CardPlan, ARasterWithoutAlphaHasNothingToDraw) {
  xf::CachedCard card;
  card.width = 5;
  card.height = 4;
  card.pixels.assign(20, 0x00FFFFFFu);
  xf::plan_card(card);
  EXPECT_EQ(card.lit_right - card.lit_left, 0);
  EXPECT_EQ(card.lit_bottom - card.lit_top, 0);
  EXPECT_TRUE(card.reads.empty());
  EXPECT_TRUE(card.fills.empty());
}

}  // namespace
