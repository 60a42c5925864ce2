// What the files of xwin32/ share: the display record, the drawable and GC records, the
// tables, the lock and the internal operations. Nothing outside the layer includes this,
// except the layer's own tests, which read back buffers directly.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
// after windows.h, whose definitions it relies on
#include <intrin.h>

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

// Sets n pixels of a DIB to v. The string-store instruction fills about six times as
// fast as the element loop that std::fill becomes here, and the whole window is filled
// at every full repaint.
inline void fill_pixels(uint32_t* p, size_t n, uint32_t v) {
  if (n != 0) __stosd(reinterpret_cast<unsigned long*>(p), v, n);
}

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

// One window, pixmap or the root. Ids count up from 1 (the root) and are never reused
// while the display is open, so a stale id finds nothing instead of a newer drawable.
struct DrawableImpl {
  XID id = 0;
  bool is_window = false;
  bool is_root = false;
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  uint32_t depth = 32;
  uint32_t background = 0;
  uint32_t event_mask = 0;
  uint32_t wm_protocol = 0;
  bool mapped = false;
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

// One loaded font.
struct FontImpl {
  HFONT hfont = nullptr;
  std::unique_ptr<XFontStruct> info;
};

// The layer's state, all guarded by g_mu. The display pointer lives in a namespace of its
// own because the program above the layer has a global of the same name.
namespace xwin32 {
extern _XDisplay* g_display;
}
using xwin32::g_display;
// The live drawables, and the same records by id; a destroyed window or freed pixmap
// leaves both.
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
extern std::unordered_map<XID, DrawableImpl*> g_drawable_ids;
extern XID g_next_drawable;
extern std::vector<std::unique_ptr<_XGC>> g_gcs;
extern std::map<uint32_t, FontImpl> g_fonts;
extern std::map<std::string, uint32_t> g_atoms;
extern std::map<uint32_t, std::string> g_atom_names;
// Key events' text under their serial and keysym under serial + 0x80000000; kept for the
// events still queued and the last few hundred taken (retire_event).
extern std::unordered_map<uint32_t, std::string> g_key_text;
extern std::map<int, HANDLE> g_children;
extern uint32_t g_serial;
extern uint32_t g_next_font;
extern uint32_t g_next_atom;
extern std::recursive_mutex g_mu;

using XLock = std::lock_guard<std::recursive_mutex>;

// The window class of every window of the layer.
extern const wchar_t kWindowClass[];

// An unsigned X size as an int, saturating instead of wrapping.
inline int size_to_int(unsigned int v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : int(v); }
// X's requests carry coordinates and angles as signed and sizes as unsigned 16-bit numbers,
// and Xlib keeps the low 16 bits of what it is given. The primitives do the same before GDI
// sees a value, so they draw what an X server draws, and a size no server could receive
// never has GDI work through millions of pixels.
inline int x_coord(int v) { return int(int16_t(v)); }
inline unsigned x_size(unsigned v) { return unsigned(uint16_t(v)); }

// The record of a window or pixmap id; null for 0, an id never given out or one released.
DrawableImpl* find_drawable(XID id);
// Files a new record under the next id and returns that id.
XID add_drawable(std::unique_ptr<DrawableImpl> d);
// Releases a record and its back buffer; its id is not given out again.
void remove_drawable(XID id);
// The record of a GC handle (null means the display's default GC); null if unknown.
_XGC* find_gc(GC gc);

// Gives a record a 32-bit top-down back buffer; false (record unchanged) on failure.
bool make_dib(DrawableImpl* d, int width, int height);
// Replaces a record's back buffer by one of the new size, keeping the top-left overlap.
void resize_dib(DrawableImpl* d, int width, int height);
// Releases a record's device context and back buffer.
void free_dib(DrawableImpl* d);
// Sets every pixel of a back buffer to one value.
void fill_dib(DrawableImpl* d, uint32_t pixel);
// Adds a rectangle of a back buffer that was written without GDI to the area the next
// present copies (GDI's drawing into it is counted by GDI itself).
void mark_changed(DrawableImpl* d, int left, int top, int right, int bottom);
// Copies a mapped window's back buffer to its screen area: the whole buffer, or only the
// part that changed since the last present; false if nothing was presented.
bool present_window(DrawableImpl* d, bool whole);
// Lets Wine put the window surfaces drawn so far on the screen.
void settle_presentation();
// Has the presenter thread do that at once, without waiting for it.
void settle_presentation_soon();
// Opens the display under the lock (XOpenDisplay's work).
Display* open_display();

// The one place where an X pixel 0x00RRGGBB becomes a GDI colour 0x00BBGGRR.
COLORREF to_colorref(uint32_t pixel);

// One preparation of a drawable's device context from a GC; undone when it ends.
struct Applied {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HRGN clip = nullptr;
  HGDIOBJ old_pen = nullptr;
  HGDIOBJ old_brush = nullptr;
  int old_rop2 = 0;
  HDC dc = nullptr;

  Applied() = default;
  Applied(Applied&& other) noexcept;
  Applied(const Applied&) = delete;
  Applied& operator=(const Applied&) = delete;
  Applied& operator=(Applied&&) = delete;
  ~Applied();
};

// Prepares a drawable's device context from a GC: pen, brush (the null brush if hollow),
// text colours, font, clip region and mix mode.
Applied apply_gc(DrawableImpl* d, _XGC* gc, bool hollow);
// True when the GC clips, by mask or by rectangles.
bool gc_clips(const _XGC* gc);

// Stamps an event with the next serial and the display and queues it; false (the serial
// used up all the same) when no display is open and the event is dropped.
bool enqueue(XEvent event);
// Empties the display's queue, letting the key side table know the events are gone.
void drop_queued_events();
// Processes every pending message of the calling thread.
void pump_messages();
// The window procedure of the class.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// A Win32 call on a window that X makes a request: title, place, size, stacking, showing,
// destroying. These calls send messages to the window, and a send to a window of another
// thread waits until that thread looks at its messages, which it cannot do while it waits
// for the lock; so they are made without the lock, and for a window of another thread they
// are posted to that thread (kWindowCall), which makes them when it next pumps, as an X
// server carries out a request after the call that made it has returned.
struct WindowCall {
  enum Kind { kTitle, kMove, kResize, kRaise, kShow, kHide, kDestroy } kind = kShow;
  int x = 0;
  int y = 0;
  std::wstring title;
};
// Posted with the number under which the call waits; the window procedure takes and runs it.
constexpr UINT kWindowCall = WM_APP + 0x5A2;
// Moves the call posted under a number to call; false when there is none.
bool take_window_call(LPARAM number, WindowCall* call);
// Forgets the calls still posted to a window that is going away.
void drop_window_calls(HWND hwnd);
// Makes the call at once, on the thread that owns the window.
void run_window_call(HWND hwnd, const WindowCall& call);

// Makes a font (null: the stock font a device context starts with) the selected font of a
// device context. Selecting a font costs Wine several microseconds, which every primitive
// would pay twice, so a font stays selected after use and is selected only on a change.
void use_font(HDC dc, HFONT font);
// Deselects a font from every device context of the layer, so that it can be deleted.
void forget_font(HFONT font);

// UTF-8 bytes up to their first zero byte as UTF-16.
std::wstring widen(const char* bytes);

// The X modifier and button mask from the thread's key state now.
uint32_t state_mask();
// The keysym of a key message's virtual key, from the key state now; 0 for keys the layer
// does not translate.
KeySym translate_key(WPARAM vk, LPARAM lparam);
// The UTF-8 text a key press produces with the keyboard state now; empty for none.
std::string key_text(WPARAM vk, LPARAM lparam);
// Files a key event's keysym, and for a press (text not null) its text, under its serial.
void store_key(uint32_t serial, KeySym keysym, const std::string* text);
// The keysym filed for a key event's serial; false when there is none.
bool find_keysym(uint32_t serial, KeySym* keysym);
// Tells the key side table that an event has left the queue: the entries of key events
// that left it long enough ago are dropped, the last few hundred kept for XLookupString.
void retire_event(const XEvent& event);
