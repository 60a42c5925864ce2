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

namespace {

// Runs a call on a thread of its own and waits for it: the call returns at once even for
// a window of the calling thread, which makes the call only when it next pumps.
void on_other_thread(const std::function<void()>& call) {
  Watchdog dog("a call on another thread", 20);
  std::thread other(call);
  other.join();
}

// The window's client area.
SIZE client_of(HWND hwnd) {
  RECT r = {};
  GetClientRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

// X carries out a display's requests in the order they are made, whichever thread makes
// them: the window's own calls take effect after those another thread made before them,
// and the map state says what the screen shows.
TEST_F(XTest, CallsOfTwoThreadsTakeEffectInTheirOrder) {
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
  ASSERT_NE(w, 0u);
  HWND hwnd = impl(w)->hwnd;
  const struct {
    const char* name;
    bool mapped_before;
    Call other;
    Call own;
    bool mapped_after;
  } kCases[] = {
      {"the other thread unmaps, the window's own maps", true,
       [](Display* d, Window x) { XUnmapWindow(d, x); },
       [](Display* d, Window x) { XMapWindow(d, x); }, true},
      {"the other thread maps, the window's own unmaps", false,
       [](Display* d, Window x) { XMapWindow(d, x); },
       [](Display* d, Window x) { XUnmapWindow(d, x); }, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.mapped_before) {
      XMapWindow(dpy, w);
    } else {
      XUnmapWindow(dpy, w);
    }
    XSync(dpy, True);
    on_other_thread([&] { c.other(dpy, w); });
    c.own(dpy, w);
    XSync(dpy, True);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
    EXPECT_EQ(a.map_state, c.mapped_after ? IsViewable : IsUnmapped);
    EXPECT_EQ(IsWindowVisible(hwnd) != 0, c.mapped_after);
  }

  // Title, place and size end as the last call made them.
  on_other_thread([&] {
    XStoreName(dpy, w, "other");
    XMoveWindow(dpy, w, 30, 40);
    XResizeWindow(dpy, w, 150, 90);
  });
  XStoreName(dpy, w, "own");
  XMoveWindow(dpy, w, 50, 60);
  XResizeWindow(dpy, w, 170, 110);
  XSync(dpy, True);
  EXPECT_EQ(title_of(hwnd), L"own");
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
  EXPECT_EQ(a.x, 50);
  EXPECT_EQ(a.y, 60);
  EXPECT_EQ(a.width, 170);
  EXPECT_EQ(a.height, 110);
  EXPECT_EQ(client_of(hwnd).cx, 170);
  EXPECT_EQ(client_of(hwnd).cy, 110);
}

// A resize from another thread gives one ConfigureNotify, as X does, with the size the
// window and its buffer have once the window's thread has made the call.
TEST_F(XTest, ResizeFromAnotherThreadGivesOneConfigureNotify) {
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
  ASSERT_NE(w, 0u);
  XSelectInput(dpy, w, StructureNotifyMask);
  XMapWindow(dpy, w);
  XSync(dpy, True);
  on_other_thread([&] { XResizeWindow(dpy, w, 140, 70); });
  XSync(dpy, False);
  XEvent e;
  ASSERT_TRUE(XCheckTypedEvent(dpy, ConfigureNotify, &e));
  EXPECT_EQ(e.xconfigure.window, w);
  EXPECT_EQ(e.xconfigure.width, 140);
  EXPECT_EQ(e.xconfigure.height, 70);
  EXPECT_FALSE(XCheckTypedEvent(dpy, ConfigureNotify, &e)) << "one event for one resize";
  EXPECT_EQ(client_of(impl(w)->hwnd).cx, 140);
  EXPECT_EQ(client_of(impl(w)->hwnd).cy, 70);
  EXPECT_EQ(impl(w)->width, 140);
  EXPECT_EQ(impl(w)->height, 70);
}

namespace {

// The window procedure in front of the layer's while a window hides: it holds the hide in
// Windows until a third thread has drawn, as Wine holds a hide until the X server confirms
// it. Had the hide the layer's lock, the drawing would wait for it and the watchdog end
// the test.
WNDPROC g_layer_proc = nullptr;
std::atomic<bool> g_hiding{false};
std::atomic<bool> g_drawn{false};

LRESULT CALLBACK hold_hide(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SHOWWINDOW && !wparam) {
    g_hiding = true;
    while (!g_drawn) Sleep(1);
  }
  return CallWindowProcW(g_layer_proc, hwnd, message, wparam, lparam);
}

}  // namespace

TEST_F(XTest, OtherThreadsDrawWhileAPostedHideWaitsInWindows) {
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
  Pixmap p = XCreatePixmap(dpy, 1, 4, 4, 32);
  ASSERT_NE(w, 0u);
  HWND hwnd = impl(w)->hwnd;
  XMapWindow(dpy, w);
  XSync(dpy, True);
  g_hiding = false;
  g_drawn = false;
  g_layer_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hold_hide)));
  Watchdog dog("a fill while a posted hide waits", 20);
  on_other_thread([&] { XUnmapWindow(dpy, w); });
  std::thread drawer([&] {
    while (!g_hiding) Sleep(1);
    GC other = XCreateGC(dpy, p, 0, nullptr);
    XSetForeground(dpy, other, 0x00AA00);
    XFillRectangle(dpy, p, other, 0, 0, 1, 1);
    XFlush(dpy);
    XFreeGC(dpy, other);
    g_drawn = true;
  });
  // Makes the posted hide, which waits in the window procedure for the drawing.
  XSync(dpy, False);
  drawer.join();
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_layer_proc));
  EXPECT_EQ(pixel_at(p, 0, 0), 0x00AA00u);
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

// An event that another thread queues wakes a thread waiting in XNextEvent at once; no
// message of its own is on the way to the waiting thread, which has no window.
TEST_F(XTest, AnotherThreadsEventWakesXNextEvent) {
  std::atomic<Window> made{0};
  std::atomic<bool> taken{false};
  std::thread other([&] {
    Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 50, 40, 1, 0, 0);
    XSelectInput(dpy, w, ExposureMask);
    XSync(dpy, True);
    made = w;
    // The waiting thread is inside XNextEvent by now, or finds the event when it gets
    // there; either way it must return it.
    Sleep(100);
    XClearArea(dpy, w, 1, 2, 3, 4, True);
    while (!taken) {
      XPending(dpy);
      Sleep(1);
    }
  });
  while (!made) Sleep(1);
  XEvent e = {};
  {
    Watchdog dog("XNextEvent woken by another thread's event", 20);
    XNextEvent(dpy, &e);
  }
  taken = true;
  other.join();
  EXPECT_EQ(e.type, Expose);
  EXPECT_EQ(e.xexpose.window, made.load());
  EXPECT_EQ(e.xexpose.width, 3);
}

// XCloseDisplay takes every window with it, whichever thread made it. A thread that looks
// at its messages destroys its window before XCloseDisplay returns; one that is busy does so
// when it next looks, and until then its window makes no events for the next display, and
// none of that display's ids is one the window had.
TEST(Display, ClosingTakesTheWindowsOfOtherThreads) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "the window's thread busy" : "the window's thread waiting for messages");
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Window old = 0;
    HWND hwnd = nullptr;
    std::thread owner([&] {
      old = XCreateSimpleWindow(dpy, 1, 10, 10, 120, 80, 1, 0, 0);
      hwnd = impl(old)->hwnd;
      XMapWindow(dpy, old);
      XSync(dpy, True);
      SetEvent(made);
      // Busy: not a look at the messages until the test says so.
      if (busy) WaitForSingleObject(go_on, INFINITE);
      while (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
    });
    Watchdog dog("closing with a window of another thread", 30);
    WaitForSingleObject(made, INFINITE);
    XCloseDisplay(dpy);
    EXPECT_EQ(IsWindow(hwnd) != 0, busy) << "gone at once when its thread answers";

    dpy = XOpenDisplay(nullptr);
    Window fresh = XCreateSimpleWindow(dpy, 1, 10, 10, 60, 50, 1, 0, 0);
    ASSERT_NE(fresh, 0u);
    if (busy) {
      EXPECT_GT(fresh, old) << "no id of a window still alive";
    }
    XSelectInput(dpy, fresh, StructureNotifyMask);
    if (busy) {
      // The left window's close box and size make no events, and leave the new window be.
      PostMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(300, 200));
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      SetEvent(go_on);
      while (IsWindow(hwnd)) Sleep(1);
    }
    XSync(dpy, False);
    EXPECT_EQ(XPending(dpy), 0);
    EXPECT_EQ(impl(fresh)->width, 60);
    EXPECT_FALSE(IsWindow(hwnd));
    SetEvent(stop);
    owner.join();
    XCloseDisplay(dpy);
    for (HANDLE h : {made, go_on, stop}) CloseHandle(h);
  }
}

// The end of the session asks the program to close as its window's close box does, and
// the layer holds the end until the program has acted, on the thread it always uses: the
// session manager is told of the end by the program's window at once, and by the layer's
// hidden window only once the program has closed the display.
TEST(Display, TheEndOfTheSessionWaitsForTheProgramToClose) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 120, 80, 1, 0, 0);
  ASSERT_NE(w, 0u);
  XMapWindow(dpy, w);
  XSync(dpy, True);
  HWND hwnd = impl(w)->hwnd;
  HWND hidden = session_window();
  ASSERT_NE(hidden, nullptr);
  // This program goes on after the close, so nothing would end the grace but its bound.
  const int grace = session_grace_ms();
  session_grace_ms() = 0;
  std::atomic<bool> closed{false};
  std::atomic<bool> held{false};
  Watchdog dog("the end of the session", 30);
  std::thread session_manager([&] {
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    20000, &answer));
    EXPECT_EQ(answer, DWORD_PTR(TRUE)) << "the end is agreed to";
    EXPECT_TRUE(SendMessageTimeoutW(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    20000, &answer));
    EXPECT_EQ(answer, DWORD_PTR(TRUE));
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    SendMessageW(hidden, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    held = closed.load();
  });
  // The program's loop: the close request, and then the program's own ending.
  XEvent e = {};
  XNextEvent(dpy, &e);
  EXPECT_EQ(e.type, ClientMessage);
  EXPECT_EQ(e.xclient.window, w);
  EXPECT_EQ(Atom(e.xclient.data.l[0]), XInternAtom(dpy, "WM_DELETE_WINDOW", True));
  EXPECT_EQ(XPending(dpy), 0) << "one request";
  closed = true;
  XCloseDisplay(dpy);
  session_manager.join();
  session_grace_ms() = grace;
  EXPECT_TRUE(held) << "the hidden window answered only after the display was closed";
}

namespace {

// The window's thread waits in XNextEvent for its close request while another thread
// works on its window, then clicks the close box; the request must arrive however many
// calls came before it.
void close_after(Display* dpy, const char* what, const std::function<void(Window)>& calls) {
  SCOPED_TRACE(what);
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
  ASSERT_NE(w, 0u);
  Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, w, &del, 1);
  XMapWindow(dpy, w);
  XSync(dpy, True);
  HWND hwnd = impl(w)->hwnd;
  Watchdog dog(what, 120);
  std::thread other([&] {
    calls(w);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
  });
  XEvent e = {};
  do {
    XNextEvent(dpy, &e);
  } while (e.type != ClientMessage);
  other.join();
  EXPECT_EQ(e.xclient.window, w);
  EXPECT_EQ(Atom(e.xclient.data.l[0]), del);
  XDestroyWindow(dpy, w);
}

}  // namespace

TEST_F(XTest, TheCloseBoxWorksAfterAnotherThreadsCalls) {
  for (int pairs : {5, 30}) {
    close_after(dpy, pairs == 5 ? "5 unmap and map pairs" : "30 unmap and map pairs",
                [&](Window w) {
                  for (int i = 0; i < pairs; i++) {
                    XUnmapWindow(dpy, w);
                    XMapWindow(dpy, w);
                  }
                });
  }
  close_after(dpy, "unmaps, maps, moves and resizes", [&](Window w) {
    for (int i = 0; i < 10; i++) {
      XUnmapWindow(dpy, w);
      XMoveWindow(dpy, w, 20 + i, 30);
      XMapWindow(dpy, w);
      XResizeWindow(dpy, w, 150 + i, 90);
    }
  });
}

namespace {

// The I/O error handler of the waiting thread: it notes the display and ends the thread,
// as a program's handler may instead of returning (which exits the process).
std::atomic<Display*> g_lost{nullptr};

int end_waiting_thread(Display* display) {
  g_lost = display;
  ExitThread(7);
}

struct Waiter {
  Display* dpy;
  bool own_window;
  bool peek;
};

DWORD WINAPI wait_for_an_event(void* arg) {
  auto* w = static_cast<Waiter*>(arg);
  if (w->own_window) {
    Window win = XCreateSimpleWindow(w->dpy, 1, 10, 10, 80, 60, 1, 0, 0);
    XMapWindow(w->dpy, win);
  }
  XEvent e;
  if (w->peek) {
    XPeekEvent(w->dpy, &e);
  } else {
    XNextEvent(w->dpy, &e);
  }
  return 0;  // never: no event comes
}

}  // namespace

// Closing the display ends another thread's wait for its events through the I/O error
// handler, as Xlib ends a wait whose connection is gone; the default handler ends the
// process.
TEST(Display, ClosingEndsAnotherThreadsWaitThroughTheIOErrorHandler) {
  const Waiter kCases[] = {{nullptr, false, false}, {nullptr, true, false}, {nullptr, true, true}};
  for (Waiter w : kCases) {
    SCOPED_TRACE(std::string(w.peek ? "XPeekEvent" : "XNextEvent") +
                 (w.own_window ? ", the waiter's window mapped" : ", the waiter without a window"));
    w.dpy = XOpenDisplay(nullptr);
    ASSERT_NE(w.dpy, nullptr);
    g_lost = nullptr;
    XIOErrorHandler old = XSetIOErrorHandler(end_waiting_thread);
    Watchdog dog("the wait of a thread whose display was closed", 20);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, wait_for_an_event, &w, 0, &id);
    ASSERT_NE(thread, nullptr);
    for (;;) {
      {
        XLock lock(g_mu);
        if (waits_for_events(id)) break;
      }
      Sleep(1);
    }
    XCloseDisplay(w.dpy);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 7u) << "ended by the handler";
    EXPECT_EQ(g_lost.load(), w.dpy);
    EXPECT_EQ(XSetIOErrorHandler(old), end_waiting_thread);
  }
}

// Other threads' calls are made in slices between looks at the window's messages: an event
// that comes while a thousand calls wait is delivered before they are all made.
TEST_F(XTest, EventsArriveWhileOtherThreadsCallsAreMade) {
  Window w = XCreateSimpleWindow(dpy, 1, 10, 10, 200, 100, 1, 0, 0);
  ASSERT_NE(w, 0u);
  XMapWindow(dpy, w);
  XSync(dpy, True);
  HWND hwnd = impl(w)->hwnd;
  Watchdog dog("an event among a thousand calls", 120);
  on_other_thread([&] {
    // Held, so that the window's thread finds them all queued before the motion.
    XLockDisplay(dpy);
    for (int i = 0; i < 500; i++) {
      XMoveWindow(dpy, w, 10 + i % 7, 10);
      XResizeWindow(dpy, w, 200 + i % 5, 100);
    }
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    XUnlockDisplay(dpy);
  });
  XEvent e = {};
  do {
    XNextEvent(dpy, &e);
  } while (e.type != MotionNotify);
  EXPECT_EQ(e.xmotion.x, 3);
  EXPECT_TRUE(posted_calls_waiting()) << "the motion waited for every call";
  XSync(dpy, True);
  EXPECT_FALSE(posted_calls_waiting());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
  EXPECT_EQ(a.width, 200 + 499 % 5);
}
