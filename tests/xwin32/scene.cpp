// The parity scene: the same calls for the real Xlib and for xwin32.
#include "tests/xwin32/scene.h"

#include <cstdlib>

namespace {

// The scene's visual and depth, for the images it makes.
Visual* g_scene_visual = nullptr;
// draw_scene sets this and g_scene_visual before it runs a cell. make_image and on_scratch read
// them, because a cell's draw function receives neither the visual nor the depth.
int g_scene_depth = 24;

void set_arc_mode(Display* d, GC gc, int mode) {
  // XChangeGC reads just the members that its mask names, so the rest of v can stay unset.
  XGCValues v;
  v.arc_mode = mode;
  XChangeGC(d, gc, GCArcMode, &v);
}

// Changes the width alone. The cap and join styles stay as the GC has them, which at the start of
// a cell is CapButt and JoinMiter from draw_scene. The new width stays in force for the calls that
// follow in the cell.
void set_width(Display* d, GC gc, int width) {
  XGCValues v;
  v.line_width = width;
  XChangeGC(d, gc, GCLineWidth, &v);
}

// Lines from the centre of the cell, 18 pixels long, in the given directions.
void star(Display* d, Drawable p, GC gc, int ox, int oy, int width, const int (*dirs)[2], int n) {
  set_width(d, gc, width);
  for (int i = 0; i < n; i++)
    XDrawLine(d, p, gc, ox + 20, oy + 20, ox + 20 + dirs[i][0], oy + 20 + dirs[i][1]);
}

// Offsets from the centre at (20, 20). A reach of 18 ends the lines at 2 or 38, which leaves room
// inside a 40-pixel cell for the extra pixel that a width of 3 adds at either side.
const int kAxes[][2] = {{18, 0}, {0, 18}, {-18, 0}, {0, -18}};
const int kDiagonals[][2] = {{18, 18}, {-18, 18}, {-18, -18}, {18, -18}};
// One direction in each of the eight octants, so that stepping along x and along y is exercised
// with both signs. The last slope is 5 in 18 where the others are 7 in 18.
const int kSlopes[][2] = {{18, 7},   {7, 18},   {-7, 18}, {-18, 7},
                          {-18, -7}, {-7, -18}, {7, -18}, {18, -5}};

// Separate lines of width w, so that no two share a pixel: axes and diagonals both ways.
void line_set(Display* d, Drawable p, GC gc, int ox, int oy, int w, bool diagonal) {
  set_width(d, gc, w);
  if (!diagonal) {
    XDrawLine(d, p, gc, ox + 3, oy + 4, ox + 30, oy + 4);     // right
    XDrawLine(d, p, gc, ox + 36, oy + 12, ox + 8, oy + 12);   // left
    XDrawLine(d, p, gc, ox + 6, oy + 18, ox + 6, oy + 37);    // down
    XDrawLine(d, p, gc, ox + 20, oy + 36, ox + 20, oy + 19);  // up
    XDrawLine(d, p, gc, ox + 30, oy + 25, ox + 30, oy + 25);  // a point
  } else {
    // Every diagonal here spans 14 pixels in x and 14 in y, so a thin line moves exactly one pixel
    // both ways at each step and has no rounding to decide.
    XDrawLine(d, p, gc, ox + 2, oy + 2, ox + 16, oy + 16);
    XDrawLine(d, p, gc, ox + 37, oy + 3, ox + 23, oy + 17);
    XDrawLine(d, p, gc, ox + 16, oy + 37, ox + 2, oy + 23);
    XDrawLine(d, p, gc, ox + 37, oy + 37, ox + 23, oy + 23);
  }
}

void draw_points(Display* d, Drawable p, GC gc, int ox, int oy) {
  XDrawPoint(d, p, gc, ox + 1, oy + 1);
  XDrawPoint(d, p, gc, ox + 38, oy + 2);
  XDrawPoint(d, p, gc, ox + 5, oy + 33);
  // XPoint holds shorts, and a braced initialiser refuses to narrow an int that is not a constant,
  // hence the casts.
  XPoint abs[] = {{short(ox + 10), short(oy + 10)},
                  {short(ox + 12), short(oy + 11)},
                  {short(ox + 30), short(oy + 20)}};
  XDrawPoints(d, p, gc, abs, 3, CoordModeOrigin);
  // With CoordModePrevious the first point is absolute and the later ones are offsets from the
  // point before: (20, 30), (23, 31), (26, 32) and (17, 36) within the cell.
  XPoint rel[] = {{short(ox + 20), short(oy + 30)}, {3, 1}, {3, 1}, {-9, 4}};
  XDrawPoints(d, p, gc, rel, 4, CoordModePrevious);
}

void draw_lines0_axes(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 0, false);
}
void draw_lines1_axes(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 1, false);
}
void draw_lines3_axes(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 3, false);
}
void draw_lines0_diag(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 0, true);
}
void draw_lines1_diag(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 1, true);
}
void draw_lines3_diag(Display* d, Drawable p, GC gc, int ox, int oy) {
  line_set(d, p, gc, ox, oy, 3, true);
}
void draw_star0(Display* d, Drawable p, GC gc, int ox, int oy) {
  star(d, p, gc, ox, oy, 0, kSlopes, 8);
}
void draw_star1(Display* d, Drawable p, GC gc, int ox, int oy) {
  star(d, p, gc, ox, oy, 1, kSlopes, 8);
}
void draw_star3(Display* d, Drawable p, GC gc, int ox, int oy) {
  star(d, p, gc, ox, oy, 3, kSlopes, 8);
}
void draw_star3_axes(Display* d, Drawable p, GC gc, int ox, int oy) {
  star(d, p, gc, ox, oy, 3, kAxes, 4);
  star(d, p, gc, ox, oy, 3, kDiagonals, 4);
}

// Fixed pseudo-random thin lines, each in its own cell-wide band.
void draw_random_lines(Display* d, Drawable p, GC gc, int ox, int oy) {
  unsigned s = 12345;
  // Gives a value from 0 to n - 1. The unsigned arithmetic wraps modulo 2^32 by definition, and
  // the result is taken from the upper 16 bits because the low bits of such a generator repeat
  // after a short period.
  auto next = [&s](int n) {
    s = s * 1103515245u + 12345u;
    return int((s >> 16) % unsigned(n));
  };
  for (int i = 0; i < 6; i++) {
    // A band starts every 6 rows and next(5) adds at most 4, so line i stays within rows 1 + 6i to
    // 5 + 6i and one row remains free before the next band. In x the lines start at 0 to 7 and end
    // at 31 to 38.
    int y = oy + 1 + i * 6;
    XDrawLine(d, p, gc, ox + next(8), y + next(5), ox + 31 + next(8), y + next(5));
  }
}

void draw_polyline(Display* d, Drawable p, GC gc, int ox, int oy) {
  XPoint abs[] = {{short(ox + 2), short(oy + 2)},
                  {short(ox + 30), short(oy + 2)},
                  {short(ox + 30), short(oy + 14)},
                  {short(ox + 4), short(oy + 14)}};
  XDrawLines(d, p, gc, abs, 4, CoordModeOrigin);
  // Relative steps again: the path runs through (3, 20), (3, 35), (23, 35), (23, 25) and (33, 25),
  // turning both left and right.
  XPoint rel[] = {{short(ox + 3), short(oy + 20)}, {0, 15}, {20, 0}, {0, -10}, {10, 0}};
  XDrawLines(d, p, gc, rel, 5, CoordModePrevious);
}

void draw_polyline_wide(Display* d, Drawable p, GC gc, int ox, int oy) {
  set_width(d, gc, 3);
  XPoint abs[] = {{short(ox + 4), short(oy + 4)},
                  {short(ox + 34), short(oy + 4)},
                  {short(ox + 34), short(oy + 34)},
                  {short(ox + 4), short(oy + 34)}};
  // The path is open, as no segment leads from (4, 34) back to (4, 4). Its two ends therefore show
  // butt caps, while the two corners show miter joins, both from the styles draw_scene sets.
  XDrawLines(d, p, gc, abs, 4, CoordModeOrigin);
}

void draw_rectangles(Display* d, Drawable p, GC gc, int ox, int oy) {
  XDrawRectangle(d, p, gc, ox + 1, oy + 1, 20, 12);
  // An X outline of width w and height h touches w + 1 by h + 1 pixels. Hence 0 by 0 is a single
  // pixel, 1 by 1 a block of four, 0 by 9 a column of ten and 8 by 0 a row of nine.
  XDrawRectangle(d, p, gc, ox + 25, oy + 2, 0, 0);
  XDrawRectangle(d, p, gc, ox + 30, oy + 2, 1, 1);
  XDrawRectangle(d, p, gc, ox + 35, oy + 2, 0, 9);
  XDrawRectangle(d, p, gc, ox + 24, oy + 9, 8, 0);
  XRectangle r[] = {{short(ox + 2), short(oy + 18), 5, 17},
                    {short(ox + 12), short(oy + 20), 25, 15}};
  XDrawRectangles(d, p, gc, r, 2);
}

void draw_rectangles_wide(Display* d, Drawable p, GC gc, int ox, int oy) {
  set_width(d, gc, 3);
  XDrawRectangle(d, p, gc, ox + 3, oy + 3, 20, 12);
  XDrawRectangle(d, p, gc, ox + 8, oy + 22, 25, 13);
}

void draw_fills(Display* d, Drawable p, GC gc, int ox, int oy) {
  // A fill covers exactly width by height pixels, one less each way than the outline of the same
  // numbers in draw_rectangles: here columns 1 to 20 and rows 1 to 12.
  XFillRectangle(d, p, gc, ox + 1, oy + 1, 20, 12);
  XFillRectangle(d, p, gc, ox + 25, oy + 2, 1, 1);
  // A width of zero fills nothing, so this call must leave the cell unchanged.
  XFillRectangle(d, p, gc, ox + 30, oy + 2, 0, 5);
  XFillRectangle(d, p, gc, ox + 30, oy + 4, 8, 1);
  XRectangle r[] = {{short(ox + 2), short(oy + 18), 5, 17},
                    {short(ox + 12), short(oy + 20), 25, 15}};
  XFillRectangles(d, p, gc, r, 2);
  // Cuts a black hole into the last white rectangle, at columns 20 to 23 and rows 25 to 27. The
  // foreground stays black afterwards; draw_scene sets it to white again before the next cell.
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, p, gc, ox + 20, oy + 25, 4, 3);
}

// Quarter arcs in the four quadrants of the cell's four 20 x 20 sub-squares; `sign`
// chooses counter-clockwise (1) or clockwise (-1) extents.
void quarters(Display* d, Drawable p, GC gc, int ox, int oy, int sign,
              int (*op)(Display*, Drawable, GC, int, int, unsigned, unsigned, int, int)) {
  // X angles are in 64ths of a degree, so 5760 is a quarter turn. For q = 3 and sign = -1 the box
  // starts at (21, 21) and the arc runs from 270 degrees back to 180. XDrawArc and XFillArc share
  // one signature, so either can be passed as op.
  for (int q = 0; q < 4; q++) {
    int sx = ox + (q % 2) * 20, sy = oy + (q / 2) * 20;
    op(d, p, gc, sx + 1, sy + 1, 17, 17, q * 5760, sign * 5760);
  }
}

void draw_arcs_ccw(Display* d, Drawable p, GC gc, int ox, int oy) {
  quarters(d, p, gc, ox, oy, 1, XDrawArc);
}
void draw_arcs_cw(Display* d, Drawable p, GC gc, int ox, int oy) {
  quarters(d, p, gc, ox, oy, -1, XDrawArc);
}
void draw_arcs_odd(Display* d, Drawable p, GC gc, int ox, int oy) {
  // Both arcs end at 180 degrees, reached counter-clockwise from 45 by the first and clockwise
  // from 315 by the second.
  XDrawArc(d, p, gc, ox + 1, oy + 1, 36, 20, 2880, 8640);     // 45 deg + 135
  XDrawArc(d, p, gc, ox + 2, oy + 22, 35, 15, 20160, -8640);  // 315 deg - 135
}
void draw_ellipses(Display* d, Drawable p, GC gc, int ox, int oy) {
  XDrawArc(d, p, gc, ox + 1, oy + 1, 17, 17, 0, 23040);
  // 23040 is a whole turn, so neither the start angle nor the direction may change the outline.
  // The extent of 30000 in the next call is more than a turn, which X cuts to one.
  XDrawArc(d, p, gc, ox + 21, oy + 1, 16, 10, 5000, -23040);
  XDrawArc(d, p, gc, ox + 2, oy + 21, 35, 16, 100, 30000);
}
// Arcs of no or almost no extent, whose two end points coincide.
void draw_degenerate_arcs(Display* d, Drawable p, GC gc, int ox, int oy) {
  // Pairs of start and extent. An extent of 1 is a 64th of a degree: on a radius of 5 pixels it
  // moves the end by about 0.001 pixel, so both ends round to the same pixel.
  const int kArcs[][2] = {{0, 0}, {5760, 0}, {11520, 1}, {5760, 1}, {5760, -1}, {17280, -1}};
  for (int i = 0; i < 6; i++) {
    int sx = ox + (i % 3) * 13, sy = oy + (i / 3) * 13;
    XDrawArc(d, p, gc, sx + 1, sy + 1, 10, 10, kArcs[i][0], kArcs[i][1]);
  }
  // The same extents of 0 and 1 as fills. They enclose no pixel worth of area, unlike the outlines
  // above, which still have their end point.
  XFillArc(d, p, gc, ox + 1, oy + 27, 11, 11, 0, 0);
  XFillArc(d, p, gc, ox + 14, oy + 27, 11, 11, 5760, 1);
  XFillArc(d, p, gc, ox + 27, oy + 27, 11, 11, 11520, 0);
}

void draw_pies_ccw(Display* d, Drawable p, GC gc, int ox, int oy) {
  quarters(d, p, gc, ox, oy, 1, XFillArc);
}
void draw_pies_cw(Display* d, Drawable p, GC gc, int ox, int oy) {
  quarters(d, p, gc, ox, oy, -1, XFillArc);
}
void draw_chords_ccw(Display* d, Drawable p, GC gc, int ox, int oy) {
  // ArcChord closes the filled area with a straight line between the arc's ends, where the default
  // ArcPieSlice goes through the centre. The mode stays in the GC until draw_scene resets it for
  // the next cell.
  set_arc_mode(d, gc, ArcChord);
  quarters(d, p, gc, ox, oy, 1, XFillArc);
}
void draw_chords_cw(Display* d, Drawable p, GC gc, int ox, int oy) {
  set_arc_mode(d, gc, ArcChord);
  quarters(d, p, gc, ox, oy, -1, XFillArc);
}
void draw_discs(Display* d, Drawable p, GC gc, int ox, int oy) {
  XFillArc(d, p, gc, ox + 1, oy + 1, 17, 17, 0, 23040);
  // The negative whole turn must fill the same ellipse as a positive one would.
  XFillArc(d, p, gc, ox + 21, oy + 1, 16, 10, 0, -23040);
  XFillArc(d, p, gc, ox + 2, oy + 21, 35, 16, 0, 23040);
}

void draw_polygons(Display* d, Drawable p, GC gc, int ox, int oy) {
  XPoint tri[] = {{short(ox + 2), short(oy + 2)},
                  {short(ox + 18), short(oy + 2)},
                  {short(ox + 2), short(oy + 18)}};
  XFillPolygon(d, p, gc, tri, 3, Convex, CoordModeOrigin);
  // The points come to (22, 2), (32, 10), (22, 18) and (26, 10). The last one is a notch in the
  // left side, so the shape has to be passed as Nonconvex; X leaves the result undefined when a
  // concave polygon is declared Convex. The closing edge is implied.
  XPoint arrow[] = {{short(ox + 22), short(oy + 2)}, {10, 8}, {-10, 8}, {4, -8}};
  XFillPolygon(d, p, gc, arrow, 4, Nonconvex, CoordModePrevious);
  XPoint box[] = {{short(ox + 3), short(oy + 22)},
                  {short(ox + 36), short(oy + 22)},
                  {short(ox + 36), short(oy + 37)},
                  {short(ox + 3), short(oy + 37)}};
  XFillPolygon(d, p, gc, box, 4, Convex, CoordModeOrigin);
}

void draw_clip_rects(Display* d, Drawable p, GC gc, int ox, int oy) {
  XRectangle r[] = {{0, 0, 12, 9}, {15, 12, 17, 20}, {2, 25, 6, 6}};
  // The rectangles are relative to the origin given here, so they admit columns 3 to 14 with rows
  // 4 to 12, columns 18 to 34 with rows 16 to 35, and columns 5 to 10 with rows 29 to 34. Unsorted
  // promises nothing about their order.
  XSetClipRectangles(d, gc, ox + 3, oy + 4, r, 3, Unsorted);
  XFillRectangle(d, p, gc, ox, oy, 20, 40);
  XSetForeground(d, gc, 0x00FF00);
  // The green lines and the outline after them cross all three rectangles and the gaps between, so
  // a clip edge that is one pixel off shows in either direction.
  for (int y = 0; y < 40; y += 3) XDrawLine(d, p, gc, ox, oy + y, ox + 39, oy + y);
  XDrawRectangle(d, p, gc, ox + 10, oy + 10, 25, 25);
  XSetClipMask(d, gc, None);
}

void draw_clip_mask(Display* d, Drawable p, GC gc, int ox, int oy) {
  // An asymmetric 16 x 12 "F" with a hole.
  static const unsigned char kBits[] = {0xFF, 0x7F, 0xFF, 0x7F, 0x03, 0x00, 0x03, 0x00,
                                        0xF3, 0x1F, 0xFF, 0x1F, 0x03, 0x00, 0x03, 0x00,
                                        0x03, 0x06, 0x03, 0x06, 0x03, 0x00, 0x03, 0x00};
  // A row of 16 pixels takes two bytes, which makes 24 bytes for 12 rows. The result is a pixmap
  // of depth 1, as a clip mask must be.
  Pixmap mask = XCreateBitmapFromData(d, p, reinterpret_cast<const char*>(kBits), 16, 12);
  XGCValues v;
  v.clip_mask = mask;
  v.clip_x_origin = ox + 5;
  v.clip_y_origin = oy + 3;
  XChangeGC(d, gc, GCClipMask | GCClipXOrigin | GCClipYOrigin, &v);
  // Pixels beyond the mask's 16 by 12 area count as clipped, so a fill of the whole cell leaves
  // just the mask's shape, with its corner at (5, 3).
  XFillRectangle(d, p, gc, ox, oy, 40, 40);
  // Moves the origin while the mask stays in the GC, so the red calls below are cut by the same
  // shape at a new place.
  XSetClipOrigin(d, gc, ox + 20, oy + 24);
  XSetForeground(d, gc, 0xFF0000);
  XDrawRectangle(d, p, gc, ox + 18, oy + 22, 14, 10);
  XDrawLine(d, p, gc, ox + 18, oy + 30, ox + 39, oy + 30);
  // The GC lets go of the mask before the pixmap is freed.
  XSetClipMask(d, gc, None);
  XFreePixmap(d, mask);
}

// An asymmetric pattern in the cell's top-left 18 x 14 pixels.
void pattern(Display* d, Drawable p, GC gc, int ox, int oy) {
  XSetForeground(d, gc, 0x2040A0);
  XFillRectangle(d, p, gc, ox, oy, 18, 14);
  XSetForeground(d, gc, 0xFFC000);
  XFillRectangle(d, p, gc, ox + 1, oy + 1, 5, 9);
  XDrawLine(d, p, gc, ox + 7, oy + 2, ox + 16, oy + 2);
  XDrawPoint(d, p, gc, ox + 16, oy + 12);
  // Leaves the foreground white, as it was when the cell began.
  XSetForeground(d, gc, 0xFFFFFF);
}

void draw_copies(Display* d, Drawable p, GC gc, int ox, int oy) {
  pattern(d, p, gc, ox, oy);
  XCopyArea(d, p, p, gc, ox, oy, 18, 14, ox + 21, oy + 1);
  XCopyArea(d, p, p, gc, ox + 2, oy + 1, 12, 10, ox + 4, oy + 24);
  // The source covers columns 4 to 15 and rows 24 to 33, the target columns 7 to 18 and rows 26 to
  // 35. They share columns 7 to 15 and rows 26 to 33, so a plain copy from the top left would read
  // pixels it has already overwritten. The result must be as if the source had been read whole
  // first.
  XCopyArea(d, p, p, gc, ox + 4, oy + 24, 12, 10, ox + 7, oy + 26);  // overlapping
  XRectangle r = {0, 0, 9, 6};
  // The clip limits the target, not the source. The copy would land on columns 21 to 38 and rows
  // 18 to 31, but only columns 25 to 33 and rows 20 to 25 change, which show the pattern from its
  // offset (4, 2).
  XSetClipRectangles(d, gc, ox + 25, oy + 20, &r, 1, Unsorted);
  XCopyArea(d, p, p, gc, ox, oy, 18, 14, ox + 21, oy + 18);
  XSetClipMask(d, gc, None);
}

// Returns an image that the caller must release with XDestroyImage. That call also frees the pixel
// data, which is why the data comes from malloc and not from new or a local array. The size counts
// 4 bytes a pixel, and the 0 for bytes per line lets Xlib work out the row length from the width
// and the 32-bit padding.
XImage* make_image(Display* d, int width, int height) {
  char* data = static_cast<char*>(malloc(size_t(width) * height * 4));
  XImage* img = XCreateImage(d, g_scene_visual, unsigned(g_scene_depth), ZPixmap, 0, data,
                             unsigned(width), unsigned(height), 32, 0);
  // Each coordinate drives a byte of its own, so a shifted or swapped image shows in the colours.
  // For the 12 by 10 image used here the largest values are 11 * 21 = 231, 9 * 25 = 225 and at
  // most 15 * 9 = 135, so no byte spills into the next.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      XPutPixel(img, x, y,
                (unsigned(x) * 21) << 16 | (unsigned(y) * 25) << 8 | unsigned(x ^ y) * 9);
  return img;
}

void draw_images(Display* d, Drawable p, GC gc, int ox, int oy) {
  XImage* img = make_image(d, 12, 10);
  XPutImage(d, p, gc, img, 0, 0, ox + 1, oy + 1, 12, 10);
  // The part begins at (3, 2) and ends exactly at the image's right and bottom edges, since 3 + 9
  // = 12 and 2 + 8 = 10.
  XPutImage(d, p, gc, img, 3, 2, ox + 20, oy + 3, 9, 8);
  XRectangle r = {0, 0, 7, 5};
  // Admits columns 4 to 10 and rows 24 to 28 of an image placed at (1, 21), so the part that
  // appears starts at the image's offset (3, 3).
  XSetClipRectangles(d, gc, ox + 4, oy + 24, &r, 1, Unsorted);
  XPutImage(d, p, gc, img, 0, 0, ox + 1, oy + 21, 12, 10);
  XSetClipMask(d, gc, None);
  XDestroyImage(img);
  // Read back what was drawn and write it again elsewhere.
  XImage* back = XGetImage(d, p, int(ox + 1), int(oy + 1), 12, 10, AllPlanes, ZPixmap);
  // XGetImage returns null when it fails. The cell then lacks this last picture, which the
  // comparison counts as differing pixels.
  if (back) {
    XPutImage(d, p, gc, back, 2, 1, ox + 24, oy + 26, 10, 9);
    XDestroyImage(back);
  }
}

// Arcs within a pixel or two of a whole turn, either way: their end points round to the
// same pixel.
void draw_near_full_arcs(Display* d, Drawable p, GC gc, int ox, int oy) {
  // 23000 is 40 units, or 0.625 degrees, short of a turn. On a radius of 18.5 pixels the gap is
  // about 0.2 pixel. Equal end pixels must therefore not be taken for an empty arc, as they are
  // right to be in draw_degenerate_arcs.
  XDrawArc(d, p, gc, ox + 1, oy + 1, 37, 37, 0, 23000);
  XDrawArc(d, p, gc, ox + 8, oy + 8, 23, 23, 5760, -23000);
}
void draw_near_full_pies(Display* d, Drawable p, GC gc, int ox, int oy) {
  XFillArc(d, p, gc, ox + 1, oy + 1, 37, 37, 0, 23000);
}
void draw_near_full_chords(Display* d, Drawable p, GC gc, int ox, int oy) {
  set_arc_mode(d, gc, ArcChord);
  XFillArc(d, p, gc, ox + 1, oy + 1, 37, 37, 5760, -23000);
}

// Draws into a black pixmap of the cell's size, whose edges the calls cross, and copies
// it into the cell.
void on_scratch(Display* d, Drawable p, GC gc, int ox, int oy,
                void (*draw)(Display* d, Drawable s, GC gc)) {
  // The draw callback works in the pixmap's own coordinates, from (0, 0), and the pixmap's edges
  // cut off what lies outside, so long lines and huge boxes cannot reach the neighbouring cells.
  // The callback is a plain function pointer, so a lambda passed here can capture nothing.
  Pixmap s = XCreatePixmap(d, p, kSceneCellSize, kSceneCellSize, unsigned(g_scene_depth));
  // A new pixmap has undefined contents, so it is painted black before anything is drawn.
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, s, gc, 0, 0, kSceneCellSize, kSceneCellSize);
  XSetForeground(d, gc, 0xFFFFFF);
  draw(d, s, gc);
  // The callback shares this GC and may have changed it. A leftover raster function or clip would
  // alter the copy; a leftover foreground or line width does not affect XCopyArea.
  XSetFunction(d, gc, GXcopy);
  XSetClipMask(d, gc, None);
  XCopyArea(d, s, p, gc, 0, 0, kSceneCellSize, kSceneCellSize, ox, oy);
  XFreePixmap(d, s);
}

void draw_edge_lines(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    XDrawLine(d, s, gc, -10, 3, 50, 3);
    XDrawLine(d, s, gc, 37, -10, 37, 50);
    // This line follows y = x + 10, so it must cross the cell from (0, 10) to (29, 39) even though
    // its ends are some 30,000 pixels away.
    XDrawLine(d, s, gc, -30000, -29990, 30000, 30010);
    // The ends lie 65,535 apart in x, which no longer fits a signed 16-bit value. Near the middle
    // the line has dropped by almost 5 of its 10 rows, so it crosses the cell on row 25.
    XDrawLine(d, s, gc, 32767, 20, -32768, 30);
    set_width(d, gc, 3);
    XDrawLine(d, s, gc, -5, 34, 20, 34);
    XDrawLine(d, s, gc, 30, 30, 60, 45);
  });
}

void draw_edge_rectangles(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    XDrawRectangle(d, s, gc, -5, -5, 15, 15);
    XDrawRectangle(d, s, gc, 30, 30, 20, 20);
    // The left, right and top edges lie at the limits of the 16-bit range. Just the bottom edge,
    // at -32768 + 32790 = 22, crosses the cell.
    XDrawRectangle(d, s, gc, -32768, -32768, 65535, 32790);
    XFillRectangle(d, s, gc, -32768, 26, 65535, 3);
    XFillRectangle(d, s, gc, 33, -32768, 3, 65535);
    set_width(d, gc, 3);
    XDrawRectangle(d, s, gc, 15, -20, 12, 30);
    // Only the low 16 bits of the size count: 4,000,000 becomes 2,304, which still reaches past
    // the pixmap's right and bottom edges.
    XFillRectangle(d, s, gc, 35, 35, 4000000, 4000000);
  });
}

void draw_edge_arcs(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    XDrawArc(d, s, gc, -20, -20, 40, 40, 0, 23040);
    XFillArc(d, s, gc, 25, 25, 30, 30, 0, 23040);
    // The box is centred on column 20 with its top at row 20. So close to the top of such a large
    // ellipse the curve drops by less than a hundredth of a pixel, so it appears as a level line.
    XDrawArc(d, s, gc, -30000, 20, 60040, 60000, 0, 23040);
    XFillArc(d, s, gc, 30, -10, 20, 20, 11520, 5760);
  });
}

// Boxes near the largest X accepts, centred on the cell: a disc over all of it, and pies
// whose straight edges run through it.
void draw_huge_pies(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    // The three pies have their centre at (20, 20) and arcs tens of thousands of pixels away, so
    // what shows is their straight edges. They cover 15.6 to 140.6, 171.9 to 218.8 and 270 to
    // 301.3 degrees, and so meet only around the centre.
    XFillArc(d, s, gc, 20 - 30000, 20 - 30000, 60000, 60000, 1000, 8000);
    XFillArc(d, s, gc, 20 - 25000, 20 - 25000, 50000, 50000, 14000, -3000);
    XSetForeground(d, gc, 0x808080);
    XFillArc(d, s, gc, 20 - 32767, 20 - 32767, 65534, 65534, 17280, 2000);
  });
}

void draw_huge_disc(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    XFillArc(d, s, gc, -30000, -30000, 60040, 60040, 0, 23040);
    XSetForeground(d, gc, 0x000000);
    // The circle has radius 30 about (20, 20), while the farthest corner of the cell is 28.3
    // pixels from there. It passes wholly outside, so no black pixel may appear on the disc.
    XDrawArc(d, s, gc, -10, -10, 60, 60, 0, 23040);
  });
}

// Values beyond 16 bits, which Xlib cuts to their low 16 bits: a pie of a 60,000 box
// centred on the cell, a line, a fill and a wide arc of X's largest box.
void draw_beyond_16_bits(Display* d, Drawable p, GC gc, int ox, int oy) {
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    // Adding any multiple of 65,536 leaves the low 16 bits as they were. The first call thus comes
    // down to the first pie of draw_huge_pies, the line to (-10, 5) to (50, 35), and the fill to 5
    // by 7 pixels at (30, 30).
    const int k = 65536;
    XFillArc(d, s, gc, 20 - 30000 + 5 * k, 20 - 30000 - 3 * k, 60000u + 20u * k, 60000u + k,
             1000 + k, 8000 - 2 * k);
    XDrawLine(d, s, gc, -10 + 100 * k, 5, 50 - 7 * k, 35);
    XFillRectangle(d, s, gc, 30 + k, 30 - 2 * k, 5u + 3u * k, 7);
    set_width(d, gc, 3);
    // After the cut the box starts at (-32768, -32757) and is 65,535 wide and high. Its outline
    // stays more than 32,000 pixels from the cell, so nothing of it may show.
    XDrawArc(d, s, gc, -32768 + 9 * k, 10 - 65535 / 2, 65535u + k, 65535, 0, 23040);
  });
}

// Wide lines with each cap style, across, down and sloped; thin lines with CapNotLast.
void draw_caps(Display* d, Drawable p, GC gc, int ox, int oy) {
  const int kCaps[] = {CapButt, CapRound, CapProjecting};
  for (int i = 0; i < 3; i++) {
    XSetLineAttributes(d, gc, 5, LineSolid, kCaps[i], JoinMiter);
    XDrawLine(d, p, gc, ox + 5, oy + 4 + i * 8, ox + 20, oy + 4 + i * 8);
    // The upright lines stand 5 pixels apart, exactly their width, so they touch without
    // overlapping and differ at their ends alone.
    XDrawLine(d, p, gc, ox + 26 + i * 5, oy + 4, ox + 26 + i * 5, oy + 18);
    XDrawLine(d, p, gc, ox + 4 + i * 12, oy + 28, ox + 10 + i * 12, oy + 36);
  }
  // CapNotLast leaves out the final point of a thin line, so the first line ends at column 37 and
  // not 38. The second is a single point, which is also its last.
  XSetLineAttributes(d, gc, 0, LineSolid, CapNotLast, JoinMiter);
  XDrawLine(d, p, gc, ox + 24, oy + 22, ox + 38, oy + 22);
  XDrawLine(d, p, gc, ox + 38, oy + 24, ox + 38, oy + 24);
}

// Wide polylines with each join style, at a right angle and an acute one.
void draw_joins(Display* d, Drawable p, GC gc, int ox, int oy) {
  const int kJoins[] = {JoinMiter, JoinRound, JoinBevel};
  for (int i = 0; i < 3; i++) {
    XSetLineAttributes(d, gc, 5, LineSolid, CapButt, kJoins[i]);
    XPoint right[] = {{short(ox + 4 + i * 12), short(oy + 16)},
                      {short(ox + 4 + i * 12), short(oy + 4)},
                      {short(ox + 12 + i * 12), short(oy + 4)}};
    XDrawLines(d, p, gc, right, 3, CoordModeOrigin);
    // The two segments meet at about 32 degrees, well above the 11 degrees below which X replaces
    // a miter by a bevel. The mitred tip therefore reaches 2.5 / sin(16 degrees), about 9 pixels,
    // beyond the vertex.
    XPoint acute[] = {{short(ox + 3 + i * 12), short(oy + 36)},
                      {short(ox + 8 + i * 12), short(oy + 22)},
                      {short(ox + 11 + i * 12), short(oy + 36)}};
    XDrawLines(d, p, gc, acute, 3, CoordModeOrigin);
  }
}

// Short arcs on five boxes, from eight starts 45 degrees apart (`first` the first of them),
// each of its own extent of 1 to 20 degrees, either way (`sign`).
void short_arcs(Display* d, Drawable p, GC gc, int ox, int oy, int first, int sign) {
  const int kBoxes[][4] = {
      {1, 1, 31, 17}, {1, 22, 10, 10}, {14, 22, 6, 6}, {24, 22, 3, 3}, {30, 22, 5, 9}};
  // Extents in degrees. The index (i + b) % 8 below shifts them by one place from box to box, so a
  // given start angle meets a different extent on each of the five boxes.
  const int kExtents[] = {1, 2, 3, 5, 8, 10, 15, 20};
  for (int b = 0; b < 5; b++)
    for (int i = 0; i < 8; i++) {
      const int* box = kBoxes[b];
      XDrawArc(d, p, gc, ox + box[0], oy + box[1], unsigned(box[2]), unsigned(box[3]),
               (first + 45 * i) * 64, sign * kExtents[(i + b) % 8] * 64);
    }
}
void draw_short_arcs_ccw(Display* d, Drawable p, GC gc, int ox, int oy) {
  // Starting at 10 degrees and sweeping at most 20, each arc stays within 10 to 30 degrees past a
  // multiple of 45. The clockwise set starts at 30 and sweeps back over the same range, so in
  // neither does an arc touch a multiple of 45.
  short_arcs(d, p, gc, ox, oy, 10, 1);
}
void draw_short_arcs_cw(Display* d, Drawable p, GC gc, int ox, int oy) {
  short_arcs(d, p, gc, ox, oy, 30, -1);
}

// Rounded outlines as a toolkit draws them, their four edges and four quarter arcs meeting
// at the corners: thin, 1 and 2 pixels wide.
void rounded_outline(Display* d, Drawable p, GC gc, int x0, int y0, int x1, int y1, int r) {
  // The corner boxes are 2r on a side, so that a quarter arc ends on the very pixels where the
  // edges end. For the first outline, with its corner at (1, 1) and r = 5, the top edge starts at
  // (6, 1), the left edge at (1, 6), and the arc from 90 to 180 degrees joins those two. No side
  // may be shorter than 2r, or its edge would run backwards.
  const unsigned dd = unsigned(2 * r);
  XDrawLine(d, p, gc, x0 + r, y0, x1 - r, y0);
  XDrawLine(d, p, gc, x1, y0 + r, x1, y1 - r);
  XDrawLine(d, p, gc, x0, y0 + r, x0, y1 - r);
  XDrawLine(d, p, gc, x0 + r, y1, x1 - r, y1);
  XDrawArc(d, p, gc, x0, y0, dd, dd, 90 * 64, 90 * 64);
  XDrawArc(d, p, gc, x1 - 2 * r, y0, dd, dd, 0, 90 * 64);
  XDrawArc(d, p, gc, x1 - 2 * r, y1 - 2 * r, dd, dd, 270 * 64, 90 * 64);
  XDrawArc(d, p, gc, x0, y1 - 2 * r, dd, dd, 180 * 64, 90 * 64);
}
void draw_rounded_outlines(Display* d, Drawable p, GC gc, int ox, int oy) {
  rounded_outline(d, p, gc, ox + 1, oy + 1, ox + 38, oy + 11, 5);
  set_width(d, gc, 1);
  rounded_outline(d, p, gc, ox + 2, oy + 15, ox + 37, oy + 25, 4);
  set_width(d, gc, 2);
  rounded_outline(d, p, gc, ox + 3, oy + 29, ox + 36, oy + 37, 3);
}

// Lines of no length: each cap at widths 1 to 5, then thin ones and polylines of one point.
void draw_zero_length_lines(Display* d, Drawable p, GC gc, int ox, int oy) {
  const int kCaps[] = {CapButt, CapRound, CapProjecting};
  for (int i = 0; i < 3; i++)
    for (int w = 1; w <= 5; w++) {
      // Width w stands in column 8w - 4, from 4 to 36, and the cap styles in rows 5, 15 and 25. A
      // butt cap adds nothing beyond the end point, so the first row has to stay empty.
      XSetLineAttributes(d, gc, unsigned(w), LineSolid, kCaps[i], JoinMiter);
      XDrawLine(d, p, gc, ox + 8 * w - 4, oy + 5 + 10 * i, ox + 8 * w - 4, oy + 5 + 10 * i);
    }
  const int kThin[] = {CapButt, CapNotLast};
  for (int i = 0; i < 2; i++) {
    XSetLineAttributes(d, gc, 0, LineSolid, kThin[i], JoinMiter);
    XDrawLine(d, p, gc, ox + 4 + 8 * i, oy + 35, ox + 4 + 8 * i, oy + 35);
  }
  // Two equal points make a polyline of no length. The first one is drawn with the thin CapNotLast
  // style left by the loop above, the second with projecting caps at width 3.
  XPoint one[] = {{short(ox + 20), short(oy + 35)}, {short(ox + 20), short(oy + 35)}};
  XDrawLines(d, p, gc, one, 2, CoordModeOrigin);
  XSetLineAttributes(d, gc, 3, LineSolid, CapProjecting, JoinMiter);
  one[0].x = one[1].x = short(ox + 30);
  XDrawLines(d, p, gc, one, 2, CoordModeOrigin);
}

// Boxes of no width or height: outlines and fills of none at all, at several widths and
// joins; the wide outlines of a flat box and of a flat ellipse.
void draw_degenerate_boxes(Display* d, Drawable p, GC gc, int ox, int oy) {
  for (int w = 0; w <= 5; w++) {
    XSetLineAttributes(d, gc, unsigned(w), LineSolid, CapButt, JoinRound);
    XDrawRectangle(d, p, gc, ox + 3 + 6 * w, oy + 3, 0, 0);
    XDrawArc(d, p, gc, ox + 3 + 6 * w, oy + 9, 0, 0, 0, 23040);
    XDrawArc(d, p, gc, ox + 3 + 6 * w, oy + 15, 0, 0, 0, 5760);
    // Lies on the same spot as the quarter arc above. A fill of a box without extent covers
    // nothing, so it must add no pixel to that outline.
    XFillArc(d, p, gc, ox + 3 + 6 * w, oy + 15, 0, 0, 0, 23040);
  }
  // Offsets are within the cell. Each box is flat in exactly one direction, so its outline runs
  // out and back along the same line, and the join style decides how the two ends look.
  const struct {
    int width, join, x, y;
    unsigned w, h;
  } kFlat[] = {{3, JoinRound, 3, 21, 0, 5},  {2, JoinRound, 8, 22, 5, 0},
               {1, JoinBevel, 17, 21, 0, 5}, {1, JoinMiter, 20, 21, 5, 0},
               {3, JoinMiter, 29, 21, 5, 0}, {1, JoinRound, 20, 25, 5, 0},
               {1, JoinMiter, 36, 21, 0, 5}};
  for (const auto& f : kFlat) {
    XSetLineAttributes(d, gc, unsigned(f.width), LineSolid, CapButt, f.join);
    XDrawRectangle(d, p, gc, ox + f.x, oy + f.y, f.w, f.h);
  }
  for (int w = 0; w <= 3; w++) {
    XSetLineAttributes(d, gc, unsigned(w), LineSolid, CapButt, JoinRound);
    XDrawArc(d, p, gc, ox + 3 + 5 * w, oy + 31, 0, 6, 0, 23040);
    XDrawArc(d, p, gc, ox + 22, oy + 29 + 3 * w, 6 + 2 * w, 0, 0, 23040);
  }
  // An ellipse of no width has no area, so the fill must leave the cell as it is, unlike the
  // outlines of the same box above.
  XFillArc(d, p, gc, ox + 36, oy + 30, 0, 6, 0, 23040);
}

// Pies of 1 and 2 degrees, X's slivers along the ray: on boxes of 10 to 20 pixels, and
// on the largest box of the cell, from eight starts 45 degrees apart.
void draw_small_pies(Display* d, Drawable p, GC gc, int ox, int oy) {
  // Position and size of each box. The starts are 20, 110, 200 and 290 degrees, and (i + b) % 2
  // swaps the extents of 1 and 2 degrees from one box to the next, so each start is tried with
  // both.
  const int kBoxes[][3] = {{1, 1, 10}, {14, 1, 12}, {1, 16, 20}, {24, 18, 16}};
  for (int b = 0; b < 4; b++)
    for (int i = 0; i < 4; i++)
      XFillArc(d, p, gc, ox + kBoxes[b][0], oy + kBoxes[b][1], unsigned(kBoxes[b][2]),
               unsigned(kBoxes[b][2]), (20 + 90 * i) * 64, (1 + (i + b) % 2) * 64);
}
void draw_small_pies_40(Display* d, Drawable p, GC gc, int ox, int oy) {
  // On a pixmap of its own, whose copy covers whatever the cell above puts in its top row.
  on_scratch(d, p, gc, ox, oy, [](Display* d, Drawable s, GC gc) {
    // Even turns draw 2 degrees counter-clockwise on a 39 by 30 box, odd ones 1 degree clockwise
    // on a 39 by 39 box, so circles and ellipses are both covered.
    for (int i = 0; i < 8; i++)
      XFillArc(d, s, gc, 0, 0, 39, i % 2 ? 39u : 30u, (10 + 45 * i) * 64, (i % 2 ? -1 : 2) * 64);
  });
}

// Arcs of the smallest boxes, one in each 8 by 8 square: a box a column, thin, 1 and 2
// pixels wide and filled a row, of the extent given.
void tiny_arcs(Display* d, Drawable p, GC gc, int ox, int oy, int angle1, int angle2) {
  const unsigned kBoxes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3}};
  for (int row = 0; row < 4; row++)
    for (int b = 0; b < 5; b++) {
      const int x = ox + 2 + 8 * b, y = oy + 2 + 8 * row;
      // The row number doubles as the line width for rows 0 to 2. Row 3 holds the fills, which do
      // not depend on the line attributes.
      if (row == 3) {
        XFillArc(d, p, gc, x, y, kBoxes[b][0], kBoxes[b][1], angle1, angle2);
        continue;
      }
      XSetLineAttributes(d, gc, unsigned(row), LineSolid, CapButt, JoinMiter);
      XDrawArc(d, p, gc, x, y, kBoxes[b][0], kBoxes[b][1], angle1, angle2);
    }
}
void draw_tiny_arcs(Display* d, Drawable p, GC gc, int ox, int oy) {
  tiny_arcs(d, p, gc, ox, oy, 0, 23040);
}
void draw_tiny_arcs_part(Display* d, Drawable p, GC gc, int ox, int oy) {
  tiny_arcs(d, p, gc, ox, oy, 2880, 8640);
}
void draw_tiny_arcs_short(Display* d, Drawable p, GC gc, int ox, int oy) {
  tiny_arcs(d, p, gc, ox, oy, 1000, 128);
}

// A cell's index fixes its place in the picture, so inserting or moving one shifts those after it
// and the reference file has to be made again. Each name needs an entry in the parity test's table
// of bounds, or the test stops at that cell. The group is just the label under which the differing
// pixels are added up.
const SceneCell kCells[] = {
    {"points", "points", draw_points},
    {"lines w0 axes", "thin lines", draw_lines0_axes},
    {"lines w1 axes", "1-pixel lines", draw_lines1_axes},
    {"lines w3 axes", "3-pixel lines", draw_lines3_axes},
    {"lines w0 45deg", "thin lines", draw_lines0_diag},
    {"lines w1 45deg", "1-pixel lines", draw_lines1_diag},
    {"lines w3 45deg", "3-pixel lines", draw_lines3_diag},
    {"star w0", "thin sloped lines", draw_star0},
    {"star w1", "1-pixel lines", draw_star1},
    {"star w3", "3-pixel lines", draw_star3},
    {"star w3 axes+45", "3-pixel lines", draw_star3_axes},
    {"random lines w0", "thin sloped lines", draw_random_lines},
    {"polyline w0", "thin lines", draw_polyline},
    {"polyline w3", "3-pixel lines", draw_polyline_wide},
    {"rectangles", "rectangles", draw_rectangles},
    {"rectangles w3", "rectangles", draw_rectangles_wide},
    {"fills", "fills", draw_fills},
    {"arcs ccw", "arcs", draw_arcs_ccw},
    {"arcs cw", "arcs", draw_arcs_cw},
    {"arcs odd", "arcs", draw_arcs_odd},
    {"ellipses", "arcs", draw_ellipses},
    {"degenerate arcs", "arcs", draw_degenerate_arcs},
    {"pies ccw", "pies and chords", draw_pies_ccw},
    {"pies cw", "pies and chords", draw_pies_cw},
    {"chords ccw", "pies and chords", draw_chords_ccw},
    {"chords cw", "pies and chords", draw_chords_cw},
    {"discs", "pies and chords", draw_discs},
    {"polygons", "polygons", draw_polygons},
    {"clip rectangles", "clipping", draw_clip_rects},
    {"clip mask", "clipping", draw_clip_mask},
    {"copies", "copies and images", draw_copies},
    {"images", "copies and images", draw_images},
    {"near-full arcs", "arcs", draw_near_full_arcs},
    {"near-full pies", "pies and chords", draw_near_full_pies},
    {"near-full chords", "pies and chords", draw_near_full_chords},
    {"edge lines", "drawable edges", draw_edge_lines},
    {"edge rectangles", "drawable edges", draw_edge_rectangles},
    {"edge arcs", "drawable edges", draw_edge_arcs},
    {"huge pies", "huge boxes", draw_huge_pies},
    {"huge disc", "huge boxes", draw_huge_disc},
    {"beyond 16 bits", "huge boxes", draw_beyond_16_bits},
    {"caps", "caps and joins", draw_caps},
    {"joins", "caps and joins", draw_joins},
    {"short arcs ccw", "arcs", draw_short_arcs_ccw},
    {"short arcs cw", "arcs", draw_short_arcs_cw},
    {"rounded outlines", "arcs", draw_rounded_outlines},
    {"zero-length lines", "caps and joins", draw_zero_length_lines},
    {"degenerate boxes", "degenerate boxes", draw_degenerate_boxes},
    {"small pies", "pies and chords", draw_small_pies},
    {"small pies 40", "pies and chords", draw_small_pies_40},
    {"tiny arcs", "arcs", draw_tiny_arcs},
    {"tiny arcs part", "arcs", draw_tiny_arcs_part},
    {"tiny arcs short", "arcs", draw_tiny_arcs_short},
};

}  // namespace

int scene_cell_count() { return int(sizeof(kCells) / sizeof(kCells[0])); }

// There is no range check: i must be from 0 to scene_cell_count() - 1.
const SceneCell& scene_cell(int i) { return kCells[i]; }

int scene_width() { return kSceneColumns * kSceneCellSize; }

int scene_height() {
  // Adding kSceneColumns - 1 rounds up to whole rows before the cell size is multiplied in. With 8
  // columns, for example, 53 cells would give 60 / 8 = 7 rows, the last one partly empty.
  return (scene_cell_count() + kSceneColumns - 1) / kSceneColumns * kSceneCellSize;
}

// Needs a drawable of at least scene_width() by scene_height() pixels. The visual and depth go
// into globals that the cells read, so two scenes must not be drawn at once.
void draw_scene(Display* d, Drawable p, Visual* visual, int depth) {
  g_scene_visual = visual;
  g_scene_depth = depth;
  GC gc = XCreateGC(d, p, 0, nullptr);
  // Paints the whole area black first, as a new pixmap has undefined contents and the unused
  // places of the last row are compared by no cell.
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, p, gc, 0, 0, unsigned(scene_width()), unsigned(scene_height()));
  for (int i = 0; i < scene_cell_count(); i++) {
    // All cells share one GC and may leave it changed, so the foreground, function, arc mode, line
    // attributes and clip are set afresh for each. A cell that changes any other attribute needs
    // that reset here too, or it would affect the cells that follow.
    XSetForeground(d, gc, 0xFFFFFF);
    XSetFunction(d, gc, GXcopy);
    set_arc_mode(d, gc, ArcPieSlice);
    XSetLineAttributes(d, gc, 0, LineSolid, CapButt, JoinMiter);
    XSetClipMask(d, gc, None);
    // The parity test finds the cells in the picture by this same row-by-row formula, so the two
    // must stay in step.
    int ox = (i % kSceneColumns) * kSceneCellSize, oy = (i / kSceneColumns) * kSceneCellSize;
    // Nothing clips a cell to its square. What it draws past the edge lands in a neighbour, where
    // a later cell may draw over it.
    kCells[i].draw(d, p, gc, ox, oy);
  }
  XFreeGC(d, gc);
}
