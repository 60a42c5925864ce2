// Atoms handed out from 100 in order of first use.
#include <cstdlib>
#include <cstring>
#include <string>

#include "xwin32/core/core.h"

// Interning keeps two mirrored maps, name to number and number to name, which intern_locked
// extends together under g_mu so that XGetAtomName can turn back any number handed out here.
std::map<std::string, uint32_t> g_atoms;
std::map<uint32_t, std::string> g_atom_names;
uint32_t g_next_atom = 100;

namespace {

// The atom of name, made when new unless only_if_exists; the caller holds g_mu.
Atom intern_locked(const char* name, Bool only_if_exists) {
  // A null name counts as the empty string, so both share one atom.
  std::string key = name ? name : "";
  auto it = g_atoms.find(key);
  if (it != g_atoms.end()) return it->second;
  if (only_if_exists) return None;
  uint32_t atom = g_next_atom++;
  g_atoms[key] = atom;
  g_atom_names[atom] = key;
  return atom;
}

}  // namespace

Atom XInternAtom(Display*, const char* name, Bool only_if_exists) {
  XLock lock(g_mu);
  return intern_locked(name, only_if_exists);
}

Status XInternAtoms(Display*, char** names, int count, Bool only_if_exists, Atom* atoms_return) {
  // One lock spans the batch: three distinct new names on a fresh table get 100, 101 and 102, with
  // no other thread's atom between.
  XLock lock(g_mu);
  Status all = 1;
  for (int i = 0; i < count; ++i) {
    atoms_return[i] = intern_locked(names != nullptr ? names[i] : nullptr, only_if_exists);
    // One missing name makes the result 0, yet the remaining slots are still filled.
    if (atoms_return[i] == None) all = 0;
  }
  return all;
}

char* XGetAtomName(Display*, Atom atom) {
  XLock lock(g_mu);
  auto it = g_atom_names.find(uint32_t(atom));
  if (it == g_atom_names.end()) return nullptr;
  // The caller owns this copy, which stays readable after the lock is released; the extra byte
  // holds the terminating NUL.
  char* copy = static_cast<char*>(malloc(it->second.size() + 1));
  if (copy) memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}
