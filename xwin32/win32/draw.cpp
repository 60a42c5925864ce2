// The drawing primitives with X's pixel rules, on GDI with a GC's objects (gdi_gc.cpp) or,
// for the common fill, straight into the back buffer. The areas whose pixels GDI draws
// otherwise (filled and wide arcs, the ends of arcs, lines of no length, flat boxes) are
// found by X's rules, row by row (core/spans.cpp), and painted here as regions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "xwin32/win32/internal.h"
// after internal.h, which includes windows.h before the X macros (xlib.h) that clash with it
#include "xwin32/core/spans.h"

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

// A shape's rows as the rectangles of a region, one pixel high each.
static std::vector<RECT> to_rects(const std::vector<PixelSpan>& rows) {
  std::vector<RECT> rects;
  rects.reserve(rows.size());
  for (const PixelSpan& s : rows) rects.push_back(RECT{s.x0, s.y, s.x1 + 1, s.y + 1});
  return rects;
}

// Paints a shape's rows of a drawable with the GC's foreground, function and clip.
static void paint_rows(DrawableImpl* d, _XGC* g, const std::vector<PixelSpan>& rows) {
  if (rows.empty()) return;
  const std::vector<RECT> rects = to_rects(rows);
  Applied a = apply_gc(d, g, false);
  HRGN region = region_from_rects(rects.data(), rects.size());
  PaintRgn(a.dc, region);
  DeleteObject(region);
}

// Paints a wide line of no length as X's caps on its point (dot_rows); GDI's wide pen draws
// no square there and a smaller disc.
static void paint_dot(DrawableImpl* d, _XGC* g, int x, int y) {
  paint_rows(
      d, g,
      dot_rows(x, y, int(x_size(unsigned(g->line_width))), g->cap_style, d->width, d->height));
}

// Paints the wide outline of a box of no width or no height as X's band along its side
// (band_rows); GDI's pen turns there with its joins.
static void paint_band(DrawableImpl* d, _XGC* g, const RequestBox& b, bool round_ends) {
  paint_rows(d, g,
             band_rows(b, int(x_size(unsigned(g->line_width))), round_ends, d->width, d->height));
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
    // X's thin arc of (almost) no extent, whose two end points round to the same pixel, is
    // that pixel, or on a box one pixel high nothing; its filled and wide arcs are the
    // sliver of pixel centres between the rays, found below. End points of an arc of more
    // than half a turn coincide only when it is all but a whole turn, which is drawn as one.
    const bool thin = line_width == 0 || !solid;
    if (!fill && thin && p1.x == p2.x && p1.y == p2.y && std::abs(angle2) <= kFullCircle / 2) {
      if (b.height < 2) return 1;
      Applied a = apply_gc(d, g, true);
      SetPixelV(a.dc, p1.x, p1.y, to_colorref(g->foreground));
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
    paint_rows(d, g, arc_rows(request, shape, d->width, d->height));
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
    const std::vector<RECT> rows =
        to_rects(arc_rows(request, ArcShape::kSector, d->width, d->height));
    HRGN sector = region_from_rects(rows.data(), rows.size());
    ExtSelectClipRgn(a.dc, sector, RGN_AND);
    DeleteObject(sector);
  }
  // X's thin ellipse of a box at most 2 by 2 is the box's whole outline; GDI's leaves out
  // the corners of 2 by 2.
  if (b.width <= 2 && b.height <= 2) {
    Rectangle(a.dc, box.left, box.top, box.right, box.bottom);
    return 1;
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
