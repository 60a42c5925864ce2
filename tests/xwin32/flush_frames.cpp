// Draws frames into a mapped window and presents each with XFlush or XSync, without ever
// returning to a message loop, the way the program's drawing batches do. For each frame it
// prints "frame x y pixel" (a screen point inside the window and the colour it must show)
// and waits for a line on standard input before the next one; flush.sh pairs it with
// xwin32_screen_probe, which reads the X server's screen.
#include <cstdio>
#include <cstdlib>

#include "xwin32/win32/internal.h"

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 12;
  Display* d = XOpenDisplay(nullptr);
  Window w = XCreateSimpleWindow(d, 1, 100, 100, 300, 200, 1, 0, 0x000000);
  XMapWindow(d, w);
  XSync(d, False);
  HWND hwnd;
  {
    XLock lock(g_mu);
    hwnd = find_drawable(w)->hwnd;
  }
  POINT point = {150, 100};
  ClientToScreen(hwnd, &point);
  GC gc = BKXDefaultGC(d, 0);
  char line[64];
  for (int i = 0; i < frames; i++) {
    unsigned long pixel = 0x100000ul * unsigned(i % 15 + 1) + 0x37;
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, w, gc, 0, 0, 300, 200);
    if (i % 3 == 2) {
      XSync(d, False);
    } else {
      XFlush(d);
    }
    printf("%d %ld %ld %lu\n", i, long(point.x), long(point.y), pixel);
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin)) return 1;
  }
  XCloseDisplay(d);
  return 0;
}
