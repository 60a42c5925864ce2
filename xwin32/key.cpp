// Keys: virtual-key codes to keysyms, the modifier and button state mask, and the side
// table that keeps each key event's text and keysym for XLookupString.
//
// The X keycode field carries the Win32 virtual-key code, which cannot be translated after
// the fact (the keyboard state has moved on), so the window procedure translates at once
// and files the result under the event's serial.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>

#include "xwin32/internal.h"

namespace {

// One row of the translation table: the virtual keys first..last become keysym plus their
// distance from first; with Shift held they become shifted (plus the distance) instead,
// where shifted is nonzero. Caps Lock flips Shift for the rows marked caps (the letters).
// The punctuation rows follow the United States layout whatever layout is active. Sorted
// by first.
struct KeyRow {
  uint8_t first;
  uint8_t last;
  uint32_t keysym;
  uint32_t shifted;
  bool caps;
};

// {first, last, keysym, keysym with Shift, Caps Lock applies}
constexpr KeyRow kKeys[] = {
    {VK_BACK, VK_BACK, 0xFF08, 0, false},             // BackSpace
    {VK_TAB, VK_TAB, 0xFF09, 0xFE20, false},          // Tab, ISO_Left_Tab
    {VK_RETURN, VK_RETURN, 0xFF0D, 0, false},         // Return (KP_Enter: see translate_key)
    {VK_SHIFT, VK_SHIFT, 0xFFE1, 0, false},           // Shift_L
    {VK_CONTROL, VK_CONTROL, 0xFFE3, 0, false},       // Control_L
    {VK_MENU, VK_MENU, 0xFFE9, 0, false},             // Alt_L
    {VK_CAPITAL, VK_CAPITAL, 0xFFE5, 0, false},       // Caps_Lock
    {VK_ESCAPE, VK_ESCAPE, 0xFF1B, 0, false},         // Escape
    {VK_SPACE, VK_SPACE, 0x20, 0, false},             // space
    {VK_PRIOR, VK_PRIOR, 0xFF55, 0, false},           // Prior
    {VK_NEXT, VK_NEXT, 0xFF56, 0, false},             // Next
    {VK_END, VK_END, 0xFF57, 0, false},               // End
    {VK_HOME, VK_HOME, 0xFF50, 0, false},             // Home
    {VK_LEFT, VK_DOWN, 0xFF51, 0, false},             // Left, Up, Right, Down
    {VK_INSERT, VK_INSERT, 0xFF63, 0, false},         // Insert
    {VK_DELETE, VK_DELETE, 0xFFFF, 0, false},         // Delete
    {'0', '9', '0', 0, false},                        // 0 .. 9
    {'A', 'Z', 'a', 'A', true},                       // a .. z, A .. Z
    {VK_NUMPAD0, VK_NUMPAD9, 0xFFB0, 0, false},       // KP_0 .. KP_9
    {VK_MULTIPLY, VK_MULTIPLY, 0xFFAA, 0, false},     // KP_Multiply
    {VK_ADD, VK_ADD, 0xFFAB, 0, false},               // KP_Add
    {VK_SUBTRACT, VK_SUBTRACT, 0xFFAD, 0, false},     // KP_Subtract
    {VK_DECIMAL, VK_DECIMAL, 0xFFAE, 0, false},       // KP_Decimal
    {VK_DIVIDE, VK_DIVIDE, 0xFFAF, 0, false},         // KP_Divide
    {VK_F1, VK_F24, 0xFFBE, 0, false},                // F1 .. F24
    {VK_OEM_1, VK_OEM_1, ';', ':', false},            // semicolon, colon
    {VK_OEM_PLUS, VK_OEM_PLUS, '=', '+', false},      // equal, plus
    {VK_OEM_COMMA, VK_OEM_COMMA, ',', '<', false},    // comma, less
    {VK_OEM_MINUS, VK_OEM_MINUS, '-', '_', false},    // minus, underscore
    {VK_OEM_PERIOD, VK_OEM_PERIOD, '.', '>', false},  // period, greater
    {VK_OEM_2, VK_OEM_2, '/', '?', false},            // slash, question
    {VK_OEM_3, VK_OEM_3, '`', '~', false},            // grave, asciitilde
    {VK_OEM_4, VK_OEM_4, '[', '{', false},            // bracketleft, braceleft
    {VK_OEM_5, VK_OEM_5, '\\', '|', false},           // backslash, bar
    {VK_OEM_6, VK_OEM_6, ']', '}', false},            // bracketright, braceright
    {VK_OEM_7, VK_OEM_7, '\'', '"', false},           // apostrophe, quotedbl
};

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool key_toggled(int vk) { return (GetKeyState(vk) & 0x0001) != 0; }

// How many key events that have left the queue keep their text: the program looks an
// event up right after taking it, so a few hundred is far more than it can still hold.
constexpr size_t kKeptKeyEvents = 256;

// Serials of the key events that have left the queue, oldest first; guarded by g_mu.
std::deque<uint32_t>& retired_keys() {
  static std::deque<uint32_t> serials;
  return serials;
}

constexpr uint32_t kKeysymKey = 0x80000000u;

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
  // The keypad's Enter is the main Enter key with the extended-key bit.
  if (vk == VK_RETURN && (lparam & (1 << 24))) return 0xFF8D;
  bool shift = key_down(VK_SHIFT);
  if (row->caps && key_toggled(VK_CAPITAL)) shift = !shift;
  uint32_t base = shift && row->shifted ? row->shifted : row->keysym;
  return KeySym(base) + KeySym(vk - row->first);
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

void store_key(uint32_t serial, KeySym keysym, const std::string* text) {
  if (text) g_key_text[serial] = *text;
  g_key_text[serial + kKeysymKey] = std::to_string(keysym);
}

bool find_keysym(uint32_t serial, KeySym* keysym) {
  auto it = g_key_text.find(serial + kKeysymKey);
  if (it == g_key_text.end()) return false;
  *keysym = KeySym(strtoul(it->second.c_str(), nullptr, 10));
  return true;
}

void retire_event(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  uint32_t serial = uint32_t(event.xany.serial);
  // Only the window procedure's key events have entries to look after.
  if (g_key_text.find(serial + kKeysymKey) == g_key_text.end()) return;
  std::deque<uint32_t>& retired = retired_keys();
  retired.push_back(serial);
  while (retired.size() > kKeptKeyEvents) {
    g_key_text.erase(retired.front());
    g_key_text.erase(retired.front() + kKeysymKey);
    retired.pop_front();
  }
}
