// The window's frames: the record of what the frame being drawn put where, the toolkit's
// drawing calls that keep it, and the back buffer of the dirty and retained render modes,
// captured after a full redraw and presented in answer to Expose.
#include <algorithm>
#include <cstdint>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// The display the back buffer was made on. A buffer of another (closed) display is
// forgotten rather than freed or drawn to, since its id means nothing on this one.
Display*& scene_display() {
  static Display* display = nullptr;
  return display;
}

// The box of the back buffer outside which it holds the window's background: what the
// frame it was last captured from drew. Any other buffer holds anything.
struct BufferDrawn {
  Pixmap back = 0;
  xf::DrawBox box = {0, 0, 0, 0};
};

BufferDrawn& buffer_drawn() {
  static BufferDrawn drawn;
  return drawn;
}

xf::DrawBox bounding(const xf::DrawBox& a, const xf::DrawBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The GC's line width, at least 1; how far a line's pixels may lie from its path.
int64_t line_reach(Display* display, GC gc) {
  XGCValues v;
  if (XGetGCValues(display, gc, GCLineWidth, &v) == 0) return 64;
  return std::max(1, v.line_width) + 1;
}

// A box around a line, a frame or an arc's box, widened by the GC's line width.
xf::DrawBox widened(Display* display, GC gc, int64_t left, int64_t top, int64_t right,
                    int64_t bottom) {
  const int64_t e = line_reach(display, gc);
  return {left - e, top - e, right + e + 1, bottom + e + 1};
}

}  // namespace

xf::FrameRecord& xf::frame_record() {
  static FrameRecord record;
  return record;
}

void xf::frame_op(Display* display, Drawable drawable, const DrawBox& box, FrameInk ink,
                  uint32_t colour, const uint32_t* words, size_t stride) {
  FrameRecord& r = frame_record();
  if (!r.open || r.display != display || r.window != drawable || box.empty()) return;
  r.ops.push_back(FrameOp{box, ink, colour, r.words.size()});
  r.drawn = bounding(r.drawn, box);
  if (ink != FrameInk::words) return;
  const size_t w = static_cast<size_t>(box.width());
  for (int64_t y = 0; y < box.height(); ++y) {
    const uint32_t* row = words + static_cast<size_t>(y) * stride;
    r.words.insert(r.words.end(), row, row + w);
  }
}

bool xf::frame_knows(Display* display, Drawable drawable) {
  const FrameRecord& r = frame_record();
  return r.open && r.display == display && r.window == drawable && !server_asked();
}

xf::DrawBox xf::frame_pixels(const DrawBox& box, uint32_t* out, size_t stride) {
  const FrameRecord& r = frame_record();
  const size_t w = static_cast<size_t>(box.width());
  for (int64_t y = 0; y < box.height(); ++y) {
    std::fill_n(out + static_cast<size_t>(y) * stride, w, r.background);
  }
  // Each op over the ones before, in the order they were drawn; an unknown one is not told
  // apart from a known one drawn over it later.
  DrawBox unknown = {0, 0, 0, 0};
  for (const FrameOp& op : r.ops) {
    const DrawBox b = op.box.intersect(box);
    if (b.empty()) continue;
    if (op.ink == FrameInk::unknown) {
      unknown = bounding(unknown, b);
      continue;
    }
    const size_t n = static_cast<size_t>(b.width());
    for (int64_t y = b.top; y < b.bottom; ++y) {
      uint32_t* to =
          out + static_cast<size_t>(y - box.top) * stride + static_cast<size_t>(b.left - box.left);
      if (op.ink == FrameInk::solid) {
        std::fill_n(to, n, op.colour);
      } else {
        const uint32_t* from =
            r.words.data() + op.words +
            static_cast<size_t>(y - op.box.top) * static_cast<size_t>(op.box.width()) +
            static_cast<size_t>(b.left - op.box.left);
        std::copy(from, from + n, to);
      }
    }
  }
  return unknown;
}

void xf::clear_window(Display* display, Window window) {
  // Off screen when it can be, so that the window shows only whole frames.
  if (!offscreen_begin(display, window)) XClearWindow(display, window);
  FrameRecord& r = frame_record();
  unsigned long background = 0;
  r.open = window_background(display, window, background);
  r.display = display;
  r.window = window;
  r.background = static_cast<uint32_t>(background);
  r.drawn = DrawBox{0, 0, 0, 0};
  r.ops.clear();
  r.words.clear();
}

void xf::clear_area(Display* display, Window window, int x, int y, unsigned width,
                    unsigned height) {
  const FrameRecord& r = frame_record();
  const Drawable target = frame_target(display, window);
  GC gc = target != window ? quiet_gc(display) : nullptr;
  if (gc != nullptr) {
    // The pixmap has no background of its own: the window's, as XClearArea would, with a
    // side of 0 reaching to the edge.
    XSetForeground(display, gc, r.background);
#ifdef _WIN32
    // Our own layer's XClearArea clears nothing for a side of 0.
    if (width != 0 && height != 0) XFillRectangle(display, target, gc, x, y, width, height);
#else
    XFillRectangle(display, target, gc, x, y, width != 0 ? width : 0x7FFFu,
                   height != 0 ? height : 0x7FFFu);
#endif
  } else {
    XClearArea(display, window, x, y, width, height, False);
  }
  // A side of 0 clears to the window's edge, which the record cannot tell from here.
  if (width == 0 || height == 0) {
    frame_op(display, window, DrawBox{x, y, INT32_MAX, INT32_MAX}, FrameInk::unknown);
  } else {
    frame_op(display, window, image_box(x, y, static_cast<int>(width), static_cast<int>(height)),
             FrameInk::solid, r.background);
  }
}

void xf::fill_rect(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                   unsigned height) {
  XFillRectangle(display, frame_target(display, drawable), gc, x, y, width, height);
  XGCValues v;
  const bool solid =
      XGetGCValues(display, gc, GCFunction | GCPlaneMask | GCFillStyle | GCForeground, &v) != 0 &&
      v.function == GXcopy && v.fill_style == FillSolid && (~v.plane_mask & 0xFFFFFFul) == 0;
  const DrawBox box = {x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height};
  frame_op(display, drawable, box, solid ? FrameInk::solid : FrameInk::unknown,
           static_cast<uint32_t>(v.foreground & 0xFFFFFFul));
}

void xf::fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                  unsigned height, int angle1, int angle2) {
  XFillArc(display, frame_target(display, drawable), gc, x, y, width, height, angle1, angle2);
  frame_op(display, drawable,
           DrawBox{x, y, static_cast<int64_t>(x) + width + 1, static_cast<int64_t>(y) + height + 1},
           FrameInk::unknown);
}

void xf::draw_rect(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                   unsigned height) {
  XDrawRectangle(display, frame_target(display, drawable), gc, x, y, width, height);
  frame_op(
      display, drawable,
      widened(display, gc, x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height),
      FrameInk::unknown);
}

void xf::draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
                  unsigned height, int angle1, int angle2) {
  XDrawArc(display, frame_target(display, drawable), gc, x, y, width, height, angle1, angle2);
  frame_op(
      display, drawable,
      widened(display, gc, x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height),
      FrameInk::unknown);
}

void xf::draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2) {
  XDrawLine(display, frame_target(display, drawable), gc, x1, y1, x2, y2);
  frame_op(
      display, drawable,
      widened(display, gc, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)),
      FrameInk::unknown);
}

void xf::draw_text(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x,
                   int y, const char* text, int length) {
  XDrawString(display, frame_target(display, drawable), gc, x, y, text, length);
  if (length <= 0) return;
  // The glyphs' ink lies within the font's bounds: from the leftmost left bearing to the
  // right bearing of the last glyph, which starts at most one glyph of the least width
  // before length glyphs of the greatest width end; ascent above the baseline and descent
  // below. Where the Win32 layer draws, a glyph may reach a pixel past its metrics.
  const XCharStruct& lo = font->min_bounds;
  const XCharStruct& hi = font->max_bounds;
  const int64_t left = static_cast<int64_t>(x) + std::min<int>(0, lo.lbearing) - 1;
  const int64_t right = static_cast<int64_t>(x) + int64_t{length} * hi.width - lo.width +
                        std::max<int>(hi.rbearing, lo.width) + 1;
  frame_op(display, drawable,
           DrawBox{left, static_cast<int64_t>(y) - hi.ascent - 1, right,
                   static_cast<int64_t>(y) + hi.descent + 1},
           FrameInk::unknown);
}

xf::RetainedScene& xf::retained_scene() {
  static RetainedScene scene;
  return scene;
}

bool xf::retained_present(Display* display, Window window, int x, int y, int width, int height) {
  RetainedScene& scene = retained_scene();
  scene.in_use = true;
  const int mode = render_mode_state();
  if (mode == 0) return false;
  if (scene.back == 0 || !scene.valid || scene.window != window) return false;
  if (display != scene_display()) return false;

  DrawableInfo win;
  if (!drawable_info(display, window, true, win)) return false;
  if (win.width != scene.width || win.height != scene.height) {
    scene.valid = false;
    return false;
  }

  // What the window shows now comes from the buffer, not from the frame's ops.
  FrameRecord& record = frame_record();
  if (record.display == display && record.window == window) record.open = false;

  GC gc = BKXDefaultGC(display, BKXDefaultScreen(display));
  if (mode == 1 && width > 0 && height > 0) {
    // 64-bit sums: an exposed rectangle near INT_MAX must not wrap into the buffer.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + width, scene.width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + height, scene.height);
    if (left < right && top < bottom) {
      XCopyArea(display, scene.back, window, gc, static_cast<int>(left), static_cast<int>(top),
                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                static_cast<int>(left), static_cast<int>(top));
    }
  } else {
    XCopyArea(display, scene.back, window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
  }
  XFlush(display);
  return true;
}

void xf::retained_capture(Display* display, Window window) {
  RetainedScene& scene = retained_scene();
  if (render_mode_state() == 0 || !scene.in_use) return;

  // A frame drawn off screen is whole in its pixmap even where the window cannot be seen;
  // only a frame drawn into the window needs it on the screen to be copied.
  const Pixmap shown = offscreen_shown(display, window);
  DrawableInfo win;
  if (!drawable_info(display, window, true, win) || (!win.viewable && shown == 0)) return;
  if (win.width <= 0 || win.height <= 0) return;

  if (display != scene_display()) {
    scene.back = 0;
    scene.valid = false;
    scene_display() = display;
  }
  if (scene.window != window) {
    scene.valid = false;
    scene.window = window;
  }
  // A frame drawn off screen is already whole in its pixmap, which becomes the buffer.
  if (shown != 0) {
    if (scene.back != 0 && scene.back != shown) XFreePixmap(display, scene.back);
    scene.back = shown;
    scene.width = win.width;
    scene.height = win.height;
    scene.valid = true;
    buffer_drawn().back = 0;
    return;
  }
  // The frame pixmap is the off-screen frames' own: a buffer of its own instead.
  if (offscreen_owns(display, scene.back)) scene.back = 0;
  if (scene.back == 0 || scene.width != win.width || scene.height != win.height) {
    if (scene.back != 0) XFreePixmap(display, scene.back);
    scene.width = win.width;
    scene.height = win.height;
    scene.back = XCreatePixmap(display, window, static_cast<unsigned>(win.width),
                               static_cast<unsigned>(win.height), win.depth);
    scene.valid = false;
    // A new buffer holds nothing yet, whatever an old one of the same id held.
    buffer_drawn().back = 0;
  }
  // A frame recorded from its clear shows the background outside what it drew, and so did
  // the one the buffer was last captured from outside what that drew: only the box around
  // both is copied. Anything else, or a new buffer, is copied whole.
  const DrawBox whole = {0, 0, win.width, win.height};
  const FrameRecord& record = frame_record();
  BufferDrawn& last = buffer_drawn();
  const bool recorded =
      record.open && record.display == display && record.window == window && !server_asked();
  DrawBox copy = whole;
  if (recorded && last.back == scene.back) copy = bounding(record.drawn, last.box).intersect(whole);
  last.back = scene.back;
  last.box = recorded ? record.drawn : whole;
  if (!copy.empty()) {
    XCopyArea(display, window, scene.back, BKXDefaultGC(display, BKXDefaultScreen(display)),
              static_cast<int>(copy.left), static_cast<int>(copy.top),
              static_cast<unsigned>(copy.width()), static_cast<unsigned>(copy.height()),
              static_cast<int>(copy.left), static_cast<int>(copy.top));
  }
  scene.valid = true;
}

void xf::retained_redrawing(Pixmap pixmap) {
  RetainedScene& scene = retained_scene();
  if (scene.back != 0 && scene.back == pixmap) scene.valid = false;
}

void xf::retained_forget(Pixmap pixmap) {
  RetainedScene& scene = retained_scene();
  if (scene.back != 0 && scene.back == pixmap) {
    scene.back = 0;
    scene.valid = false;
  }
}

void xf::retained_graphics_expose(Drawable drawable) {
  RetainedScene& scene = retained_scene();
  if (scene.back != 0 && drawable == scene.back) {
    scene.valid = false;
    // What the copy missed may lie outside what the next frame draws.
    buffer_drawn().back = 0;
  }
}
