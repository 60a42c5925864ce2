// The window procedure, driven by Win32 messages posted to a real window of the layer and
// read back as X events: the key table, key text, modifier state, buttons, capture, wheel,
// close request, size and paint; then the queue functions and the key side table's bound.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/xwin32/xtest.h"

namespace {

// The thread's key state while it lives (the window procedure reads it); all keys up and
// toggles off again afterwards, so that no case leaks into the next.
class HeldKeys {
 public:
  // SetKeyboardState replaces the calling thread's whole table, so a key that is not named here
  // counts as up. The high bit, 0x80, means held down and the low bit, 0x01, means toggled on.
  // Caps Lock therefore has two separate states: caps sets the toggle without holding the key,
  // while VK_CAPITAL in down holds the key without the toggle.
  explicit HeldKeys(const std::vector<int>& down, bool caps = false) {
    BYTE state[256] = {};
    for (int vk : down) state[vk] = 0x80;
    if (caps) state[VK_CAPITAL] = 0x01;
    SetKeyboardState(state);
  }
  // No copies, because the end of a copy would release the keys while the first object still
  // stands for them.
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys() {
    // The table is cleared, not put back to what it was before. Two of these must not overlap in
    // one thread, since the end of the inner one would also release the keys of the outer one.
    BYTE state[256] = {};
    SetKeyboardState(state);
  }
};

// The lParam of a key message: repeat count 1, the key's scan code, the extended-key bit,
// and for a release the previous-state and transition bits.
LPARAM key_lparam(UINT vk, bool extended = false, bool release = false) {
  // The scan code fills bits 16 to 23, and << binds tighter than |, so the repeat count stays in
  // the low word. With scan code 0x1E, as 'A' has on a US keyboard, a press gives 0x001E0001 and a
  // release 0xC01E0001.
  LPARAM l = 1 | LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) & 0xFF) << 16;
  if (extended) l |= LPARAM(1) << 24;
  if (release) l |= LPARAM(0xC0000000u);
  return l;
}

// Each case starts with a fresh window and an empty queue, so it can compare exact event counts.
// The messages go to the native handle, whose queue belongs to the test's own thread, and they
// become events when that thread calls into the X layer.
class EventTest : public XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // Parent 1 is the root window, the same id the cases expect in an event's root field. The size
    // matters later: the capture case uses (400, 300) as a point outside these 300 by 200 pixels.
    w = XCreateSimpleWindow(dpy, 1, 40, 50, 300, 200, 1, 0, 0);
    ASSERT_NE(w, 0u);
    // The assertion above leaves SetUp on failure, so the record is not read for window 0.
    hwnd = impl(w)->hwnd;
    // True discards whatever creating the window queued; otherwise the first post() of a case
    // would return those events along with its own.
    XSync(dpy, True);
  }

  // Every event that the posted message makes, oldest first.
  std::vector<XEvent> post(UINT message, WPARAM wparam, LPARAM lparam) {
    // Posting only queues the message. The window procedure runs inside drain(), when XPending
    // pumps the thread's messages, so a message that makes no event gives an empty vector.
    PostMessageW(hwnd, message, wparam, lparam);
    return drain();
  }

  // XPending is asked again before each event, so XNextEvent finds one queued and does not wait.
  // Events that are already in the queue come out too, which lets a case post several messages and
  // drain once.
  std::vector<XEvent> drain() {
    std::vector<XEvent> out;
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      out.push_back(e);
    }
    return out;
  }

  // The point (x, y) of the window's client area on the screen.
  POINT on_screen(int x, int y) {
    // Used for the expected root coordinates and for wheel messages, whose lParam holds a screen
    // point where the other mouse messages hold a client point.
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }

  Window w = 0;
  HWND hwnd = nullptr;
};

struct Lookup {
  int count;
  KeySym keysym;
  std::string text;
};

// The keysym starts at a value no case expects, so a lookup that leaves it untouched cannot pass
// as an answer. The text is cut by the returned count and not by a terminator, because
// XLookupString writes none; a count of 0 or less gives an empty string.
Lookup lookup(XEvent& e) {
  char buf[32] = {};
  KeySym keysym = 12345;
  int n = XLookupString(&e.xkey, buf, 31, &keysym, nullptr);
  return {n, keysym, std::string(buf, size_t(n > 0 ? n : 0))};
}

}  // namespace

// Shift and Caps Lock cancel each other for letters, so both together give a lower-case a. A digit
// keeps its keysym under Shift while its text changes: Shift with 9 gives XK_9 and "(". A
// punctuation key changes both under Shift and neither under Caps Lock. The extended bit is what
// tells the keypad's Enter from Return, as both arrive as VK_RETURN.
TEST_F(EventTest, KeyTable) {
  const struct {
    const char* name;
    UINT vk;
    bool shift, caps, extended;
    KeySym keysym;
    // A null pointer means that the text is not compared for that key; an empty string means that
    // there must be none.
    const char* text;
  } kCases[] = {
      {"a", 'A', false, false, false, XK_a, "a"},
      {"Shift a", 'A', true, false, false, XK_A, "A"},
      {"Caps Lock a", 'A', false, true, false, XK_A, "A"},
      {"Caps Lock Shift a", 'A', true, true, false, XK_a, "a"},
      {"z", 'Z', false, false, false, XK_z, "z"},
      {"0", '0', false, false, false, XK_0, "0"},
      {"Shift 9: the digit's keysym, the shifted text", '9', true, false, false, XK_9, "("},
      {"Caps Lock 5", '5', false, true, false, XK_5, "5"},
      {"BackSpace", VK_BACK, false, false, false, XK_BackSpace, "\b"},
      {"Tab", VK_TAB, false, false, false, XK_Tab, "\t"},
      {"Shift Tab", VK_TAB, true, false, false, XK_ISO_Left_Tab, "\t"},
      {"Return", VK_RETURN, false, false, false, XK_Return, "\r"},
      {"keypad Enter", VK_RETURN, false, false, true, XK_KP_Enter, "\r"},
      {"Escape", VK_ESCAPE, false, false, false, XK_Escape, "\x1b"},
      {"space", VK_SPACE, false, false, false, XK_space, " "},
      {"Prior", VK_PRIOR, false, false, true, XK_Prior, ""},
      {"Next", VK_NEXT, false, false, true, XK_Next, ""},
      {"End", VK_END, false, false, true, XK_End, ""},
      {"Home", VK_HOME, false, false, true, XK_Home, ""},
      {"Left", VK_LEFT, false, false, true, XK_Left, ""},
      {"Up", VK_UP, false, false, true, XK_Up, ""},
      {"Right", VK_RIGHT, false, false, true, XK_Right, ""},
      {"Down", VK_DOWN, false, false, true, XK_Down, ""},
      {"Insert", VK_INSERT, false, false, true, XK_Insert, ""},
      {"Delete", VK_DELETE, false, false, true, XK_Delete, nullptr},
      {"Shift_L", VK_SHIFT, true, false, false, XK_Shift_L, ""},
      {"Control_L", VK_CONTROL, false, false, false, XK_Control_L, ""},
      {"Alt_L", VK_MENU, false, false, false, XK_Alt_L, ""},
      {"Caps_Lock", VK_CAPITAL, false, false, false, XK_Caps_Lock, ""},
      {"KP_0", VK_NUMPAD0, false, false, false, XK_KP_0, nullptr},
      {"KP_9", VK_NUMPAD9, false, false, false, XK_KP_9, nullptr},
      {"KP_Multiply", VK_MULTIPLY, false, false, false, XK_KP_Multiply, "*"},
      {"KP_Add", VK_ADD, false, false, false, XK_KP_Add, "+"},
      {"KP_Subtract", VK_SUBTRACT, false, false, false, XK_KP_Subtract, "-"},
      {"KP_Decimal", VK_DECIMAL, false, false, false, XK_KP_Decimal, "."},
      {"KP_Divide", VK_DIVIDE, false, false, true, XK_KP_Divide, "/"},
      {"F1", VK_F1, false, false, false, XK_F1, ""},
      {"F12", VK_F12, false, false, false, XK_F12, ""},
      {"F24", VK_F24, false, false, false, XK_F24, nullptr},
      {"semicolon", VK_OEM_1, false, false, false, XK_semicolon, ";"},
      {"colon", VK_OEM_1, true, false, false, XK_colon, ":"},
      {"equal", VK_OEM_PLUS, false, false, false, XK_equal, "="},
      {"plus", VK_OEM_PLUS, true, false, false, XK_plus, "+"},
      {"comma", VK_OEM_COMMA, false, false, false, XK_comma, ","},
      {"less", VK_OEM_COMMA, true, false, false, XK_less, "<"},
      {"minus", VK_OEM_MINUS, false, false, false, XK_minus, "-"},
      {"underscore", VK_OEM_MINUS, true, false, false, XK_underscore, "_"},
      {"period", VK_OEM_PERIOD, false, false, false, XK_period, "."},
      {"greater", VK_OEM_PERIOD, true, false, false, XK_greater, ">"},
      {"slash", VK_OEM_2, false, false, false, XK_slash, "/"},
      {"question", VK_OEM_2, true, false, false, XK_question, "?"},
      {"grave", VK_OEM_3, false, false, false, XK_grave, "`"},
      {"asciitilde", VK_OEM_3, true, false, false, XK_asciitilde, "~"},
      {"bracketleft", VK_OEM_4, false, false, false, XK_bracketleft, "["},
      {"braceleft", VK_OEM_4, true, false, false, XK_braceleft, "{"},
      {"backslash", VK_OEM_5, false, false, false, XK_backslash, "\\"},
      {"bar", VK_OEM_5, true, false, false, XK_bar, "|"},
      {"bracketright", VK_OEM_6, false, false, false, XK_bracketright, "]"},
      {"braceright", VK_OEM_6, true, false, false, XK_braceright, "}"},
      {"apostrophe", VK_OEM_7, false, false, false, XK_apostrophe, "'"},
      {"quotedbl", VK_OEM_7, true, false, false, XK_quotedbl, "\""},
      {"Caps Lock leaves punctuation alone", VK_OEM_4, false, true, false, XK_bracketleft, "["},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The keys stay held until the end of the loop body, so the release is translated under the
    // same modifiers as the press and must give the same keysym.
    HeldKeys keys(c.shift ? std::vector<int>{VK_SHIFT} : std::vector<int>{}, c.caps);
    std::vector<XEvent> press = post(WM_KEYDOWN, c.vk, key_lparam(c.vk, c.extended));
    ASSERT_EQ(press.size(), 1u);
    XEvent& e = press[0];
    EXPECT_EQ(e.type, KeyPress);
    EXPECT_EQ(e.xkey.keycode, c.vk) << "the virtual-key code";
    EXPECT_EQ(e.xkey.window, w);
    EXPECT_EQ(e.xkey.root, 1u);
    EXPECT_EQ(e.xkey.subwindow, 0u);
    EXPECT_EQ(e.xkey.same_screen, True);
    // The expected mask comes from the held keys alone, not from the key in the message. The
    // Control_L row holds nothing in the table and expects 0, while the Shift_L row holds Shift
    // and expects ShiftMask. Shift with Caps Lock gives 1 | 2 = 3.
    EXPECT_EQ(e.xkey.state, unsigned((c.shift ? ShiftMask : 0) | (c.caps ? LockMask : 0)));
    Lookup got = lookup(e);
    EXPECT_EQ(got.keysym, c.keysym) << std::hex << got.keysym;
    if (c.text) {
      EXPECT_EQ(got.text, c.text);
    }
    // Index 0 gives the keysym found when the key was pressed, modifiers included: Shift with a
    // gives XK_A here too, not the unshifted XK_a.
    EXPECT_EQ(XLookupKeysym(&e.xkey, 0), c.keysym);

    std::vector<XEvent> release = post(WM_KEYUP, c.vk, key_lparam(c.vk, c.extended, true));
    ASSERT_EQ(release.size(), 1u);
    EXPECT_EQ(release[0].type, KeyRelease);
    Lookup up = lookup(release[0]);
    EXPECT_EQ(up.count, 0) << "a release has no text";
    EXPECT_EQ(up.keysym, c.keysym) << "but its keysym";
  }
}

// Several rows sit right at the edges of the ranges that are translated: 0x3A follows '9' (0x39),
// 0x88 follows F24 (0x87), and 0x6C lies between keypad plus (0x6B) and minus (0x6D). A range that
// is one code too wide would show up here. The release is tried as well, so that a program gets no
// release without a press.
TEST_F(EventTest, KeysOutsideTheTableMakeNoEvent) {
  const struct {
    const char* name;
    UINT vk;
  } kCases[] = {
      {"left Windows key", VK_LWIN},
      {"menu key", VK_APPS},
      {"Num Lock", VK_NUMLOCK},
      {"keypad separator", 0x6C},
      {"between digits and A", 0x3A},
      {"after F24", 0x88},
      {"the 102nd key", VK_OEM_102},
      {"left Shift by side", VK_LSHIFT},
      {"no key", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(post(WM_KEYDOWN, c.vk, key_lparam(c.vk)).empty()) << c.name;
    EXPECT_TRUE(post(WM_KEYUP, c.vk, key_lparam(c.vk, false, true)).empty()) << c.name;
  }
}

TEST_F(EventTest, SystemKeysAreOnlyKeys) {
  HeldKeys keys({VK_MENU});
  // Alt with F4 would close the window through DefWindowProcW; here it is two key events.
  std::vector<XEvent> got = post(WM_SYSKEYDOWN, VK_F4, key_lparam(VK_F4) | LPARAM(1) << 29);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KeyPress);
  EXPECT_EQ(lookup(got[0]).keysym, KeySym(XK_F4));
  EXPECT_EQ(got[0].xkey.state, unsigned(Mod1Mask));
  // Bit 29 is the context code, which Windows sets in a key message while Alt is down. The F10
  // message below leaves it clear, as Windows does for F10 pressed without Alt.
  got = post(WM_SYSKEYUP, VK_F4, key_lparam(VK_F4, false, true) | LPARAM(1) << 29);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KeyRelease);
  // F10 alone is a system key too, and does not enter a menu mode.
  got = post(WM_SYSKEYDOWN, VK_F10, key_lparam(VK_F10));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(lookup(got[0]).keysym, KeySym(XK_F10));
  // Looked at last, after the queue has been drained, so that a close started by Alt with F4 would
  // have taken effect by now.
  EXPECT_TRUE(IsWindow(hwnd));
}

// The mask has to come from the thread's key table and not from the message. The motion and button
// messages below are posted with wParam 0, which claims that no button is down, and still must
// carry the button masks. For the row with everything held, Shift 1, Lock 2, Control 4 and Mod1 8
// make 0x0F, and the three buttons add 0x100, 0x200 and 0x400, which gives 0x70F.
TEST_F(EventTest, StateMaskFollowsTheKeyState) {
  const struct {
    const char* name;
    std::vector<int> down;
    bool caps;
    unsigned state;
  } kCases[] = {
      {"nothing", {}, false, 0},
      {"Shift", {VK_SHIFT}, false, ShiftMask},
      {"Caps Lock toggled on", {}, true, LockMask},
      {"Caps Lock held but not toggled", {VK_CAPITAL}, false, 0},
      {"Control", {VK_CONTROL}, false, ControlMask},
      {"Alt", {VK_MENU}, false, Mod1Mask},
      {"left button", {VK_LBUTTON}, false, Button1Mask},
      {"middle button", {VK_MBUTTON}, false, Button2Mask},
      {"right button", {VK_RBUTTON}, false, Button3Mask},
      {"all", {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}, true, 0x70F},
  };
  for (const auto& c : kCases) {
    HeldKeys keys(c.down, c.caps);
    // Key, button and motion events all carry it.
    std::vector<XEvent> got = post(WM_KEYDOWN, VK_F2, key_lparam(VK_F2));
    // Both messages are queued before one drain, so the order of posting fixes the indices below:
    // the key at 0, the motion at 1, the button at 2. The release of the left button still reports
    // Button1Mask when the table says that the button is held.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
    for (const XEvent& e : drain()) got.push_back(e);
    ASSERT_EQ(got.size(), 3u) << c.name;
    EXPECT_EQ(got[0].xkey.state, c.state) << c.name;
    EXPECT_EQ(got[1].xmotion.state, c.state) << c.name;
    EXPECT_EQ(got[2].xbutton.state, c.state) << c.name;
  }
}

TEST_F(EventTest, MessageTable) {
  struct Want {
    int type;
    // 0 for events that have no button; the loop compares it just for presses and releases.
    unsigned button;
  };
  // The wheel rows aim at client point (15, 25), turned into screen coordinates because that is
  // what WM_MOUSEWHEEL carries. The events must come back with 15 and 25.
  const POINT wheel_at = on_screen(15, 25);
  const LPARAM wheel_lp = MAKELPARAM(wheel_at.x, wheel_at.y);
  const struct {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    // The events expected in order; an empty list means that the message makes none. A wheel
    // message gives one press and release pair for each whole 120 of its delta, and at least one
    // pair: 100 gives 1, 180 gives 1, 240 gives 2 and -360 gives 3. Button 4 stands for a positive
    // delta and button 5 for a negative one.
    std::vector<Want> events;
  } kCases[] = {
      {"motion", WM_MOUSEMOVE, 0, MAKELPARAM(30, 40), {{MotionNotify, 0}}},
      {"motion outside, captured", WM_MOUSEMOVE, 0, MAKELPARAM(-3, -7), {{MotionNotify, 0}}},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20), {{ButtonPress, 1}}},
      {"middle down", WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 20), {{ButtonPress, 2}}},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 20), {{ButtonPress, 3}}},
      {"left up", WM_LBUTTONUP, 0, MAKELPARAM(11, 21), {{ButtonRelease, 1}}},
      {"middle up", WM_MBUTTONUP, 0, MAKELPARAM(11, 21), {{ButtonRelease, 2}}},
      {"right up", WM_RBUTTONUP, 0, MAKELPARAM(11, 21), {{ButtonRelease, 3}}},
      {"left double click: a press",
       WM_LBUTTONDBLCLK,
       MK_LBUTTON,
       MAKELPARAM(5, 6),
       {{ButtonPress, 1}}},
      {"right double click: a press",
       WM_RBUTTONDBLCLK,
       MK_RBUTTON,
       MAKELPARAM(5, 6),
       {{ButtonPress, 3}}},
      {"one notch away",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, 120),
       wheel_lp,
       {{ButtonPress, 4}, {ButtonRelease, 4}}},
      {"one notch towards",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, WORD(-120)),
       wheel_lp,
       {{ButtonPress, 5}, {ButtonRelease, 5}}},
      {"three notches towards",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, WORD(-360)),
       wheel_lp,
       {{ButtonPress, 5},
        {ButtonRelease, 5},
        {ButtonPress, 5},
        {ButtonRelease, 5},
        {ButtonPress, 5},
        {ButtonRelease, 5}}},
      {"two notches away",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, 240),
       wheel_lp,
       {{ButtonPress, 4}, {ButtonRelease, 4}, {ButtonPress, 4}, {ButtonRelease, 4}}},
      {"part of a notch is one",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, 100),
       wheel_lp,
       {{ButtonPress, 4}, {ButtonRelease, 4}}},
      {"a notch and a half is one",
       WM_MOUSEWHEEL,
       MAKEWPARAM(0, 180),
       wheel_lp,
       {{ButtonPress, 4}, {ButtonRelease, 4}}},
      {"characters are not events", WM_CHAR, 'a', 1, {}},
      {"dead characters neither", WM_DEADCHAR, '^', 1, {}},
      {"focus is not an event", WM_SETFOCUS, 0, 0, {}},
      {"close request", WM_CLOSE, 0, 0, {{ClientMessage, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<XEvent> got = post(c.message, c.wparam, c.lparam);
    // A fatal check, because the loop below indexes the expected list by the position of the event
    // received.
    ASSERT_EQ(got.size(), c.events.size());
    for (size_t i = 0; i < got.size(); i++) {
      const XEvent& e = got[i];
      EXPECT_EQ(e.type, c.events[i].type) << i;
      EXPECT_EQ(e.xany.window, w);
      EXPECT_EQ(e.xany.display, dpy);
      EXPECT_EQ(e.xany.send_event, False);
      // Applies to the wheel rows, where one message makes several events: each event gets the
      // next serial, rather than all of them sharing that of the message.
      if (i > 0) {
        EXPECT_EQ(e.xany.serial, got[i - 1].xany.serial + 1) << "one serial each";
      }
      if (e.type == ButtonPress || e.type == ButtonRelease) {
        EXPECT_EQ(e.xbutton.button, c.events[i].button);
        EXPECT_EQ(e.xbutton.root, 1u);
        EXPECT_EQ(e.xbutton.same_screen, True);
        if (c.message == WM_MOUSEWHEEL) {
          EXPECT_EQ(e.xbutton.x, 15) << "the screen point in client coordinates";
          EXPECT_EQ(e.xbutton.y, 25);
          // Wheel events report 0 as their root position, although the message did carry the
          // screen point.
          EXPECT_EQ(e.xbutton.x_root, 0);
          EXPECT_EQ(e.xbutton.y_root, 0);
        } else {
          // LOWORD and HIWORD are unsigned, so short() brings the sign back: -3 travels as 0xFFFD,
          // which would otherwise read as 65533. Coordinates go negative when a captured mouse
          // moves left of or above the client area.
          POINT p = on_screen(short(LOWORD(c.lparam)), short(HIWORD(c.lparam)));
          EXPECT_EQ(e.xbutton.x, short(LOWORD(c.lparam)));
          EXPECT_EQ(e.xbutton.y, short(HIWORD(c.lparam)));
          EXPECT_EQ(e.xbutton.x_root, p.x);
          EXPECT_EQ(e.xbutton.y_root, p.y);
        }
      }
      if (e.type == MotionNotify) {
        POINT p = on_screen(short(LOWORD(c.lparam)), short(HIWORD(c.lparam)));
        EXPECT_EQ(e.xmotion.x, short(LOWORD(c.lparam))) << "signed";
        EXPECT_EQ(e.xmotion.y, short(HIWORD(c.lparam)));
        EXPECT_EQ(e.xmotion.x_root, p.x);
        EXPECT_EQ(e.xmotion.y_root, p.y);
        EXPECT_EQ(e.xmotion.is_hint, 0);
      }
    }
  }
  // The double-click rows are presses with no release after them, so a capture they took would
  // outlast the case.
  ReleaseCapture();
}

TEST_F(EventTest, CaptureLastsWhileAnyButtonIsDown) {
  // Starts from no capture, so that the check after the first press shows what that press did.
  ReleaseCapture();
  post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  EXPECT_EQ(GetCapture(), hwnd) << "any press captures the mouse";
  post(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(1, 1));
  // The wParam of a button message lists the buttons that are down once it has happened. This
  // release still names the right button, so the capture stays; the release of the right button
  // names none, and the capture ends.
  post(WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(400, 300));
  EXPECT_EQ(GetCapture(), hwnd) << "the right button is still down";
  std::vector<XEvent> got = post(WM_RBUTTONUP, 0, MAKELPARAM(400, 300));
  EXPECT_EQ(GetCapture(), nullptr) << "the last release ends the capture";
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].xbutton.x, 400) << "a release outside the window still reports";
}

// The rows share one window, and a protocol stays set on it, so the row without a protocol has to
// come first. The program decides whether to close: after each request both the native window and
// its record must still be there.
TEST_F(EventTest, CloseRequestCarriesTheWindowsProtocolAndDestroysNothing) {
  Atom mine = XInternAtom(dpy, "BRISK_TEST_CLOSE", False);
  const struct {
    const char* name;
    Atom protocol;  // 0: none set
    Atom expected;
  } kCases[] = {
      {"no protocol set", 0, XInternAtom(dpy, "WM_DELETE_WINDOW", False)},
      {"the window's protocol", mine, mine},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.protocol) XSetWMProtocols(dpy, w, const_cast<Atom*>(&c.protocol), 1);
    // The system's close command, as the window manager's close box gives it.
    DWORD before = GetTickCount();
    // Sent and not posted, so the procedure handles it before the call returns. The default
    // handling of SC_CLOSE turns it into WM_CLOSE, and the two messages together must give a
    // single event.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::vector<XEvent> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, ClientMessage);
    EXPECT_EQ(got[0].xclient.window, w);
    // True asks for an existing atom without making one, so this also shows that the layer itself
    // has interned the name.
    EXPECT_EQ(got[0].xclient.message_type, XInternAtom(dpy, "WM_PROTOCOLS", True));
    EXPECT_EQ(got[0].xclient.format, 32);
    // data.l[0] holds the protocol atom and data.l[1] the time, the layout an X program expects of
    // a WM_PROTOCOLS message.
    EXPECT_EQ(Atom(got[0].xclient.data.l[0]), c.expected);
    EXPECT_GE(DWORD(got[0].xclient.data.l[1]), before) << "the time of the request";
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(impl(w)->hwnd, hwnd);
  }
  // A quit message of the thread is a close request of no window, at time 0.
  PostQuitMessage(0);
  std::vector<XEvent> got = drain();
  ASSERT_EQ(got.size(), 1u);
  // WM_QUIT belongs to the thread and names no window, so there is no record to take a protocol
  // from and the default WM_DELETE_WINDOW is used, even though the window above has its own
  // protocol by now.
  EXPECT_EQ(got[0].xclient.window, 0u);
  EXPECT_EQ(Atom(got[0].xclient.data.l[0]), XInternAtom(dpy, "WM_DELETE_WINDOW", True));
  EXPECT_EQ(got[0].xclient.data.l[1], 0);
}

TEST_F(EventTest, SizeChangesFollowTheClientArea) {
  // SetWindowPos takes the outer size, so the wanted client size is first widened by the frame and
  // caption. AdjustWindowRect moves left and top below 0, which is why the differences are used
  // and not right and bottom. The result fits a window that has this same style and no menu.
  auto client_resize = [&](int width, int height) {
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // The order of the rows matters: the second repeats the size of the first to show that an
  // unchanged size makes no event, and the third leaves the window at 250 by 260, which the
  // minimise check at the end relies on.
  const struct {
    const char* name;
    long mask;
    int width, height;
    bool configure;
  } kCases[] = {
      {"selected", StructureNotifyMask, 320, 180, true},
      {"the same size again", StructureNotifyMask, 320, 180, false},
      {"not selected", ExposureMask, 250, 260, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    XSelectInput(dpy, w, c.mask);
    client_resize(c.width, c.height);
    std::vector<XEvent> got = drain();
    // The record follows the client area whether or not the program selected the event; the mask
    // decides just the ConfigureNotify.
    EXPECT_EQ(impl(w)->width, c.width);
    EXPECT_EQ(impl(w)->height, c.height);
    ASSERT_EQ(got.size(), c.configure ? 1u : 0u);
    if (c.configure) {
      EXPECT_EQ(got[0].type, ConfigureNotify);
      EXPECT_EQ(got[0].xconfigure.event, w);
      EXPECT_EQ(got[0].xconfigure.window, w);
      EXPECT_EQ(got[0].xconfigure.x, 0);
      EXPECT_EQ(got[0].xconfigure.width, c.width);
      EXPECT_EQ(got[0].xconfigure.height, c.height);
    }
  }
  // A minimised window reports 0 by 0: the back buffer stays.
  XSelectInput(dpy, w, StructureNotifyMask);
  EXPECT_TRUE(post(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0)).empty());
  // Still the width from the last row. Taking over 0 by 0 would lose the contents that the window
  // needs again when it is restored.
  EXPECT_EQ(impl(w)->width, 250);
}

// A client area as large as the screen has a frame around it that reaches past the
// screen; Windows would clip such a window to the screen, X keeps the size asked for.
TEST_F(XTest, WindowsAsLargeAsTheScreenKeepTheirSize) {
  // Two pixels less than the screen each way, so that the client area fits but the frame does not.
  // On a 1920 by 1080 screen the window asks for 1918 by 1078, and the resize below for 2018 by
  // 1128, which is larger than the screen even without its frame.
  const int width = BKXDisplayWidth(dpy, 0) - 2, height = BKXDisplayHeight(dpy, 0) - 2;
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, unsigned(width), unsigned(height), 1, 0, 0);
  ASSERT_NE(impl(w), nullptr) << "no window of " << width << " by " << height;
  RECT r;
  ASSERT_TRUE(GetClientRect(impl(w)->hwnd, &r));
  // A client rectangle starts at (0, 0), so right and bottom are its width and height.
  EXPECT_EQ(r.right, width);
  EXPECT_EQ(r.bottom, height);
  XResizeWindow(dpy, w, unsigned(width + 100), unsigned(height + 50));
  GetClientRect(impl(w)->hwnd, &r);
  EXPECT_EQ(r.right, width + 100);
  EXPECT_EQ(r.bottom, height + 50);
  EXPECT_EQ(impl(w)->width, width + 100);
}

// A message sent to the window while another thread holds the display (this thread waits
// unlocked in XNextEvent then) is put off until the thread pumps again, and not lost.
TEST_F(EventTest, MessagesWhileAnotherThreadHoldsTheLockAreKept) {
  XSelectInput(dpy, w, StructureNotifyMask);
  // The hand-over between the threads: 1 means that the holder has the display lock, 2 that it may
  // let go. Between the two, this thread must not call anything that takes the lock, since the
  // holder would wait for step 2 and this thread for the holder.
  std::atomic<int> step{0};
  std::thread holder([&] {
    XLockDisplay(dpy);
    step = 1;
    while (step != 2) std::this_thread::yield();
    XUnlockDisplay(dpy);
  });
  while (step != 1) std::this_thread::yield();
  RECT r = {0, 0, 333, 111};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  // For a window of the calling thread, both this and the SendMessageW below run the window
  // procedure at once, so they reach it while the other thread certainly holds the lock. A posted
  // message would just wait in the queue and test nothing.
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(hwnd, WM_KEYDOWN, 'Q', key_lparam('Q'));
  step = 2;
  holder.join();
  std::vector<XEvent> got = drain();
  // Read after the drain, as the size that was put off is applied when this thread pumps again.
  EXPECT_EQ(impl(w)->width, 333);
  EXPECT_EQ(impl(w)->height, 111);
  ASSERT_EQ(got.size(), 2u);
  // The messages put off keep their order: the resize came before the key.
  EXPECT_EQ(got[0].type, ConfigureNotify);
  EXPECT_EQ(got[0].xconfigure.width, 333);
  EXPECT_EQ(got[1].type, KeyPress);
  EXPECT_EQ(lookup(got[1]).keysym, KeySym(XK_q));
}

TEST_F(EventTest, PaintPresentsAndExposesOnlyWhenSelected) {
  // The window has to be visible for Windows to send it paint messages and for its pixels to be
  // read back. The XSync after it throws away the events that the mapping made, which would
  // otherwise be counted with those of the first row.
  XMapWindow(dpy, w);
  XSync(dpy, True);
  HWND h = hwnd;
  // Reads the window itself, not the back buffer. A COLORREF keeps red in its low byte, so the
  // channels are put back in the X order: red 0x33, green 0x66 and blue 0xCC give 0x3366CC.
  auto shown = [h](int x, int y) {
    HDC dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
  };
  const struct {
    const char* name;
    long mask;
    uint32_t colour;
  } kCases[] = {{"selected", ExposureMask, 0x3366CC}, {"not selected", 0, 0xCC6633}};
  // The rows use different colours, so the second cannot pass on pixels left by the first.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    XSelectInput(dpy, w, c.mask);
    XSetForeground(dpy, gc, c.colour);
    XFillRectangle(dpy, w, gc, 0, 0, 300, 200);  // not flushed: only a repaint shows it
    // Left, top, right and bottom, where the Expose event has a width and height: 25 - 5 = 20 and
    // 46 - 6 = 40. The pixel read at (10, 10) lies inside this part.
    RECT r = {5, 6, 25, 46};
    InvalidateRect(hwnd, &r, FALSE);
    std::vector<XEvent> got = drain();
    EXPECT_EQ(shown(10, 10), c.colour) << "the repaint presents the back buffer";
    // The mask decides whether the program hears of the repaint; the back buffer is presented
    // either way.
    if (c.mask) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, Expose);
      EXPECT_EQ(got[0].xexpose.x, 5);
      EXPECT_EQ(got[0].xexpose.y, 6);
      EXPECT_EQ(got[0].xexpose.width, 20);
      EXPECT_EQ(got[0].xexpose.height, 40);
      EXPECT_EQ(got[0].xexpose.count, 0);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

// A window made straight from the layer's window class has the layer's procedure but no record
// behind it. Input and close requests need no record and still make events, with window 0 and the
// default close protocol; a size change has nowhere to be kept and makes none.
TEST_F(EventTest, WindowWithoutARecordStillMakesInputEvents) {
  HWND bare = CreateWindowExW(0, kWindowClass, L"bare", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(bare, nullptr);
  PostMessageW(bare, WM_KEYDOWN, 'B', key_lparam('B'));
  PostMessageW(bare, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 3));
  PostMessageW(bare, WM_CLOSE, 0, 0);
  PostMessageW(bare, WM_SIZE, 0, MAKELPARAM(50, 60));
  std::vector<XEvent> got = drain();
  // The press above took the mouse and no release follows it.
  ReleaseCapture();
  ASSERT_EQ(got.size(), 3u) << "key, button and close; the size is ignored";
  EXPECT_EQ(got[0].type, KeyPress);
  EXPECT_EQ(got[1].type, ButtonPress);
  EXPECT_EQ(got[2].type, ClientMessage);
  EXPECT_EQ(Atom(got[2].xclient.data.l[0]), XInternAtom(dpy, "WM_DELETE_WINDOW", True));
  for (const XEvent& e : got) EXPECT_EQ(e.xany.window, 0u) << "the raw user data";
  DestroyWindow(bare);
}

TEST_F(EventTest, QueueFunctions) {
  // The queue holds motion, close, K, L. The checks take K from the middle by mask, then the close
  // by type, which leaves motion and L for XNextEvent in their old order.
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  PostMessageW(hwnd, WM_KEYDOWN, 'K', key_lparam('K'));
  PostMessageW(hwnd, WM_KEYDOWN, 'L', key_lparam('L'));
  EXPECT_EQ(XPending(dpy), 4);

  XEvent peeked, next;
  XPeekEvent(dpy, &peeked);
  EXPECT_EQ(XPending(dpy), 4) << "peeking takes nothing";
  // Every mask bit there is: a ClientMessage is never taken this way.
  XEvent e;
  ASSERT_EQ(XCheckMaskEvent(dpy, KeyPressMask, &e), True);
  EXPECT_EQ(e.xkey.keycode, unsigned('K')) << "the oldest key press";
  EXPECT_EQ(XLookupKeysym(&e.xkey, 0), KeySym(XK_k));
  // With K gone, the queue holds motion, close and L. The mask leaves out key presses and motion,
  // so the close request is the one event it could match, and it must not.
  EXPECT_EQ(XCheckMaskEvent(dpy, ~0L & ~KeyPressMask & ~PointerMotionMask, &e), False);
  ASSERT_EQ(XCheckTypedEvent(dpy, ClientMessage, &e), True);
  EXPECT_EQ(XCheckTypedEvent(dpy, ClientMessage, &e), False);
  XNextEvent(dpy, &next);
  EXPECT_EQ(peeked.type, next.type) << "peek, then next: the same event";
  EXPECT_EQ(peeked.xany.serial, next.xany.serial);
  EXPECT_EQ(peeked.xmotion.x, next.xmotion.x);
  EXPECT_EQ(next.type, MotionNotify) << "the earlier motion kept its place";
  XNextEvent(dpy, &next);
  EXPECT_EQ(next.xkey.keycode, unsigned('L'));
  // The text of L is still right after other events were taken from around it.
  EXPECT_EQ(lookup(next).text, "l");
  EXPECT_EQ(XPending(dpy), 0);
}

// While XNextEvent waits, the lock is free: another thread draws, then wakes it.
TEST_F(EventTest, NextEventReleasesTheLockWhileItWaits) {
  Pixmap p = XCreatePixmap(dpy, w, 4, 4, 32);
  // The other thread gets a GC of its own, so the fixture's gc is not changed from there.
  GC other = XCreateGC(dpy, p, 0, nullptr);
  std::atomic<bool> drawn{false};
  std::thread t([&] {
    // Gives the test thread time to start waiting in XNextEvent. The checks do not depend on the
    // exact timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The drawing calls need the display lock. If XNextEvent kept it while waiting, this thread
    // would stop here, the message below would never be posted, and both would wait for ever.
    XSetForeground(dpy, other, 0x00AA00);
    XFillRectangle(dpy, p, other, 0, 0, 4, 4);
    // Set before the message is posted, so the event cannot arrive while it is still false.
    drawn = true;
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
  });
  XEvent e;
  XNextEvent(dpy, &e);
  EXPECT_TRUE(drawn) << "the other thread drew while this one waited";
  EXPECT_EQ(e.type, MotionNotify);
  EXPECT_EQ(e.xmotion.x, 7);
  t.join();
  EXPECT_EQ(pixel_at(p, 2, 2), 0x00AA00u);
}

// An event that a program filled in by itself has no answer on file. The lookup then returns 0 and
// sets the keysym to 0 but leaves the buffer alone, and a null event is accepted too. The starting
// values 99 and 'x' make the difference visible.
TEST(KeyText, LookupOfEventsTheLayerDidNotMake) {
  XEvent e = {};
  e.xkey.type = KeyPress;
  e.xkey.serial = 0x7FFFFFF0;
  char buf[8] = {'x'};
  KeySym keysym = 99;
  EXPECT_EQ(XLookupString(&e.xkey, buf, 8, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, 0u);
  EXPECT_EQ(buf[0], 'x') << "nothing written";
  EXPECT_EQ(XLookupKeysym(&e.xkey, 0), 0u);
  EXPECT_EQ(XLookupString(nullptr, buf, 8, &keysym, nullptr), 0);
}

TEST_F(EventTest, LookupCutsTheTextToTheBuffer) {
  std::vector<XEvent> got = post(WM_KEYDOWN, 'M', key_lparam('M'));
  ASSERT_EQ(got.size(), 1u);
  char buf[4] = {'-', '-', '-', '-'};
  // Neither a size of 0 nor a null buffer lets any text out, so both report 0 characters. The null
  // keysym pointer shows that a caller may ask for the text alone.
  EXPECT_EQ(XLookupString(&got[0].xkey, buf, 0, nullptr, nullptr), 0);
  EXPECT_EQ(XLookupString(&got[0].xkey, nullptr, 4, nullptr, nullptr), 0);
  EXPECT_EQ(XLookupString(&got[0].xkey, buf, 4, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(buf, 4), "m---") << "no terminator written";
}

// Every key press files its answer, and every event the program still holds keeps it,
// however many came after it; typing the same keys adds nothing to the table. A posted key
// is slow to go through Wine's window procedure, so the long run files its events as the
// procedure does, and a shorter run goes through posted messages.
TEST_F(EventTest, KeyTextStaysBoundedOverManyKeyPresses) {
  // One answer for each letter's press and one for its release.
  const size_t kBound = 52;
  // Stands for a program that keeps its events: they have left the queue but must still be
  // answered correctly later.
  std::vector<XEvent> held;
  auto take_all = [&] {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      held.push_back(e);
    }
  };
  // The wanted letter comes from the key code: 'C' is 'A' + 2, so it gives 'c'. The keysym of a
  // Latin letter equals its character code, so one value serves for both checks. A failed ASSERT
  // leaves this lambda, not the whole test.
  auto check_held = [&] {
    for (XEvent& e : held) {
      char want = char('a' + (e.xkey.keycode - 'A'));
      Lookup got = lookup(e);
      ASSERT_EQ(got.text, e.type == KeyPress ? std::string(1, want) : "") << e.xkey.serial;
      ASSERT_EQ(got.keysym, KeySym(want)) << e.xkey.serial;
    }
  };

  for (int i = 0; i < 100000; i++) {
    UINT vk = 'A' + UINT(i % 26);
    XEvent ev = {};
    ev.xkey.type = KeyPress;
    ev.xkey.window = w;
    ev.xkey.keycode = vk;
    {
      // The queue, the serial counter and the key table are shared, so the lock covers all three
      // steps: no other event can come between queuing this one and reading its serial. The inner
      // braces release it before take_all() calls the X functions.
      XLock lock(g_mu);
      ASSERT_TRUE(enqueue(ev));
      // The local event gets the serial just given to the queued one, because the answer must be
      // filed for the event that the program will receive.
      ev.xkey.serial = g_serial;
      char letter = char('a' + (vk - 'A'));
      std::string text(1, letter);
      store_key(ev.xkey, KeySym(letter), &text);
    }
    // The queue is emptied after every 100 presses and the bound checked at once. By then each
    // letter has come round at least three times, so a table that grew with each press would pass
    // the bound of 52 in the first round.
    if (i % 100 == 99) {
      take_all();
      ASSERT_LE(key_answers(), kBound) << "after " << i + 1 << " presses";
    }
  }
  // Looks up all 100000 events, the first of them long after its own press.
  check_held();

  // A program that takes 300 presses and their releases before it looks any of them up.
  held.clear();
  for (int i = 0; i < 300; i++) {
    UINT vk = 'A' + UINT(i % 26);
    PostMessageW(hwnd, WM_KEYDOWN, vk, key_lparam(vk));
    PostMessageW(hwnd, WM_KEYUP, vk, key_lparam(vk, false, true));
    if (i % 100 == 99) take_all();
  }
  take_all();
  // 300 presses and 300 releases. Here both halves of the bound count: 26 letters with one answer
  // for a press and one for a release make 52.
  ASSERT_EQ(held.size(), 600u);
  EXPECT_LE(key_answers(), kBound);
  check_held();

  // Events still queued keep their answers, however many.
  for (int i = 0; i < 600; i++) PostMessageW(hwnd, WM_KEYDOWN, 'Q', key_lparam('Q'));
  // False keeps the events: this call pumps the posted messages into the queue without discarding
  // any.
  XSync(dpy, False);
  ASSERT_EQ(XPending(dpy), 600);
  XEvent e;
  while (XPending(dpy) > 1) XCheckTypedEvent(dpy, KeyPress, &e);
  // The loop above has taken 599 of the 600 events, so this is the last one, looked at while it is
  // still in the queue.
  XPeekEvent(dpy, &e);
  EXPECT_EQ(lookup(e).text, "q") << "the last queued event, 599 events later";
  XSync(dpy, True);
  XCloseDisplay(dpy);
  EXPECT_EQ(key_answers(), 0u) << "closing the display lets its answers go";
  // Opened again so that dpy does not stay a pointer to the closed display when the fixture
  // finishes.
  dpy = XOpenDisplay(nullptr);
}
