// The drawing primitives with X's pixel rules, on GDI with a GC's objects (gdi_gc.cpp) or,
// for the common fill, straight into the back buffer. The areas whose pixels GDI draws
// otherwise (filled and wide arcs, the ends of arcs, lines of no length, flat boxes) are
// found here by X's rules, row by row, and painted as regions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "xwin32/win32/internal.h"

// A drawable with a device context and a GC, both found; false otherwise.
static bool resolve(Drawable drawable, GC gc, DrawableImpl** d, _XGC** g) {
  *d = find_drawable(drawable);
  *g = find_gc(gc);
  return *d && (*d)->dc && *g;
}

// GDI's LineTo and Polyline leave out the last point, which X's thin (width 0) lines
// include unless the cap style is CapNotLast; X draws lines of width 1 and more as wide
// lines, whose butt end stops at the end point as GDI's does. SetPixelV follows the mix
// mode, so the point mixes like the rest of the line.
static void paint_last_point(const Applied& a, const _XGC* g, int x, int y) {
  if (x_size(unsigned(g->line_width)) == 0 && g->cap_style != CapNotLast)
    SetPixelV(a.dc, x, y, to_colorref(g->foreground));
}

// Converts an XPoint list; with CoordModePrevious each point is relative to the last one,
// summed in 16 bits as the server sums them.
static std::vector<POINT> convert_points(const XPoint* points, int n, int mode) {
  std::vector<POINT> out(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    out[i].x = points[i].x;
    out[i].y = points[i].y;
    if (mode == CoordModePrevious && i > 0) {
      out[i].x = x_coord(out[i].x + out[i - 1].x);
      out[i].y = x_coord(out[i].y + out[i - 1].y);
    }
  }
  return out;
}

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

static Row row_of(Span s) {
  Row r;
  if (s.lo <= s.hi) r.spans[r.n++] = s;
  return r;
}

// The columns in both rows.
static Row intersect(const Row& a, const Row& b) {
  Row r;
  for (int i = 0; i < a.n; i++)
    for (int j = 0; j < b.n && r.n < 8; j++) {
      const Span s = {std::max(a.spans[i].lo, b.spans[j].lo),
                      std::min(a.spans[i].hi, b.spans[j].hi)};
      if (s.lo <= s.hi) r.spans[r.n++] = s;
    }
  return r;
}

// The columns in either of two spans.
static Row join(Span a, Span b) {
  if (a.lo > a.hi) return row_of(b);
  if (b.lo > b.hi) return row_of(a);
  if (b.lo < a.lo) std::swap(a, b);
  if (b.lo <= a.hi + 1) return row_of(Span{a.lo, std::max(a.hi, b.hi)});
  Row r = row_of(a);
  r.spans[r.n++] = b;
  return r;
}

// The columns of a row and of a span.
static Row merge(const Row& row, Span s) {
  if (s.lo > s.hi) return row;
  Row r;
  int i = 0;
  while (i < row.n && row.spans[i].hi + 1 < s.lo) r.spans[r.n++] = row.spans[i++];
  while (i < row.n && row.spans[i].lo <= s.hi + 1) {
    s = Span{std::min(s.lo, row.spans[i].lo), std::max(s.hi, row.spans[i].hi)};
    i++;
  }
  r.spans[r.n++] = s;
  while (i < row.n && r.n < 8) r.spans[r.n++] = row.spans[i++];
  return r;
}

// The columns of a row outside a span.
static Row remove(Span s, Span hole) {
  if (hole.lo > hole.hi) return row_of(s);
  Row r = row_of(Span{s.lo, std::min(s.hi, hole.lo - 1)});
  const Span right = {std::max(s.lo, hole.hi + 1), s.hi};
  if (right.lo <= right.hi) r.spans[r.n++] = right;
  return r;
}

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
static bool inside(const HalfEllipse& e, int64_t x, int64_t y) {
  const __int128 u = 2 * x - e.cx2, v = 2 * y - e.cy2;
  const __int128 a = __int128(e.ry2) * e.ry2, b = __int128(e.rx2) * e.rx2;
  const __int128 f = u * u * a + v * v * b - a * b;
  if (f != 0) return f < 0;
  return u != 0 ? u < 0 : v < 0;
}

// The columns of row y whose pixel centres lie inside an ellipse, found from the rounded
// edge and settled by the exact test.
static Span ellipse_span(const HalfEllipse& e, int64_t y) {
  if (e.rx2 <= 0 || e.ry2 <= 0) return Span{0, -1};
  const double v = (2.0 * double(y) - double(e.cy2)) / double(e.ry2);
  if (std::abs(v) > 1.0 + 1e-9) return Span{0, -1};
  const double half = double(e.rx2) / 2.0 * std::sqrt(std::max(0.0, 1.0 - v * v));
  const double cx = double(e.cx2) / 2.0;
  const int64_t middle = int64_t(std::floor(cx));
  int64_t lo = int64_t(std::lround(cx - half)), hi = int64_t(std::lround(cx + half));
  while (lo <= middle + 1 && !inside(e, lo, y)) lo++;
  if (lo > middle + 1) return Span{0, -1};
  while (inside(e, lo - 1, y)) lo--;
  while (hi >= lo && !inside(e, hi, y)) hi--;
  while (inside(e, hi + 1, y)) hi++;
  return Span{lo, hi};
}

// Paints rows of rectangles of a drawable with the GC's foreground, function and clip.
static void paint_rows(DrawableImpl* d, _XGC* g, const std::vector<RECT>& rows) {
  if (rows.empty()) return;
  Applied a = apply_gc(d, g, false);
  HRGN region = region_from_rects(rows.data(), rows.size());
  PaintRgn(a.dc, region);
  DeleteObject(region);
}

// Adds the part of one row's span within the drawable to a list of rectangles.
static void add_span(std::vector<RECT>* rows, const DrawableImpl* d, int64_t y, Span s) {
  if (y < 0 || y >= d->height) return;
  s.lo = std::max<int64_t>(s.lo, 0);
  s.hi = std::min<int64_t>(s.hi, d->width - 1);
  if (s.lo <= s.hi) rows->push_back(RECT{LONG(s.lo), LONG(y), LONG(s.hi + 1), LONG(y + 1)});
}

// X draws a wide line of no length as its caps on the one point: a round cap as the disc of
// the line width, a projecting one as the square of it, a butt cap as nothing. GDI's wide
// pen draws no square and a smaller disc there.
static void paint_dot(DrawableImpl* d, _XGC* g, int x, int y) {
  const int64_t w = x_size(unsigned(g->line_width));
  std::vector<RECT> rows;
  for (int64_t row = y - w / 2 - 1; row <= y + w / 2 + 1; row++) {
    if (g->cap_style == CapRound)
      add_span(&rows, d, row, ellipse_span(HalfEllipse{2 * int64_t(x), 2 * int64_t(y), w, w}, row));
    // The square's edges lie half a width from the point; a centre on the right or lower
    // edge is outside, as for every area X fills.
    if (g->cap_style == CapProjecting && row >= y - w / 2 && row < y - w / 2 + w)
      add_span(&rows, d, row, Span{x - w / 2, x - w / 2 + w - 1});
  }
  paint_rows(d, g, rows);
}

// X draws the wide outline of a box of no width or no height as a line: the band of the
// line width along its one side, as long as the side, and for a rectangle with round joins
// the disc of the line width at both ends. GDI's pen turns there with its joins.
static void paint_band(DrawableImpl* d, _XGC* g, const RequestBox& b, bool round_ends) {
  const int64_t w = x_size(unsigned(g->line_width)), left = b.x - w / 2, top = b.y - w / 2;
  const int64_t end_x = int64_t(b.x) + b.width, end_y = int64_t(b.y) + b.height;
  const Span across = b.width ? Span{b.x, end_x - 1} : Span{left, left + w - 1};
  std::vector<RECT> rows;
  for (int64_t row = top - 1; row <= end_y + w / 2 + 1; row++) {
    Row r;
    if (b.height ? row >= b.y && row < end_y : row >= top && row < top + w) r = row_of(across);
    if (round_ends) {
      r = merge(r, ellipse_span(HalfEllipse{2 * int64_t(b.x), 2 * int64_t(b.y), w, w}, row));
      r = merge(r, ellipse_span(HalfEllipse{2 * end_x, 2 * end_y, w, w}, row));
    }
    for (int i = 0; i < r.n; i++) add_span(&rows, d, row, r.spans[i]);
  }
  paint_rows(d, g, rows);
}

int XDrawPoint(Display*, Drawable drawable, GC gc, int x, int y) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  Applied a = apply_gc(d, g, false);
  SetPixelV(a.dc, x_coord(x), x_coord(y), to_colorref(g->foreground));
  return 1;
}

int XDrawPoints(Display* display, Drawable drawable, GC gc, XPoint* points, int npoints, int mode) {
  if (!points) return 1;
  int x = 0, y = 0;
  for (int i = 0; i < npoints; i++) {
    if (mode == CoordModePrevious && i > 0) {
      x = x_coord(x + points[i].x);
      y = x_coord(y + points[i].y);
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    XDrawPoint(display, drawable, gc, x, y);
  }
  return 1;
}

int XDrawLine(Display*, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  x1 = x_coord(x1);
  y1 = x_coord(y1);
  x2 = x_coord(x2);
  y2 = x_coord(y2);
  if (x1 == x2 && y1 == y2 && x_size(unsigned(g->line_width)) > 0) {
    paint_dot(d, g, x1, y1);
    return 1;
  }
  Applied a = apply_gc(d, g, false);
  MoveToEx(a.dc, x1, y1, nullptr);
  LineTo(a.dc, x2, y2);
  paint_last_point(a, g, x2, y2);
  return 1;
}

int XDrawLines(Display*, Drawable drawable, GC gc, XPoint* points, int npoints, int mode) {
  if (!points || npoints < 2) return 0;
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  std::vector<POINT> pts = convert_points(points, npoints, mode);
  const bool one_point = std::all_of(
      pts.begin(), pts.end(), [&](const POINT& p) { return p.x == pts[0].x && p.y == pts[0].y; });
  // X's thin polyline of one point draws nothing, unlike its thin line of no length.
  if (one_point) {
    if (x_size(unsigned(g->line_width)) > 0) paint_dot(d, g, pts[0].x, pts[0].y);
    return 1;
  }
  Applied a = apply_gc(d, g, false);
  Polyline(a.dc, pts.data(), npoints);
  paint_last_point(a, g, pts.back().x, pts.back().y);
  return 1;
}

// GDI's Rectangle, Ellipse, Arc, Pie and Chord leave out the box's right and bottom edges;
// X's outline of a w by h box covers w + 1 by h + 1 pixels. The box is in X's range.
static RECT outline_box(const RequestBox& b) {
  return RECT{b.x, b.y, LONG(b.x + int(b.width) + 1), LONG(b.y + int(b.height) + 1)};
}

int XDrawRectangle(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  const RequestBox b = x_box(x, y, width, height);
  // X draws no outline of a box of no width and no height; GDI's round joins make a dot.
  if (b.width == 0 && b.height == 0) return 1;
  if ((b.width == 0 || b.height == 0) && x_size(unsigned(g->line_width)) > 0 &&
      g->line_style == LineSolid) {
    paint_band(d, g, b, g->join_style == JoinRound);
    return 1;
  }
  RECT box = outline_box(b);
  Applied a = apply_gc(d, g, true);
  Rectangle(a.dc, box.left, box.top, box.right, box.bottom);
  return 1;
}

int XFillRectangle(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  const RequestBox b = x_box(x, y, width, height);
  if (g->function == GXcopy && !gc_clips(g) && d->bits) {
    // The common case straight into the DIB: the same pixels as GDI's FillRect, without
    // the pen, brush and region that each GDI call of the layer sets up.
    const PixelBox box = clip_box(b.x, b.y, b.width, b.height, d->width, d->height);
    for (int row = box.top; row < box.bottom; row++)
      fill_pixels(d->bits + size_t(row) * d->width + box.left, size_t(box.right - box.left),
                  g->foreground & 0xFFFFFF);
    mark_changed(d, box.left, box.top, box.right, box.bottom);
    return 1;
  }
  // FillRect leaves out the right and bottom edges, as X's fill does: width by height.
  RECT r = {b.x, b.y, LONG(b.x + int(b.width)), LONG(b.y + int(b.height))};
  Applied a = apply_gc(d, g, false);
  FillRect(a.dc, &r, a.brush);
  return 1;
}

// Draws or fills each rectangle of a list with the primitive for one; a rectangle that
// cannot be drawn is skipped.
static int each_rectangle(int (*one)(Display*, Drawable, GC, int, int, unsigned, unsigned),
                          Display* display, Drawable drawable, GC gc, const XRectangle* rectangles,
                          int n) {
  if (!rectangles) return 1;
  for (int i = 0; i < n; i++) {
    const XRectangle& r = rectangles[i];
    one(display, drawable, gc, r.x, r.y, r.width, r.height);
  }
  return 1;
}

int XDrawRectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int n) {
  return each_rectangle(XDrawRectangle, display, drawable, gc, rectangles, n);
}

int XFillRectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int n) {
  return each_rectangle(XFillRectangle, display, drawable, gc, rectangles, n);
}

// A full turn in 64ths of a degree.
static const int kFullCircle = 360 * 64;
static const double kPi = 3.14159265358979323846;

// The two end points of an arc on its box, for GDI's radial end points.
static void arc_points(const RequestBox& b, int angle1, int angle2, POINT* p1, POINT* p2) {
  double a1 = angle1 / 64.0 * kPi / 180.0;
  double a2 = (double(angle1) + angle2) / 64.0 * kPi / 180.0;
  double cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0;
  double rx = b.width / 2.0, ry = b.height / 2.0;
  p1->x = LONG(std::lround(cx + std::cos(a1) * rx));
  p1->y = LONG(std::lround(cy - std::sin(a1) * ry));
  p2->x = LONG(std::lround(cx + std::cos(a2) * rx));
  p2->y = LONG(std::lround(cy - std::sin(a2) * ry));
}

// The direction of an angle in 64ths of a degree, exact on the axes, so that the pixels on
// an axis lie on the ray of an end there.
struct Direction {
  double c;
  double s;
};

static Direction direction_of(int angle) {
  angle %= kFullCircle;
  if (angle < 0) angle += kFullCircle;
  switch (angle) {
    case 0:
      return {1, 0};
    case kFullCircle / 4:
      return {0, 1};
    case kFullCircle / 2:
      return {-1, 0};
    case kFullCircle * 3 / 4:
      return {0, -1};
    default:
      break;
  }
  const double r = angle / 64.0 * kPi / 180.0;
  return {std::cos(r), std::sin(r)};
}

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
static Span edge_span(const Edge& e, int64_t y, int64_t x0, int64_t x1, bool closed) {
  const double a = -e.dy;
  const double k = e.dx * (e.oy - double(y)) + e.dy * e.ox;
  const double tolerance = 1e-9 * (std::abs(e.dx) + std::abs(e.dy)) * (std::abs(k) + 1);
  const Span none = {0, -1}, all = {x0, x1};
  if (std::abs(a) < 1e-12) {
    if (std::abs(k) <= tolerance) return closed || e.dx < 0 ? all : none;
    return k > 0 ? all : none;
  }
  // The edge crosses the row at x = -k / a; the side is to its right when a > 0.
  const double cross = -k / a, slack = tolerance / std::abs(a);
  if (a > 0) {
    const double from = cross - slack;
    if (from <= double(x0)) return all;
    if (from > double(x1)) return none;
    return Span{int64_t(std::ceil(from)), x1};
  }
  const double to = closed ? cross + slack : cross - slack;
  if (to >= double(x1)) return all;
  if (to < double(x0)) return none;
  return Span{x0, int64_t(std::floor(to))};
}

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

// A point of the ellipse's path at an angle, in pixels.
static void path_point(const RequestBox& b, Direction d, double* x, double* y) {
  *x = b.x + b.width / 2.0 + d.c * b.width / 2.0;
  *y = b.y + b.height / 2.0 - d.s * b.height / 2.0;
}

// The ray from the box's centre through the arc's end at an angle. X measures the angles in
// the box's own coordinates, where the ellipse is a circle, so the ray runs through the
// end's point of the path; a thin arc ends at the pixel nearest that point, except on an axis,
// where the ray is the axis.
static Edge end_ray(const RequestBox& b, int angle, bool thin) {
  const double cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0;
  const Direction d = direction_of(angle);
  double ex, ey;
  path_point(b, d, &ex, &ey);
  if (thin && angle % (kFullCircle / 4) != 0) {
    const double px = double(std::lround(ex)), py = double(std::lround(ey));
    if (px != cx || py != cy) return Edge{cx, cy, px - cx, cy - py};
  }
  return Edge{cx, cy, d.c * std::max(b.width / 2.0, 0.5), d.s * std::max(b.height / 2.0, 0.5)};
}

// An arc request from XDrawArc's or XFillArc's values, in X's 16-bit range.
static ArcRequest arc_request(const RequestBox& b, int angle1, int angle2, int line_width,
                              int cap_style, bool thin) {
  ArcRequest r = {b,
                  angle2 < 0 ? angle1 + angle2 : angle1,
                  std::abs(angle2),
                  std::abs(angle2) >= kFullCircle,
                  line_width,
                  cap_style,
                  {},
                  {},
                  {}};
  r.first = end_ray(b, r.start, thin);
  r.last = end_ray(b, r.start + r.extent, thin);
  r.last.dx = -r.last.dx;
  r.last.dy = -r.last.dy;
  // Going counter-clockwise along the arc from its first end to its last, the arc lies on
  // the right of the line between them.
  double x1, y1, x2, y2;
  path_point(b, direction_of(r.start), &x1, &y1);
  path_point(b, direction_of(r.start + r.extent), &x2, &y2);
  r.chord = Edge{x2, y2, x1 - x2, y2 - y1};
  return r;
}

// The sector of row y between the arc's end rays; a closed sector holds the pixels on them.
static Row sector_row(const ArcRequest& r, int64_t y, int64_t x0, int64_t x1, bool closed) {
  if (r.whole) return row_of(Span{x0, x1});
  const Span after_first = edge_span(r.first, y, x0, x1, closed);
  const Span before_last = edge_span(r.last, y, x0, x1, closed);
  // Up to half a turn the sector is where both half planes meet, beyond it their union.
  if (r.extent <= kFullCircle / 2)
    return row_of(
        Span{std::max(after_first.lo, before_last.lo), std::min(after_first.hi, before_last.hi)});
  return join(after_first, before_last);
}

// The round or projecting cap at one end of a wide arc: the pixels within half the line
// width of the end, or the square beyond it along the path.
static Span cap_span(const ArcRequest& r, int angle, bool last, int64_t y, int64_t x0, int64_t x1) {
  const Direction d = direction_of(angle);
  double ex, ey;
  path_point(r.box, d, &ex, &ey);
  const double half = r.line_width / 2.0;
  if (r.cap_style == CapRound) {
    // The disc's pixels by the same rule as an ellipse's, in floating point, since the end
    // lies anywhere.
    Span s = {0, -1};
    const double v = double(y) - ey;
    for (int64_t x = int64_t(std::floor(ex - half)) - 1; x <= int64_t(std::ceil(ex + half)) + 1;
         x++) {
      const double u = double(x) - ex, f = u * u + v * v - half * half;
      const bool in = std::abs(f) > 1e-9 ? f < 0 : std::abs(u) > 1e-9 ? u < 0 : v < 0;
      if (in) s = s.lo > s.hi ? Span{x, x} : Span{s.lo, x};
    }
    return Span{std::max(s.lo, x0), std::min(s.hi, x1)};
  }
  // The path's direction at the end, pointing away from the arc, in upward y.
  double tx = d.s * r.box.width, ty = -d.c * r.box.height;
  if (last) {
    tx = -tx;
    ty = -ty;
  }
  const double len = std::hypot(tx, ty);
  if (len == 0) return Span{0, -1};
  tx = tx / len * half;
  ty = ty / len * half;
  // The square's four sides, each keeping its inside on its left: across the end, across
  // its far side, and along both edges of the line.
  const Edge sides[4] = {
      {ex, ey, ty, -tx},
      {ex + tx, ey - ty, -ty, tx},
      {ex - ty, ey - tx, -tx, -ty},
      {ex + ty, ey + tx, tx, ty},
  };
  Span s = {x0, x1};
  for (const Edge& e : sides) {
    const Span t = edge_span(e, y, x0, x1, false);
    s = Span{std::max(s.lo, t.lo), std::min(s.hi, t.hi)};
  }
  return s;
}

// What XDrawArc and XFillArc draw on a box: a wide outline, a pie or a chord as X fills
// them, or the sector between an arc's ends that GDI's thin ellipse is drawn through.
enum class ArcShape { kOutline, kPie, kChord, kSector };

// The pixels of an arc's shape within the drawable, as rows of rectangles: for a wide
// outline the band of the line width around the ellipse, for a pie or chord its inside,
// each cut by the arc's ends; for a sector, the part of the drawable between the ends.
static std::vector<RECT> arc_rows(const ArcRequest& r, ArcShape shape, const DrawableImpl* d) {
  const RequestBox& b = r.box;
  const int64_t w = r.line_width;
  const HalfEllipse area = {2 * int64_t(b.x) + b.width, 2 * int64_t(b.y) + b.height, b.width,
                            b.height};
  const HalfEllipse outer = {area.cx2, area.cy2, area.rx2 + w, area.ry2 + w};
  const HalfEllipse inner = {area.cx2, area.cy2, area.rx2 - w, area.ry2 - w};
  const bool filled = shape == ArcShape::kPie || shape == ArcShape::kChord;
  const int64_t pad = filled ? 1 : w / 2 + 2;
  const int64_t x0 = std::max<int64_t>(b.x - pad, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(b.x) + b.width + pad, d->width - 1);
  const int64_t y0 = std::max<int64_t>(b.y - pad, 0);
  const int64_t y1 = std::min<int64_t>(int64_t(b.y) + b.height + pad, d->height - 1);
  const bool capped = shape == ArcShape::kOutline && !r.whole &&
                      (r.cap_style == CapRound || r.cap_style == CapProjecting);
  std::vector<RECT> rows;
  for (int64_t y = y0; y <= y1; y++) {
    // X's chord is the part of the ellipse on the arc's side of the line between its ends.
    const Row cut = shape == ArcShape::kChord && !r.whole
                        ? row_of(edge_span(r.chord, y, x0, x1, false))
                        : sector_row(r, y, x0, x1, shape == ArcShape::kSector);
    Row row = cut;
    if (filled) row = intersect(row_of(ellipse_span(area, y)), cut);
    if (shape == ArcShape::kOutline)
      row = intersect(remove(ellipse_span(outer, y), ellipse_span(inner, y)), cut);
    if (capped) {
      row = merge(row, cap_span(r, r.start, false, y, x0, x1));
      row = merge(row, cap_span(r, r.start + r.extent, true, y, x0, x1));
    }
    for (int i = 0; i < row.n; i++) add_span(&rows, d, y, row.spans[i]);
  }
  return rows;
}

static int draw_arc(Drawable drawable, GC gc, int x, int y, unsigned int width, unsigned int height,
                    int angle1, int angle2, bool fill) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  const RequestBox b = x_box(x, y, width, height);
  angle1 = x_coord(angle1);
  angle2 = x_coord(angle2);
  const int line_width = int(x_size(unsigned(g->line_width)));
  const bool whole = std::abs(angle2) >= kFullCircle;
  const bool degenerate = b.width == 0 || b.height == 0;
  const bool solid = g->line_style == LineSolid;
  // X fills no ellipse of no width or height, and outlines none of neither.
  if (fill ? degenerate : b.width == 0 && b.height == 0) return 1;
  if (!whole) {
    POINT p1, p2;
    arc_points(b, angle1, angle2, &p1, &p2);
    // X's arc of (almost) no extent, whose two end points round to the same pixel, is that
    // pixel, and its filled arc nothing. End points of an arc of more than half a turn
    // coincide only when it is all but a whole turn, which is drawn as one.
    if (p1.x == p2.x && p1.y == p2.y && std::abs(angle2) <= kFullCircle / 2) {
      if (!fill) {
        Applied a = apply_gc(d, g, true);
        SetPixelV(a.dc, p1.x, p1.y, to_colorref(g->foreground));
      }
      return 1;
    }
  }
  if (!fill && whole && degenerate && line_width > 0 && solid) {
    paint_band(d, g, b, false);
    return 1;
  }
  const ArcShape shape = !fill                     ? ArcShape::kOutline
                         : g->arc_mode != ArcChord ? ArcShape::kPie
                                                   : ArcShape::kChord;
  const ArcRequest request =
      arc_request(b, angle1, angle2, line_width, g->cap_style, !fill && line_width == 0);
  // GDI draws thin ellipses as X does, but not its wide ones, its fills or an arc's ends: it
  // places the ends at points of its own ellipse near the radial points, and takes ends at
  // the same or neighbouring points for a whole turn. The pixels of those shapes are found
  // here by X's rules and painted as a region; a thin or dashed arc is GDI's ellipse drawn
  // through the sector between the ends.
  if (fill || (line_width > 0 && solid && !degenerate)) {
    paint_rows(d, g, arc_rows(request, shape, d));
    return 1;
  }
  const RECT box = outline_box(b);
  Applied a = apply_gc(d, g, true);
  if (degenerate && !whole) {
    POINT p1, p2;
    arc_points(b, angle1, angle2, &p1, &p2);
    // GDI goes counter-clockwise from the first point, as X's positive extents do.
    if (angle2 < 0) std::swap(p1, p2);
    Arc(a.dc, box.left, box.top, box.right, box.bottom, p1.x, p1.y, p2.x, p2.y);
    return 1;
  }
  if (!whole) {
    const std::vector<RECT> rows = arc_rows(request, ArcShape::kSector, d);
    HRGN sector = region_from_rects(rows.data(), rows.size());
    ExtSelectClipRgn(a.dc, sector, RGN_AND);
    DeleteObject(sector);
  }
  Ellipse(a.dc, box.left, box.top, box.right, box.bottom);
  return 1;
}

int XDrawArc(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2) {
  return draw_arc(drawable, gc, x, y, width, height, angle1, angle2, false);
}

int XFillArc(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2) {
  return draw_arc(drawable, gc, x, y, width, height, angle1, angle2, true);
}

int XFillPolygon(Display*, Drawable drawable, GC gc, XPoint* points, int npoints, int, int mode) {
  if (!points || npoints < 3) return 0;
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  std::vector<POINT> pts = convert_points(points, npoints, mode);
  Applied a = apply_gc(d, g, false);
  // X fills only the inside, leaving out right and bottom edges as GDI's fill does; the
  // pen would add the outline on top, so the polygon is filled without it.
  SelectObject(a.dc, GetStockObject(NULL_PEN));
  Polygon(a.dc, pts.data(), npoints);
  return 1;
}
