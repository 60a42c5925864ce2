// What the files of the Win32 back end share: the drawable and font records, their tables
// and the operations on GDI and windows, over the platform-neutral core (core.h). Nothing
// outside the layer includes this, except the layer's own tests, which read back buffers
// directly.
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

#include "xwin32/core/core.h"

// Sets n pixels of a DIB to v. The string-store instruction fills faster than the element
// loop that std::fill becomes here (bench/xwin32.cpp), and the whole window is filled at
// every full repaint.
inline void fill_pixels(uint32_t* p, size_t n, uint32_t v) {
  if (n != 0) __stosd(reinterpret_cast<unsigned long*>(p), v, n);
}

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
  // Resizes the layer has asked of the window that Windows has not made yet: the back
  // buffer already has the size asked for, so the window's WM_SIZE in between is not
  // followed.
  int pending_resizes = 0;
};

// One loaded font.
struct FontImpl {
  HFONT hfont = nullptr;
  std::unique_ptr<XFontStruct> info;
};

// The live drawables, and the same records by id; a destroyed window or freed pixmap
// leaves both.
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
extern std::unordered_map<XID, DrawableImpl*> g_drawable_ids;
extern XID g_next_drawable;
extern std::map<uint32_t, FontImpl> g_fonts;
extern std::map<int, HANDLE> g_children;
extern uint32_t g_next_font;

// The window class of every window of the layer.
extern const wchar_t kWindowClass[];

// The record of a window or pixmap id; null for 0, an id never given out or one released.
DrawableImpl* find_drawable(XID id);
// Files a new record under the next id and returns that id.
XID add_drawable(std::unique_ptr<DrawableImpl> d);
// Releases a record and its back buffer; its id is not given out again.
void remove_drawable(XID id);

// Gives a record a 32-bit top-down back buffer; false (record unchanged) on failure.
bool make_dib(DrawableImpl* d, int width, int height);
// Replaces a record's back buffer by one of the new size, keeping the top-left overlap;
// false (record unchanged) when no buffer of that size can be made.
bool resize_dib(DrawableImpl* d, int width, int height);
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

// Starts the thread whose hidden window holds the end of the session for the program, once
// per process, and makes the next end of the session ask the windows to close again.
void watch_session();
// The hidden window of that thread; null before watch_session.
HWND session_window();
// How long that window holds the end of the session after the display is closed, for the
// program to end (its exit ends the hold sooner); tests shorten it.
int& session_grace_ms();
// Queues the close request of every window of the display, once per end of the session.
void request_session_close();
// Queues the close request a window's close box gives (a WM_DELETE_WINDOW ClientMessage);
// the caller holds the lock.
void queue_close_request(const DrawableImpl* d);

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

// A new region that is the union of n rectangles.
HRGN region_from_rects(const RECT* rects, size_t n);

// Prepares a drawable's device context from a GC: pen, brush (the null brush if hollow),
// text colours, font, clip region and mix mode.
Applied apply_gc(DrawableImpl* d, _XGC* gc, bool hollow);

// Processes every pending message of the calling thread (event.cpp); a WM_QUIT becomes the
// program's close request.
void pump_messages();
// Ends the waits of every thread in XNextEvent or XPeekEvent, so that each looks at the
// queue and the display again; the caller holds the lock.
void wake_event_waiters();
// True while the thread waits in XNextEvent or XPeekEvent; the caller holds the lock.
bool waits_for_events(DWORD thread);
// Counts the openings of the display, so that a waiting thread can tell that the display
// it waited on was closed, even when another has been opened since; guarded by g_mu.
extern uint32_t g_display_opening;
// The window procedure of the class (window_proc.cpp).
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// A Win32 call on a window that X makes a request: title, place, size, stacking, showing,
// destroying. These calls send messages to the window, and a send to a window of another
// thread waits until that thread looks at its messages, which it cannot do while it waits
// for the lock; so they are made without the lock, and for a window of another thread they
// are posted to that thread, which makes them when it next pumps, as an X server carries
// out a request after the call that made it has returned. X carries out a display's
// requests in the order they are made, so the calls wait in one queue: the window's thread
// makes the posted calls of its windows oldest first, and its own calls only after those.
struct WindowCall {
  enum Kind { kTitle, kMove, kResize, kRaise, kShow, kHide, kDestroy } kind = kShow;
  int x = 0;
  int y = 0;
  std::wstring title;
  XID window = 0;  // the window's id, for a resize
};
// Posted to a window when a call for it is queued, so that its thread wakes and pumps; the
// message itself does nothing, the pumping functions make the calls (run_posted_calls).
constexpr UINT kWindowCall = WM_APP + 0x5A2;
// Makes the calls queued for the calling thread's windows, oldest first, and returns once
// they are all made or, with a budget, once calls have taken that many milliseconds, so
// that the caller can deliver the events that came meanwhile before it makes the rest.
// Called by the functions that pump, without the lock: a call may wait in Windows (Wine
// hides a window only once the X server confirms it), and other threads must go on drawing
// meanwhile.
void run_posted_calls(DWORD budget_ms = INFINITE);
// The budget of the event functions: a window's own messages never wait behind more than
// this much of other threads' calls.
constexpr DWORD kCallsBudgetMs = 50;
// True when calls for the calling thread's windows are queued.
bool posted_calls_waiting();
// Forgets the calls still queued for a window that is going away.
void drop_window_calls(HWND hwnd);
// The user data of a window that a closed display left (no id is -1 as a pointer-sized
// number); set by XCloseDisplay, which gives the window's own thread its destruction.
constexpr LONG_PTR kLeftWindow = -1;
// Sent (and, when its thread does not answer in time, posted) by XCloseDisplay to a window
// of another thread, which only that thread can destroy; handled in any message loop.
constexpr UINT kCloseWindow = WM_APP + 0x5A3;
// The largest outer size a window gets in either direction: Windows keeps a window within
// what its WM_GETMINMAXINFO allows, and the window procedure allows this much.
constexpr int kMaxOuterSize = 0x7FFF;
// The outer size of a window whose client area is width by height.
SIZE outer_size(int width, int height);
// Queues a ConfigureNotify of a window's size, when the program asked for them; the caller
// holds the lock.
void queue_configure(const DrawableImpl* d);
// The back buffer follows a window's client area that Windows changed (the user's sizing,
// or a size other than the layer asked for), with a ConfigureNotify for the program; the
// caller holds the lock.
void follow_client_size(DrawableImpl* d, int width, int height);

// Makes a font (null: the stock font a device context starts with) the selected font of a
// device context. Selecting a font is a call into Wine that every primitive would make
// twice, so a font stays selected after use and is selected only on a change.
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
