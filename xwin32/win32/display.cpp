// The drawable and font tables, opening and closing the display, flushing.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "xwin32/win32/internal.h"

// The tables are defined here, in this order, so that they are built before main in this
// order and destroyed in the reverse one; destroying them makes no Win32 calls.
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::unordered_map<XID, DrawableImpl*> g_drawable_ids;
XID g_next_drawable = 1;
std::map<uint32_t, FontImpl> g_fonts;
std::map<int, HANDLE> g_children;
uint32_t g_next_font = 1;

const wchar_t kWindowClass[] = L"BriskXWin32";

// The display record must start with exactly the members of Visual.
static_assert(offsetof(_XDisplay, visualid) == offsetof(Visual, visualid) &&
                  offsetof(_XDisplay, c_class) == offsetof(Visual, c_class) &&
                  offsetof(_XDisplay, red_mask) == offsetof(Visual, red_mask) &&
                  offsetof(_XDisplay, green_mask) == offsetof(Visual, green_mask) &&
                  offsetof(_XDisplay, blue_mask) == offsetof(Visual, blue_mask) &&
                  offsetof(_XDisplay, bits_per_rgb) == offsetof(Visual, bits_per_rgb) &&
                  offsetof(_XDisplay, map_entries) == offsetof(Visual, map_entries),
              "the display doubles as the Visual");
static_assert(std::is_standard_layout<_XDisplay>::value, "the display doubles as the Visual");

DrawableImpl* find_drawable(XID id) {
  auto it = g_drawable_ids.find(id);
  return it == g_drawable_ids.end() ? nullptr : it->second;
}

XID add_drawable(std::unique_ptr<DrawableImpl> d) {
  d->id = g_next_drawable++;
  g_drawable_ids[d->id] = d.get();
  g_drawables.push_back(std::move(d));
  return g_drawables.back()->id;
}

void remove_drawable(XID id) {
  auto it = g_drawable_ids.find(id);
  if (it == g_drawable_ids.end()) return;
  free_dib(it->second);
  g_drawable_ids.erase(it);
  for (size_t i = 0; i < g_drawables.size(); i++) {
    if (g_drawables[i]->id != id) continue;
    // The order of the live records means nothing, so the last one fills the gap.
    std::swap(g_drawables[i], g_drawables.back());
    g_drawables.pop_back();
    break;
  }
}

namespace {

// Windows that a closed display left to threads that did not destroy them in time; guarded
// by g_mu. While one is alive, the ids go on counting up instead of starting again.
std::vector<HWND> g_leftovers;

// How long XCloseDisplay waits for another thread to destroy a window of the display.
constexpr UINT kCloseWaitMs = 5000;

}  // namespace

Display* open_display() {
  XLock lock(g_mu);
  if (g_display) return g_display;
  g_display = new _XDisplay();
  g_display->queue = new std::deque<XEvent>();
  g_display_opening++;

  g_leftovers.erase(
      std::remove_if(g_leftovers.begin(), g_leftovers.end(), [](HWND h) { return !IsWindow(h); }),
      g_leftovers.end());
  const XID next = g_leftovers.empty() ? 2 : g_next_drawable;
  auto root = std::make_unique<DrawableImpl>();
  root->is_root = true;
  root->depth = 32;
  make_dib(root.get(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // The root is 1 on every display.
  g_next_drawable = 1;
  add_drawable(std::move(root));
  g_next_drawable = next;

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // A device context of its own: the program presents after every frame it draws, and a
  // common one would have to be got and released at each present.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  // Fails harmlessly on a second opening: the class is still registered.
  RegisterClassExW(&wc);

  g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
  watch_session();
  return g_display;
}

int XInitThreads(void) { return 1; }

Display* XOpenDisplay(const char*) { return open_display(); }

int XCloseDisplay(Display*) {
  std::vector<HWND> own;
  std::vector<HWND> others;
  {
    XLock lock(g_mu);
    if (g_display) {
      // The callers' data goes first, while everything it may refer to is still there.
      XExtData* e = g_display->ext_data;
      g_display->ext_data = nullptr;
      while (e) {
        XExtData* next = e->next;
        if (e->free_private) {
          e->free_private(e);
        } else {
          free(e->private_data);
        }
        free(e);
        e = next;
      }
    }
    const DWORD self = GetCurrentThreadId();
    for (auto& d : g_drawables) {
      if (d->hwnd) {
        // From here on the window finds no record and makes no events; its calls not
        // made yet are dropped.
        SetWindowLongPtrW(d->hwnd, GWLP_USERDATA, kLeftWindow);
        drop_window_calls(d->hwnd);
        (GetWindowThreadProcessId(d->hwnd, nullptr) == self ? own : others).push_back(d->hwnd);
        d->hwnd = nullptr;
      }
      free_dib(d.get());
    }
    g_drawables.clear();
    g_drawable_ids.clear();
    for (auto& f : g_fonts) {
      if (!f.second.hfont) continue;
      forget_font(f.second.hfont);
      DeleteObject(f.second.hfont);
    }
    g_fonts.clear();
    g_gcs.clear();
    if (g_display) {
      drop_queued_events();
      forget_keys();
      delete g_display->queue;
      delete g_display;
      g_display = nullptr;
      // The threads that wait for its events find it gone.
      wake_event_waiters();
    }
  }
  // Without the lock: destroying a shown window waits for Wine's X server, and the other
  // threads' windows wait for their threads.
  for (HWND h : own) DestroyWindow(h);
  // Only a window's own thread can destroy it: it is asked, and given a while to answer. A
  // thread that is busy destroys its window when it next looks at its messages; until then
  // the window has no record and no id of the next display is one it had.
  for (HWND h : others) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(h, kCloseWindow, 0, 0, SMTO_NORMAL, kCloseWaitMs, &result) ||
        !IsWindow(h))
      continue;
    PostMessageW(h, kCloseWindow, 0, 0);
    XLock lock(g_mu);
    g_leftovers.push_back(h);
  }
  return 0;
}

// Presents every mapped window, and with wait puts it on the screen before returning;
// the caller holds the lock.
static void flush_locked(bool wait) {
  if (g_display) g_display->request++;
  bool presented = false;
  for (auto& d : g_drawables)
    if (present_window(d.get(), false)) presented = true;
  GdiFlush();
  if (!presented) return;
  if (wait) {
    settle_presentation();
  } else {
    settle_presentation_soon();
  }
}

int XFlush(Display*) {
  XLock lock(g_mu);
  flush_locked(false);
  return 0;
}

int XSync(Display*, Bool discard) {
  run_posted_calls();
  {
    XLock lock(g_mu);
    pump_messages();
    if (discard) drop_queued_events();
  }
  XLock lock(g_mu);
  flush_locked(true);
  return 0;
}

unsigned long XNextRequest(Display* display) {
  if (!display) return 0;
  return ++display->request;
}

void XLockDisplay(Display*) { g_mu.lock(); }

void XUnlockDisplay(Display*) { g_mu.unlock(); }

Bool XQueryExtension(Display*, const char*, int* major_opcode, int* first_event, int* first_error) {
  if (major_opcode) *major_opcode = 0;
  if (first_event) *first_event = 0;
  if (first_error) *first_error = 0;
  return False;
}

XExtData** XEHeadOfExtensionList(XEDataObject object) {
  XLock lock(g_mu);
  if (!g_display || object.display != g_display) return nullptr;
  return &g_display->ext_data;
}

int XAddToExtensionList(XExtData** list, XExtData* extension) {
  XLock lock(g_mu);
  extension->next = *list;
  *list = extension;
  return 1;
}

int XFree(void* data) {
  free(data);
  return 1;
}

int BKXDefaultScreen(Display*) { return 0; }

Window BKXRootWindow(Display*, int) { return 1; }

unsigned long BKXBlackPixel(Display*, int) { return 0x000000; }

unsigned long BKXWhitePixel(Display*, int) { return 0xFFFFFF; }

int BKXDefaultDepth(Display*, int) { return 32; }

Visual* BKXDefaultVisual(Display* display, int) { return reinterpret_cast<Visual*>(display); }

GC BKXDefaultGC(Display* display, int) { return display ? display->default_gc : nullptr; }

Colormap BKXDefaultColormap(Display*, int) { return 1; }

int BKXDisplayWidth(Display*, int) { return GetSystemMetrics(SM_CXSCREEN); }

int BKXDisplayHeight(Display*, int) { return GetSystemMetrics(SM_CYSCREEN); }
