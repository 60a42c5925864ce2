// The drawing primitives with X's pixel rules, and the translation of a GC's state
// (gc_state.cpp) into GDI objects (apply_gc).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "xwin32/internal.h"

COLORREF to_colorref(uint32_t pixel) {
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// GDI mix modes indexed by the X function; functions outside the subset draw as copy.
static const int kRop2Modes[16] = {
    R2_BLACK,    // GXclear
    R2_COPYPEN,  // GXand
    R2_COPYPEN,  // GXandReverse
    R2_COPYPEN,  // GXcopy
    R2_COPYPEN,  // GXandInverted
    R2_NOP,      // GXnoop
    R2_XORPEN,   // GXxor
    R2_COPYPEN,  // GXor
    R2_COPYPEN,  // GXnor
    R2_COPYPEN,  // GXequiv
    R2_NOT,      // GXinvert
    R2_COPYPEN,  // GXorReverse
    R2_COPYPEN,  // GXcopyInverted
    R2_COPYPEN,  // GXorInverted
    R2_COPYPEN,  // GXnand
    R2_WHITE,    // GXset
};

static int rop2_for(int function) {
  return function >= 0 && function < 16 ? kRop2Modes[function] : R2_COPYPEN;
}

Applied::Applied(Applied&& other) noexcept
    : pen(other.pen),
      brush(other.brush),
      clip(other.clip),
      old_pen(other.old_pen),
      old_brush(other.old_brush),
      old_rop2(other.old_rop2),
      dc(other.dc) {
  other.dc = nullptr;
  other.pen = nullptr;
  other.brush = nullptr;
  other.clip = nullptr;
}

Applied::~Applied() {
  if (!dc) return;
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  SelectClipRgn(dc, nullptr);
  SetROP2(dc, old_rop2);
  if (pen) DeleteObject(pen);
  if (brush) DeleteObject(brush);
  if (clip) DeleteObject(clip);
  // GDI may batch drawing per thread; the pixels must be in memory before the lock is
  // released, since the next reader may be another thread reading the DIB directly.
  GdiFlush();
}

// Adds one rectangle to a region.
static void add_rect(HRGN region, int left, int top, int right, int bottom) {
  HRGN piece = CreateRectRgn(left, top, right, bottom);
  CombineRgn(region, region, piece, RGN_OR);
  DeleteObject(piece);
}

// The clip region of a GC, or null when it does not clip.
static HRGN clip_region(const _XGC* gc) {
  if (gc->clip_mask) {
    DrawableImpl* mask = find_drawable(gc->clip_mask);
    // An unusable mask means no clipping at all, not that everything is clipped away.
    if (!mask || !mask->bits) return nullptr;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < mask->height; y++) {
      const uint32_t* row = mask->bits + size_t(y) * mask->width;
      int x = 0;
      while (x < mask->width) {
        while (x < mask->width && row[x] == 0) x++;
        int x0 = x;
        while (x < mask->width && row[x] != 0) x++;
        if (x > x0)
          add_rect(region, x0 + gc->clip_x_origin, y + gc->clip_y_origin, x + gc->clip_x_origin,
                   y + 1 + gc->clip_y_origin);
      }
    }
    return region;
  }
  if (gc->has_clip_rects) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const XRectangle& r : gc->clip_rects) {
      int left = r.x + gc->clip_x_origin;
      int top = r.y + gc->clip_y_origin;
      add_rect(region, left, top, left + r.width, top + r.height);
    }
    return region;
  }
  return nullptr;
}

Applied apply_gc(DrawableImpl* d, _XGC* gc, bool hollow) {
  Applied a;
  a.dc = d->dc;
  COLORREF fg = to_colorref(gc->foreground);

  DWORD style =
      gc->line_style == LineOnOffDash || gc->line_style == LineDoubleDash ? PS_DASH : PS_SOLID;
  DWORD cap = gc->cap_style == CapRound        ? PS_ENDCAP_ROUND
              : gc->cap_style == CapProjecting ? PS_ENDCAP_SQUARE
                                               : PS_ENDCAP_FLAT;
  DWORD join = gc->join_style == JoinRound   ? PS_JOIN_ROUND
               : gc->join_style == JoinBevel ? PS_JOIN_BEVEL
                                             : PS_JOIN_MITER;
  int width = std::max(int(x_size(unsigned(gc->line_width))), 1);
  if (style == PS_SOLID && cap == PS_ENDCAP_FLAT && join == PS_JOIN_MITER && width == 1) {
    a.pen = CreatePen(PS_SOLID, 1, fg);
  } else {
    LOGBRUSH lb = {BS_SOLID, fg, 0};
    a.pen = ExtCreatePen(PS_GEOMETRIC | style | cap | join, DWORD(width), &lb, 0, nullptr);
    if (!a.pen) a.pen = CreatePen(PS_SOLID, width, fg);
  }
  a.brush = hollow ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(fg);
  a.old_pen = SelectObject(a.dc, a.pen);
  a.old_brush = SelectObject(a.dc, a.brush);
  SetTextColor(a.dc, fg);
  SetBkColor(a.dc, to_colorref(gc->background));
  SetBkMode(a.dc, TRANSPARENT);

  // The font stays selected afterwards (see use_font); without one, the stock font.
  auto font = g_fonts.find(gc->font);
  use_font(a.dc, font != g_fonts.end() ? font->second.hfont : nullptr);

  a.clip = clip_region(gc);
  SelectClipRgn(a.dc, a.clip);
  a.old_rop2 = SetROP2(a.dc, rop2_for(gc->function));
  return a;
}

// ---- Primitives ----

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
  Applied a = apply_gc(d, g, false);
  Polyline(a.dc, pts.data(), npoints);
  paint_last_point(a, g, pts.back().x, pts.back().y);
  return 1;
}

// GDI's Rectangle, Ellipse, Arc, Pie and Chord leave out the box's right and bottom edges;
// X's outline of a w by h box covers w + 1 by h + 1 pixels. The box is in X's range.
static RECT outline_box(int x, int y, unsigned int width, unsigned int height) {
  return RECT{x, y, LONG(x + int(width) + 1), LONG(y + int(height) + 1)};
}

int XDrawRectangle(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  RECT box = outline_box(x_coord(x), x_coord(y), x_size(width), x_size(height));
  Applied a = apply_gc(d, g, true);
  Rectangle(a.dc, box.left, box.top, box.right, box.bottom);
  return 1;
}

int XDrawRectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int n) {
  if (!rectangles) return 1;
  for (int i = 0; i < n; i++)
    XDrawRectangle(display, drawable, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
                   rectangles[i].height);
  return 1;
}

int XFillRectangle(Display*, Drawable drawable, GC gc, int x, int y, unsigned int width,
                   unsigned int height) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  x = x_coord(x);
  y = x_coord(y);
  width = x_size(width);
  height = x_size(height);
  if (g->function == GXcopy && !gc_clips(g) && d->bits) {
    // The common case straight into the DIB: the same pixels as GDI's FillRect, without
    // the pen, brush and region that each GDI call of the layer sets up.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, d->width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, d->height);
    if (right <= left || bottom <= top) return 1;
    for (int64_t row = top; row < bottom; row++) {
      fill_pixels(d->bits + row * d->width + left, size_t(right - left), g->foreground & 0xFFFFFF);
    }
    mark_changed(d, int(left), int(top), int(right), int(bottom));
    return 1;
  }
  // FillRect leaves out the right and bottom edges, as X's fill does: width by height.
  RECT r = {x, y, LONG(x + int(width)), LONG(y + int(height))};
  Applied a = apply_gc(d, g, false);
  FillRect(a.dc, &r, a.brush);
  return 1;
}

int XFillRectangles(Display* display, Drawable drawable, GC gc, XRectangle* rectangles, int n) {
  if (!rectangles) return 1;
  for (int i = 0; i < n; i++)
    XFillRectangle(display, drawable, gc, rectangles[i].x, rectangles[i].y, rectangles[i].width,
                   rectangles[i].height);
  return 1;
}

// A full turn in 64ths of a degree.
static const int kFullCircle = 360 * 64;

// The two end points of an arc on its box, for GDI's radial end points.
static void arc_points(int x, int y, unsigned int width, unsigned int height, int angle1,
                       int angle2, POINT* p1, POINT* p2) {
  const double kPi = 3.14159265358979323846;
  double a1 = angle1 / 64.0 * kPi / 180.0;
  double a2 = (double(angle1) + angle2) / 64.0 * kPi / 180.0;
  double cx = x + width / 2.0, cy = y + height / 2.0;
  double rx = width / 2.0, ry = height / 2.0;
  p1->x = LONG(std::lround(cx + std::cos(a1) * rx));
  p1->y = LONG(std::lround(cy - std::sin(a1) * ry));
  p2->x = LONG(std::lround(cx + std::cos(a2) * rx));
  p2->y = LONG(std::lround(cy - std::sin(a2) * ry));
}

// What XDrawArc and XFillArc draw on a box.
enum class ArcShape { kOutline, kPie, kChord };

static int draw_arc(Drawable drawable, GC gc, int x, int y, unsigned int width, unsigned int height,
                    int angle1, int angle2, bool fill) {
  XLock lock(g_mu);
  DrawableImpl* d;
  _XGC* g;
  if (!resolve(drawable, gc, &d, &g)) return 0;
  x = x_coord(x);
  y = x_coord(y);
  width = x_size(width);
  height = x_size(height);
  angle1 = x_coord(angle1);
  angle2 = x_coord(angle2);
  RECT box = outline_box(x, y, width, height);
  ArcShape shape = !fill                     ? ArcShape::kOutline
                   : g->arc_mode != ArcChord ? ArcShape::kPie
                                             : ArcShape::kChord;
  Applied a = apply_gc(d, g, !fill);
  if (std::abs(angle2) >= kFullCircle) {
    Ellipse(a.dc, box.left, box.top, box.right, box.bottom);
    return 1;
  }
  POINT p1, p2;
  arc_points(x, y, width, height, angle1, angle2, &p1, &p2);
  // GDI draws the whole ellipse when the two end points coincide, where X's arc of (almost)
  // no extent is a single point, and its filled arc nothing. End points of an arc of more
  // than half a turn coincide only when it is all but a whole turn, and then GDI's whole
  // ellipse is what X draws.
  const bool small = std::abs(angle2) <= kFullCircle / 2;
  if (p1.x == p2.x && p1.y == p2.y && small) {
    if (shape == ArcShape::kOutline) SetPixelV(a.dc, p1.x, p1.y, to_colorref(g->foreground));
    return 1;
  }
  // A filled sliver whose ends are neighbouring pixels is too thin to hold a pixel centre,
  // so X fills nothing, where GDI still draws its two edges.
  if (shape != ArcShape::kOutline && small && std::abs(p1.x - p2.x) <= 1 &&
      std::abs(p1.y - p2.y) <= 1)
    return 1;
  // GDI goes counter-clockwise from the first point, as X's positive extents do.
  if (angle2 < 0) std::swap(p1, p2);
  switch (shape) {
    case ArcShape::kOutline:
      Arc(a.dc, box.left, box.top, box.right, box.bottom, p1.x, p1.y, p2.x, p2.y);
      break;
    case ArcShape::kPie:
      Pie(a.dc, box.left, box.top, box.right, box.bottom, p1.x, p1.y, p2.x, p2.y);
      break;
    case ArcShape::kChord:
      Chord(a.dc, box.left, box.top, box.right, box.bottom, p1.x, p1.y, p2.x, p2.y);
      break;
  }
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
