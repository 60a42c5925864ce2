// The toolkit's one door to the window system: the real Xlib on Linux, our own Xlib
// subset on Windows. The toolkit's drawing reaches X through this header only; the few
// files that talk to the platform itself (files by path, the wake pipe) include its own
// headers, never X's.
#pragma once

#ifdef _WIN32
#include "xwin32/xlib.h"

// Our own layer reports a failed request by its result and has no error events, so there
// is nothing to catch.
inline void bk_x_trap_begin(Display*) {}
// True when a request since bk_x_trap_begin failed with an X error; never on Win32.
inline bool bk_x_trap_end(Display*) { return false; }
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

// The screen accessors, as one-line wrappers of Xlib's macros.
inline int BKXDefaultScreen(Display* d) { return DefaultScreen(d); }
inline Window BKXRootWindow(Display* d, int s) { return RootWindow(d, s); }
inline unsigned long BKXBlackPixel(Display* d, int s) { return BlackPixel(d, s); }
inline unsigned long BKXWhitePixel(Display* d, int s) { return WhitePixel(d, s); }
inline int BKXDefaultDepth(Display* d, int s) { return DefaultDepth(d, s); }
inline Visual* BKXDefaultVisual(Display* d, int s) { return DefaultVisual(d, s); }
inline GC BKXDefaultGC(Display* d, int s) { return DefaultGC(d, s); }
inline Colormap BKXDefaultColormap(Display* d, int s) { return DefaultColormap(d, s); }
inline int BKXDisplayWidth(Display* d, int s) { return DisplayWidth(d, s); }
inline int BKXDisplayHeight(Display* d, int s) { return DisplayHeight(d, s); }

// A real X server answers a request on a window that went away (or an image outside the
// screen) with an error event, and Xlib's default handler ends the process. The renderer
// asks such questions on purpose and falls back when they fail, so the requests between
// bk_x_trap_begin and bk_x_trap_end report their errors here instead. Errors of earlier
// requests still reach the handler that was installed before.
struct BkXTrap {
  Display* display = nullptr;
  unsigned long first_serial = 0;
  bool active = false;
  bool caught = false;
};

inline BkXTrap& bk_x_trap_state() {
  thread_local BkXTrap trap;
  return trap;
}

inline std::atomic<XErrorHandler>& bk_x_previous_handler() {
  static std::atomic<XErrorHandler> handler{nullptr};
  return handler;
}

inline int bk_x_trap_handler(Display* d, XErrorEvent* e) {
  BkXTrap& t = bk_x_trap_state();
  if (t.active && t.display == d && e->serial >= t.first_serial) {
    t.caught = true;
    return 0;
  }
  XErrorHandler previous = bk_x_previous_handler().load();
  return previous != nullptr ? previous(d, e) : 0;
}

// Starts catching the X errors of this thread's next requests on d.
inline void bk_x_trap_begin(Display* d) {
  XErrorHandler old = XSetErrorHandler(bk_x_trap_handler);
  if (old != bk_x_trap_handler) bk_x_previous_handler().store(old);
  BkXTrap& t = bk_x_trap_state();
  t.display = d;
  t.first_serial = NextRequest(d);
  t.active = true;
  t.caught = false;
}

// True when a request since bk_x_trap_begin failed with an X error. Requests that return
// a reply report their error before they return; others would need an XSync first.
inline bool bk_x_trap_end(Display*) {
  BkXTrap& t = bk_x_trap_state();
  t.active = false;
  return t.caught;
}
#endif
