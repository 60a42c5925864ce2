// Window calls from a second thread while the window's own thread waits in XNextEvent or
// draws without looking at its messages: every call returns, and takes effect once the
// window's thread pumps. A watchdog ends the program when a call hangs, so a deadlock is a
// failure and not a test that never ends.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/xwin32/xtest.h"

namespace {

// The window's title.
std::wstring title_of(HWND hwnd) {
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  return text;
}

using Call = std::function<void(Display*, Window)>;
using Check = std::function<void(Display*, Window, HWND)>;

}  // namespace

TEST_F(XTest, WindowCallsFromAnotherThreadComplete) {
  const struct {
    const char* name;
    Call call;
    Check check;  // after the window's thread has pumped
  } kCases[] = {
      {"XStoreName", [](Display* d, Window w) { XStoreName(d, w, "from the other thread"); },
       [](Display*, Window, HWND h) { EXPECT_EQ(title_of(h), L"from the other thread"); }},
      {"XMoveWindow", [](Display* d, Window w) { XMoveWindow(d, w, 37, 41); },
       [](Display* d, Window w, HWND) {
         XWindowAttributes a;
         XGetWindowAttributes(d, w, &a);
         EXPECT_EQ(a.x, 37);
         EXPECT_EQ(a.y, 41);
       }},
      {"XResizeWindow", [](Display* d, Window w) { XResizeWindow(d, w, 123, 77); },
       [](Display*, Window w, HWND h) {
         RECT r;
         GetClientRect(h, &r);
         EXPECT_EQ(r.right, 123);
         EXPECT_EQ(r.bottom, 77);
         EXPECT_EQ(impl(w)->width, 123);
         EXPECT_EQ(impl(w)->height, 77);
       }},
      {"XRaiseWindow", [](Display* d, Window w) { XRaiseWindow(d, w); },
       [](Display*, Window, HWND h) { EXPECT_TRUE(IsWindow(h)); }},
      {"XUnmapWindow", [](Display* d, Window w) { XUnmapWindow(d, w); },
       [](Display*, Window, HWND h) { EXPECT_FALSE(IsWindowVisible(h)); }},
      {"XMapWindow", [](Display* d, Window w) { XMapWindow(d, w); },
       [](Display*, Window, HWND h) { EXPECT_TRUE(IsWindowVisible(h)); }},
      {"XDestroyWindow", [](Display* d, Window w) { XDestroyWindow(d, w); },
       [](Display*, Window w, HWND h) {
         EXPECT_FALSE(IsWindow(h));
         EXPECT_EQ(impl(w), nullptr);
       }},
  };
  const int kRounds = 30;
  // Its motion event wakes the window's thread when the other thread is done.
  Window waker = XCreateSimpleWindow(dpy, 1, 300, 10, 20, 20, 1, 0, 0);
  HWND waker_hwnd = impl(waker)->hwnd;
  for (bool drawing : {false, true}) {
    // One window goes through all the cases in order, the last of which destroys it:
    // Wine's unmapping and destroying of a shown window each wait for the X server.
    Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
    ASSERT_NE(w, 0u);
    HWND hwnd = impl(w)->hwnd;
    XMapWindow(dpy, w);
    XSync(dpy, True);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (drawing ? ", window thread drawing" : ", waiting"));
      std::atomic<bool> finished{false};
      {
        Watchdog dog(c.name, 20);
        std::thread other([&] {
          for (int i = 0; i < kRounds; i++) c.call(dpy, w);
          finished = true;
          PostMessageW(waker_hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
        });
        if (drawing) {
          // Draws into the window and flushes without ever asking for an event.
          unsigned long pixel = 0;
          while (!finished) {
            XSetForeground(dpy, gc, pixel++ & 0xFFFFFF);
            XFillRectangle(dpy, w, gc, 0, 0, 50, 50);
            XFlush(dpy);
          }
        } else {
          XEvent e;
          do {
            XNextEvent(dpy, &e);
          } while (!finished);
        }
        other.join();
      }
      // The calls take effect once the window's thread has looked at its messages.
      XSync(dpy, True);
      c.check(dpy, w, hwnd);
    }
  }
}
