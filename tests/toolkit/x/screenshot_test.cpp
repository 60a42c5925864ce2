// Window capture, each PNG checked with an independent reader (png_check.py); the encoder
// itself is ../png_test.cpp's.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/toolkit/x/x_env.h"

namespace {

// A scratch directory of its own under /tmp, removed with everything in it at the end.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/brisk_x_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0) path.clear();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs the independent reader on path against the expected pixels; its one output line
// ("W H blocks"), or what it complained about.
std::string check_png(const std::string& path, const std::vector<uint8_t>& want) {
  const std::string rgb_path = path + ".rgb";
  {
    std::ofstream out(rgb_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(want.data()),
              static_cast<std::streamsize>(want.size()));
  }
  const std::string cmd = std::string(BK_TEST_PYTHON) + " " + BK_TEST_PNG_CHECK + " '" + path +
                          "' '" + rgb_path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "cannot run png_check.py";
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
  const int rc = pclose(p);
  std::remove(rgb_path.c_str());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return rc == 0 ? text : "FAILED: " + text;
}

// Pixels of a window as RGB bytes, read back independently of the capture.
std::vector<uint8_t> window_rgb(Window w, int width, int height) {
  std::vector<uint8_t> out;
  for (uint32_t p : read_pixels(w, 0, 0, width, height)) {
    out.push_back(static_cast<uint8_t>(p >> 16));
    out.push_back(static_cast<uint8_t>(p >> 8));
    out.push_back(static_cast<uint8_t>(p));
  }
  return out;
}

TEST(Screenshot, CapturesTheWindowAsItIs) {
  TempDir tmp;
  TestWindow win(760, 560, rgb(13, 17, 23));
  fill(win.id, rgb(255, 0, 0), 0, 0, 10, 5);  // top-left, wider than high
  fill(win.id, rgb(0, 255, 0), 750, 0, 10, 10);
  fill(win.id, rgb(0, 0, 255), 0, 550, 10, 10);
  fill(win.id, rgb(250, 200, 150), 300, 200, 123, 45);
  const std::string path = tmp.path + "/w.png";
  std::string err;
  ASSERT_TRUE(bk_screenshot_window(x_display(), win.id, 0, 0, path, err)) << err;
  const std::string got = check_png(path, window_rgb(win.id, 760, 560));
  // 560 rows of 2281 bytes: 19 full blocks and the rest.
  EXPECT_EQ(got.substr(0, 8), "760 560 ");
  EXPECT_EQ(got.substr(got.rfind(',') + 1), "32195");
}

TEST(Screenshot, OneLitPixelIsEnough) {
  TempDir tmp;
  TestWindow win(64, 48, rgb(0, 0, 0));
  fill(win.id, rgb(0, 0, 1), 63, 47, 1, 1);
  std::string err;
  ASSERT_TRUE(bk_screenshot_window(x_display(), win.id, 0, 0, tmp.path + "/one.png", err)) << err;
  std::vector<uint8_t> want(64 * 48 * 3, 0);
  want.back() = 1;
  EXPECT_EQ(check_png(tmp.path + "/one.png", want), "64 48 9264");
}

TEST(Screenshot, BlackAfterThreeTriesWritesNothing) {
  TempDir tmp;
  TestWindow win(64, 48, rgb(0, 0, 0));
  std::string err;
  EXPECT_FALSE(bk_screenshot_window(x_display(), win.id, 0, 0, tmp.path + "/b.png", err));
  EXPECT_EQ(err, "screenshot is solid black after retries");
  EXPECT_FALSE(exists(tmp.path + "/b.png"));
}

// With a back buffer, the capture is the last full redraw as the buffer holds it, not the
// screen: here the window's pixels change after the redraw, as a covering window or a
// part off the screen would change what the screen shows.
TEST(Screenshot, ReadsTheBackBufferWhenTheModeKeepsOne) {
  TempDir tmp;
  TestWindow win(120, 90, rgb(13, 17, 23));
  fill(win.id, rgb(250, 0, 5), 0, 0, 12, 7);
  const int saved_mode = xf::render_mode_state();
  const struct {
    int mode;
    bool from_buffer;
  } kCases[] = {{2, true}, {1, true}, {0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("render mode " + std::to_string(c.mode));
    xf::render_mode_state() = c.mode;
    xf::retained_scene() = xf::RetainedScene();
    xf::retained_scene().in_use = true;
    xf::retained_capture(x_display(), win.id);
    const std::vector<uint8_t> drawn = window_rgb(win.id, 120, 90);
    fill(win.id, rgb(0, 200, 0), 30, 20, 60, 50);
    const std::vector<uint8_t> now = window_rgb(win.id, 120, 90);
    const std::string path = tmp.path + "/m" + std::to_string(c.mode) + ".png";
    std::string err;
    ASSERT_TRUE(bk_screenshot_window(x_display(), win.id, 0, 0, path, err)) << err;
    EXPECT_EQ(check_png(path, c.from_buffer ? drawn : now).substr(0, 7), "120 90 ");
    fill(win.id, rgb(13, 17, 23), 30, 20, 60, 50);
  }
  xf::render_mode_state() = saved_mode;
  xf::retained_scene() = xf::RetainedScene();
}

// On a PseudoColor screen pixels are colormap indices; the PNG holds their colours.
TEST(DepthEight, ScreenshotTurnsIndicesIntoColours) {
  TempDir tmp;
  Display* d = x_display();
  Colormap cmap = BKXDefaultColormap(d, BKXDefaultScreen(d));
  XColor orange = {};
  orange.red = 0xFF00;
  orange.green = 0x8000;
  orange.blue = 0x1000;
  ASSERT_NE(XAllocColor(d, cmap, &orange), 0);
  TestWindow win(40, 30, BKXWhitePixel(d, BKXDefaultScreen(d)));
  fill(win.id, orange.pixel, 0, 0, 10, 5);
  std::string err;
  ASSERT_TRUE(bk_screenshot_window(d, win.id, 0, 0, tmp.path + "/p.png", err)) << err;
  std::vector<uint8_t> want;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool lit = x < 10 && y < 5;
      want.push_back(lit ? orange.red >> 8 : 255);
      want.push_back(lit ? orange.green >> 8 : 255);
      want.push_back(lit ? orange.blue >> 8 : 255);
    }
  EXPECT_EQ(check_png(tmp.path + "/p.png", want).substr(0, 6), "40 30 ");
}

TEST(Screenshot, AWindowThatWentAwayFailsTheCapture) {
  TempDir tmp;
  Display* d = x_display();
  Window gone = XCreateSimpleWindow(d, BKXRootWindow(d, 0), 0, 0, 50, 40, 0, 0, 0);
  XDestroyWindow(d, gone);
  XSync(d, False);
  std::string err;
  EXPECT_FALSE(bk_screenshot_window(d, gone, 50, 40, tmp.path + "/g.png", err));
  EXPECT_EQ(err, "XGetImage failed");
  EXPECT_FALSE(exists(tmp.path + "/g.png"));
}

}  // namespace
