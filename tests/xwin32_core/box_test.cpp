// Boxes clipped to a drawable, and the overlap that a copy between two drawables writes.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "xwin32/core/core.h"

// At file scope, where the comparisons of the test macros look for them.
static bool operator==(const PixelBox& a, const PixelBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const PixelBox& b) {
  return out << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

static const PixelBox kEmpty = {0, 0, 0, 0};

// A 10 by 8 drawable throughout.
TEST(Box, ClipToTheDrawable) {
  const struct {
    const char* name;
    int64_t x, y, width, height;
    PixelBox want;
  } kCases[] = {
      {"inside", 2, 3, 4, 2, {2, 3, 6, 5}},
      {"the whole drawable", 0, 0, 10, 8, {0, 0, 10, 8}},
      {"over the left edge", -3, 1, 5, 2, {0, 1, 2, 3}},
      {"over the top edge", 1, -3, 2, 5, {1, 0, 3, 2}},
      {"over the right edge", 8, 1, 5, 2, {8, 1, 10, 3}},
      {"over the bottom edge", 1, 6, 2, 5, {1, 6, 3, 8}},
      {"over every edge", -5, -5, 30, 30, {0, 0, 10, 8}},
      {"far edge beyond INT_MAX", 5, 5, UINT_MAX, UINT_MAX, {5, 5, 10, 8}},
      {"from INT_MIN over the whole range", INT_MIN, INT_MIN, UINT_MAX, UINT_MAX, {0, 0, 10, 8}},
      {"from INT_MAX", INT_MAX, 0, UINT_MAX, 1, kEmpty},
      {"zero width", 2, 3, 0, 2, kEmpty},
      {"zero height", 2, 3, 4, 0, kEmpty},
      {"left of the drawable", -6, 0, 6, 2, kEmpty},
      {"right of the drawable", 10, 0, 6, 2, kEmpty},
      {"below the drawable", 0, 8, 6, 2, kEmpty},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(clip_box(c.x, c.y, c.width, c.height, 10, 8), c.want) << c.name;
  EXPECT_TRUE(box_empty(kEmpty));
  EXPECT_TRUE(box_empty({3, 1, 3, 4}));
  EXPECT_FALSE(box_empty({3, 1, 4, 2}));
}

// What a copy writes: the destination box both drawables hold. Box a is the clipped
// destination box, b the clipped source box, moved by destination minus source.
TEST(Box, OverlapOfACopy) {
  const struct {
    const char* name;
    PixelBox a, b;
    int64_t dx, dy;
    PixelBox want;
  } kCases[] = {
      {"the same box", {2, 2, 6, 5}, {2, 2, 6, 5}, 0, 0, {2, 2, 6, 5}},
      {"moved into the destination", {4, 5, 8, 8}, {0, 0, 4, 3}, 4, 5, {4, 5, 8, 8}},
      {"source cut on the left", {1, 0, 9, 4}, {0, 0, 6, 4}, 3, 0, {3, 0, 9, 4}},
      {"destination cut on the left", {0, 0, 7, 4}, {0, 0, 8, 4}, -1, 0, {0, 0, 7, 4}},
      {"source cut at the bottom", {0, 1, 8, 9}, {0, 2, 8, 4}, 0, -1, {0, 1, 8, 3}},
      {"cut on different sides", {0, 0, 5, 5}, {2, 2, 9, 9}, -3, -3, {0, 0, 5, 5}},
      {"far apart", {0, 0, 4, 4}, {0, 0, 4, 4}, 100, 0, kEmpty},
      {"empty source", {0, 0, 4, 4}, kEmpty, 1, 1, kEmpty},
      {"empty destination", kEmpty, {0, 0, 4, 4}, -1, -1, kEmpty},
      {"moved beyond INT_MAX", {0, 0, 4, 4}, {0, 0, 4, 4}, int64_t(INT_MAX) + 2, 0, kEmpty},
  };
  for (const auto& c : kCases) EXPECT_EQ(box_overlap(c.a, c.b, c.dx, c.dy), c.want) << c.name;
}
