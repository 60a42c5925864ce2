// The key table (core.h): each key's keysym and text as they changed, filed by the window
// procedure and read back by XLookupString and XLookupKeysym.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "xwin32/core/core.h"

namespace {

// One answer of a key, from the event with serial `from` on.
struct KeyAnswer {
  uint32_t from = 0;
  KeyEntry entry;
};

// A key as an event names it: its type, keycode and state.
uint64_t key_of(const XKeyEvent& event) {
  return uint64_t(uint32_t(event.type) & 0xFF) << 56 | uint64_t(event.keycode & 0xFFFFFF) << 32 |
         uint64_t(event.state);
}

// The answers of each key, oldest first; guarded by g_mu.
std::map<uint64_t, std::vector<KeyAnswer>>& key_table() {
  static std::map<uint64_t, std::vector<KeyAnswer>> table;
  return table;
}

}  // namespace

void store_key(const XKeyEvent& event, KeySym keysym, const std::string* text) {
  const uint32_t serial = uint32_t(event.serial);
  std::vector<KeyAnswer>& answers = key_table()[key_of(event)];
  const std::string no_text;
  const std::string& t = text ? *text : no_text;
  if (!answers.empty()) {
    const KeyAnswer& last = answers.back();
    if (serial >= last.from && last.entry.keysym == keysym && last.entry.text == t) return;
    // The serials have wrapped around: the events of the older answers are long gone.
    if (serial < last.from) answers.clear();
  }
  answers.push_back(KeyAnswer{serial, KeyEntry{keysym, t}});
}

const KeyEntry* find_key(const XKeyEvent& event) {
  auto it = key_table().find(key_of(event));
  if (it == key_table().end()) return nullptr;
  const std::vector<KeyAnswer>& answers = it->second;
  const uint32_t serial = uint32_t(event.serial);
  auto after = std::upper_bound(answers.begin(), answers.end(), serial,
                                [](uint32_t s, const KeyAnswer& a) { return s < a.from; });
  return after == answers.begin() ? nullptr : &std::prev(after)->entry;
}

size_t key_answers() {
  size_t n = 0;
  for (const auto& key : key_table()) n += key.second.size();
  return n;
}

void forget_keys() { key_table().clear(); }

int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return,
                  XComposeStatus*) {
  XLock lock(g_mu);
  if (!event) return 0;
  const KeyEntry* key = find_key(*event);
  if (keysym_return) *keysym_return = key ? key->keysym : NoSymbol;
  if (!key || !buffer || bytes_buffer <= 0) return 0;
  size_t n = std::min(size_t(bytes_buffer), key->text.size());
  // Not terminated: the caller terminates, as with Xlib.
  std::copy_n(key->text.data(), n, buffer);
  return int(n);
}

KeySym XLookupKeysym(XKeyEvent* event, int) {
  XLock lock(g_mu);
  const KeyEntry* key = event ? find_key(*event) : nullptr;
  return key ? key->keysym : NoSymbol;
}
