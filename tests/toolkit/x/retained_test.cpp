// The back buffer of the render modes: capture after a redraw, presentation of an Expose.
#include "tests/toolkit/x/x_env.h"
#include "toolkit/internal.h"

namespace {

const uint32_t kBlack = rgb(0, 0, 0);

class Retained : public ::testing::Test {
 protected:
  Display* d = x_display();
  const uint32_t kBack = rgb(200, 30, 60);
  TestWindow win{160, 120, kBack};
  int saved_mode = 0;

  void SetUp() override {
    saved_mode = xf::render_mode_state();
    xf::retained_scene() = xf::RetainedScene();
  }
  void TearDown() override {
    xf::render_mode_state() = saved_mode;
    xf::retained_scene() = xf::RetainedScene();
  }

  // The "full redraw": a picture with a distinct quarter, captured into the buffer.
  void redraw_and_capture() {
    fill(win.id, kBack, 0, 0, win.width, win.height);
    fill(win.id, rgb(1, 2, 3), 0, 0, 40, 30);
    xf::retained_capture(d, win.id);
    XSync(d, False);
  }
};

TEST_F(Retained, FirstRedrawIsCapturedOnlyAfterAnExposeAskedForIt) {
  xf::render_mode_state() = 2;
  redraw_and_capture();
  EXPECT_EQ(xf::retained_scene().back, 0u);  // nobody has asked for a presentation yet
  EXPECT_FALSE(xf::retained_present(d, win.id, 0, 0, 160, 120));
  EXPECT_TRUE(xf::retained_scene().in_use);
  redraw_and_capture();
  const xf::RetainedScene& s = xf::retained_scene();
  EXPECT_NE(s.back, 0u);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.width, 160);
  EXPECT_EQ(s.height, 120);
  EXPECT_EQ(s.window, win.id);
  EXPECT_EQ(read_pixel(s.back, 10, 10), rgb(1, 2, 3));
  EXPECT_EQ(read_pixel(s.back, 100, 100), kBack);
}

TEST_F(Retained, RetainedModeRepaintsTheWholeWindow) {
  xf::render_mode_state() = 2;
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  redraw_and_capture();
  fill(win.id, kBlack, 0, 0, win.width, win.height);
  EXPECT_TRUE(xf::retained_present(d, win.id, 150, 110, 5, 5));
  EXPECT_EQ(read_pixel(win.id, 10, 10), rgb(1, 2, 3));
  EXPECT_EQ(read_pixel(win.id, 159, 119), kBack);
}

TEST_F(Retained, DirtyModeCopiesOnlyTheClippedRectangle) {
  xf::render_mode_state() = 1;
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  redraw_and_capture();
  struct Case {
    int x, y, w, h;
    int left, top, right, bottom;  // what comes back; an empty rectangle means nothing
  } cases[] = {
      {-10, -10, 30, 30, 0, 0, 20, 20}, {150, 100, 40, 40, 150, 100, 160, 120},
      {30, 20, 20, 15, 30, 20, 50, 35}, {200, 200, 10, 10, 0, 0, 0, 0},
      {0, 0, 0, 10, 0, 0, 160, 120},  // no area given: the whole buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    fill(win.id, kBlack, 0, 0, win.width, win.height);
    EXPECT_TRUE(xf::retained_present(d, win.id, c.x, c.y, c.w, c.h));
    std::vector<uint32_t> now = read_pixels(win.id, 0, 0, win.width, win.height);
    int wrong = 0;
    for (int y = 0; y < win.height; ++y) {
      for (int x = 0; x < win.width; ++x) {
        const bool copied = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        const uint32_t want = !copied ? kBlack : (x < 40 && y < 30 ? rgb(1, 2, 3) : kBack);
        if (now[static_cast<size_t>(y) * win.width + x] != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Retained, ImmediateModeNeverUsesABuffer) {
  xf::render_mode_state() = 0;
  EXPECT_FALSE(xf::retained_present(d, win.id, 0, 0, 10, 10));
  redraw_and_capture();
  EXPECT_EQ(xf::retained_scene().back, 0u);
  EXPECT_FALSE(xf::retained_present(d, win.id, 0, 0, 10, 10));
}

TEST_F(Retained, ResizeMakesTheBufferStaleUntilTheNextCapture) {
  xf::render_mode_state() = 2;
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  redraw_and_capture();
  ASSERT_TRUE(xf::retained_present(d, win.id, 0, 0, 1, 1));

  XResizeWindow(d, win.id, 200, 90);
  XSync(d, False);
  EXPECT_FALSE(xf::retained_present(d, win.id, 0, 0, 1, 1));
  EXPECT_FALSE(xf::retained_scene().valid);
  win.width = 200;
  win.height = 90;
  redraw_and_capture();
  EXPECT_EQ(xf::retained_scene().width, 200);
  EXPECT_EQ(xf::retained_scene().height, 90);
  fill(win.id, kBlack, 0, 0, win.width, win.height);
  EXPECT_TRUE(xf::retained_present(d, win.id, 0, 0, 1, 1));
  EXPECT_EQ(read_pixel(win.id, 199, 89), kBack);
}

// A redraw while another window covers part of ours: X has nothing to copy there and says
// so with GraphicsExpose, which the event loop passes on. The uncovering Expose must not
// show the frame before (or nothing) where the cover was.
TEST_F(Retained, ACaptureThatMetACoverIsNotPresented) {
  xf::render_mode_state() = 2;
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  redraw_and_capture();  // the frame before: a dark quarter at the top left
  {
    TestWindow cover(60, 50, rgb(9, 200, 9));  // on top of the quarter
    fill(win.id, kBack, 0, 0, win.width, win.height);
    fill(win.id, rgb(250, 250, 0), 0, 0, 40, 30);  // the new frame, drawn under the cover
    xf::retained_capture(d, win.id);
    XSync(d, False);
    XEvent ev;
    while (XCheckTypedEvent(d, GraphicsExpose, &ev)) xf::retained_graphics_expose(ev.xany.window);
  }
  fill(win.id, kBlack, 0, 0, 60, 50);  // what the uncovered part shows until it is repainted
  const bool presented = xf::retained_present(d, win.id, 0, 0, win.width, win.height);
#ifndef _WIN32
  EXPECT_FALSE(presented);  // a server without backing store had nothing there to copy
#endif
  if (presented) {
    // Nothing was lost: the Win32 layer keeps every window's pixels.
    EXPECT_EQ(read_pixel(win.id, 10, 10), rgb(250, 250, 0));
    EXPECT_EQ(read_pixel(win.id, 50, 40), kBack);
  }
  // The caller's redraw, uncovered, is kept again.
  redraw_and_capture();
  fill(win.id, kBlack, 0, 0, win.width, win.height);
  EXPECT_TRUE(xf::retained_present(d, win.id, 0, 0, win.width, win.height));
  EXPECT_EQ(read_pixel(win.id, 10, 10), rgb(1, 2, 3));
}

// A frame of a noted window begun with clear_window is drawn off screen: the window keeps
// showing the frame before until frame_show puts the new one on it in one copy, and that
// frame's pixmap is then the back buffer. With the diagnostic switch the frame is drawn
// into the window itself and the capture copies the window, as for a window not noted.
TEST_F(Retained, ANotedWindowsFrameReachesTheWindowWhole) {
  xf::render_mode_state() = 2;
  const int s = BKXDefaultScreen(d);
  xf::note_window(d, win.id, BKXRootWindow(d, s), win.width, win.height,
                  static_cast<unsigned>(BKXDefaultDepth(d, s)), kBack);
  XEvent exposed{};
  exposed.type = Expose;
  exposed.xany.display = d;
  exposed.xexpose.window = win.id;
  xf::note_event(exposed);
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  GC gc = BKXDefaultGC(d, s);
  const uint32_t kA = rgb(10, 200, 30), kB = rgb(40, 50, 240), kBehind = rgb(255, 0, 255);
  auto begin = [&](uint32_t colour, int x, int y) {
    xf::clear_window(d, win.id);
    XSetForeground(d, gc, colour);
    xf::fill_rect(d, win.id, gc, x, y, 20, 20);
  };
  auto end = [&] {
    xf::frame_show(d, win.id);
    xf::retained_capture(d, win.id);
    XSync(d, False);
  };
  fill(win.id, kBehind, 0, 0, win.width, win.height);

  begin(kA, 10, 10);
  XSync(d, False);
  EXPECT_EQ(read_pixel(win.id, 15, 15), kBehind);  // half drawn: not on the window yet
  EXPECT_EQ(read_pixel(win.id, 100, 60), kBehind);
  end();
  EXPECT_EQ(read_pixel(win.id, 15, 15), kA);
  EXPECT_EQ(read_pixel(win.id, 100, 60), kBack);
  const Pixmap back = xf::retained_scene().back;
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_EQ(read_pixel(back, 15, 15), kA);

  begin(kB, 50, 50);
  EXPECT_FALSE(xf::retained_scene().valid);  // the buffer is being drawn into
  end();
  EXPECT_EQ(xf::retained_scene().back, back);
  EXPECT_EQ(read_pixel(win.id, 55, 55), kB);
  EXPECT_EQ(read_pixel(win.id, 15, 15), kBack);
  fill(win.id, kBehind, 0, 0, win.width, win.height);
  EXPECT_TRUE(xf::retained_present(d, win.id, 0, 0, win.width, win.height));
  EXPECT_EQ(read_pixel(win.id, 55, 55), kB);
  EXPECT_EQ(read_pixel(win.id, 135, 105), kBack);

  // Unmapped, as when minimised: the frame is whole in the buffer all the same.
  XEvent unmapped{};
  unmapped.type = UnmapNotify;
  unmapped.xany.display = d;
  unmapped.xconfigure.window = win.id;
  xf::note_event(unmapped);
  begin(kA, 70, 70);
  end();
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_EQ(read_pixel(back, 75, 75), kA);
  xf::note_event(exposed);

  xf::ask_server() = 1;
  begin(kA, 10, 10);
  XSetForeground(d, gc, kBehind);
  XFillRectangle(d, win.id, gc, 130, 100, 10, 10);  // behind the toolkit's back
  end();
  xf::ask_server() = -1;
  EXPECT_NE(xf::retained_scene().back, back);
  EXPECT_EQ(read_pixel(xf::retained_scene().back, 15, 15), kA);
  EXPECT_EQ(read_pixel(xf::retained_scene().back, 135, 105), kBehind);
  EXPECT_EQ(read_pixel(xf::retained_scene().back, 55, 55), kBack);

  XEvent gone{};
  gone.type = DestroyNotify;
  gone.xany.display = d;
  gone.xconfigure.window = win.id;
  xf::note_event(gone);
}

TEST_F(Retained, OtherUnmappedOrVanishedWindowsAreNotServed) {
  xf::render_mode_state() = 2;
  xf::retained_present(d, win.id, 0, 0, 1, 1);
  redraw_and_capture();
  TestWindow other(160, 120, kBack);
  EXPECT_FALSE(xf::retained_present(d, other.id, 0, 0, 10, 10));

  // An unmapped window is not captured: the buffer keeps the last good frame.
  XUnmapWindow(d, other.id);
  XSync(d, False);
  xf::retained_capture(d, other.id);
  EXPECT_EQ(xf::retained_scene().window, win.id);
  EXPECT_TRUE(xf::retained_present(d, win.id, 0, 0, 10, 10));

  // The window going away is a failed presentation, not the end of the process.
  XDestroyWindow(d, win.id);
  XSync(d, False);
  EXPECT_FALSE(xf::retained_present(d, win.id, 0, 0, 10, 10));
  xf::retained_capture(d, win.id);
  win.id = 0;
}

}  // namespace
