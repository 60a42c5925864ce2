// What the platform-neutral files of xwin32/core/ share: the display and GC records, the atom,
// GC and key tables, the lock, the event queue and the boxes of pixels a drawable holds.
// Nothing here needs Win32, so these files are built and tested on Linux too; the Win32
// back end (win32/internal.h) builds on them. Nothing outside the layer includes this, except the
// layer's own tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "xwin32/xlib.h"

// The one display. Its first seven fields are Xlib's Visual, so the record doubles as the
// one visual.
struct _XDisplay {
  uint32_t visualid = 0x21;
  int c_class = TrueColor;
  uint32_t red_mask = 0xFF0000;
  uint32_t green_mask = 0x00FF00;
  uint32_t blue_mask = 0x0000FF;
  int bits_per_rgb = 8;
  int map_entries = 256;
  GC default_gc = nullptr;
  // Bumped by XNextRequest without the lock, hence atomic.
  std::atomic<uint32_t> request{0};
  // Pending events, oldest first; made at opening, deleted at closing.
  std::deque<XEvent>* queue = nullptr;
  // Callers' data, released when the display closes.
  XExtData* ext_data = nullptr;
};

// One graphics context; the GC handle is its address.
struct _XGC {
  uint32_t foreground = 0x000000;
  uint32_t background = 0xFFFFFF;
  int line_width = 0;  // X's default: a thin line
  int line_style = LineSolid;
  int cap_style = CapButt;
  int join_style = JoinMiter;
  int function = GXcopy;
  int arc_mode = ArcPieSlice;
  uint32_t font = 0;
  uint32_t clip_mask = 0;
  int clip_x_origin = 0;
  int clip_y_origin = 0;
  std::vector<XRectangle> clip_rects;
  bool has_clip_rects = false;
};

// The layer's state, all guarded by g_mu. The display pointer lives in a namespace of its
// own because the program above the layer has a global of the same name.
namespace xwin32 {
extern _XDisplay* g_display;
}
using xwin32::g_display;
extern std::vector<std::unique_ptr<_XGC>> g_gcs;
extern std::map<std::string, uint32_t> g_atoms;
extern std::map<uint32_t, std::string> g_atom_names;
extern uint32_t g_next_atom;
// What a key event's keycode cannot carry: its keysym, and for a press its text.
struct KeyEntry {
  KeySym keysym = NoSymbol;
  std::string text;
};
// The serial of the last event queued.
extern uint32_t g_serial;
extern std::recursive_mutex g_mu;

using XLock = std::lock_guard<std::recursive_mutex>;

// An unsigned X size as an int, saturating instead of wrapping.
inline int size_to_int(unsigned int v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : int(v); }
// X's requests carry coordinates and angles as signed and sizes as unsigned 16-bit numbers,
// and Xlib keeps the low 16 bits of what it is given. The primitives do the same before GDI
// sees a value, so they draw what an X server draws, and a size no server could receive
// never has GDI work through millions of pixels.
inline int x_coord(int v) { return int(int16_t(v)); }
inline unsigned x_size(unsigned v) { return unsigned(uint16_t(v)); }

// A box as an X request carries it: the origin as signed and the size as unsigned 16-bit
// numbers.
struct RequestBox {
  int x;
  int y;
  unsigned width;
  unsigned height;
};
// The box an X server receives for x, y, width by height (x_coord, x_size).
inline RequestBox x_box(int x, int y, unsigned width, unsigned height) {
  return RequestBox{x_coord(x), x_coord(y), x_size(width), x_size(height)};
}

// The pixels of a drawable a primitive writes itself: the columns left to right - 1 of the
// rows top to bottom - 1 (box.cpp).
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
// True when a box holds no pixel.
inline bool box_empty(const PixelBox& b) { return b.right <= b.left || b.bottom <= b.top; }
// The pixels of the box of width by height at (x, y) that a drawable of limit_w by limit_h
// holds; the empty box at 0, 0 when there is none. Worked out in 64 bits, so that a far
// edge beyond INT_MAX clips instead of wrapping.
PixelBox clip_box(int64_t x, int64_t y, int64_t width, int64_t height, int limit_w, int limit_h);
// The pixels of box a that box b, moved by (dx, dy), holds too; the empty box at 0, 0 when
// there are none. A copy between drawables writes the destination box that both hold: the
// clipped destination box and the clipped source box moved by destination minus source.
PixelBox box_overlap(const PixelBox& a, const PixelBox& b, int64_t dx, int64_t dy);

// The record of a GC handle (null means the display's default GC); null if unknown.
_XGC* find_gc(GC gc);
// Copies the fields that mask names from values into a GC record (XChangeGC's work).
void change_gc(_XGC* g, unsigned long mask, const XGCValues& values);
// Copies the fields that mask names from a GC record into values; false, values unchanged,
// when mask names a field X gives no way to read (the clip mask).
bool get_gc_values(const _XGC& g, unsigned long mask, XGCValues* values);
// True when the GC clips, by mask or by rectangles.
bool gc_clips(const _XGC* gc);

// The display's event queue (queue.cpp), oldest first. The caller holds the lock; with no
// display open the queue is empty and nothing is queued.

// Stamps an event with the next serial and the display and queues it; false (the serial
// used up all the same) when no display is open and the event is dropped.
bool enqueue(XEvent event);
// Called by enqueue after each event it queues, with the lock held; null calls nothing.
// The Win32 back end wakes the threads waiting for an event with it, whichever thread
// queued the event.
extern void (*g_event_queued)();
// Empties the display's queue.
void drop_queued_events();
// How many events are queued.
int queued_events();
// Copies the oldest event to event (when not null) and leaves it queued; false if none.
bool peek_event(XEvent* event);
// Takes the oldest event out, copying it to event when not null; false if none is queued.
bool take_event(XEvent* event);
// Takes the oldest event of a type out, the others keeping their order; false if none.
bool take_typed_event(int type, XEvent* event);
// Takes the oldest event whose type the event mask selects (event_mask_of) out, the others
// keeping their order; false if none.
bool take_masked_event(long mask, XEvent* event);
// The event mask bit that selects an event type in XCheckMaskEvent; 0 for a type that no
// mask selects (ClientMessage).
long event_mask_of(int type);

// The key table. A program may hold a key event as long as it likes before it looks it up,
// and the layer never learns when it lets go; on an X server the answer follows from the
// event's keycode and state alone. Here it follows from its type, keycode and state
// together with its serial: the table keeps, for each such key, the answers in the order
// they changed, each with the serial of the first event that had it, and an event has the
// answer its key had at its serial. Typing files nothing new once each key has been seen;
// only a change of what a key gives (a dead key's accent, another keyboard layout, Enter
// of the keypad after the main Enter) adds an entry. The caller holds the lock.

// Files a key event's keysym, and for a press (text not null) its text, for the event as
// it was queued (its type, keycode, state and serial).
void store_key(const XKeyEvent& event, KeySym keysym, const std::string* text);
// The answer for a key event; null when its key has none filed at or before its serial.
const KeyEntry* find_key(const XKeyEvent& event);
// How many answers the table holds, over all keys.
size_t key_answers();
// Empties the table: the display's events are gone with it.
void forget_keys();

// One keysym that XStringToKeysym and XKeysymToString know by a name longer than its one
// character: the name (exact case) and the keysym.
struct KeysymName {
  const char* name;
  KeySym keysym;
};
// The named keysyms (keysym.cpp), and how many there are.
extern const KeysymName kKeysymNames[];
extern const size_t kKeysymNameCount;

// What an X font name asks for, by the layer's fixed rules: one of two faces, a fixed-width
// and a proportional one, at a character height, weight and slant.
struct FontRequest {
  int height = 13;  // character height in pixels
  bool fixed = false;
  bool bold = false;
  bool italic = false;
  const wchar_t* face = L"Tahoma";
};
// The request of a font name: the pixel size of an XLFD name, the face, weight and slant
// from its words in any case; a null name asks for "fixed".
FontRequest parse_font_name(const char* name);
// The text of exactly count bytes, as X counts it: a zero byte inside the count ends it.
std::string counted_text(const char* bytes, int count);
