// Putting what was drawn on the screen: a window's changed part copied from its back
// buffer, and the presenter thread that lets Wine show the window surfaces without the
// drawing thread waiting for it.
#include "xwin32/win32/internal.h"

void settle_presentation() {
  // Wine puts a window surface drawn from a thread that does not return to its message
  // loop on the X screen only at every second blit; one look at the message queue makes
  // every blit so far visible at once.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

namespace {

// The presenter thread. Wine puts the window surfaces of the whole process on the X screen
// when any of its threads finds its message queue empty, which takes a while; a program
// flushes after every frame it draws, so XFlush hands the look to this thread and goes on,
// the way Xlib's XFlush sends requests without waiting for the server. XSync
// and XMapWindow still look themselves. Win32 primitives that need no destruction, so that
// the thread may still wait while the process ends.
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
  // present. A flush may follow a small change, and a whole-window copy each time would
  // cost more than the drawing, so only that part goes to the screen.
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
