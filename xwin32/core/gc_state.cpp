// GC records and their state: making and freeing them, and one table of the fields that
// X's value masks name, which XCreateGC, XChangeGC, XGetGCValues and the setters all use.
#include <memory>
#include <vector>

#include "xwin32/core/core.h"

std::vector<std::unique_ptr<_XGC>> g_gcs;

namespace {

// One GC field that X's value masks name: its bit, how it is copied from an XGCValues into
// the record, and how it is read back.
struct GCField {
  unsigned long mask;
  void (*set)(_XGC& g, const XGCValues& v);
  void (*get)(const _XGC& g, XGCValues& v);
};

// The fields in mask bit order: each row's bit, how the field is copied into the record,
// and how it is read back (null for the clip mask, which X gives no way to read).
const GCField kGCFields[] = {
    {GCFunction, [](_XGC& g, const XGCValues& v) { g.function = v.function; },
     [](const _XGC& g, XGCValues& v) { v.function = g.function; }},
    {GCForeground, [](_XGC& g, const XGCValues& v) { g.foreground = uint32_t(v.foreground); },
     [](const _XGC& g, XGCValues& v) { v.foreground = g.foreground; }},
    {GCBackground, [](_XGC& g, const XGCValues& v) { g.background = uint32_t(v.background); },
     [](const _XGC& g, XGCValues& v) { v.background = g.background; }},
    {GCLineWidth, [](_XGC& g, const XGCValues& v) { g.line_width = v.line_width; },
     [](const _XGC& g, XGCValues& v) { v.line_width = g.line_width; }},
    {GCLineStyle, [](_XGC& g, const XGCValues& v) { g.line_style = v.line_style; },
     [](const _XGC& g, XGCValues& v) { v.line_style = g.line_style; }},
    {GCCapStyle, [](_XGC& g, const XGCValues& v) { g.cap_style = v.cap_style; },
     [](const _XGC& g, XGCValues& v) { v.cap_style = g.cap_style; }},
    {GCJoinStyle, [](_XGC& g, const XGCValues& v) { g.join_style = v.join_style; },
     [](const _XGC& g, XGCValues& v) { v.join_style = g.join_style; }},
    {GCFont, [](_XGC& g, const XGCValues& v) { g.font = uint32_t(v.font); },
     [](const _XGC& g, XGCValues& v) { v.font = g.font; }},
    {GCClipXOrigin, [](_XGC& g, const XGCValues& v) { g.clip_x_origin = v.clip_x_origin; },
     [](const _XGC& g, XGCValues& v) { v.clip_x_origin = g.clip_x_origin; }},
    {GCClipYOrigin, [](_XGC& g, const XGCValues& v) { g.clip_y_origin = v.clip_y_origin; },
     [](const _XGC& g, XGCValues& v) { v.clip_y_origin = g.clip_y_origin; }},
    // A mask, even None, replaces the clip rectangles.
    {GCClipMask,
     [](_XGC& g, const XGCValues& v) {
       g.clip_mask = uint32_t(v.clip_mask);
       g.has_clip_rects = false;
     },
     nullptr},
    {GCArcMode, [](_XGC& g, const XGCValues& v) { g.arc_mode = v.arc_mode; },
     [](const _XGC& g, XGCValues& v) { v.arc_mode = g.arc_mode; }},
};

// The GC a request changes: a null GC is not the default one here, it is nothing.
_XGC* request_gc(GC gc) { return gc ? find_gc(gc) : nullptr; }

// The setters are XChangeGC of one or a few fields, and succeed on any GC.
void set_fields(GC gc, unsigned long mask, const XGCValues& values) {
  XLock lock(g_mu);
  if (_XGC* g = request_gc(gc)) change_gc(g, mask, values);
}

}  // namespace

void change_gc(_XGC* g, unsigned long mask, const XGCValues& values) {
  for (const GCField& f : kGCFields)
    if (mask & f.mask) f.set(*g, values);
}

bool get_gc_values(const _XGC& g, unsigned long mask, XGCValues* values) {
  for (const GCField& f : kGCFields)
    if ((mask & f.mask) && !f.get) return false;
  for (const GCField& f : kGCFields)
    if (mask & f.mask) f.get(g, *values);
  return true;
}

_XGC* find_gc(GC gc) {
  if (!gc) {
    if (!g_display || !g_display->default_gc) return nullptr;
    gc = g_display->default_gc;
  }
  // Searching the table turns a freed GC into "not found" instead of a dangling write.
  for (const auto& g : g_gcs)
    if (g.get() == gc) return g.get();
  return nullptr;
}

bool gc_clips(const _XGC* gc) { return gc && (gc->clip_mask != 0 || gc->has_clip_rects); }

GC XCreateGC(Display*, Drawable, unsigned long valuemask, XGCValues* values) {
  XLock lock(g_mu);
  g_gcs.push_back(std::make_unique<_XGC>());
  GC gc = g_gcs.back().get();
  if (values) change_gc(gc, valuemask, *values);
  return gc;
}

int XChangeGC(Display*, GC gc, unsigned long valuemask, XGCValues* values) {
  XLock lock(g_mu);
  _XGC* g = request_gc(gc);
  if (!g || !values) return 0;
  change_gc(g, valuemask, *values);
  return 1;
}

int XGetGCValues(Display*, GC gc, unsigned long valuemask, XGCValues* values) {
  XLock lock(g_mu);
  const _XGC* g = request_gc(gc);
  if (!g || !values) return 0;
  return get_gc_values(*g, valuemask, values) ? 1 : 0;
}

int XFreeGC(Display*, GC gc) {
  XLock lock(g_mu);
  for (auto it = g_gcs.begin(); it != g_gcs.end(); ++it) {
    if (it->get() != gc) continue;
    if (g_display && g_display->default_gc == gc) g_display->default_gc = nullptr;
    g_gcs.erase(it);
    return 1;
  }
  return 0;
}

int XSetForeground(Display*, GC gc, unsigned long foreground) {
  XGCValues v{};
  v.foreground = foreground;
  set_fields(gc, GCForeground, v);
  return 1;
}

int XSetBackground(Display*, GC gc, unsigned long background) {
  XGCValues v{};
  v.background = background;
  set_fields(gc, GCBackground, v);
  return 1;
}

int XSetFont(Display*, GC gc, Font font) {
  XGCValues v{};
  v.font = font;
  set_fields(gc, GCFont, v);
  return 1;
}

int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style,
                       int join_style) {
  XGCValues v{};
  v.line_width = size_to_int(line_width);
  v.line_style = line_style;
  v.cap_style = cap_style;
  v.join_style = join_style;
  set_fields(gc, GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle, v);
  return 1;
}

int XSetFunction(Display*, GC gc, int function) {
  XGCValues v{};
  v.function = function;
  set_fields(gc, GCFunction, v);
  return 1;
}

int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
  XGCValues v{};
  v.clip_mask = pixmap;
  set_fields(gc, GCClipMask, v);
  return 1;
}

int XSetClipOrigin(Display*, GC gc, int clip_x_origin, int clip_y_origin) {
  XGCValues v{};
  v.clip_x_origin = clip_x_origin;
  v.clip_y_origin = clip_y_origin;
  set_fields(gc, GCClipXOrigin | GCClipYOrigin, v);
  return 1;
}

int XSetClipRectangles(Display*, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int) {
  // A negative count or a missing array is refused before anything changes, so a bad call
  // can neither leave the GC half set nor read memory it was not given.
  if (n < 0 || (n > 0 && !rectangles)) return 0;
  XLock lock(g_mu);
  if (_XGC* g = request_gc(gc)) {
    g->clip_mask = 0;
    g->clip_x_origin = clip_x_origin;
    g->clip_y_origin = clip_y_origin;
    g->clip_rects.assign(rectangles, rectangles + n);
    g->has_clip_rects = true;
  }
  return 1;
}
