// Throughput of the Win32 X layer on a whole 760 x 560 window: fills, image writes and
// reads, copies window -> pixmap -> window; drawables made and released; a huge arc; fills
// through clip masks of growing size; a rounded outline's arcs. Run by hand
// under Wine with an X display:
//   tests/xvfb-run.sh build/win64/bench_xwin32.exe
// Targets: image read and write at 1 GB/s or more, a whole-window XCopyArea under 1 ms.
#include <cstdio>

#ifdef _WIN32
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "xwin32/xlib.h"

namespace {

const unsigned kWidth = 760, kHeight = 560;
const double kBytes = double(kWidth) * kHeight * 4;

// Mean milliseconds per run of `op` over enough runs to take about half a second.
double time_ms(const std::function<void()>& op) {
  using Clock = std::chrono::steady_clock;
  op();  // warm up
  int runs = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 500) {
    op();
    runs++;
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  return elapsed / runs;
}

// A side x side bitmap whose pixels alternate like a checkerboard: as a clip mask, a
// rectangle for every other pixel, the most a mask of its size can hold.
Pixmap checkerboard(Display* d, Drawable w, unsigned side) {
  std::vector<char> bits(size_t(side) * side / 8);
  for (unsigned y = 0; y < side; y++)
    for (unsigned x = 0; x < side / 8; x++) bits[y * (side / 8) + x] = char(y % 2 ? 0xAA : 0x55);
  return XCreateBitmapFromData(d, w, bits.data(), side, side);
}

void report(const char* what, double ms, bool bytes) {
  if (bytes)
    printf("%-34s %8.3f ms  %6.2f GB/s\n", what, ms, kBytes / (ms / 1000) / 1e9);
  else
    printf("%-34s %8.3f ms\n", what, ms);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  Window w = XCreateSimpleWindow(d, BKXRootWindow(d, 0), 20, 20, kWidth, kHeight, 1, 0, 0x202020);
  XMapWindow(d, w);
  XSync(d, False);
  GC gc = BKXDefaultGC(d, 0);
  Pixmap p = XCreatePixmap(d, w, kWidth, kHeight, 32);
  char* data = static_cast<char*>(malloc(size_t(kBytes)));
  XImage* img =
      XCreateImage(d, BKXDefaultVisual(d, 0), 32, ZPixmap, 0, data, kWidth, kHeight, 32, 0);
  for (unsigned y = 0; y < kHeight; y++)
    for (unsigned x = 0; x < kWidth; x++) XPutPixel(img, int(x), int(y), (x * 7) ^ (y << 8));

  printf("window %u x %u, %.2f MB of pixels\n", kWidth, kHeight, kBytes / 1e6);
  unsigned long pixel = 0;
  report("XFillRectangle whole window", time_ms([&] {
           XSetForeground(d, gc, pixel++ & 0xFFFFFF);
           XFillRectangle(d, w, gc, 0, 0, kWidth, kHeight);
         }),
         true);
  report("XPutImage whole window",
         time_ms([&] { XPutImage(d, w, gc, img, 0, 0, 0, 0, kWidth, kHeight); }), true);
  report("XGetImage whole window", time_ms([&] {
           XImage* got = XGetImage(d, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
           XDestroyImage(got);
         }),
         true);
  report("XCopyArea window -> pixmap",
         time_ms([&] { XCopyArea(d, w, p, gc, 0, 0, kWidth, kHeight, 0, 0); }), false);
  report("XCopyArea pixmap -> window",
         time_ms([&] { XCopyArea(d, p, w, gc, 0, 0, kWidth, kHeight, 0, 0); }), false);
  report("XFlush (one mapped window)", time_ms([&] { XFlush(d); }), false);
  // Each cycle gives back its buffer and record, so the rate holds however many ran before.
  report("pixmap 64x64 made and freed",
         time_ms([&] { XFreePixmap(d, XCreatePixmap(d, w, 64, 64, 32)); }), false);
  report("window 64x64 made and destroyed", time_ms([&] {
           XDestroyWindow(d, XCreateSimpleWindow(d, BKXRootWindow(d, 0), 0, 0, 64, 64, 1, 0, 0));
         }),
         false);
  // A full disc of a box far beyond X's 16-bit sizes draws what its 16-bit size draws.
  report("XFillArc of a 2,000,064 box",
         time_ms([&] { XFillArc(d, p, gc, -1000000, -1000000, 2000064, 2000064, 0, 23040); }),
         false);

  // The clip mask's region is made for each primitive, so it should cost the mask's area.
  for (unsigned side : {64u, 128u, 256u}) {
    Pixmap mask = checkerboard(d, w, side);
    XSetClipMask(d, gc, mask);
    char what[64];
    snprintf(what, sizeof what, "fill through %ux%u checker mask", side, side);
    report(what, time_ms([&] { XFillRectangle(d, p, gc, 0, 0, side, side); }), false);
    XSetClipMask(d, gc, None);
    XFreePixmap(d, mask);
  }
  // The four corners of a rounded outline as the toolkit draws them, radius 8.
  report("XDrawArc four 16x16 quarters", time_ms([&] {
           for (int q = 0; q < 4; q++) XDrawArc(d, p, gc, 100, 100, 16, 16, q * 5760, 5760);
         }),
         false);

  XDestroyImage(img);
  XCloseDisplay(d);
  return 0;
}
#else
int main() {
  printf("bench_xwin32 measures the Win32 X layer; build it for win64\n");
  return 0;
}
#endif
