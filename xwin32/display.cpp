// The drawable and font tables, opening and closing the display, flushing.
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "xwin32/internal.h"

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

_XGC* find_gc(GC gc) {
  if (!gc) {
    if (!g_display || !g_display->default_gc) return nullptr;
    gc = g_display->default_gc;
  }
  // Searching the table turns a freed GC into "not found" instead of a dangling write.
  for (const auto& g : g_gcs)
    if (g.get() == gc) return g.get();
  return nullptr;
}

void settle_presentation() {
  // Wine puts a window surface drawn from a thread that does not return to its message
  // loop on the X screen only at every second blit; one look at the message queue makes
  // every blit so far visible at once.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

namespace {

// The presenter thread. Wine puts the window surfaces of the whole process on the X screen
// when any of its threads finds its message queue empty, and that costs about 150 us; the
// program flushes after every control it draws, so XFlush hands the look to this thread
// and goes on drawing, the way Xlib's XFlush sends requests without waiting for the
// server. XSync and XMapWindow still look themselves. Win32 primitives that need no
// destruction, so that the thread may still wait while the process ends.
SRWLOCK g_present_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_present_wake = CONDITION_VARIABLE_INIT;
bool g_present_due = false;        // guarded by g_present_lock
bool g_presenter_running = false;  // guarded by g_present_lock

DWORD WINAPI presenter(void*) {
  for (;;) {
    AcquireSRWLockExclusive(&g_present_lock);
    while (!g_present_due) SleepConditionVariableSRW(&g_present_wake, &g_present_lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_present_lock);
    Sleep(1);
    AcquireSRWLockExclusive(&g_present_lock);
    g_present_due = false;
    ReleaseSRWLockExclusive(&g_present_lock);
    // Looks from here cover every blit made before the request: the look comes after it.
    settle_presentation();
  }
}

}  // namespace

void settle_presentation_soon() {
  AcquireSRWLockExclusive(&g_present_lock);
  g_present_due = true;
  if (!g_presenter_running) {
    HANDLE thread = CreateThread(nullptr, 0, presenter, nullptr, 0, nullptr);
    g_presenter_running = thread != nullptr;
    if (thread) CloseHandle(thread);
  }
  bool running = g_presenter_running;
  ReleaseSRWLockExclusive(&g_present_lock);
  if (running) {
    WakeConditionVariable(&g_present_wake);
  } else {
    settle_presentation();
  }
}

bool present_window(DrawableImpl* d, bool whole) {
  if (!d->is_window || !d->mapped || !d->hwnd || !d->dc) return false;
  // The device context collects the bounds of everything drawn into it since the last
  // present. A whole-window copy costs Wine a third of a millisecond and the program
  // flushes after every control, so only that part goes to the screen.
  RECT r = {0, 0, d->width, d->height};
  RECT changed;
  bool any = GetBoundsRect(d->dc, &changed, DCB_RESET) == DCB_SET;
  if (!whole) {
    if (!any) return false;
    IntersectRect(&r, &r, &changed);
    if (IsRectEmpty(&r)) return false;
  }
  HDC screen = GetDC(d->hwnd);
  if (!screen) {
    // Not presented: the change stays due.
    if (any) SetBoundsRect(d->dc, &changed, DCB_ACCUMULATE);
    return false;
  }
  BitBlt(screen, r.left, r.top, r.right - r.left, r.bottom - r.top, d->dc, r.left, r.top, SRCCOPY);
  ReleaseDC(d->hwnd, screen);
  return true;
}

Display* open_display() {
  XLock lock(g_mu);
  if (g_display) return g_display;
  g_display = new _XDisplay();
  g_display->queue = new std::deque<XEvent>();

  auto root = std::make_unique<DrawableImpl>();
  root->is_root = true;
  root->depth = 32;
  make_dib(root.get(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  g_next_drawable = 1;
  add_drawable(std::move(root));

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  // A device context of its own: the program presents a dozen times a frame, and a common
  // one costs Wine several times as much to get and release each time.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  // Fails harmlessly on a second opening: the class is still registered.
  RegisterClassExW(&wc);

  g_display->default_gc = XCreateGC(g_display, 1, 0, nullptr);
  return g_display;
}

int XInitThreads(void) { return 1; }

Display* XOpenDisplay(const char*) { return open_display(); }

int XCloseDisplay(Display*) {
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
  for (auto& d : g_drawables) {
    if (d->hwnd) {
      // The window procedure still finds the record while WM_DESTROY arrives.
      DestroyWindow(d->hwnd);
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
    delete g_display->queue;
    delete g_display;
    g_display = nullptr;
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
