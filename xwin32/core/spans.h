// The pixels of the shapes whose X pixels GDI draws otherwise (filled and wide arcs, the
// ends of arcs, lines of no length, flat boxes), found by X's rules row by row as spans of
// columns (spans.cpp). Nothing here needs Win32: the back end (win32/draw.cpp) turns the
// rows into regions and paints them. Nothing outside the layer includes this, except the
// layer's own tests.
#pragma once

#include <cstdint>
#include <vector>

#include "xwin32/core/core.h"

// A full turn in 64ths of a degree, X's unit of angles.
constexpr int kFullCircle = 360 * 64;
constexpr double kPi = 3.14159265358979323846;

// A column range of one row, both ends included; empty when lo > hi.
struct Span {
  int64_t lo;
  int64_t hi;
};

// Spans of one row, in order, none touching another.
struct Row {
  Span spans[8];
  int n = 0;
};

// The columns x0 to x1, both included, of row y of a drawable: what a shape's rows come to
// once they are clipped to the drawable.
struct PixelSpan {
  int y;
  int x0;
  int x1;
};

// The row of one span; no span when it is empty.
Row row_of(Span s);
// The columns in both rows.
Row intersect(const Row& a, const Row& b);
// The columns in either of two spans.
Row join(Span a, Span b);
// The columns of a row and of a span.
Row merge(const Row& row, Span s);
// The columns of a span outside another.
Row remove(Span s, Span hole);

// An ellipse with its centre and radii in half pixels, so that every X box and line width
// gives whole numbers.
struct HalfEllipse {
  int64_t cx2;
  int64_t cy2;
  int64_t rx2;
  int64_t ry2;
};

// Whether the centre of pixel (x, y) lies inside. A centre on the edge counts when the
// inside lies to its right, or below it where the edge runs across: X's rule for the edges
// of every area it fills.
bool inside(const HalfEllipse& e, int64_t x, int64_t y);
// The columns of row y whose pixel centres lie inside an ellipse, found from the rounded
// edge and settled by the exact test.
Span ellipse_span(const HalfEllipse& e, int64_t y);

// The direction of an angle in 64ths of a degree, exact on the axes, so that the pixels on
// an axis lie on the ray of an end there.
struct Direction {
  double c;
  double s;
};
Direction direction_of(int angle);

// A straight edge: the points P with dx * (oy - Py) - dy * (Px - ox) >= 0, that is on the
// left of the direction (dx, dy) from (ox, oy), with y counted upwards in the direction and
// downwards in the points, as in the drawable.
struct Edge {
  double ox;
  double oy;
  double dx;
  double dy;
};

// The columns from x0 to x1 of row y whose pixel centres lie on the edge's side. A centre
// on the edge itself counts for a closed edge, and otherwise by X's rule for the edges of
// an area: when the side lies to its right, or below it where the edge runs across.
Span edge_span(const Edge& e, int64_t y, int64_t x0, int64_t x1, bool closed);

// What a request for an arc draws, and the GC's pen it draws with.
struct ArcRequest {
  RequestBox box;
  int start;   // 64ths of a degree
  int extent;  // 64ths of a degree, counter-clockwise
  bool whole;  // the whole ellipse: an extent of a full turn or more
  int line_width;
  int cap_style;
  // The rays from the box's centre along which the arc starts and, reversed, ends, and the
  // line between its ends.
  Edge first;
  Edge last;
  Edge chord;
};

// The ray from the box's centre through the arc's end at an angle. X measures the angles in
// the box's own coordinates, where the ellipse is a circle, so the ray runs through the
// end's point of the path; a thin arc ends at the pixel nearest that point, except on an axis,
// where the ray is the axis.
Edge end_ray(const RequestBox& b, int angle, bool thin);
// An arc request from XDrawArc's or XFillArc's values, in X's 16-bit range.
ArcRequest arc_request(const RequestBox& b, int angle1, int angle2, int line_width, int cap_style,
                       bool thin);
// The sector of row y between the arc's end rays; a closed sector holds the pixels on them.
Row sector_row(const ArcRequest& r, int64_t y, int64_t x0, int64_t x1, bool closed);
// The round or projecting cap at one end of a wide arc: the pixels within half the line
// width of the end, or the square beyond it along the path.
Span cap_span(const ArcRequest& r, int angle, bool last, int64_t y, int64_t x0, int64_t x1);

// What XDrawArc and XFillArc draw on a box: a wide outline, a pie or a chord as X fills
// them, or the sector between an arc's ends that GDI's thin ellipse is drawn through.
enum class ArcShape { kOutline, kPie, kChord, kSector };

// The pixels of an arc's shape within a drawable of width by height, row by row: for a wide
// outline the band of the line width around the ellipse, for a pie or chord its inside,
// each cut by the arc's ends; for a sector, the part of the drawable between the ends.
std::vector<PixelSpan> arc_rows(const ArcRequest& r, ArcShape shape, int width, int height);

// X draws a wide line of no length as its caps on the one point: a round cap as the disc of
// the line width, a projecting one as the square of it, a butt cap as nothing. The pixels
// within a drawable of width by height.
std::vector<PixelSpan> dot_rows(int x, int y, int line_width, int cap_style, int width, int height);
// X draws the wide outline of a box of no width or no height as a line: the band of the
// line width along its one side, as long as the side, and for a rectangle with round joins
// the disc of the line width at both ends. The pixels within a drawable of width by height.
std::vector<PixelSpan> band_rows(const RequestBox& b, int line_width, bool round_ends, int width,
                                 int height);
