// Keys: virtual-key codes to keysyms, the text of a key press, and the modifier and button
// state mask.
//
// The X keycode field carries the Win32 virtual-key code, which cannot be translated after
// the fact (the keyboard state has moved on), so the window procedure translates at once
// and files the result under the event's serial (key_events.cpp).
#include <algorithm>
#include <string>

#include "xwin32/win32/internal.h"

namespace {

// One row of the translation table: the virtual keys first..last become keysym plus their
// distance from first; with Shift held they become shifted (plus the distance) instead,
// where shifted is nonzero. Caps Lock flips Shift for the rows marked caps (the letters).
// A key message with the extended-key bit set gives extended instead, where it is nonzero:
// the keypad's Enter is the main Enter key with that bit. The punctuation rows follow the
// United States layout whatever layout is active. Sorted by first.
struct KeyRow {
  uint8_t first;
  uint8_t last;
  KeySym keysym;
  KeySym shifted;
  bool caps;
  KeySym extended;
};

// {first, last, keysym, keysym with Shift, Caps Lock applies, keysym when extended}
constexpr KeyRow kKeys[] = {
    {VK_BACK, VK_BACK, XK_BackSpace, 0, false, 0},
    {VK_TAB, VK_TAB, XK_Tab, XK_ISO_Left_Tab, false, 0},
    {VK_RETURN, VK_RETURN, XK_Return, 0, false, XK_KP_Enter},
    {VK_SHIFT, VK_SHIFT, XK_Shift_L, 0, false, 0},
    {VK_CONTROL, VK_CONTROL, XK_Control_L, 0, false, 0},
    {VK_MENU, VK_MENU, XK_Alt_L, 0, false, 0},
    {VK_CAPITAL, VK_CAPITAL, XK_Caps_Lock, 0, false, 0},
    {VK_ESCAPE, VK_ESCAPE, XK_Escape, 0, false, 0},
    {VK_SPACE, VK_SPACE, XK_space, 0, false, 0},
    {VK_PRIOR, VK_PRIOR, XK_Prior, 0, false, 0},
    {VK_NEXT, VK_NEXT, XK_Next, 0, false, 0},
    {VK_END, VK_END, XK_End, 0, false, 0},
    {VK_HOME, VK_HOME, XK_Home, 0, false, 0},
    {VK_LEFT, VK_DOWN, XK_Left, 0, false, 0},  // Left, Up, Right, Down
    {VK_INSERT, VK_INSERT, XK_Insert, 0, false, 0},
    {VK_DELETE, VK_DELETE, XK_Delete, 0, false, 0},
    {'0', '9', XK_0, 0, false, 0},
    {'A', 'Z', XK_a, XK_A, true, 0},
    {VK_NUMPAD0, VK_NUMPAD9, XK_KP_0, 0, false, 0},
    {VK_MULTIPLY, VK_MULTIPLY, XK_KP_Multiply, 0, false, 0},
    {VK_ADD, VK_ADD, XK_KP_Add, 0, false, 0},
    {VK_SUBTRACT, VK_SUBTRACT, XK_KP_Subtract, 0, false, 0},
    {VK_DECIMAL, VK_DECIMAL, XK_KP_Decimal, 0, false, 0},
    {VK_DIVIDE, VK_DIVIDE, XK_KP_Divide, 0, false, 0},
    {VK_F1, VK_F24, XK_F1, 0, false, 0},
    {VK_OEM_1, VK_OEM_1, XK_semicolon, XK_colon, false, 0},
    {VK_OEM_PLUS, VK_OEM_PLUS, XK_equal, XK_plus, false, 0},
    {VK_OEM_COMMA, VK_OEM_COMMA, XK_comma, XK_less, false, 0},
    {VK_OEM_MINUS, VK_OEM_MINUS, XK_minus, XK_underscore, false, 0},
    {VK_OEM_PERIOD, VK_OEM_PERIOD, XK_period, XK_greater, false, 0},
    {VK_OEM_2, VK_OEM_2, XK_slash, XK_question, false, 0},
    {VK_OEM_3, VK_OEM_3, XK_grave, XK_asciitilde, false, 0},
    {VK_OEM_4, VK_OEM_4, XK_bracketleft, XK_braceleft, false, 0},
    {VK_OEM_5, VK_OEM_5, XK_backslash, XK_bar, false, 0},
    {VK_OEM_6, VK_OEM_6, XK_bracketright, XK_braceright, false, 0},
    {VK_OEM_7, VK_OEM_7, XK_apostrophe, XK_quotedbl, false, 0},
};

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool key_toggled(int vk) { return (GetKeyState(vk) & 0x0001) != 0; }

}  // namespace

// True when the rows are sorted by virtual key and their ranges do not overlap, so that
// translate_key can search them.
constexpr bool keys_sorted() {
  for (size_t i = 1; i < sizeof kKeys / sizeof kKeys[0]; i++)
    if (kKeys[i].first <= kKeys[i - 1].last) return false;
  return true;
}
static_assert(keys_sorted(), "kKeys is sorted by virtual key and its ranges do not overlap");

uint32_t state_mask() {
  uint32_t mask = 0;
  if (key_down(VK_SHIFT)) mask |= ShiftMask;
  if (key_toggled(VK_CAPITAL)) mask |= LockMask;
  if (key_down(VK_CONTROL)) mask |= ControlMask;
  if (key_down(VK_MENU)) mask |= Mod1Mask;
  if (key_down(VK_LBUTTON)) mask |= Button1Mask;
  if (key_down(VK_MBUTTON)) mask |= Button2Mask;
  if (key_down(VK_RBUTTON)) mask |= Button3Mask;
  return mask;
}

KeySym translate_key(WPARAM vk, LPARAM lparam) {
  if (vk > 0xFF) return 0;
  auto row = std::upper_bound(std::begin(kKeys), std::end(kKeys), vk,
                              [](WPARAM v, const KeyRow& r) { return v < r.first; });
  if (row == std::begin(kKeys)) return 0;
  --row;
  if (vk > row->last) return 0;
  if (row->extended && (lparam & (1 << 24))) return row->extended;
  bool shift = key_down(VK_SHIFT);
  if (row->caps && key_toggled(VK_CAPITAL)) shift = !shift;
  KeySym base = shift && row->shifted ? row->shifted : row->keysym;
  return base + KeySym(vk - row->first);
}

std::string key_text(WPARAM vk, LPARAM lparam) {
  BYTE state[256];
  if (!GetKeyboardState(state)) return std::string();
  wchar_t units[8] = {};
  UINT scan = UINT(lparam >> 16) & 0xFF;
  int n = ToUnicodeEx(UINT(vk), scan, state, units, 7, 0, GetKeyboardLayout(0));
  // Dead keys (negative) and keys without text (0) give no text.
  if (n <= 0) return std::string();
  char bytes[32] = {};
  int m = WideCharToMultiByte(CP_UTF8, 0, units, n, bytes, 31, nullptr, nullptr);
  if (m <= 0) return std::string();
  return std::string(bytes, size_t(m));
}
