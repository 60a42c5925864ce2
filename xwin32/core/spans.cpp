// The rows of pixels that X's rules give the shapes GDI draws otherwise: spans of columns,
// ellipses in half pixels, the straight edges of an arc's ends, and the rows of arcs, dots
// and flat boxes clipped to a drawable.
#include "xwin32/core/spans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A point of the ellipse's path at an angle, in pixels.
void path_point(const RequestBox& b, Direction d, double* x, double* y) {
  *x = b.x + b.width / 2.0 + d.c * b.width / 2.0;
  *y = b.y + b.height / 2.0 - d.s * b.height / 2.0;
}

// Adds the part of one row's span within a drawable of width by height to a list of rows.
void add_span(std::vector<PixelSpan>* rows, int width, int height, int64_t y, Span s) {
  if (y < 0 || y >= height) return;
  s.lo = std::max<int64_t>(s.lo, 0);
  s.hi = std::min<int64_t>(s.hi, width - 1);
  if (s.lo <= s.hi) rows->push_back(PixelSpan{int(y), int(s.lo), int(s.hi)});
}

}  // namespace

Row row_of(Span s) {
  Row r;
  if (s.lo <= s.hi) r.spans[r.n++] = s;
  return r;
}

Row intersect(const Row& a, const Row& b) {
  Row r;
  for (int i = 0; i < a.n; i++)
    for (int j = 0; j < b.n && r.n < 8; j++) {
      const Span s = {std::max(a.spans[i].lo, b.spans[j].lo),
                      std::min(a.spans[i].hi, b.spans[j].hi)};
      if (s.lo <= s.hi) r.spans[r.n++] = s;
    }
  return r;
}

Row join(Span a, Span b) {
  if (a.lo > a.hi) return row_of(b);
  if (b.lo > b.hi) return row_of(a);
  if (b.lo < a.lo) std::swap(a, b);
  if (b.lo <= a.hi + 1) return row_of(Span{a.lo, std::max(a.hi, b.hi)});
  Row r = row_of(a);
  r.spans[r.n++] = b;
  return r;
}

Row merge(const Row& row, Span s) {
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

Row remove(Span s, Span hole) {
  if (hole.lo > hole.hi) return row_of(s);
  Row r = row_of(Span{s.lo, std::min(s.hi, hole.lo - 1)});
  const Span right = {std::max(s.lo, hole.hi + 1), s.hi};
  if (right.lo <= right.hi) r.spans[r.n++] = right;
  return r;
}

// X's rule for a centre on the edge: inside when the inside lies to its right, or below it.
bool inside(const HalfEllipse& e, int64_t x, int64_t y) {
  const __int128 u = 2 * x - e.cx2, v = 2 * y - e.cy2;
  const __int128 a = __int128(e.ry2) * e.ry2, b = __int128(e.rx2) * e.rx2;
  const __int128 f = u * u * a + v * v * b - a * b;
  if (f != 0) return f < 0;
  return u != 0 ? u < 0 : v < 0;
}

Span ellipse_span(const HalfEllipse& e, int64_t y) {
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

Direction direction_of(int angle) {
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

// X's rule for a centre on an open edge: on the side when the side lies to its right, or
// below it where the edge runs across.
Span edge_span(const Edge& e, int64_t y, int64_t x0, int64_t x1, bool closed) {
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

Edge end_ray(const RequestBox& b, int angle, bool thin) {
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

ArcRequest arc_request(const RequestBox& b, int angle1, int angle2, int line_width, int cap_style,
                       bool thin) {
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

Row sector_row(const ArcRequest& r, int64_t y, int64_t x0, int64_t x1, bool closed) {
  if (r.whole) return row_of(Span{x0, x1});
  const Span after_first = edge_span(r.first, y, x0, x1, closed);
  const Span before_last = edge_span(r.last, y, x0, x1, closed);
  // Up to half a turn the sector is where both half planes meet, beyond it their union.
  if (r.extent <= kFullCircle / 2)
    return row_of(
        Span{std::max(after_first.lo, before_last.lo), std::min(after_first.hi, before_last.hi)});
  return join(after_first, before_last);
}

Span cap_span(const ArcRequest& r, int angle, bool last, int64_t y, int64_t x0, int64_t x1) {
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

std::vector<PixelSpan> arc_rows(const ArcRequest& r, ArcShape shape, int width, int height) {
  const RequestBox& b = r.box;
  const int64_t w = r.line_width;
  const HalfEllipse area = {2 * int64_t(b.x) + b.width, 2 * int64_t(b.y) + b.height, b.width,
                            b.height};
  const HalfEllipse outer = {area.cx2, area.cy2, area.rx2 + w, area.ry2 + w};
  const HalfEllipse inner = {area.cx2, area.cy2, area.rx2 - w, area.ry2 - w};
  const bool filled = shape == ArcShape::kPie || shape == ArcShape::kChord;
  const int64_t pad = filled ? 1 : w / 2 + 2;
  const int64_t x0 = std::max<int64_t>(b.x - pad, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(b.x) + b.width + pad, width - 1);
  const int64_t y0 = std::max<int64_t>(b.y - pad, 0);
  const int64_t y1 = std::min<int64_t>(int64_t(b.y) + b.height + pad, height - 1);
  const bool capped = shape == ArcShape::kOutline && !r.whole &&
                      (r.cap_style == CapRound || r.cap_style == CapProjecting);
  std::vector<PixelSpan> rows;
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
    for (int i = 0; i < row.n; i++) add_span(&rows, width, height, y, row.spans[i]);
  }
  return rows;
}

std::vector<PixelSpan> dot_rows(int x, int y, int line_width, int cap_style, int width,
                                int height) {
  const int64_t w = line_width;
  std::vector<PixelSpan> rows;
  for (int64_t row = y - w / 2 - 1; row <= y + w / 2 + 1; row++) {
    if (cap_style == CapRound)
      add_span(&rows, width, height, row,
               ellipse_span(HalfEllipse{2 * int64_t(x), 2 * int64_t(y), w, w}, row));
    // The square's edges lie half a width from the point; a centre on the right or lower
    // edge is outside, as for every area X fills.
    if (cap_style == CapProjecting && row >= y - w / 2 && row < y - w / 2 + w)
      add_span(&rows, width, height, row, Span{x - w / 2, x - w / 2 + w - 1});
  }
  return rows;
}

std::vector<PixelSpan> band_rows(const RequestBox& b, int line_width, bool round_ends, int width,
                                 int height) {
  const int64_t w = line_width, left = b.x - w / 2, top = b.y - w / 2;
  const int64_t end_x = int64_t(b.x) + b.width, end_y = int64_t(b.y) + b.height;
  const Span across = b.width ? Span{b.x, end_x - 1} : Span{left, left + w - 1};
  std::vector<PixelSpan> rows;
  for (int64_t row = top - 1; row <= end_y + w / 2 + 1; row++) {
    Row r;
    if (b.height ? row >= b.y && row < end_y : row >= top && row < top + w) r = row_of(across);
    if (round_ends) {
      r = merge(r, ellipse_span(HalfEllipse{2 * int64_t(b.x), 2 * int64_t(b.y), w, w}, row));
      r = merge(r, ellipse_span(HalfEllipse{2 * end_x, 2 * end_y, w, w}, row));
    }
    for (int i = 0; i < r.n; i++) add_span(&rows, width, height, row, r.spans[i]);
  }
  return rows;
}
