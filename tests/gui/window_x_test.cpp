// The fillmeter window against a real X server: how Expose events are answered in each
// render mode, and the dispatch rules that a person cannot easily see from outside.
#include <gtest/gtest.h>

#include <string>

#include "app/window/internal.h"

namespace {

// An X server resets itself when its last client leaves, and refuses connections while it
// does; a connection of our own keeps it up between the tests' windows.
class KeepServer : public ::testing::Environment {
 public:
  void SetUp() override { keeper_ = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (keeper_ != nullptr) XCloseDisplay(keeper_);
  }

 private:
  Display* keeper_ = nullptr;
};
const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

// Controls have no virtual destructor: each is deleted as what it is.
template <class T>
void drop(T*& widget) {
  delete widget;
  widget = nullptr;
}

// One window per test, closed through its own close request at the end.
class FillmeterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gui_assemble(styles), 0);
    const int before = gui_redraw_count();
    pump();  // the Expose of the first mapping
    map_redraws = gui_redraw_count() - before;
  }

  void TearDown() override {
    if (g_display != nullptr) {
      // The program keeps its fonts until it ends; a test that opens many windows does not.
      for (const auto& entry : xf::font_cache()) {
        if (entry.first.first == g_display && entry.second != nullptr) {
          XFreeFont(g_display, entry.second);
        }
      }
      XEvent close{};
      close.type = ClientMessage;
      close.xclient.window = g_window;
      close.xclient.format = 32;
      close.xclient.data.l[0] = static_cast<long>(XInternAtom(g_display, "WM_DELETE_WINDOW", True));
      EXPECT_TRUE(gui_dispatch(close));
      EXPECT_EQ(g_display, nullptr);
    }
    // Each test opens a new display; nothing of the old one may be reused.
    xf::retained_scene() = xf::RetainedScene();
    xf::font_cache().clear();
    xf::color_cache().clear();
    xf::text_width_cache().clear();
    // Nor does it keep the controls of its earlier windows.
    drop(g_width_label);
    drop(g_sort_label);
    drop(g_all_label);
    drop(g_width_entry);
    drop(g_sort_entry);
    drop(g_all_check);
    drop(g_list_button);
    drop(g_selftest_button);
    drop(g_mock_button);
    drop(g_status_label);
    drop(g_view);
    drop(g_summary_label);
    g_focused_entry = nullptr;
    g_styles = nullptr;
    xf::render_mode_state() = 2;
  }

  // Hands every pending event to the window; returns how many there were.
  int pump() {
    int n = 0;
    XSync(g_display, False);
    while (XPending(g_display) > 0) {
      XEvent e;
      XNextEvent(g_display, &e);
      gui_dispatch(e);
      ++n;
    }
    return n;
  }

  void send(XEvent e) { gui_dispatch(e); }

  // Dispatches one event and returns how many repaints it caused.
  int redraws_of(XEvent e) {
    const int before = gui_redraw_count();
    gui_dispatch(e);
    return gui_redraw_count() - before;
  }

  XEvent expose(int x, int y, int w, int h) {
    XEvent e{};
    e.type = Expose;
    e.xexpose.window = g_window;
    e.xexpose.x = x;
    e.xexpose.y = y;
    e.xexpose.width = w;
    e.xexpose.height = h;
    return e;
  }

  XEvent button(int type, int x, int y, unsigned b) {
    XEvent e{};
    e.type = type;
    e.xbutton.window = g_window;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = b;
    return e;
  }

  XEvent key(KeySym sym) {
    XEvent e{};
    e.type = KeyPress;
    e.xkey.display = g_display;
    e.xkey.window = g_window;
    e.xkey.keycode = XKeysymToKeycode(g_display, sym);
    return e;
  }

  unsigned long pixel(int x, int y) {
    XSync(g_display, False);
    XImage* image = XGetImage(g_display, g_window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFul;
    unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return p;
  }

  // Paints the whole window magenta behind the program's back.
  void scribble() {
    GC gc = XCreateGC(g_display, g_window, 0, nullptr);
    XSetForeground(g_display, gc, 0xFF00FF);
    XFillRectangle(g_display, g_window, gc, 0, 0, 760, 560);
    XFreeGC(g_display, gc);
    XSync(g_display, False);
  }

  SStyle_Manager styles;
  int map_redraws = 0;
};

TEST_F(FillmeterWindow, ExposeIsAnsweredAsTheRenderModeSays) {
  struct Case {
    int mode;
    bool later_expose_redraws;
    bool restores_outside_exposed_area;
  };
  const Case cases[] = {{0, true, true}, {1, false, false}, {2, false, true}};
  for (const Case& c : cases) {
    TearDown();
    xf::render_mode_state() = c.mode;
    SetUp();
    SCOPED_TRACE("render mode " + std::to_string(c.mode));
    // The first Expose, the window's mapping, finds no buffer and gets a captured redraw.
    EXPECT_EQ(map_redraws, 1);
    const unsigned long inside = pixel(30, 30);     // in the exposed area below
    const unsigned long outside = pixel(400, 300);  // in the text view
    EXPECT_EQ(redraws_of(expose(0, 0, 760, 560)), c.later_expose_redraws ? 1 : 0);
    EXPECT_EQ(redraws_of(expose(100, 100, 5, 5)), c.later_expose_redraws ? 1 : 0);

    scribble();
    ASSERT_EQ(pixel(30, 30), 0xFF00FFul);
    send(expose(10, 10, 50, 50));
    EXPECT_EQ(pixel(30, 30), inside);
    EXPECT_EQ(pixel(400, 300), c.restores_outside_exposed_area ? outside : 0xFF00FFul);
  }
}

TEST_F(FillmeterWindow, ExposeForAPartlyOutsideRectangleInDirtyMode) {
  TearDown();
  xf::render_mode_state() = 1;
  SetUp();
  const unsigned long corner = pixel(5, 5);
  scribble();
  EXPECT_EQ(redraws_of(expose(-10, -10, 30, 30)), 0);
  EXPECT_EQ(pixel(5, 5), corner);
  EXPECT_EQ(pixel(19, 19), corner);
  EXPECT_EQ(pixel(20, 20), 0xFF00FFul);  // the copy stops at (20, 20)
}

TEST_F(FillmeterWindow, CheckBoxTakesOnlyButtonOneAndOwnsItsRelease) {
  const int bx = 150, by = 100;  // on the box itself
  // Button 3 neither presses nor focuses it.
  EXPECT_EQ(redraws_of(button(ButtonPress, bx, by, 3)), 0);
  EXPECT_FALSE(g_all_check->pressed);
  EXPECT_FALSE(g_all_check->focused);

  // Pressed with 1, released with 3: still pressed, nothing repainted, nothing toggled.
  EXPECT_EQ(redraws_of(button(ButtonPress, bx, by, 1)), 1);
  EXPECT_TRUE(g_all_check->pressed);
  EXPECT_EQ(redraws_of(button(ButtonRelease, bx, by, 3)), 0);
  EXPECT_TRUE(g_all_check->pressed);
  EXPECT_FALSE(g_all_check->active);
  EXPECT_EQ(redraws_of(button(ButtonRelease, bx, by, 1)), 1);
  EXPECT_FALSE(g_all_check->pressed);
  EXPECT_TRUE(g_all_check->active);

  // Released outside after a press inside: repainted, not toggled.
  send(button(ButtonPress, bx, by, 1));
  EXPECT_EQ(redraws_of(button(ButtonRelease, 700, 300, 1)), 1);
  EXPECT_FALSE(g_all_check->pressed);
  EXPECT_TRUE(g_all_check->active);
}

TEST_F(FillmeterWindow, KeysReachAnEntryOnlyAfterItWasClicked) {
  send(key(XK_5));
  EXPECT_EQ(g_width_entry->text, "");
  EXPECT_EQ(g_focused_entry, nullptr);

  // A press on the sort entry's row outside the entries' columns changes nothing.
  send(button(ButtonPress, 100, 60, 1));
  EXPECT_EQ(g_focused_entry, nullptr);

  send(button(ButtonPress, 300, 60, 1));
  send(button(ButtonRelease, 300, 60, 1));
  EXPECT_EQ(g_focused_entry, g_sort_entry);
  EXPECT_FALSE(g_sort_entry->dragging);
  send(key(XK_n));
  EXPECT_EQ(g_sort_entry->text, "n");
  EXPECT_EQ(g_width_entry->text, "");

  // The focus follows the last entry clicked; the width entry's Return lists with --width 50.
  send(button(ButtonPress, 300, 20, 1));
  send(button(ButtonRelease, 300, 20, 1));
  EXPECT_EQ(g_focused_entry, g_width_entry);
  send(key(XK_BackSpace));
  send(key(XK_5));
  send(key(XK_0));
  EXPECT_EQ(g_width_entry->text, "50");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Repainted by the action and again by the key handler.
  EXPECT_EQ(redraws_of(key(XK_Return)), 2);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  const Result want = logic_run({"--width", "50", "--sort", "n"});
  EXPECT_EQ(g_status_label->text, "list: rc " + std::to_string(want.rc));
  EXPECT_EQ(g_view->text.substr(0, want.out.empty() ? 0 : want.out[0].size()),
            want.out.empty() ? "" : want.out[0]);
}

TEST_F(FillmeterWindow, ButtonsRunTheirActionsOnRelease) {
  struct Case {
    int x;
    std::string status;
  };
  const Case cases[] = {
      {400, "mock data"},
      {250, "selftest: rc " + std::to_string(selftest_result().rc)},
      {60, "list: rc " + std::to_string(logic_run({"--width", "40", "--sort", "used"}).rc)}};
  for (const Case& c : cases) {
    g_status_label->text = "unchanged";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(redraws_of(button(ButtonPress, c.x, 157, 1)), 1);
    EXPECT_EQ(g_status_label->text, "unchanged") << "the press alone does nothing";
    EXPECT_EQ(redraws_of(button(ButtonRelease, c.x, 157, 1)), 2);  // action, then handler
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_status_label->text, c.status);
  }
}

}  // namespace
