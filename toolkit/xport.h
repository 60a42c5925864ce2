// The toolkit's one door to the window system: the real Xlib on Linux, our own Xlib
// subset on Windows. Nothing above this header includes an X or Win32 header.
#pragma once

#ifdef _WIN32
#include "xwin32/xlib.h"
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
#endif
