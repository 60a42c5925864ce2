// Keysym names: XStringToKeysym and XKeysymToString for the one-character keysyms, the
// function keys and the few named keys the program names.
#include <iterator>
#include <map>
#include <string>

#include "xwin32/core/core.h"

const KeysymName kKeysymNames[] = {
    {"BackSpace", XK_BackSpace},
    {"Tab", XK_Tab},
    {"Return", XK_Return},
    {"Escape", XK_Escape},
    {"Delete", XK_Delete},
    {"Home", XK_Home},
    {"Left", XK_Left},
    {"Up", XK_Up},
    {"Right", XK_Right},
    {"Down", XK_Down},
    {"Page_Up", XK_Page_Up},
    {"Page_Down", XK_Page_Down},
    {"End", XK_End},
    {"Insert", XK_Insert},
    {"space", XK_space},
};
const size_t kKeysymNameCount = std::size(kKeysymNames);

namespace {

// The name table of XStringToKeysym, built once on first use (thread-safe).
const std::map<std::string, KeySym>& names() {
  static const std::map<std::string, KeySym> table = [] {
    std::map<std::string, KeySym> t;
    for (const KeysymName& k : kKeysymNames) t[k.name] = k.keysym;
    return t;
  }();
  return table;
}

}  // namespace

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
  if (keysym >= XK_space && keysym <= XK_asciitilde) {
    buf.assign(1, char(keysym));
    return &buf[0];
  }
  if (keysym >= XK_F1 && keysym <= XK_F35) {
    buf = "F" + std::to_string(keysym - XK_F1 + 1);
    return &buf[0];
  }
  for (const KeysymName& k : kKeysymNames) {
    if (k.keysym == keysym && keysym != XK_space) {
      buf = k.name;
      return &buf[0];
    }
  }
  return nullptr;
}
