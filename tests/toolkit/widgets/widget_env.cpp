/*
 * Opens one X display for the whole test process and draws into a 24-bit pixmap instead of a
 * window. Both are built on the first call of an accessor and shared by the tests after that.
 * Before each test the fixture points the toolkit's globals at them and paints the pixmap afresh.
 * Drawn pixels come back through area, on which pixel and count rest.
 */
#include "tests/toolkit/widgets/widget_env.h"

#include <cstdlib>

namespace wt {

namespace {

constexpr const char* kFontName = "-misc-fixed-medium-r-normal--13-*";

struct Env {
  Display* display = nullptr;
  Pixmap canvas = 0;
  SStyle_Manager styles;
};

Env& env() {
  static Env* e = [] {
    Env* n = new Env();
    n->display = XOpenDisplay(nullptr);
    if (n->display == nullptr) {
      std::fprintf(stderr, "cannot open the test display\n");
      std::exit(1);
    }
    const int screen = BKXDefaultScreen(n->display);
    n->canvas = XCreatePixmap(n->display, BKXRootWindow(n->display, screen), kCanvasWidth,
                              kCanvasHeight, 24);
    n->styles.display = n->display;
    n->styles.window = n->canvas;
    n->styles.screen = screen;
    n->styles.gc = BKXDefaultGC(n->display, screen);
    // This style has to be added first: font() reads items.at(0), and SetUp makes index 0 the
    // default.
    n->styles.add_style_ex("default", kBg, kActive, kBorder, kFg, 6, 1, kFontName);
    // A copy, so renaming it and dropping its font leaves the default style as it is.
    SStyle plain = n->styles.items.at(0);
    plain.name = "nofont";
    plain.font = nullptr;
    n->styles.items.push_back(plain);
    return n;
  }();
  return *e;
}

}  // namespace

Display* display() { return env().display; }
Pixmap canvas() { return env().canvas; }
SStyle_Manager& styles() { return env().styles; }
XFontStruct* font() { return env().styles.items.at(0).font; }

void clear_canvas(uint32_t colour) {
  GC gc = styles().gc;
  XSetForeground(display(), gc, colour);
  XFillRectangle(display(), canvas(), gc, 0, 0, kCanvasWidth, kCanvasHeight);
}

std::vector<uint32_t> area(int x, int y, int w, int h) {
  std::vector<uint32_t> out;
  // The rectangle must lie wholly inside the pixmap, or the server answers with BadMatch.
  XImage* image = XGetImage(display(), canvas(), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFFu);
    }
  }
  XDestroyImage(image);
  return out;
}

uint32_t pixel(int x, int y) {
  const std::vector<uint32_t> p = area(x, y, 1, 1);
  // The marker has bits above the 24 that area keeps, so it equals no pixel that was read.
  return p.empty() ? 0xFF000000u : p[0];
}

int count(int x, int y, int w, int h, uint32_t colour) {
  int n = 0;
  for (uint32_t p : area(x, y, w, h)) n += p == colour ? 1 : 0;
  return n;
}

int text_width(const std::string& text) { return xf::text_width_cached(font(), text); }

void WidgetTest::SetUp() {
  g_display = display();
  g_window = canvas();
  g_gc = styles().gc;
  g_styles = &styles();
  styles().default_index = 0;
  bk_theme_active_ref() = nullptr;
  set_rounding(false);
  XGCValues v;
  v.line_width = 1;
  // The mask names the line width alone, so the unset fields of v are not read.
  XChangeGC(display(), g_gc, GCLineWidth, &v);
  clear_canvas();
}

void WidgetTest::TearDown() {
  free_made_controls();
  bk_theme_active_ref() = nullptr;
  set_rounding(false);
}

}  // namespace wt
