// Stands in for the Win32 layer's private header when its pure parts (atoms and keysym
// names) are built for Linux to be fuzzed: only what atom.cpp uses, without <windows.h>
// and without the layer's xlib.h, which insists on Windows' 32-bit long. The types keep
// their Windows sizes (32 bits); the fuzz target that links atom.cpp defines the state.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

extern "C" {
typedef uint32_t XID;
typedef uint32_t KeySym;
typedef XID Window;
typedef XID Atom;
typedef int Bool;
typedef int Status;
typedef struct _XDisplay Display;
#define True 1
#define False 0
#define None 0L
#define NoSymbol 0L

Atom XInternAtom(Display* display, const char* name, Bool only_if_exists);
char* XGetAtomName(Display* display, Atom atom);
Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
KeySym XStringToKeysym(const char* string);
char* XKeysymToString(KeySym keysym);
}

struct DrawableImpl {
  uint32_t wm_protocol = 0;
};

extern std::map<std::string, uint32_t> g_atoms;
extern std::map<uint32_t, std::string> g_atom_names;
extern uint32_t g_next_atom;
extern std::recursive_mutex g_mu;

using XLock = std::lock_guard<std::recursive_mutex>;

DrawableImpl* find_drawable(XID id);
