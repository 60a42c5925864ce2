// The rows of X's pixel rules: spans joined, merged and cut, ellipses of small boxes, the
// rows of a pie, a chord and a wide outline, and the caps of a dot and a flat box's band.
// The expected pixels are X's, worked out by hand from its rule for centres on an edge;
// the Windows pixel tests (tests/xwin32) draw several of the same shapes.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "xwin32/core/spans.h"

// At file scope, where the comparisons of the test macros look for them.
static bool operator==(const Span& a, const Span& b) { return a.lo == b.lo && a.hi == b.hi; }

static std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "{" << s.lo << ", " << s.hi << "}";
}

static bool operator==(const PixelSpan& a, const PixelSpan& b) {
  return a.y == b.y && a.x0 == b.x0 && a.x1 == b.x1;
}

static std::ostream& operator<<(std::ostream& out, const PixelSpan& s) {
  return out << "{" << s.y << ", " << s.x0 << ", " << s.x1 << "}";
}

static std::vector<Span> spans_of(const Row& r) {
  return std::vector<Span>(r.spans, r.spans + r.n);
}

// The spans of one row of a shape's rows.
static std::vector<Span> row_at(const std::vector<PixelSpan>& rows, int y) {
  std::vector<Span> out;
  for (const PixelSpan& s : rows)
    if (s.y == y) out.push_back(Span{s.x0, s.x1});
  return out;
}

static const Span kNone = {0, -1};

TEST(Spans, JoinMergeRemoveIntersect) {
  Row three;
  three.spans[0] = {1, 2};
  three.spans[1] = {6, 7};
  three.spans[2] = {10, 12};
  three.n = 3;
  const struct {
    const char* name;
    Row got;
    std::vector<Span> want;
  } kCases[] = {
      {"join: apart", join({1, 3}, {5, 7}), {{1, 3}, {5, 7}}},
      {"join: touching, in either order", join({5, 7}, {1, 4}), {{1, 7}}},
      {"join: overlapping", join({1, 3}, {2, 6}), {{1, 6}}},
      {"join: the first empty", join(kNone, {2, 4}), {{2, 4}}},
      {"join: the second empty", join({2, 4}, kNone), {{2, 4}}},
      {"join: both empty", join(kNone, kNone), {}},
      {"merge: touching both neighbours", merge(three, {3, 5}), {{1, 7}, {10, 12}}},
      {"merge: between two", merge(three, {4, 4}), {{1, 2}, {4, 4}, {6, 7}, {10, 12}}},
      {"merge: after the last", merge(three, {14, 15}), {{1, 2}, {6, 7}, {10, 12}, {14, 15}}},
      {"merge: over all", merge(three, {0, 20}), {{0, 20}}},
      {"merge: an empty span", merge(three, kNone), {{1, 2}, {6, 7}, {10, 12}}},
      {"remove: a hole inside", remove({0, 9}, {3, 5}), {{0, 2}, {6, 9}}},
      {"remove: the left end", remove({0, 9}, {0, 4}), {{5, 9}}},
      {"remove: the right end", remove({0, 9}, {7, 12}), {{0, 6}}},
      {"remove: all", remove({0, 9}, {-2, 15}), {}},
      {"remove: a hole to the left", remove({0, 9}, {-5, -2}), {{0, 9}}},
      {"remove: a hole to the right", remove({0, 9}, {12, 14}), {{0, 9}}},
      {"remove: an empty hole", remove({0, 9}, kNone), {{0, 9}}},
      {"intersect", intersect(join({0, 4}, {8, 12}), row_of({3, 9})), {{3, 4}, {8, 9}}},
      {"row of an empty span", row_of(kNone), {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(spans_of(c.got), c.want) << c.name;
}

// The filled ellipse of box x, y, w, h has its centre at (x + w / 2, y + h / 2) and radii
// w / 2 and h / 2: in half pixels {2x + w, 2y + h, w, h}. A centre on the edge is inside
// when the inside lies to its right, or below it at the top and bottom.
TEST(Spans, EllipseRowsOfSmallBoxes) {
  const HalfEllipse box4 = {4, 4, 4, 4};       // 4 by 4 at (0, 0)
  const HalfEllipse box5x3 = {7, 5, 5, 3};     // 5 by 3 at (1, 1)
  const HalfEllipse box40 = {40, 40, 40, 40};  // 40 by 40 at (0, 0)
  const struct {
    const char* name;
    HalfEllipse e;
    int64_t y;
    Span want;
  } kCases[] = {
      {"4x4: the top, its centre on the edge", box4, 0, {2, 2}},
      {"4x4: row 1", box4, 1, {1, 3}},
      {"4x4: the middle, left end on the edge", box4, 2, {0, 3}},
      {"4x4: row 3", box4, 3, {1, 3}},
      {"4x4: the bottom, its centre on the edge", box4, 4, kNone},
      {"4x4: above", box4, -1, kNone},
      {"5x3: the top edge between centres", box5x3, 1, kNone},
      {"5x3: row 2", box5x3, 2, {2, 5}},
      {"5x3: row 3", box5x3, 3, {2, 5}},
      {"5x3: the bottom edge", box5x3, 4, kNone},
      {"40x40: the middle", box40, 20, {0, 39}},
      {"40x40: the top", box40, 0, {20, 20}},
      {"40x40: row 8", box40, 8, {4, 35}},
      {"40x40: the bottom", box40, 40, kNone},
      {"no width", {4, 4, 0, 4}, 2, kNone},
  };
  for (const auto& c : kCases) EXPECT_EQ(ellipse_span(c.e, c.y), c.want) << c.name;
}

// Directions on the axes are exact, whatever turn the angle is given in.
TEST(Spans, DirectionsOnTheAxes) {
  const struct {
    int angle;
    double c, s;
  } kCases[] = {{0, 1, 0},     {5760, 0, 1},   {11520, -1, 0}, {17280, 0, -1},
                {23040, 1, 0}, {-5760, 0, -1}, {28800, 0, 1}};
  for (const auto& c : kCases) {
    const Direction d = direction_of(c.angle);
    EXPECT_EQ(d.c, c.c) << c.angle;
    EXPECT_EQ(d.s, c.s) << c.angle;
  }
}

// XFillArc(0, 0, 40, 40, 0, 90 degrees) in a 41 by 41 drawable: the pie holds the pixels
// on its left edge (x = 20, the inside to their right) and not those on its lower edge
// (y = 20, the inside above); the chord holds those on its edge x - y = 20.
TEST(Spans, RowsOfAPieAndAChord) {
  const RequestBox box = {0, 0, 40, 40};
  const ArcRequest quarter = arc_request(box, 0, 5760, 0, CapButt, false);
  const std::vector<PixelSpan> pie = arc_rows(quarter, ArcShape::kPie, 41, 41);
  const std::vector<PixelSpan> chord = arc_rows(quarter, ArcShape::kChord, 41, 41);
  const struct {
    int y;
    std::vector<Span> pie, chord;
  } kCases[] = {
      {0, {{20, 20}}, {{20, 20}}},
      {8, {{20, 35}}, {{28, 35}}},
      {12, {{20, 38}}, {{32, 38}}},
      {19, {{20, 39}}, {{39, 39}}},
      {20, {}, {}},
      {30, {}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(row_at(pie, c.y), c.pie) << "pie, row " << c.y;
    EXPECT_EQ(row_at(chord, c.y), c.chord) << "chord, row " << c.y;
  }
  EXPECT_EQ(pie.size(), 20u) << "one span in each of rows 0 to 19";
}

// XDrawArc(2, 2, 4, 4, whole turn) 2 pixels wide in a 10 by 10 drawable: the ring between
// the ellipses of radius 3 and 1 about (4, 4).
TEST(Spans, RowsOfAWideOutline) {
  const ArcRequest ring = arc_request({2, 2, 4, 4}, 0, 23040, 2, CapButt, false);
  const std::vector<PixelSpan> want = {{1, 4, 4}, {2, 2, 6}, {3, 2, 3}, {3, 5, 6},
                                       {4, 1, 2}, {4, 5, 6}, {5, 2, 6}, {6, 2, 6}};
  EXPECT_EQ(arc_rows(ring, ArcShape::kOutline, 10, 10), want);
}

// A wide line of no length is its caps on the point; an even width puts the extra pixels
// above and to the left. A flat box's band runs along its side, with round joins the disc
// of the width at both ends.
TEST(Spans, DotsAndBands) {
  const struct {
    const char* name;
    std::vector<PixelSpan> got, want;
  } kCases[] = {
      {"round dot, width 2", dot_rows(2, 2, 2, CapRound, 5, 4), {{1, 2, 2}, {2, 1, 2}}},
      {"projecting dot, width 2", dot_rows(2, 2, 2, CapProjecting, 5, 4), {{1, 1, 2}, {2, 1, 2}}},
      {"projecting dot, width 3",
       dot_rows(2, 2, 3, CapProjecting, 5, 4),
       {{1, 1, 3}, {2, 1, 3}, {3, 1, 3}}},
      {"projecting dot cut by the drawable",
       dot_rows(0, 0, 3, CapProjecting, 5, 4),
       {{0, 0, 1}, {1, 0, 1}}},
      {"butt dot", dot_rows(2, 2, 2, CapButt, 5, 4), {}},
      {"band of a 0 by 3 box",
       band_rows({2, 2, 0, 3}, 2, false, 6, 7),
       {{2, 1, 2}, {3, 1, 2}, {4, 1, 2}}},
      {"band of a 0 by 3 box with round ends",
       band_rows({2, 2, 0, 3}, 2, true, 6, 7),
       {{1, 2, 2}, {2, 1, 2}, {3, 1, 2}, {4, 1, 2}, {5, 1, 2}}},
      {"band of a 3 by 0 box",
       band_rows({1, 2, 3, 0}, 3, false, 6, 7),
       {{1, 1, 3}, {2, 1, 3}, {3, 1, 3}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want) << c.name;
}
