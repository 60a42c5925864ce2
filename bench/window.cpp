// The fillmeter window's costs, on whatever X server DISPLAY names (Xvfb in practice):
// start to the first complete frame, one warm full repaint, the caches' lookups during
// repeated repaints, and a click on "Show example data" until its pixels are back.
//   bench_window [--theme NAME] [--render-mode MODE] [--repeat N]
// Run it once without a theme and once with one (themes draw the controls as cards). The
// figures go to standard error; standard output gets the window's own console echo.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

#ifdef __linux__
// How long ago the process started, in milliseconds (to 10 ms); -1 when unknown.
double process_age_ms() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Field 22, start time in clock ticks since boot, counted after the command's ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return -1;
  unsigned long long start = 0;
  int field = 2;
  for (const char* q = p + 1; *q != '\0' && field < 22; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 22) start = std::strtoull(q + 1, nullptr, 10);
    }
  }
  FILE* u = std::fopen("/proc/uptime", "r");
  if (u == nullptr) return -1;
  double uptime = 0;
  int ok = std::fscanf(u, "%lf", &uptime);
  std::fclose(u);
  if (ok != 1) return -1;
  return uptime * 1000.0 - static_cast<double>(start) * 10.0;  // USER_HZ is 100
}
#endif

struct Counters {
  int font_hits, font_misses, text_hits, text_misses, color_hits, color_misses, card_hits,
      card_misses;
};

Counters counters() {
  return {xf::font_cache_hits(),   xf::font_cache_misses(), xf::text_cache_hits(),
          xf::text_cache_misses(), xf::color_cache_hits(),  xf::color_cache_misses(),
          xf::cache_hits(),        xf::cache_misses()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

XEvent button_event(int type, int x, int y) {
  XEvent e{};
  e.type = type;
  e.xbutton.window = g_window;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.button = 1;
  return e;
}

// The status strip's pixels as the server holds them.
std::vector<unsigned long> status_pixels() {
  std::vector<unsigned long> px;
  XImage* image = XGetImage(g_display, g_window, 20, 186, 720, 22, AllPlanes, ZPixmap);
  if (image == nullptr) return px;
  px.reserve(720 * 22);
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 720; ++x) px.push_back(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point t_main = Clock::now();
#ifdef __linux__
  const double age_at_main = process_age_ms();
#endif
  XInitThreads();

  int repeat = 200;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (bk_options_parse(static_cast<int>(args.size()), args.data(), "bench_window", "1", "", {}, {},
                       g_opts) != 0) {
    return 2;
  }
  g_theme = g_opts.theme;

  SStyle_Manager styles;
  if (gui_assemble(styles) != 0) return 1;
  XSync(g_display, False);
  const double first_frame_ms = ms_since(t_main);
#ifdef __linux__
  const double age_at_frame = process_age_ms();
#endif
  // The mapping's Expose is where the back buffer is first filled.
  while (XPending(g_display) > 0) {
    XEvent e;
    XNextEvent(g_display, &e);
    gui_dispatch(e);
  }

  std::fprintf(stderr, "theme %s, render mode %d, %d repaints\n",
               g_theme != nullptr ? g_theme->name : "(none)", xf::render_mode_state(), repeat);
  std::fprintf(stderr, "first complete frame: %.2f ms after main", first_frame_ms);
#ifdef __linux__
  if (age_at_main >= 0 && age_at_frame >= 0) {
    std::fprintf(stderr, " (process start to frame %.0f ms, to main %.0f ms; 10 ms ticks)",
                 age_at_frame, age_at_main);
  }
#endif
  std::fprintf(stderr, "\n");

  for (int i = 0; i < 5; ++i) draw_all();
  XSync(g_display, False);

  const Counters before = counters();
  std::vector<double> client, synced;
  for (int i = 0; i < repeat; ++i) {
    Clock::time_point t0 = Clock::now();
    draw_all();
    client.push_back(ms_since(t0));
    XSync(g_display, False);
    synced.push_back(ms_since(t0));
  }
  const Counters after = counters();
  std::fprintf(stderr,
               "warm draw_all: median %.3f ms, mean %.3f ms; with the server's work (XSync) "
               "median %.3f ms, mean %.3f ms\n",
               median(client), mean(client), median(synced), mean(synced));
  std::fprintf(stderr, "cache lookups during %d repaints (hits / misses):\n", repeat);
  std::fprintf(stderr, "  fonts       %8d / %d\n", after.font_hits - before.font_hits,
               after.font_misses - before.font_misses);
  std::fprintf(stderr, "  text widths %8d / %d\n", after.text_hits - before.text_hits,
               after.text_misses - before.text_misses);
  std::fprintf(stderr, "  colours     %8d / %d\n", after.color_hits - before.color_hits,
               after.color_misses - before.color_misses);
  std::fprintf(stderr, "  cards       %8d / %d\n", after.card_hits - before.card_hits,
               after.card_misses - before.card_misses);
  std::fprintf(stderr,
               "  since start: fonts %d / %d, text %d / %d, colours %d / %d, cards %d / %d\n",
               after.font_hits, after.font_misses, after.text_hits, after.text_misses,
               after.color_hits, after.color_misses, after.card_hits, after.card_misses);

  // A click on "Show example data" after the status was changed, until the server's pixels
  // of the status strip are no longer the old ones.
  std::vector<double> clicks;
  const int click_runs = std::max(1, repeat / 4);
  for (int i = 0; i < click_runs; ++i) {
    g_status_label->text = "list: rc 0";
    draw_all();
    XSync(g_display, False);
    const std::vector<unsigned long> old = status_pixels();
    Clock::time_point t0 = Clock::now();
    XEvent press = button_event(ButtonPress, 475, 157);
    XEvent release = button_event(ButtonRelease, 475, 157);
    gui_dispatch(press);
    gui_dispatch(release);
    while (status_pixels() == old && ms_since(t0) < 1000) {
    }
    clicks.push_back(ms_since(t0));
  }
  std::fprintf(stderr,
               "click on \"Show example data\" to repainted pixels: median %.3f ms, mean %.3f ms "
               "(%d clicks)\n",
               median(clicks), mean(clicks), click_runs);
  return 0;
}
