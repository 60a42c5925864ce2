// The key side table: each key event's keysym and text, filed under its serial by the
// window procedure and read back by XLookupString and XLookupKeysym.
#include <algorithm>
#include <deque>
#include <string>

#include "xwin32/core/core.h"

std::unordered_map<uint32_t, KeyEntry> g_key_events;

namespace {

// How many key events that have left the queue keep their text: the program looks an
// event up right after taking it, so far fewer are ever still in its hands.
constexpr size_t kKeptKeyEvents = 256;

// Serials of the key events that have left the queue, oldest first; guarded by g_mu.
std::deque<uint32_t>& retired_keys() {
  static std::deque<uint32_t> serials;
  return serials;
}

}  // namespace

void store_key(uint32_t serial, KeySym keysym, const std::string* text) {
  KeyEntry& entry = g_key_events[serial];
  entry.keysym = keysym;
  if (text) entry.text = *text;
}

const KeyEntry* find_key(uint32_t serial) {
  auto it = g_key_events.find(serial);
  return it == g_key_events.end() ? nullptr : &it->second;
}

void retire_event(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return;
  uint32_t serial = uint32_t(event.xany.serial);
  // Only the window procedure's key events have entries to look after.
  if (!find_key(serial)) return;
  std::deque<uint32_t>& retired = retired_keys();
  retired.push_back(serial);
  while (retired.size() > kKeptKeyEvents) {
    g_key_events.erase(retired.front());
    retired.pop_front();
  }
}

int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return,
                  XComposeStatus*) {
  XLock lock(g_mu);
  if (!event) return 0;
  const KeyEntry* key = find_key(uint32_t(event->serial));
  if (keysym_return) *keysym_return = key ? key->keysym : NoSymbol;
  if (!key || !buffer || bytes_buffer <= 0) return 0;
  size_t n = std::min(size_t(bytes_buffer), key->text.size());
  // Not terminated: the caller terminates, as with Xlib.
  std::copy_n(key->text.data(), n, buffer);
  return int(n);
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  XLock lock(g_mu);
  const KeyEntry* key = event ? find_key(uint32_t(event->serial)) : nullptr;
  return key ? key->keysym : NoSymbol;
}
