// GC state and the drawing primitives, asserted on back buffer memory.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/xwin32/xtest.h"

namespace {

// Red and blue differ, so a swapped colour cannot pass for the right one.
const uint32_t kInk = 0xFF8000;

using Draw = std::function<void(Display*, Drawable, GC)>;

// Draws on a blank pixmap of the given size with a GC whose foreground is kInk.
std::vector<std::string> draw_picture(Display* dpy, int width, int height, const Draw& draw) {
  // Each call gets its own pixmap and GC, so a clip, function or line width set by one drawing
  // cannot reach the next. The picture has to be taken before XFreePixmap, while the pixels still
  // exist.
  Pixmap p = XCreatePixmap(dpy, 1, unsigned(width), unsigned(height), 32);
  GC g = XCreateGC(dpy, p, 0, nullptr);
  XSetForeground(dpy, g, kInk);
  draw(dpy, p, g);
  XFreeGC(dpy, g);
  std::vector<std::string> out = picture(p, kInk);
  XFreePixmap(dpy, p);
  return out;
}

}  // namespace

// A new GC draws black, thin, solid lines in copy mode: both ends drawn.
TEST_F(XTest, NewGcDrawsThinBlackLinesWithBothEnds) {
  GC g = XCreateGC(dpy, 1, 0, nullptr);
  Pixmap p = XCreatePixmap(dpy, 1, 6, 3, 32);
  // A new pixmap reads as 0, which is also black, so it is painted white first; otherwise the line
  // could not be told from its surroundings.
  XSetForeground(dpy, g, 0xFFFFFF);
  XFillRectangle(dpy, p, g, 0, 0, 6, 3);
  XSetForeground(dpy, g, 0x000000);
  XDrawLine(dpy, p, g, 0, 1, 5, 1);
  const std::vector<std::string> expected = {"......", "######", "......"};
  EXPECT_EQ(picture(p, 0x000000, 0xFFFFFF), expected);
}

// X's pixel coverage for the shapes whose GDI rendering is exact.
TEST_F(XTest, PrimitivesCoverXPixels) {
  XPoint lines[] = {{1, 1}, {4, 0}, {0, 3}};   // relative: (1,1) (5,1) (5,4)
  // Drawn first as relative, then as absolute points. A call that summed the offsets in place
  // would leave (1,1) (3,2) (5,3) here and break the absolute case, so the caller's array must
  // stay unchanged.
  XPoint points[] = {{1, 1}, {2, 1}, {2, 1}};  // relative: (1,1) (3,2) (5,3)
  // One array serves outline and fill. The second rectangle lights columns 6 to 9 and rows 3 to 5
  // as an outline, but columns 6 to 8 and rows 3 to 4 when filled.
  XRectangle rects[] = {{0, 0, 2, 1}, {6, 3, 3, 2}};
  XPoint square[] = {{1, 1}, {6, 1}, {6, 4}, {1, 4}};
  const struct {
    const char* name;
    Draw draw;
    std::vector<std::string> expected;
  } kCases[] = {
      {"point",
       [](Display* d, Drawable p, GC g) { XDrawPoint(d, p, g, 3, 1); },
       {"..........", "...#......", "..........", "..........", "..........", ".........."}},
      {"horizontal line includes both ends",
       [](Display* d, Drawable p, GC g) { XDrawLine(d, p, g, 0, 0, 5, 0); },
       {"######....", "..........", "..........", "..........", "..........", ".........."}},
      {"line drawn right to left",
       [](Display* d, Drawable p, GC g) { XDrawLine(d, p, g, 8, 5, 4, 5); },
       {"..........", "..........", "..........", "..........", "..........", "....#####."}},
      {"vertical line",
       [](Display* d, Drawable p, GC g) { XDrawLine(d, p, g, 1, 1, 1, 4); },
       {"..........", ".#........", ".#........", ".#........", ".#........", ".........."}},
      {"diagonal line",
       [](Display* d, Drawable p, GC g) { XDrawLine(d, p, g, 9, 0, 5, 4); },
       {".........#", "........#.", ".......#..", "......#...", ".....#....", ".........."}},
      {"zero-length line is one point",
       [](Display* d, Drawable p, GC g) { XDrawLine(d, p, g, 2, 2, 2, 2); },
       {"..........", "..........", "..#.......", "..........", "..........", ".........."}},
      {"rectangle outline covers width + 1",
       [](Display* d, Drawable p, GC g) { XDrawRectangle(d, p, g, 2, 1, 3, 3); },
       {"..........", "..####....", "..#..#....", "..#..#....", "..####....", ".........."}},
      {"fill covers width by height",
       [](Display* d, Drawable p, GC g) { XFillRectangle(d, p, g, 2, 1, 3, 3); },
       {"..........", "..###.....", "..###.....", "..###.....", "..........", ".........."}},
      {"fill of width 0 draws nothing",
       [](Display* d, Drawable p, GC g) { XFillRectangle(d, p, g, 2, 1, 0, 3); },
       {"..........", "..........", "..........", "..........", "..........", ".........."}},
      {"polyline, relative points",
       [&](Display* d, Drawable p, GC g) { XDrawLines(d, p, g, lines, 3, CoordModePrevious); },
       {"..........", ".#####....", ".....#....", ".....#....", ".....#....", ".........."}},
      {"points, relative",
       [&](Display* d, Drawable p, GC g) { XDrawPoints(d, p, g, points, 3, CoordModePrevious); },
       {"..........", ".#........", "...#......", ".....#....", "..........", ".........."}},
      {"points, absolute",
       [&](Display* d, Drawable p, GC g) { XDrawPoints(d, p, g, points, 3, CoordModeOrigin); },
       {"..........", ".##.......", "..........", "..........", "..........", ".........."}},
      {"rectangles",
       [&](Display* d, Drawable p, GC g) { XDrawRectangles(d, p, g, rects, 2); },
       {"###.......", "###.......", "..........", "......####", "......#..#", "......####"}},
      {"filled rectangles",
       [&](Display* d, Drawable p, GC g) { XFillRectangles(d, p, g, rects, 2); },
       {"##........", "..........", "..........", "......###.", "......###.", ".........."}},
      {"filled polygon: the inside, without right and bottom edges",
       [&](Display* d, Drawable p, GC g) {
         XFillPolygon(d, p, g, square, 4, Convex, CoordModeOrigin);
       },
       {"..........", ".#####....", ".#####....", ".#####....", "..........", ".........."}},
  };
  for (const auto& c : kCases) EXPECT_EQ(draw_picture(dpy, 10, 6, c.draw), c.expected) << c.name;
}

// One point is too few for XDrawLines and two are too few for XFillPolygon; both then return 0. A
// null array also makes XDrawLines return 0 although the count says 3, while XDrawPoints returns 1
// for it.
TEST_F(XTest, TooFewPointsDrawNothing) {
  Pixmap p = XCreatePixmap(dpy, 1, 4, 4, 32);
  XPoint pts[] = {{0, 0}, {3, 3}, {0, 3}};
  EXPECT_EQ(XDrawLines(dpy, p, gc, pts, 1, CoordModeOrigin), 0);
  EXPECT_EQ(XFillPolygon(dpy, p, gc, pts, 2, Complex, CoordModeOrigin), 0);
  EXPECT_EQ(XDrawLines(dpy, p, gc, nullptr, 3, CoordModeOrigin), 0);
  EXPECT_EQ(XDrawPoints(dpy, p, gc, nullptr, 3, CoordModeOrigin), 1);
  EXPECT_EQ(XFillRectangles(dpy, p, gc, nullptr, 0), 1);
  XSetForeground(dpy, gc, kInk);
  EXPECT_EQ(XDrawLines(dpy, p, gc, pts, 1, CoordModeOrigin), 0);
  EXPECT_EQ(count_pixels(p, kInk), 0);
}

TEST_F(XTest, LineWidthsAndStyles) {
  // Width 3: rows 3 to 5 across a horizontal line at row 4; width 0 and 1: row 4 only.
  const struct {
    int width;
    std::string column;  // column 4, rows 0..8
  } kCases[] = {{0, "....#...."}, {1, "....#...."}, {3, "...###..."}, {5, "..#####.."}};
  // Column 4 lies well inside the line's ends at x = 1 and 8, so the caps cannot affect the
  // sample. Width 5 lights rows 4 - 2 to 4 + 2.
  for (const auto& c : kCases) {
    auto pic = draw_picture(dpy, 10, 9, [&](Display* d, Drawable p, GC g) {
      XGCValues v = {};
      v.line_width = c.width;
      // XChangeGC takes just the fields named in the mask. The rest of `v` is zero, and if its
      // foreground were taken too, kInk would be lost and the picture would come out blank.
      XChangeGC(d, g, GCLineWidth, &v);
      XDrawLine(d, p, g, 1, 4, 8, 4);
    });
    std::string column;
    for (const auto& row : pic) column += row[4];
    EXPECT_EQ(column, c.column) << "width " << c.width;
  }

  // A dashed line leaves gaps; a round-capped wide line still draws.
  auto dashed = draw_picture(dpy, 40, 3, [](Display* d, Drawable p, GC g) {
    XSetLineAttributes(d, g, 1, LineOnOffDash, CapButt, JoinMiter);
    XDrawLine(d, p, g, 0, 1, 39, 1);
  });
  EXPECT_NE(dashed[1].find('#'), std::string::npos);
  EXPECT_NE(dashed[1].find('.'), std::string::npos);
  auto round = draw_picture(dpy, 12, 9, [](Display* d, Drawable p, GC g) {
    XSetLineAttributes(d, g, 3, LineSolid, CapRound, JoinRound);
    XDrawLine(d, p, g, 3, 4, 8, 4);
  });
  EXPECT_EQ(round[4].substr(3, 6), "######");
  EXPECT_EQ(round[3][5], '#');
}

namespace {

// Quadrant membership of every inked pixel of a 41 x 41 picture with centre (20, 20).
struct Quadrants {
  bool upper_right = false, upper_left = false, lower_left = false, lower_right = false;
  int ink = 0;
};

// Rows count downwards, so "upper" means small y. Columns and rows 19 to 21 belong to no quadrant:
// an arc from 0 to 90 degrees starts at (40, 20) and ends at (20, 0), on the axes, and a pixel of
// rounding there must not count for the neighbouring quadrant. `ink` does count these pixels.
Quadrants quadrants(const std::vector<std::string>& pic) {
  Quadrants q;
  for (int y = 0; y < int(pic.size()); y++)
    for (int x = 0; x < int(pic[y].size()); x++) {
      if (pic[y][x] != '#') continue;
      q.ink++;
      if (x > 21 && y < 19) q.upper_right = true;
      if (x < 19 && y < 19) q.upper_left = true;
      if (x < 19 && y > 21) q.lower_left = true;
      if (x > 21 && y > 21) q.lower_right = true;
    }
  return q;
}

}  // namespace

TEST_F(XTest, ArcsGoCounterClockwiseFromThreeOClock) {
  auto arc = [&](int a1, int a2, bool fill, int mode = ArcPieSlice) {
    return draw_picture(dpy, 41, 41, [=](Display* d, Drawable p, GC g) {
      XGCValues v = {};
      v.arc_mode = mode;
      XChangeGC(d, g, GCArcMode, &v);
      if (fill) {
        XFillArc(d, p, g, 0, 0, 40, 40, a1, a2);
      } else {
        XDrawArc(d, p, g, 0, 0, 40, 40, a1, a2);
      }
    });
  };
  const struct {
    const char* name;
    int angle1, angle2;
    bool ur, ul, ll, lr;
  } kCases[] = {
      {"0 + 90: upper right", 0, 5760, true, false, false, false},
      {"0 - 90: lower right", 0, -5760, false, false, false, true},
      {"90 + 90: upper left", 5760, 5760, false, true, false, false},
      {"180 + 90: lower left", 11520, 5760, false, false, true, false},
      {"270 - 180: clockwise, the left half", 17280, -11520, false, true, true, false},
      {"full turn", 0, 23040, true, true, true, true},
  };
  for (const auto& c : kCases) {
    for (bool fill : {false, true}) {
      Quadrants q = quadrants(arc(c.angle1, c.angle2, fill));
      EXPECT_GT(q.ink, 0) << c.name;
      EXPECT_EQ(q.upper_right, c.ur) << c.name << (fill ? " filled" : "");
      EXPECT_EQ(q.upper_left, c.ul) << c.name << (fill ? " filled" : "");
      EXPECT_EQ(q.lower_left, c.ll) << c.name << (fill ? " filled" : "");
      EXPECT_EQ(q.lower_right, c.lr) << c.name << (fill ? " filled" : "");
    }
  }

  // Any extent of a full turn or more, either way, is the whole ellipse.
  auto ellipse = arc(0, 23040, false);
  EXPECT_EQ(arc(1000, -23040, false), ellipse);
  EXPECT_EQ(arc(0, 40000, false), ellipse);
  EXPECT_EQ(arc(0, -30000, false), ellipse);
  EXPECT_EQ(ellipse[20][0], '#') << "the box is width + 1 wide: x 0 to 40";
  EXPECT_EQ(ellipse[20][40], '#');
  EXPECT_EQ(ellipse[0][20], '#');
  EXPECT_EQ(ellipse[40][20], '#');

  // Pie slices reach the centre; a chord is the segment between the arc and its chord. A
  // pixel centre on an edge is filled when the inside lies to its right, or below an edge
  // that runs across, as on an X server: the centre lies on the slice's lower edge.
  auto pie = arc(0, 5760, true, ArcPieSlice);
  auto chord = arc(0, 5760, true, ArcChord);
  EXPECT_EQ(pie[19][20], '#') << "on the left edge";
  EXPECT_EQ(pie[20][21], '.') << "on the lower edge";
  EXPECT_EQ(pie[20][20], '.');
  EXPECT_EQ(pie[12][28], '#');
  EXPECT_EQ(chord[12][28], '.') << "inside the triangle cut off by the chord";
  EXPECT_EQ(chord[8][32], '#') << "between the chord and the arc";
  int chord_outside_pie = 0;
  for (int y = 0; y < 41; y++)
    for (int x = 0; x < 41; x++) chord_outside_pie += chord[y][x] == '#' && pie[y][x] != '#';
  EXPECT_EQ(chord_outside_pie, 0);
  auto disc = arc(0, 23040, true);
  EXPECT_EQ(disc[20][20], '#');
  EXPECT_EQ(disc[20][0], '#') << "the left end of the row";
  EXPECT_EQ(disc[0][20], '#') << "the top of the column";
  EXPECT_EQ(disc[20][40], '.') << "the right end of the row";
  EXPECT_EQ(disc[40][20], '.') << "the bottom of the column";
}

// The function applies to lines, outlines, arcs, polygons and points; fills, copies and
// images ignore it. GDI mixes SetPixelV too, so a line's end point follows the function
// like the rest of the line, as it does on an X server.
// An arc whose end points coincide is one point when drawn and nothing when filled, as on
// an X server, not GDI's whole ellipse.
TEST_F(XTest, ArcsOfNoExtent) {
  // An extent of 1 is 1/64 of a degree, about 0.005 pixels along an arc of radius 20. Both ends
  // round to the same pixel, so it has to behave like an extent of 0.
  const struct {
    int angle1, angle2;
  } kCases[] = {{0, 0}, {5760, 0}, {17280, 0}, {0, 1}, {11520, -1}};
  for (const auto& c : kCases) {
    for (bool fill : {false, true}) {
      auto pic = draw_picture(dpy, 41, 41, [&](Display* d, Drawable p, GC g) {
        if (fill) {
          XFillArc(d, p, g, 0, 0, 40, 40, c.angle1, c.angle2);
        } else {
          XDrawArc(d, p, g, 0, 0, 40, 40, c.angle1, c.angle2);
        }
      });
      EXPECT_EQ(quadrants(pic).ink, fill ? 0 : 1) << c.angle1 << " " << c.angle2;
    }
  }
}

// Near-full turns either way are the ellipse less a sliver, not the single point of an arc
// of no extent: their end points round to the same pixel too.
TEST_F(XTest, ArcsNearAFullTurn) {
  // An extent of 23000 is 40 units, or 0.625 degrees, short of a full turn. At radius 30 the gap
  // is about a third of a pixel, so the end points alone cannot tell this arc from one of no
  // extent; the extent has to decide.
  auto ink = [&](int angle2, bool fill) {
    auto pic = draw_picture(dpy, 61, 61, [&](Display* d, Drawable p, GC g) {
      if (fill) {
        XFillArc(d, p, g, 0, 0, 60, 60, 0, angle2);
      } else {
        XDrawArc(d, p, g, 0, 0, 60, 60, 0, angle2);
      }
    });
    int n = 0;
    for (const auto& row : pic) n += int(std::count(row.begin(), row.end(), '#'));
    return n;
  };
  // The full shapes are measured with the same code and serve as the ceiling, since cutting away a
  // sliver must not add ink. The floors in the table catch a near-full turn that shrinks to a
  // point or to nothing.
  const int ellipse = ink(23040, false), disc = ink(23040, true);
  const struct {
    int angle2;
    bool fill;
    int least;  // an X server lights 168 and 2785
  } kCases[] = {{23000, false, 160}, {-23000, false, 160}, {23039, false, 160},
                {23000, true, 2700}, {-23000, true, 2700}, {-23039, true, 2700}};
  for (const auto& c : kCases) {
    const int n = ink(c.angle2, c.fill);
    EXPECT_GE(n, c.least) << c.angle2 << (c.fill ? " filled" : "");
    EXPECT_LE(n, c.fill ? disc : ellipse) << c.angle2 << (c.fill ? " filled" : "");
  }
}

// Short arcs are short: within a pixel of what an X server lights for each, never the whole
// ellipse GDI draws for ends on neighbouring points of its own.
TEST_F(XTest, ShortArcsStayShort) {
  const struct {
    unsigned width, height;
    int start, extent;  // degrees
    int lit;            // an X server's count
  } kCases[] = {
      {3, 3, 170, 20, 2},   {3, 3, 40, 5, 2},     {6, 6, 100, 1, 1},   {6, 6, 250, -20, 2},
      {10, 10, 10, 3, 2},   {10, 10, 135, 15, 2}, {31, 17, 30, 5, 1},  {31, 17, 200, -20, 3},
      {31, 17, 300, -1, 2}, {17, 31, 320, 8, 2},  {17, 31, 60, 20, 4}, {40, 40, 0, 2, 1},
      {40, 40, 275, -5, 2}, {5, 9, 80, 10, 0},    {20, 12, 190, 1, 1}, {20, 12, 355, 20, 2},
  };
  for (const auto& c : kCases) {
    auto pic = draw_picture(dpy, 50, 50, [&](Display* d, Drawable p, GC g) {
      XDrawArc(d, p, g, 5, 5, c.width, c.height, c.start * 64, c.extent * 64);
    });
    int lit = 0;
    for (const auto& row : pic) lit += int(std::count(row.begin(), row.end(), '#'));
    EXPECT_LE(std::abs(lit - c.lit), 1)
        << c.width << "x" << c.height << " from " << c.start << " by " << c.extent << ": " << lit;
  }
}

// The edges of a rounded outline, drawn as lines, meet its quarter arcs as on an X server:
// the top right corner of an outline 1 and 2 pixels wide, X's pixels.
TEST_F(XTest, RoundedOutlineCornersMeetTheirEdges) {
  const struct {
    int width;
    std::vector<std::string> corner;  // columns 47 to 58, rows 2 to 11
  } kCases[] = {
      {1,
       {"............", "............", "########....", ".......##...", "........##..",
        ".........#..", ".........#..", ".........#..", ".........#..", ".........#.."}},
      {2,
       {"............", "######......", "########....", "......###...", "........##..",
        "........##..", "........##..", "........##..", "........##..", "........##.."}},
  };
  for (const auto& c : kCases) {
    auto pic = draw_picture(dpy, 60, 44, [&](Display* d, Drawable p, GC g) {
      XSetLineAttributes(d, g, unsigned(c.width), LineSolid, CapButt, JoinMiter);
      const int x0 = 4, y0 = 4, x1 = 56, y1 = 40, r = 4;
      XDrawLine(d, p, g, x0 + r, y0, x1 - r, y0);
      XDrawLine(d, p, g, x1, y0 + r, x1, y1 - r);
      XDrawArc(d, p, g, x1 - 2 * r, y0, 2 * r, 2 * r, 0, 90 * 64);
    });
    std::vector<std::string> corner;
    for (int y = 2; y < 12; y++) corner.push_back(pic[y].substr(47, 12));
    EXPECT_EQ(corner, c.corner) << "width " << c.width;
  }
}

// A line of no length is its caps on the one point, as an X server draws it: nothing for a
// butt cap, the disc of the line width for a round one, its square for a projecting one.
TEST_F(XTest, LinesOfNoLengthAreTheirCaps) {
  const struct {
    int width;
    int cap;
    int lit;
  } kCases[] = {
      {0, CapButt, 1},       {0, CapNotLast, 0},     {1, CapButt, 0},        {3, CapButt, 0},
      {5, CapButt, 0},       {1, CapRound, 1},       {2, CapRound, 3},       {3, CapRound, 9},
      {4, CapRound, 11},     {5, CapRound, 21},      {1, CapProjecting, 1},  {2, CapProjecting, 4},
      {3, CapProjecting, 9}, {4, CapProjecting, 16}, {5, CapProjecting, 25},
  };
  for (const auto& c : kCases) {
    auto pic = draw_picture(dpy, 12, 12, [&](Display* d, Drawable p, GC g) {
      XSetLineAttributes(d, g, unsigned(c.width), LineSolid, c.cap, JoinMiter);
      XDrawLine(d, p, g, 5, 5, 5, 5);
    });
    int lit = 0;
    for (const auto& row : pic) lit += int(std::count(row.begin(), row.end(), '#'));
    EXPECT_EQ(lit, c.lit) << "width " << c.width << " cap " << c.cap;
  }
  // An even width puts the extra pixels above and to the left; a polyline of one point is
  // the same dot when wide and nothing when thin.
  const auto dot = [&](int width, int cap, bool polyline) {
    return draw_picture(dpy, 5, 4, [=](Display* d, Drawable p, GC g) {
      XSetLineAttributes(d, g, unsigned(width), LineSolid, cap, JoinMiter);
      XPoint one[] = {{2, 2}, {2, 2}};
      if (polyline) {
        XDrawLines(d, p, g, one, 2, CoordModeOrigin);
      } else {
        XDrawLine(d, p, g, 2, 2, 2, 2);
      }
    });
  };
  const std::vector<std::string> square = {".....", ".##..", ".##..", "....."};
  const std::vector<std::string> disc = {".....", "..#..", ".##..", "....."};
  EXPECT_EQ(dot(2, CapProjecting, false), square);
  EXPECT_EQ(dot(2, CapProjecting, true), square);
  EXPECT_EQ(dot(2, CapRound, false), disc);
  EXPECT_EQ(dot(0, CapButt, true), std::vector<std::string>(4, "....."));
}

// X draws no outline of a box of no width and no height, whatever the line and join, and
// the wide outline of a flat box as the band of the line width along it.
TEST_F(XTest, BoxesOfNoWidthOrHeight) {
  for (int width = 0; width <= 5; width++) {
    auto pic = draw_picture(dpy, 12, 12, [=](Display* d, Drawable p, GC g) {
      XSetLineAttributes(d, g, unsigned(width), LineSolid, CapButt, JoinRound);
      XDrawRectangle(d, p, g, 5, 5, 0, 0);
      XDrawArc(d, p, g, 5, 5, 0, 0, 0, 23040);
      XDrawArc(d, p, g, 5, 5, 0, 0, 0, 5760);
      XFillArc(d, p, g, 5, 5, 0, 0, 0, 23040);
      XFillArc(d, p, g, 5, 2, 0, 6, 0, 23040);
    });
    EXPECT_EQ(pic, std::vector<std::string>(12, "............")) << "width " << width;
  }
  // A 0 x 3 ellipse 2 pixels wide: the band from the box's top, 3 rows long; with round
  // joins a 0 x 3 rectangle adds the disc of the width at both ends.
  auto ellipse = draw_picture(dpy, 6, 7, [](Display* d, Drawable p, GC g) {
    XSetLineAttributes(d, g, 2, LineSolid, CapButt, JoinRound);
    XDrawArc(d, p, g, 2, 2, 0, 3, 0, 23040);
  });
  EXPECT_EQ(ellipse, (std::vector<std::string>{"......", "......", ".##...", ".##...", ".##...",
                                               "......", "......"}));
  auto rectangle = draw_picture(dpy, 6, 7, [](Display* d, Drawable p, GC g) {
    XSetLineAttributes(d, g, 2, LineSolid, CapButt, JoinRound);
    XDrawRectangle(d, p, g, 2, 2, 0, 3);
  });
  EXPECT_EQ(rectangle, (std::vector<std::string>{"......", "..#...", ".##...", ".##...", ".##...",
                                                 ".##...", "......"}));
}

// The end point that GDI leaves out is X's for thin lines only (and not with CapNotLast):
// from width 1 on, X's butt end stops at the end point.
TEST_F(XTest, OnlyThinLinesGetTheirEndPoint) {
  // Column 40 is the line's end point. At width 3 a butt cap stops at column 39, while a round or
  // projecting cap reaches past the end and lights column 40 too. Widths 0 and 1 are equally thick
  // but differ here: with CapButt, width 0 lights the end point and width 1 does not.
  const struct {
    int width;
    int cap;
    bool end_lit;  // (40, 20)
  } kCases[] = {{0, CapButt, true},  {1, CapButt, false},      {3, CapButt, false},
                {3, CapRound, true}, {3, CapProjecting, true}, {0, CapNotLast, false}};
  for (const auto& c : kCases) {
    for (bool polyline : {false, true}) {
      auto pic = draw_picture(dpy, 50, 40, [&](Display* d, Drawable p, GC g) {
        XSetLineAttributes(d, g, unsigned(c.width), LineSolid, c.cap, JoinMiter);
        XPoint pts[] = {{5, 20}, {40, 20}};
        if (polyline) {
          XDrawLines(d, p, g, pts, 2, CoordModeOrigin);
        } else {
          XDrawLine(d, p, g, 5, 20, 40, 20);
        }
      });
      SCOPED_TRACE("width " + std::to_string(c.width) + " cap " + std::to_string(c.cap) +
                   (polyline ? " polyline" : " line"));
      EXPECT_EQ(pic[20][40] == '#', c.end_lit);
      EXPECT_EQ(pic[20][39], '#');
      EXPECT_EQ(pic[20][5], '#');
    }
  }
}

// Coordinates and sizes keep their low 16 bits, as Xlib's requests do: a huge box, point
// or size draws what its 16-bit value draws, in bounded time (the cases that once spun,
// corrupted the heap or faulted under GDI are among them; a watchdog ends a hang).
TEST_F(XTest, HugeCoordinatesDrawTheir16BitValues) {
  // This is 2 to the power 16, so adding a multiple of it leaves the low 16 bits alone: 7 + 65536
  // is 65543, whose low 16 bits are 7 again. Each op is drawn with an offset of 0 and then with
  // other multiples, and the pictures must match.
  const int k = 65536;
  using Op = std::function<void(Display*, Drawable, GC, int)>;  // the int: 0 or a multiple of k
  const struct {
    const char* name;
    Op op;
  } kCases[] = {
      {"full disc of a 2,000,064 box",
       [](Display* d, Drawable p, GC g, int m) {
         // In 16 bits -1000000 is -16960 and 2000064 is 33984. That box is centred on (32, 32)
         // with a radius of 16992, so the disc still covers the 40 by 40 picture. For a negative m
         // the unsigned sum wraps modulo 2 to the power 32, which keeps the low 16 bits intact.
         XFillArc(d, p, g, -1000000 + m, -1000000 + m, 2000064u + unsigned(m), 2000064u, 0, 23040);
       }},
      {"quarter pie of a 1,000,000 box",
       [](Display* d, Drawable p, GC g, int m) {
         XFillArc(d, p, g, -500000 + m, -500000, 1000000, 1000000, 0, -5760);
       }},
      {"3-pixel arc of a 20,000,000 box",
       [](Display* d, Drawable p, GC g, int m) {
         XSetLineAttributes(d, g, 3, LineSolid, CapButt, JoinMiter);
         XDrawArc(d, p, g, -10000000, -10000000 + m, 20000000, 20000000, 0, 23040);
       }},
      {"pies of 100,000 to 700,000",
       [](Display* d, Drawable p, GC g, int m) {
         for (int size = 100000; size <= 700000; size += 150000)
           XFillArc(d, p, g, -size / 2 + m, 10 - size / 2, unsigned(size), unsigned(size), 1000,
                    8000);
       }},
      {"lines across the drawable",
       [](Display* d, Drawable p, GC g, int m) {
         XDrawLine(d, p, g, -1000000 + m, 5, 1000000, 30);
         XSetLineAttributes(d, g, 5, LineSolid, CapRound, JoinRound);
         // In 16 bits -3000000 is 14656 and 3000000 is -14656, so the ends swap sides and the line
         // runs upwards. It still crosses the picture, between x = 22 and 23.
         XDrawLine(d, p, g, 20, -3000000 + m, 25, 3000000);
       }},
      {"rectangles",
       [](Display* d, Drawable p, GC g, int m) {
         XDrawRectangle(d, p, g, -70000 + m, 3, 200000, 20);
         XSetFunction(d, g, GXxor);
         XFillRectangle(d, p, g, 7 + m, -90000, 4000000, 4000000);
         XSetFunction(d, g, GXcopy);
         // Taken at face value this box would start far to the left and end at column 9. In 16
         // bits x is 2 and the width is 8, so columns 2 to 9 are filled and columns 0 and 1 are
         // not.
         XFillRectangle(d, p, g, -131070 + m, 30, 131080, 3);
       }},
      {"points, relative polygon and polyline points",
       [](Display* d, Drawable p, GC g, int m) {
         XDrawPoint(d, p, g, 3 + m, 4 - m);
         XPoint pts[] = {{2, 2}, {30000, 0}, {30000, 10}, {-30000, 10}};
         XFillPolygon(d, p, g, pts, 4, Complex, CoordModePrevious);
         // The offsets add up to x = 30, 30030, 60030 and 65566. The low 16 bits of the last sum
         // are 30 again, so the polyline comes back to the column where it began.
         XPoint line[] = {{30, 35}, {30000, 0}, {30000, 2}, {5536, 0}};
         XDrawLines(d, p, g, line, 4, CoordModePrevious);
       }},
      {"wide outlines of X's largest boxes",
       [](Display* d, Drawable p, GC g, int m) {
         XSetLineAttributes(d, g, 7, LineSolid, CapRound, JoinRound);
         XDrawArc(d, p, g, -32768 + m, -32768, 65535, 65535, 0, 23040);
         XDrawArc(d, p, g, -65000 + m, 5, 65535, 65535, 1000, 20000);
         XDrawRectangle(d, p, g, -32768, -32768 + m, 65535, 32790);
       }},
      {"copy of a huge area",
       [](Display* d, Drawable p, GC g, int m) {
         XFillRectangle(d, p, g, 0, 0, 10, 10);
         XCopyArea(d, p, p, g, 0 + m, 0, 70000u + unsigned(m), 5, 20, 20);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Watchdog dog(c.name, 30);
    auto at = [&](int m) {
      return draw_picture(dpy, 40, 40, [&](Display* d, Drawable p, GC g) { c.op(d, p, g, m); });
    };
    auto low = at(0);
    EXPECT_EQ(at(k), low);
    EXPECT_EQ(at(-3 * k), low);
  }
}

// The shapes are kept apart: the line is on row 1, the point at (5, 2), and the fill covers (0, 0)
// and (1, 0), which leaves (3, 0) untouched. Xor gives 0x123456 ^ 0xFF0000 = 0xED3456. GXand
// yields the plain pen 0xFF0000, not the 0x120000 that a real "and" would leave.
TEST_F(XTest, MixModes) {
  const uint32_t kBack = 0x123456, kPen = 0xFF0000;
  const struct {
    int function;
    uint32_t mixed;
  } kCases[] = {
      {GXcopy, kPen},      {GXxor, kBack ^ kPen}, {GXinvert, ~kBack & 0xFFFFFF},
      {GXclear, 0x000000}, {GXset, 0xFFFFFF},     {GXnoop, kBack},
      {GXand, kPen},  // functions outside the subset draw as copy
  };
  for (const auto& c : kCases) {
    Pixmap p = XCreatePixmap(dpy, 1, 8, 3, 32);
    GC g = XCreateGC(dpy, p, 0, nullptr);
    XSetForeground(dpy, g, kBack);
    XFillRectangle(dpy, p, g, 0, 0, 8, 3);
    XSetForeground(dpy, g, kPen);
    XSetFunction(dpy, g, c.function);
    XDrawLine(dpy, p, g, 0, 1, 7, 1);
    XDrawPoint(dpy, p, g, 5, 2);
    XFillRectangle(dpy, p, g, 0, 0, 2, 1);
    EXPECT_EQ(pixel_at(p, 3, 1) & 0xFFFFFF, c.mixed) << "line, function " << c.function;
    EXPECT_EQ(pixel_at(p, 7, 1) & 0xFFFFFF, c.mixed) << "end point, function " << c.function;
    EXPECT_EQ(pixel_at(p, 5, 2) & 0xFFFFFF, c.mixed) << "point, function " << c.function;
    EXPECT_EQ(pixel_at(p, 3, 0), kBack) << "untouched, function " << c.function;
    EXPECT_EQ(pixel_at(p, 1, 0), kPen) << "fill, function " << c.function;
    XFreePixmap(dpy, p);
  }

  // A line drawn twice in xor mode disappears entirely, end point included.
  auto twice = draw_picture(dpy, 8, 3, [](Display* d, Drawable p, GC g) {
    // On a blank pixmap the first pass leaves 0 ^ kInk = kInk and the second kInk ^ kInk = 0. An
    // end point that was set instead of mixed would stay lit at column 7.
    XSetFunction(d, g, GXxor);
    XDrawLine(d, p, g, 0, 1, 7, 1);
    XDrawLine(d, p, g, 0, 1, 7, 1);
  });
  EXPECT_EQ(twice, std::vector<std::string>(3, "........"));
}

namespace {

// One primitive for the clipping table; `covers` is true when it inks every pixel of the
// 12 x 10 pixmap without clipping.
struct ClipCase {
  const char* name;
  Draw draw;
  bool covers;
};

// The three clipping tests below share this table, so an entry added here runs under clip
// rectangles, an empty clip list and a clip mask. Set `covers` with care, because an allowed pixel
// left blank then fails the test. The XFillArc entry qualifies because its circle is centred on
// (7, 7) with radius 15, and the farthest corner, (0, 0), is about 10 away.
std::vector<ClipCase> clip_cases() {
  return {
      {"XDrawPoint",
       [](Display* d, Drawable p, GC g) {
         for (int y = 0; y < 10; y++)
           for (int x = 0; x < 12; x++) XDrawPoint(d, p, g, x, y);
       },
       true},
      {"XDrawPoints",
       [](Display* d, Drawable p, GC g) {
         std::vector<XPoint> pts;
         for (short y = 0; y < 10; y++)
           for (short x = 0; x < 12; x++) pts.push_back({x, y});
         XDrawPoints(d, p, g, pts.data(), int(pts.size()), CoordModeOrigin);
       },
       true},
      {"XDrawLine",
       [](Display* d, Drawable p, GC g) {
         for (int y = 0; y < 10; y++) XDrawLine(d, p, g, 0, y, 11, y);
       },
       true},
      {"XDrawLines",
       [](Display* d, Drawable p, GC g) {
         XPoint pts[] = {{0, 0}, {11, 9}, {0, 9}, {11, 0}};
         XDrawLines(d, p, g, pts, 4, CoordModeOrigin);
       },
       false},
      {"XDrawRectangle",
       [](Display* d, Drawable p, GC g) {
         // Each step moves the outline in by one pixel, which takes 2 off the width and height.
         // The last one, 3 by 1 at (4, 4), covers columns 4 to 7 and rows 4 to 5, so no hole
         // remains.
         for (int i = 0; i < 5; i++) XDrawRectangle(d, p, g, i, i, 11 - 2 * i, 9 - 2 * i);
       },
       true},
      {"XDrawRectangles",
       [](Display* d, Drawable p, GC g) {
         XRectangle r[] = {{0, 0, 11, 9}, {1, 1, 9, 7}, {2, 2, 7, 5}, {3, 3, 5, 3}, {4, 4, 3, 1}};
         XDrawRectangles(d, p, g, r, 5);
       },
       true},
      {"XFillRectangle",
       [](Display* d, Drawable p, GC g) { XFillRectangle(d, p, g, 0, 0, 12, 10); }, true},
      {"XFillRectangles",
       [](Display* d, Drawable p, GC g) {
         XRectangle r[] = {{0, 0, 12, 5}, {0, 5, 12, 5}};
         XFillRectangles(d, p, g, r, 2);
       },
       true},
      {"XDrawArc", [](Display* d, Drawable p, GC g) { XDrawArc(d, p, g, 3, 3, 5, 5, 0, 23040); },
       false},
      {"XFillArc",
       [](Display* d, Drawable p, GC g) { XFillArc(d, p, g, -8, -8, 30, 30, 0, 23040); }, true},
      {"XFillPolygon",
       [](Display* d, Drawable p, GC g) {
         // The far corners are at 12 and 10, one past the last column and row, because the fill
         // leaves out the right and bottom edges. With 11 and 9 the pixmap would not be covered.
         XPoint pts[] = {{0, 0}, {12, 0}, {12, 10}, {0, 10}};
         XFillPolygon(d, p, g, pts, 4, Convex, CoordModeOrigin);
       },
       true},
      {"XCopyArea",
       [](Display* d, Drawable p, GC g) {
         Pixmap src = XCreatePixmap(d, 1, 12, 10, 32);
         // The source is filled through a GC without a clip. Filled through `g` it would be
         // clipped itself, and a copy that ignored the clip could still look right.
         GC plain = XCreateGC(d, src, 0, nullptr);
         XSetForeground(d, plain, kInk);
         XFillRectangle(d, src, plain, 0, 0, 12, 10);
         XCopyArea(d, src, p, g, 0, 0, 12, 10, 0, 0);
         XFreeGC(d, plain);
       },
       true},
      {"XPutImage",
       [](Display* d, Drawable p, GC g) {
         // The buffer comes from malloc because XDestroyImage frees it with the image. The pixels
         // hold kInk themselves, as XPutImage takes these colours from the image and not from the
         // GC's foreground.
         char* data = static_cast<char*>(malloc(12 * 10 * 4));
         XImage* img = XCreateImage(d, nullptr, 24, ZPixmap, 0, data, 12, 10, 32, 0);
         for (int y = 0; y < 10; y++)
           for (int x = 0; x < 12; x++) XPutPixel(img, x, y, kInk);
         XPutImage(d, p, g, img, 0, 0, 0, 0, 12, 10);
         XDestroyImage(img);
       },
       true},
  };
}

// Ink outside `allowed` (a picture of the same size, '#' = allowed), and allowed pixels
// left without ink.
void compare_clipped(const std::vector<std::string>& got, const std::vector<std::string>& allowed,
                     int* outside, int* missing) {
  *outside = *missing = 0;
  // The loops follow the size of `allowed`, so `got` must be at least as large. The counts are
  // kept apart because ink outside the clip is wrong for each primitive, while missing ink is
  // wrong only for one that covers the pixmap.
  for (size_t y = 0; y < allowed.size(); y++)
    for (size_t x = 0; x < allowed[y].size(); x++) {
      if (got[y][x] == '#' && allowed[y][x] != '#') ++*outside;
      if (got[y][x] != '#' && allowed[y][x] == '#') ++*missing;
    }
}

}  // namespace

TEST_F(XTest, ClipRectanglesApplyToEveryPrimitive) {
  // Rectangles (3, 2, 4, 3) and (0, 8, 2, 1) moved by the origin (1, 1).
  const std::vector<std::string> allowed = {
      "............", "............", "............", "....####....", "....####....",
      "....####....", "............", "............", "............", ".##.........",
  };
  for (const ClipCase& c : clip_cases()) {
    auto got = draw_picture(dpy, 12, 10, [&](Display* d, Drawable p, GC g) {
      XRectangle r[] = {{3, 2, 4, 3}, {0, 8, 2, 1}};
      XSetClipRectangles(d, g, 1, 1, r, 2, Unsorted);
      c.draw(d, p, g);
    });
    int outside, missing;
    compare_clipped(got, allowed, &outside, &missing);
    EXPECT_EQ(outside, 0) << c.name;
    if (c.covers) {
      EXPECT_EQ(missing, 0) << c.name;
    } else {
      // The allowed area has 4 * 3 + 2 * 1 = 14 pixels. Fewer than 14 missing means that at least
      // one was inked, so a clip that swallowed the whole shape fails here.
      EXPECT_LT(missing, 14) << c.name << " draws something inside";
    }
  }
}

// A list of zero rectangles is a clip that lets nothing through, while XSetClipMask with None
// removes the clip. Code that treated both as "no clip" would fail the first half of this test.
TEST_F(XTest, EmptyClipListDrawsNothingUntilReset) {
  for (const ClipCase& c : clip_cases()) {
    auto got = draw_picture(dpy, 12, 10, [&](Display* d, Drawable p, GC g) {
      XSetClipRectangles(d, g, 0, 0, nullptr, 0, Unsorted);
      c.draw(d, p, g);
    });
    int outside, missing;
    compare_clipped(got, std::vector<std::string>(10, std::string(12, '.')), &outside, &missing);
    EXPECT_EQ(outside, 0) << c.name;
  }
  auto reset = draw_picture(dpy, 12, 10, [](Display* d, Drawable p, GC g) {
    XSetClipRectangles(d, g, 0, 0, nullptr, 0, Unsorted);
    XSetClipMask(d, g, None);
    XFillRectangle(d, p, g, 0, 0, 12, 10);
  });
  EXPECT_EQ(reset, std::vector<std::string>(10, std::string(12, '#')));
}

// The lowest bit is the leftmost pixel: 0x1F gives five pixels, 0x0F four and 0x01 one. A mirrored
// or upside-down mask would therefore show. Pixels beyond the mask's 5 by 6 area, such as column
// 7, are clipped as well.
TEST_F(XTest, ClipMaskAppliesToEveryPrimitive) {
  // An asymmetric "F" of 5 x 6 bits, moved by the clip origin (2, 1).
  const unsigned char f[] = {0x1F, 0x01, 0x0F, 0x01, 0x01, 0x01};
  const std::vector<std::string> allowed = {
      "............", "..#####.....", "..#.........", "..####......", "..#.........",
      "..#.........", "..#.........", "............", "............", "............",
  };
  for (const ClipCase& c : clip_cases()) {
    auto got = draw_picture(dpy, 12, 10, [&](Display* d, Drawable p, GC g) {
      Pixmap mask = XCreateBitmapFromData(d, 1, reinterpret_cast<const char*>(f), 5, 6);
      XGCValues v = {};
      v.clip_mask = mask;
      v.clip_x_origin = 2;
      v.clip_y_origin = 1;
      // Mask and origin are set in one call, and each needs its own bit. Without the two origin
      // bits the "F" would sit in the top left corner and miss the allowed area.
      XChangeGC(d, g, GCClipMask | GCClipXOrigin | GCClipYOrigin, &v);
      c.draw(d, p, g);
    });
    int outside, missing;
    compare_clipped(got, allowed, &outside, &missing);
    EXPECT_EQ(outside, 0) << c.name;
    if (c.covers) {
      EXPECT_EQ(missing, 0) << c.name;
    }
  }

  // A mask pixmap that is gone means no clipping at all.
  auto unclipped = draw_picture(dpy, 12, 10, [&](Display* d, Drawable p, GC g) {
    Pixmap mask = XCreateBitmapFromData(d, 1, reinterpret_cast<const char*>(f), 5, 6);
    XFreePixmap(d, mask);
    XSetClipMask(d, g, mask);
    XFillRectangle(d, p, g, 0, 0, 12, 10);
  });
  EXPECT_EQ(unclipped, std::vector<std::string>(10, std::string(12, '#')));
}

// Finding the colour set on `gc` in a fill with a null GC shows that both mean the same GC. The
// order matters: after XFreeGC, `gc` must not be used again and a null GC has nothing left to
// stand for, so the single forms return 0. XFillRectangles still returns 1, and the last check
// shows that it drew nothing.
TEST_F(XTest, NullGcMeansTheDefaultGc) {
  Pixmap p = XCreatePixmap(dpy, 1, 4, 4, 32);
  XSetForeground(dpy, gc, kInk);
  EXPECT_EQ(XFillRectangle(dpy, p, nullptr, 0, 0, 2, 2), 1);
  EXPECT_EQ(pixel_at(p, 1, 1), kInk);
  EXPECT_EQ(XFreeGC(dpy, gc), 1);
  EXPECT_EQ(BKXDefaultGC(dpy, 0), nullptr);
  EXPECT_EQ(XFillRectangle(dpy, p, nullptr, 2, 2, 2, 2), 0);
  EXPECT_EQ(XDrawPoint(dpy, p, nullptr, 3, 3), 0);
  XRectangle r = {0, 0, 4, 4};
  EXPECT_EQ(XFillRectangles(dpy, p, nullptr, &r, 1), 1) << "plural forms skip and succeed";
  EXPECT_EQ(pixel_at(p, 3, 3), 0u);
}
