// The fillmeter window's costs through the X layer in use, with the same figures on both
// targets so that they can stand side by side: start to the first frame, a warm draw_all,
// the caches' counters over 100 repaints, a click on "Show example data" until the
// screen's pixels change, and the resident memory after 1000 repaints and 1000 clicks.
//   bench_window [--theme NAME] [--render-mode MODE] [--repeat N]
// On Windows (under Wine: DISPLAY set, a prefix made by scripts/wine-prefix.sh) the layer
// is xwin32; natively it is libX11 on whatever server DISPLAY names. Run it once without a
// theme and once with one. The figures go to standard error; standard output gets the
// window's console echo: send it to a pipe or a file (| cat >/dev/null), since the Windows
// C runtime writes to a character device such as /dev/null a character at a time, which
// would count in every click's figure.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define PSAPI_VERSION 2
#include <windows.h>
// windows.h first: the Xlib names below are macros that would break its declarations.
#include <psapi.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/window/internal.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// How long the process has lived, in milliseconds; -1 when unknown.
double process_age_ms() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<double>(ticks(now) - ticks(created)) / 10000.0;  // 100 ns ticks
#else
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Field 22 is the start time in clock ticks since boot, counted after the command's ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return -1;
  unsigned long long start = 0;
  int field = 2;
  for (const char* q = p + 1; *q != '\0' && field < 22; ++q) {
    if (*q == ' ' && ++field == 22) start = std::strtoull(q + 1, nullptr, 10);
  }
  FILE* u = std::fopen("/proc/uptime", "r");
  if (u == nullptr) return -1;
  double uptime = 0;
  int ok = std::fscanf(u, "%lf", &uptime);
  std::fclose(u);
  return ok == 1 ? uptime * 1000.0 - static_cast<double>(start) * 10.0 : -1;  // USER_HZ 100
#endif
}

// Resident memory in KiB; -1 when unknown.
long resident_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1;
  return static_cast<long>(pmc.WorkingSetSize / 1024);
#else
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long size = 0, resident = 0;
  int ok = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return ok == 2 ? resident * 4 : -1;  // 4 KiB pages
#endif
}

struct Counters {
  int font_hits, font_misses, text_hits, text_misses, color_hits, color_misses, card_hits,
      card_misses;
};

Counters counters() {
  return {xf::font_cache_hits(),   xf::font_cache_misses(), xf::text_cache_hits(),
          xf::text_cache_misses(), xf::color_cache_hits(),  xf::color_cache_misses(),
          xf::cache_hits(),        xf::cache_misses()};
}

void print_counters(const char* what, const Counters& a, const Counters& b) {
  std::fprintf(stderr,
               "%s (hits / misses): fonts %d / %d, text widths %d / %d, colours %d / %d, "
               "cards %d / %d\n",
               what, b.font_hits - a.font_hits, b.font_misses - a.font_misses,
               b.text_hits - a.text_hits, b.text_misses - a.text_misses,
               b.color_hits - a.color_hits, b.color_misses - a.color_misses,
               b.card_hits - a.card_hits, b.card_misses - a.card_misses);
}

// The status strip as the screen shows it: the X server's pixels natively, the window's
// screen device context on Windows (what Windows shows, not the layer's back buffer).
std::vector<unsigned long> shown_status_pixels() {
  std::vector<unsigned long> px;
#ifdef _WIN32
  HWND hwnd = FindWindowW(L"BriskXWin32", L"fillmeter - tray_shell");
  HDC screen = hwnd != nullptr ? GetDC(hwnd) : nullptr;
  if (screen == nullptr) return px;
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 720;
  bmi.bmiHeader.biHeight = -22;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib != nullptr) {
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, 720, 22, screen, 20, 186, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    px.assign(p, p + 720 * 22);
    SelectObject(mem, old);
    DeleteObject(dib);
  }
  DeleteDC(mem);
  ReleaseDC(hwnd, screen);
#else
  XImage* image = XGetImage(g_display, g_window, 20, 186, 720, 22, AllPlanes, ZPixmap);
  if (image == nullptr) return px;
  px.reserve(720 * 22);
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 720; ++x) px.push_back(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
#endif
  return px;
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

// Milliseconds from a click on "Show example data" (given to the window as a press and a
// release) to changed pixels on the screen; the status is set to another text first.
double click_to_pixels(bool through_messages) {
  g_status_label->text = "list: rc 0";
  draw_all();
  XSync(g_display, False);
  const std::vector<unsigned long> old = shown_status_pixels();
  const Clock::time_point t0 = Clock::now();
#ifdef _WIN32
  if (through_messages) {
    // The way a mouse click comes: two Win32 messages, turned into X events by the layer.
    HWND hwnd = FindWindowW(L"BriskXWin32", L"fillmeter - tray_shell");
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(475, 157));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(475, 157));
    int released = 0;
    while (released == 0) {
      XEvent e;
      XNextEvent(g_display, &e);
      if (e.type == ButtonRelease) released = 1;
      gui_dispatch(e);
    }
  }
#endif
  if (!through_messages) {
    XEvent press = button_event(ButtonPress, 475, 157);
    XEvent release = button_event(ButtonRelease, 475, 157);
    gui_dispatch(press);
    gui_dispatch(release);
  }
  while (shown_status_pixels() == old && ms_since(t0) < 1000) {
  }
  const double ms = ms_since(t0);
  // What the click left queued (a server's NoExpose for each copy, for one) goes where the
  // window's own loop would send it.
  while (XPending(g_display) > 0) {
    XEvent e;
    XNextEvent(g_display, &e);
    gui_dispatch(e);
  }
  return ms;
}

// The view's text as the list of n mounts fills it: a header and one row a mount, each
// wider than the view, so that every row wraps; mark is the first byte.
std::string report_rows(int n, char mark) {
  std::string text = "MOUNT                        FS        USED%  USAGE\n";
  char row[256];
  for (int i = 0; i < n; ++i) {
    const std::string mount = "/run/fillmeter/bench/tmpfs-" + std::to_string(i);
    std::snprintf(row, sizeof row, "%-28s %-9s %5d%%  %s %10s %10s\n", mount.c_str(), "tmpfs", 0,
                  std::string(40, '-').c_str(), "0B", "23.5G");
    text += row;
  }
  text[0] = mark;
  return text;
}

// Median milliseconds of a draw_all with the view holding n report rows, the text the same
// as before each draw (kept) or another each time (changed), and the text-width cache
// misses of the last draw.
void wrapped_rows(int n, int repeat) {
  for (bool changed : {false, true}) {
    std::vector<double> ms;
    int misses = 0;
    for (int i = 0; i < repeat; ++i) {
      g_view->text = report_rows(n, changed && i % 2 == 1 ? 'N' : 'M');
      const int before = xf::text_cache_misses();
      const Clock::time_point t0 = Clock::now();
      draw_all();
      ms.push_back(ms_since(t0));
      misses = xf::text_cache_misses() - before;
    }
    std::fprintf(stderr, "  %d rows, text %s: median %.3f ms, %d text-width misses\n", n,
                 changed ? "changed before each" : "kept", median(ms), misses);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point t_main = Clock::now();
  const double age_at_main = process_age_ms();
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
  const double age_at_frame = process_age_ms();
  // The mapping's Expose is served like any other.
  while (XPending(g_display) > 0) {
    XEvent e;
    XNextEvent(g_display, &e);
    gui_dispatch(e);
  }
  const Counters at_first_frame = counters();

  std::fprintf(stderr, "%s, theme %s, render mode %d\n",
#ifdef _WIN32
               "xwin32",
#else
               "libX11",
#endif
               g_theme != nullptr ? g_theme->name : "(none)", xf::render_mode_state());
  std::fprintf(stderr, "first complete frame: %.1f ms after main, %.0f ms after process start\n",
               first_frame_ms, age_at_frame);
  if (age_at_main >= 0) std::fprintf(stderr, "  (main entered %.0f ms after start)\n", age_at_main);

  for (int i = 0; i < 5; ++i) draw_all();
  XSync(g_display, False);
  std::vector<double> client, synced;
  for (int i = 0; i < repeat; ++i) {
    const Clock::time_point t0 = Clock::now();
    draw_all();
    client.push_back(ms_since(t0));
    XSync(g_display, False);
    synced.push_back(ms_since(t0));
  }
  std::fprintf(stderr,
               "warm draw_all (%d): median %.3f ms, mean %.3f ms; with XSync median %.3f ms, "
               "mean %.3f ms\n",
               repeat, median(client), mean(client), median(synced), mean(synced));

  const Counters before = counters();
  for (int i = 0; i < 100; ++i) draw_all();
  print_counters("caches over 100 repaints", before, counters());

  std::vector<double> clicks;
  for (int i = 0; i < 20; ++i) clicks.push_back(click_to_pixels(false));
  std::fprintf(stderr, "click on \"Show example data\" to shown pixels: median %.3f ms\n",
               median(clicks));
#ifdef _WIN32
  std::vector<double> posted;
  for (int i = 0; i < 20; ++i) posted.push_back(click_to_pixels(true));
  std::fprintf(stderr, "  the same from two posted mouse messages: median %.3f ms\n",
               median(posted));
#endif

  std::fprintf(stderr, "draw_all with the view's rows wrapped:\n");
  for (int n : {50, 256}) wrapped_rows(n, std::max(20, repeat / 4));
  show_mock("mock data");
  draw_all();

  const long before_kib = resident_kib();
  for (int i = 0; i < 1000; ++i) draw_all();
  XSync(g_display, False);
  const long after_kib = resident_kib();
  std::fprintf(stderr, "resident memory: %ld KiB before, %ld KiB after 1000 more repaints\n",
               before_kib, after_kib);
  for (int i = 0; i < 1000; ++i) click_to_pixels(false);
  std::fprintf(stderr, "  %ld KiB after 1000 clicks on \"Show example data\"\n", resident_kib());
#ifdef _WIN32
  for (int i = 0; i < 1000; ++i) click_to_pixels(true);
  std::fprintf(stderr, "  %ld KiB after 1000 more from posted mouse messages\n", resident_kib());
#endif
  print_counters("caches since the first frame", at_first_frame, counters());
  return 0;
}
