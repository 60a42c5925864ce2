// Throughput of the Win32 X layer on a whole 760 x 560 window: fills, image writes and
// reads, and copies window -> pixmap -> window. Run by hand under Wine with an X display:
//   tests/xvfb-run.sh build/win64/bench_xwin32.exe
// Targets: image read and write at 1 GB/s or more, a whole-window XCopyArea under 1 ms.
#include <cstdio>

#ifdef _WIN32
#include <chrono>
#include <cstdlib>
#include <functional>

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
