// The end of the session (logoff, shutdown) as a close request. Windows sends
// WM_QUERYENDSESSION and then WM_ENDSESSION to every top-level window, and may end the
// process once they have all returned from WM_ENDSESSION. The program is asked to close as
// its windows' close boxes ask, with a WM_DELETE_WINDOW ClientMessage for each window, and
// must get to act on it, which it cannot while its own thread waits in a window's handler.
// So the program's windows return at once, and a thread of the layer's own keeps a hidden
// window that holds its WM_ENDSESSION until the program has closed the display and ended,
// within bounds.
#include <atomic>

#include "xwin32/win32/internal.h"

namespace {

constexpr wchar_t kSessionClass[] = L"BriskXWin32Session";

// How long the hidden window holds the end of the session for the program.
constexpr DWORD kSessionWaitMs = 10000;

std::atomic<HWND> g_session_window{nullptr};

// Set once the close requests of an end of the session are queued, so that each window
// gets one however many windows are told of the end.
std::atomic<bool> g_close_requested{false};

bool display_open() {
  XLock lock(g_mu);
  return g_display != nullptr;
}

LRESULT CALLBACK session_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message != WM_ENDSESSION) return DefWindowProcW(hwnd, message, wparam, lparam);
  // FALSE: the end was called off.
  if (!wparam) return 0;
  request_session_close();
  const DWORD start = GetTickCount();
  while (display_open() && GetTickCount() - start < kSessionWaitMs) Sleep(10);
  // The system may end the process as soon as this returns, and a program writes its last
  // words (a log's closing row, files it flushes at exit) after it has closed the display:
  // its exit ends this wait, which otherwise lasts the grace.
  const DWORD closed = GetTickCount();
  while (GetTickCount() - closed < static_cast<DWORD>(session_grace_ms())) Sleep(10);
  return 0;
}

DWORD WINAPI session_thread(void* ready) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = session_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kSessionClass;
  RegisterClassExW(&wc);
  // Top-level, never shown: a message-only window is not told of the end of the session.
  g_session_window = CreateWindowExW(0, kSessionClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
  SetEvent(static_cast<HANDLE>(ready));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

void watch_session() {
  g_close_requested = false;
  if (g_session_window) return;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return;
  HANDLE thread = CreateThread(nullptr, 0, session_thread, ready, 0, nullptr);
  if (thread) {
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(ready);
}

HWND session_window() { return g_session_window; }

int& session_grace_ms() {
  static int grace = 5000;
  return grace;
}

void request_session_close() {
  if (g_close_requested.exchange(true)) return;
  XLock lock(g_mu);
  for (const auto& d : g_drawables)
    if (d->is_window && d->hwnd) queue_close_request(d.get());
}
