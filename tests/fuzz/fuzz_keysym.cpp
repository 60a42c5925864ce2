// The Win32 layer's atoms and keysym names, from its platform-neutral core built for
// Linux: arbitrary names are interned and looked up, arbitrary strings and keysyms are
// converted both ways.
// Oracles: an atom is handed out once per name, from 100 up, and its name comes back
// unchanged; a keysym's name leads back to the keysym (function keys excepted, as they
// have no names to look up); a string's keysym is its one byte or a named key.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common.h"
#include "xwin32/core/core.h"

namespace {

using fuzz::check;

void atoms(const std::string& name) {
  const uint32_t next = g_next_atom;
  const bool known = g_atoms.count(name) != 0;
  const Atom probe = XInternAtom(nullptr, name.c_str(), True);
  check(known ? probe != None : probe == None, "only-if-exists finds exactly the known names");
  check(g_next_atom == next, "only-if-exists hands out no atom");
  const Atom a = XInternAtom(nullptr, name.c_str(), False);
  check(a >= 100, "atoms start at 100");
  check(known || a == next, "a new name gets the next atom");
  check(XInternAtom(nullptr, name.c_str(), False) == a, "the same name gives the same atom");
  char* back = XGetAtomName(nullptr, a);
  check(back != nullptr && name == back, "the atom's name is the name interned");
  std::free(back);
  check(XGetAtomName(nullptr, g_next_atom) == nullptr, "an atom not handed out has no name");
}

void keysyms(const std::string& s, KeySym k) {
  const KeySym from_string = XStringToKeysym(s.c_str());
  const size_t len = std::strlen(s.c_str());
  if (len == 1) {
    check(from_string == static_cast<unsigned char>(s[0]), "one byte is its own keysym");
  } else if (from_string != NoSymbol) {
    const char* name = XKeysymToString(from_string);
    check(name != nullptr && (from_string == XK_space || std::strcmp(name, s.c_str()) == 0),
          "a named key's name is the string");
  }
  const char* name = XKeysymToString(k);
  if (name != nullptr) {
    const std::string copy = name;  // the next call reuses the buffer
    const bool function_key = k >= XK_F1 && k <= XK_F35;
    check(function_key ? copy == "F" + std::to_string(k - XK_F1 + 1)
                       : XStringToKeysym(copy.c_str()) == k,
          "a keysym's name leads back to it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 8 bytes are a keysym (the wide range and the key range both), the rest a
  // string; a NUL inside the string ends it for the C interfaces.
  KeySym k = 0;
  if (size >= 8) {
    uint64_t v;
    std::memcpy(&v, data, 8);
    // 32 bits, as on Windows.
    k = static_cast<uint32_t>(v & 1 ? 0xFF00 | (v >> 1 & 0xFF) : v >> 1);
    data += 8;
    size -= 8;
  }
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string s = raw.c_str();
  keysyms(s, k);
  if (g_atoms.size() < 100000) atoms(s);
  return 0;
}
