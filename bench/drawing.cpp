// The drawing core's costs on a real X server (run by hand, e.g. under Xvfb at depth 24):
// a card raster rendered (a cache miss) against a cached card drawn (a hit) for a button,
// an entry and the text view, every card of the fillmeter window drawn from the cache (one
// themed frame's cards), a cached text width, and the PNG writer on a window-sized image.
// Targets: a hit at least 20 times cheaper than a miss for the text-view card; the PNG of
// a 760 x 560 window written in 20 ms or less.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/brisk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Batches each call is timed in; the median batch is the figure, since a shared machine
// slows some batches down and a mean over all of them would show that.
constexpr int kBatches = 15;

// Microseconds per call of f: the median over kBatches batches of rounds calls, after a few
// warm-up calls.
template <typename F>
double time_us(int rounds, F f) {
  for (int i = 0; i < 3; ++i) f();
  std::vector<double> per_call;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) f();
    per_call.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                       rounds);
  }
  std::sort(per_call.begin(), per_call.end());
  return per_call[per_call.size() / 2];
}

// A card of the fillmeter window: its box and the shadow factor its widget asks for.
struct CardCase {
  const char* name;
  int x0, y0, x1, y1;
  double shadow;
};

// The cards of one themed frame: three buttons, two entries, the check box square and the
// text view, where the window puts them.
const CardCase kWindowCards[] = {
    {"button 150x34", 20, 140, 170, 174, 1.0},     {"button 180x34", 180, 140, 360, 174, 1.0},
    {"button 210x34", 370, 140, 580, 174, 1.0},    {"entry 595x32", 145, 12, 740, 44, 0.5},
    {"entry 595x32", 145, 50, 740, 82, 0.5},       {"check box 15x15", 145, 95, 160, 110, 0.0},
    {"text view 720x298", 20, 214, 740, 512, 0.5},
};

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "bench_drawing: cannot open display (set DISPLAY)\n");
    return 1;
  }
  const int screen = BKXDefaultScreen(d);
  const Window win =
      XCreateSimpleWindow(d, BKXRootWindow(d, screen), 0, 0, 760, 560, 0, BKXBlackPixel(d, screen),
                          xf::alloc_color_cached(d, screen, 13, 17, 23));
  XSelectInput(d, win, ExposureMask);
  XMapWindow(d, win);
  XEvent ev;
  do {
    XNextEvent(d, &ev);
  } while (ev.type != Expose);
  GC gc = BKXDefaultGC(d, screen);

  // A dark theme's design: rounding on, full shadow.
  Design& design = xf::design_ref();
  design.rounded = true;
  design.window_bg = {13, 17, 23};
  const Srgb bg = {22, 27, 34};
  const Srgb top = xf::lighten(bg), bottom = xf::darken(bg), border = {230, 237, 243};

  auto draw = [&](const CardCase& c) {
    const int radius = xf::radius_for(c.x1 - c.x0, c.y1 - c.y0, 13);
    xf::draw_card(d, win, gc, c.x0, c.y0, c.x1, c.y1, radius, top, bottom, border, c.shadow,
                  nullptr);
  };
  for (const CardCase* c : {&kWindowCards[0], &kWindowCards[3], &kWindowCards[6]}) {
    const int w = c->x1 - c->x0, h = c->y1 - c->y0;
    CardSpec spec;
    spec.width = w;
    spec.height = h;
    spec.radius = xf::radius_for(w, h, 13);
    spec.border_width = design.card_border_width;
    spec.shadow_offset_y = design.shadow_offset_y;
    spec.shadow_blur = design.shadow_blur;
    spec.shadow_alpha = c->shadow * design.shadow_strength;
    spec.top = top;
    spec.bottom = bottom;
    spec.border = border;
    spec.backdrop = design.window_bg;
    const int rounds = w > 300 ? 20 : 100;
    int rw = 0, rh = 0;
    const double raster = time_us(rounds, [&] { xf::render_card_rgba(spec, rw, rh); });
    const double miss = time_us(rounds, [&] {
      xf::card_cache().clear();
      draw(*c);
    });
    const double hit = time_us(rounds, [&] { draw(*c); });
    XSync(d, False);
    std::printf(
        "card %-18s raster %dx%d: render %8.1f us, draw miss %8.1f us, draw hit %8.1f us"
        " (render/hit %.1fx, miss/hit %.1fx)\n",
        c->name, rw, rh, raster, miss, hit, raster / hit, miss / hit);
  }
  // A frame's cards from the cache, the server done with them (as before a screenshot).
  const double frame = time_us(20, [&] {
    for (const CardCase& c : kWindowCards) draw(c);
    XSync(d, False);
  });
  std::printf("window's %zu cards from the cache, synced: %.1f us per frame\n",
              sizeof kWindowCards / sizeof kWindowCards[0], frame);

  XFontStruct* font = xf::load_font_cached(d, "-misc-fixed-medium-r-normal--13-*");
  if (font == nullptr) font = xf::load_font_cached(d, "fixed");
  if (font == nullptr) {
    std::printf("text_width_cached: neither the style font nor \"fixed\" loads\n");
  } else {
    const std::string text = "/srv/volumes/v042/data  [##########..........]  51%";
    xf::text_width_cached(font, text);
    int sink = 0;
    const double us = time_us(20000, [&] { sink += xf::text_width_cached(font, text); });
    const double direct =
        time_us(200, [&] { sink += XTextWidth(font, text.data(), static_cast<int>(text.size())); });
    std::printf("text_width_cached hit (%zu bytes): %.3f us (XTextWidth itself %.3f us)%s\n",
                text.size(), us, direct, sink == 42 ? " " : "");
  }

  std::vector<uint8_t> rgb(760 * 560 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 / 7);
  const char* path = "bench_drawing.png";
  std::string err;
  bool ok = true;
  const double png = time_us(5, [&] { ok = bk_write_png_rgb(path, 760, 560, rgb, err) && ok; });
  std::remove(path);
  if (!ok) std::fprintf(stderr, "bench_drawing: %s\n", err.c_str());
  std::printf("bk_write_png_rgb 760x560: %.2f ms per file, %.0f MB/s of pixels\n", png / 1000,
              rgb.size() / png);
  std::printf("(each figure the median of %d timed batches)\n", kBatches);

  XCloseDisplay(d);
  return ok ? 0 : 1;
}
