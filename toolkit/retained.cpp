// The back buffer of the dirty and retained render modes: capture after a full redraw,
// presentation in answer to Expose.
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

}  // namespace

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

  DrawableInfo win;
  if (!drawable_info(display, window, true, win) || !win.viewable) return;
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
  if (scene.back == 0 || scene.width != win.width || scene.height != win.height) {
    if (scene.back != 0) XFreePixmap(display, scene.back);
    scene.width = win.width;
    scene.height = win.height;
    scene.back = XCreatePixmap(display, window, static_cast<unsigned>(win.width),
                               static_cast<unsigned>(win.height), win.depth);
    scene.valid = false;
  }
  XCopyArea(display, window, scene.back, BKXDefaultGC(display, BKXDefaultScreen(display)), 0, 0,
            static_cast<unsigned>(win.width), static_cast<unsigned>(win.height), 0, 0);
  scene.valid = true;
}

void xf::retained_graphics_expose(Drawable drawable) {
  RetainedScene& scene = retained_scene();
  if (scene.back != 0 && drawable == scene.back) scene.valid = false;
}
