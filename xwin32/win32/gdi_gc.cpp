// A GC's state (gc_state.cpp) as GDI objects on a drawable's device context: the pen,
// brush, colours, font, clip region and mix mode every GDI primitive of the layer draws
// with (apply_gc), the regions of rectangle lists that clip and that the primitives paint,
// and the one conversion of a pixel to a GDI colour.
#include <algorithm>
#include <cstring>
#include <vector>

#include "xwin32/win32/internal.h"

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

HRGN region_from_rects(const RECT* rects, size_t n) {
  // GDI makes a region of a rectangle list by adding one rectangle at a time, each addition
  // costing the size of the region so far, while a union of two regions costs the size of
  // both: a short list is made at once, a long one from its halves.
  if (n <= 16) {
    std::vector<char> data(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
    RGNDATA* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(n), 0, RECT{}};
    if (n > 0) memcpy(region->Buffer, rects, n * sizeof(RECT));
    HRGN made = ExtCreateRegion(nullptr, DWORD(data.size()), region);
    return made ? made : CreateRectRgn(0, 0, 0, 0);
  }
  HRGN first = region_from_rects(rects, n / 2);
  HRGN second = region_from_rects(rects + n / 2, n - n / 2);
  CombineRgn(first, first, second, RGN_OR);
  DeleteObject(second);
  return first;
}

// The clip region of a GC, or null when it does not clip.
static HRGN clip_region(const _XGC* gc) {
  std::vector<RECT> rects;
  if (gc->clip_mask) {
    DrawableImpl* mask = find_drawable(gc->clip_mask);
    // An unusable mask means no clipping at all, not that everything is clipped away.
    if (!mask || !mask->bits) return nullptr;
    for (int y = 0; y < mask->height; y++) {
      const uint32_t* row = mask->bits + size_t(y) * mask->width;
      int x = 0;
      while (x < mask->width) {
        while (x < mask->width && row[x] == 0) x++;
        int x0 = x;
        while (x < mask->width && row[x] != 0) x++;
        if (x > x0)
          rects.push_back(RECT{x0 + gc->clip_x_origin, y + gc->clip_y_origin, x + gc->clip_x_origin,
                               y + 1 + gc->clip_y_origin});
      }
    }
  } else if (gc->has_clip_rects) {
    for (const XRectangle& r : gc->clip_rects) {
      int left = r.x + gc->clip_x_origin;
      int top = r.y + gc->clip_y_origin;
      rects.push_back(RECT{left, top, left + r.width, top + r.height});
    }
  } else {
    return nullptr;
  }
  return region_from_rects(rects.data(), rects.size());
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
