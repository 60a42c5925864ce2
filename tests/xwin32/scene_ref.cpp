// Draws the parity scene with the real Xlib into a depth-24 pixmap and writes its pixels
// to a file, the reference for the xwin32 parity test:
//   xwin32_scene_ref OUTPUT
// The file: "FMSCENE1", width and height as 32-bit little-endian words, then the pixels
// 0x00RRGGBB row by row, top row first.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/xwin32/scene.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xwin32_scene_ref OUTPUT\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "xwin32_scene_ref: cannot open the display\n");
    return 1;
  }
  int screen = DefaultScreen(d);
  if (DefaultDepth(d, screen) != 24) {
    fprintf(stderr, "xwin32_scene_ref: the X server must run at depth 24\n");
    return 1;
  }
  unsigned w = unsigned(scene_width()), h = unsigned(scene_height());
  Pixmap p = XCreatePixmap(d, RootWindow(d, screen), w, h, 24);
  draw_scene(d, p, DefaultVisual(d, screen), 24);
  XImage* img = XGetImage(d, p, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) {
    fprintf(stderr, "xwin32_scene_ref: cannot read the pixmap\n");
    return 1;
  }
  std::vector<uint32_t> out;
  out.push_back(w);
  out.push_back(h);
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++)
      out.push_back(uint32_t(XGetPixel(img, int(x), int(y))) & 0xFFFFFF);
  XDestroyImage(img);
  XFreePixmap(d, p);
  XCloseDisplay(d);

  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite("FMSCENE1", 1, 8, f) != 8 ||
      fwrite(out.data(), 4, out.size(), f) != out.size() || fclose(f) != 0) {
    fprintf(stderr, "xwin32_scene_ref: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
