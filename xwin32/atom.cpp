// Atoms handed out from 100 in order of first use, the close protocol of a window, and a
// few keysym names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "xwin32/internal.h"

namespace {

// One key name: name (exact case), keysym.
struct KeysymName {
  const char* name;
  KeySym keysym;
};

const KeysymName kKeysymNames[] = {
    {"BackSpace", 0xFF08}, {"Tab", 0xFF09},    {"Return", 0xFF0D},  {"Escape", 0xFF1B},
    {"Delete", 0xFFFF},    {"Home", 0xFF50},   {"Left", 0xFF51},    {"Up", 0xFF52},
    {"Right", 0xFF53},     {"Down", 0xFF54},   {"Page_Up", 0xFF55}, {"Page_Down", 0xFF56},
    {"End", 0xFF57},       {"Insert", 0xFF63}, {"space", 0x20},
};

// The name table of XStringToKeysym, built once on first use (thread-safe).
const std::map<std::string, KeySym>& names() {
  static const std::map<std::string, KeySym> table = [] {
    std::map<std::string, KeySym> t;
    for (const KeysymName& k : kKeysymNames) t[k.name] = k.keysym;
    return t;
  }();
  return table;
}

// First and last keysym of the function keys F1 to F35.
const KeySym kF1 = 0xFFBE;
const KeySym kF35 = 0xFFE0;

}  // namespace

Atom XInternAtom(Display*, const char* name, Bool only_if_exists) {
  XLock lock(g_mu);
  std::string key = name ? name : "";
  auto it = g_atoms.find(key);
  if (it != g_atoms.end()) return it->second;
  if (only_if_exists) return None;
  uint32_t atom = g_next_atom++;
  g_atoms[key] = atom;
  g_atom_names[atom] = key;
  return atom;
}

char* XGetAtomName(Display*, Atom atom) {
  XLock lock(g_mu);
  auto it = g_atom_names.find(uint32_t(atom));
  if (it == g_atom_names.end()) return nullptr;
  // The caller gets its own malloc copy, which stays valid after the lock is released; size() + 1
  // includes the terminating zero.
  char* copy = static_cast<char*>(malloc(it->second.size() + 1));
  if (copy) memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}

Status XSetWMProtocols(Display*, Window w, Atom* protocols, int count) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(w);
  if (d && protocols && count > 0) d->wm_protocol = uint32_t(protocols[0]);
  return 1;
}

KeySym XStringToKeysym(const char* string) {
  if (!string || !string[0]) return NoSymbol;
  if (!string[1]) return KeySym(static_cast<unsigned char>(string[0]));
  const auto& table = names();
  auto it = table.find(string);
  return it == table.end() ? NoSymbol : it->second;
}

char* XKeysymToString(KeySym keysym) {
  // One result per thread, valid until that thread's next call.
  thread_local std::string buf;
  if (keysym >= 0x20 && keysym <= 0x7E) {
    buf.assign(1, char(keysym));
    return &buf[0];
  }
  if (keysym >= kF1 && keysym <= kF35) {
    buf = "F" + std::to_string(keysym - kF1 + 1);
    return &buf[0];
  }
  for (const KeysymName& k : kKeysymNames) {
    if (k.keysym == keysym && keysym != 0x20) {
      buf = k.name;
      return &buf[0];
    }
  }
  return nullptr;
}
