// The shared X test environment and the program's main.
#include "tests/toolkit/x/x_env.h"

#include <cstdlib>

namespace {

// Holds the one display connection that the tests use, with helpers to make windows, draw and read
// pixels. The environment opens it before the first test and closes it after the last, so
// x_display() is null outside that span. Drawing and reading both sync with the server, which
// keeps a test from seeing pixels before its own requests are done.
Display*& display_slot() {
  static Display* d = nullptr;
  return d;
}

class XEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    display_slot() = XOpenDisplay(nullptr);
    // A fatal failure in a global set-up makes GoogleTest skip the tests, so none of them runs
    // with a null display.
    ASSERT_NE(display_slot(), nullptr) << "no X server (run through tests/xvfb-run.sh)";
  }
  void TearDown() override {
    if (display_slot() != nullptr) XCloseDisplay(display_slot());
    display_slot() = nullptr;
  }
};

}  // namespace

Display* x_display() { return display_slot(); }

TestWindow::TestWindow(int w, int h, unsigned long background) : width(w), height(h) {
  Display* d = x_display();
  const int s = BKXDefaultScreen(d);
  id = XCreateSimpleWindow(d, BKXRootWindow(d, s), 0, 0, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 0, BKXBlackPixel(d, s), background);
  // Events must be selected before the window is mapped; otherwise the first Expose could be
  // missed and the loop below would wait for ever.
  XSelectInput(d, id, ExposureMask | StructureNotifyMask);
  XMapWindow(d, id);
  // Other windows' events are of no use to the tests that made them.
  XEvent ev;
  do {
    XNextEvent(d, &ev);
  } while (ev.type != Expose || ev.xexpose.window != id);
  XSync(d, False);
}

TestWindow::~TestWindow() {
  if (id != 0) XDestroyWindow(x_display(), id);
  // True discards the queued events, so the next test does not meet those of this window.
  XSync(x_display(), True);
}

std::vector<uint32_t> read_pixels(Drawable d, int x, int y, int w, int h) {
  XSync(x_display(), False);
  XImage* img = XGetImage(x_display(), d, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  std::vector<uint32_t> out;
  if (img == nullptr) return out;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) out.push_back(static_cast<uint32_t>(XGetPixel(img, i, j)));
  }
  XDestroyImage(img);
  return out;
}

uint32_t read_pixel(Drawable d, int x, int y) {
  std::vector<uint32_t> p = read_pixels(d, x, y, 1, 1);
  // The top byte is not 0, so this value can never equal a colour made by rgb().
  return p.empty() ? 0xDEADBEEFu : p[0];
}

void fill(Drawable d, unsigned long pixel, int x, int y, int w, int h) {
  Display* dpy = x_display();
  GC gc = BKXDefaultGC(dpy, BKXDefaultScreen(dpy));
  // The default GC is shared, and this foreground stays set after the call.
  XSetForeground(dpy, gc, pixel);
  XFillRectangle(dpy, d, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSync(dpy, False);
}

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name, value == nullptr ? "" : value);
#else
  if (value == nullptr)
    unsetenv(name);
  else
    setenv(name, value, 1);
#endif
}

void reset_design(bool rounded, double shadow_strength) {
  // Replacing the whole object also undoes fields a test changed itself, such as lighten.
  xf::design_ref() = Design();
  xf::design_ref().rounded = rounded;
  xf::design_ref().shadow_strength = shadow_strength;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XEnvironment);
  return RUN_ALL_TESTS();
}
