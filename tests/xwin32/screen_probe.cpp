// Reads "frame x y pixel" lines from standard input and checks, on the X server's root
// window, that the point shows the pixel: it looks again until it does or 500 ms have
// passed (a frame that never arrives is the fault it is here for), answers "next", and at
// the end reports how many frames were seen. Exit code 0 only if every frame was seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "xwin32_screen_probe: cannot open the display\n");
    return 2;
  }
  int frame, x, y, seen = 0, total = 0;
  unsigned long pixel;
  double worst = 0;
  while (scanf("%d %d %d %lu", &frame, &x, &y, &pixel) == 4) {
    auto start = std::chrono::steady_clock::now();
    double ms = 0;
    bool shown = false;
    while (!shown && ms < 500) {
      XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
      shown = img && (XGetPixel(img, 0, 0) & 0xFFFFFF) == pixel;
      if (img) XDestroyImage(img);
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count();
    }
    total++;
    if (shown) {
      seen++;
      if (ms > worst) worst = ms;
    } else {
      fprintf(stderr, "frame %d never reached the screen\n", frame);
    }
    printf("next\n");
    fflush(stdout);
  }
  fprintf(stderr, "%d of %d frames on the screen, the slowest after %.2f ms\n", seen, total, worst);
  return total > 0 && seen == total ? 0 : 1;
}
