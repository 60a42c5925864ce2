// Frames drawn off screen: a pixmap of the window's size that a frame begun with
// clear_window is drawn into, and that is put on the window in one copy once the frame is
// whole, so that the screen never shows a frame half drawn. Also the toolkit's own GC for
// copies and fills that must not touch the caller's GC or ask for exposure events.
#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// What one display has of ours on the server: the quiet GC and the frame pixmap.
struct OffscreenState {
  Display* display = nullptr;
  GC gc = nullptr;
  Window window = 0;  // the window the pixmap is the size of
  Pixmap pixmap = 0;
  int width = 0;
  int height = 0;
  bool drawing = false;  // a frame is being drawn into the pixmap
  bool shown = false;    // the pixmap holds the frame last put on the window, whole
};

using States = xf::PerDisplay<OffscreenState, -3>;

OffscreenState* state_of(Display* display, bool make) { return States::of(display, make); }

}  // namespace

GC xf::quiet_gc(Display* display) {
  OffscreenState* s = state_of(display, true);
  if (s == nullptr) return nullptr;
  if (s->gc == nullptr) {
    const int screen = BKXDefaultScreen(display);
    XGCValues values;
    values.graphics_exposures = False;
    s->gc = XCreateGC(display, BKXRootWindow(display, screen), GCGraphicsExposures, &values);
  }
  return s->gc;
}

bool xf::offscreen_begin(Display* display, Window window) {
  // Whatever this frame is drawn into, the pixmap no longer holds what the window shows.
  if (OffscreenState* old = state_of(display, false)) {
    old->drawing = false;
    old->shown = false;
  }
  DrawableInfo win;
  unsigned long background = 0;
  // Only a window whose size and depth are known without asking, and of the screen's own
  // depth, is drawn off screen.
  if (!window_background(display, window, background) || server_asked() ||
      !drawable_info(display, window, true, win) || win.width <= 0 || win.height <= 0) {
    return false;
  }
  const int screen = BKXDefaultScreen(display);
  if (win.depth != static_cast<unsigned>(BKXDefaultDepth(display, screen)) ||
      win.root != BKXRootWindow(display, screen)) {
    return false;
  }
  GC gc = quiet_gc(display);
  OffscreenState* s = state_of(display, false);
  if (gc == nullptr || s == nullptr) return false;
  if (s->pixmap == 0 || s->window != window || s->width != win.width || s->height != win.height) {
    if (s->pixmap != 0) {
      retained_forget(s->pixmap);
      XFreePixmap(display, s->pixmap);
    }
    s->pixmap = XCreatePixmap(display, window, static_cast<unsigned>(win.width),
                              static_cast<unsigned>(win.height), win.depth);
    s->window = window;
    s->width = win.width;
    s->height = win.height;
    s->shown = false;
    if (s->pixmap == 0) return false;
  }
  // The back buffer may be this pixmap: it no longer holds a whole frame until this one is.
  retained_redrawing(s->pixmap);
  XSetForeground(display, gc, background);
  XFillRectangle(display, s->pixmap, gc, 0, 0, static_cast<unsigned>(s->width),
                 static_cast<unsigned>(s->height));
  s->drawing = true;
  s->shown = false;
  return true;
}

Drawable xf::frame_target(Display* display, Drawable drawable) {
  for (const OffscreenState& s : States::list()) {
    if (s.display == display && s.drawing && s.window == drawable) return s.pixmap;
  }
  return drawable;
}

void xf::frame_show(Display* display, Window window) {
  OffscreenState* s = state_of(display, false);
  if (s == nullptr || !s->drawing || s->window != window) return;
  s->drawing = false;
  s->shown = true;
  XCopyArea(display, s->pixmap, window, s->gc, 0, 0, static_cast<unsigned>(s->width),
            static_cast<unsigned>(s->height), 0, 0);
}

Pixmap xf::offscreen_shown(Display* display, Window window) {
  const OffscreenState* s = state_of(display, false);
  return s != nullptr && s->shown && s->window == window ? s->pixmap : 0;
}

bool xf::offscreen_owns(Display* display, Pixmap pixmap) {
  const OffscreenState* s = state_of(display, false);
  return s != nullptr && pixmap != 0 && s->pixmap == pixmap;
}
