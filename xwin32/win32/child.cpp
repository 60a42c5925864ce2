// A registry of started child processes: poll without blocking, reap, terminate.
#include "xwin32/win32/internal.h"

int bk_win32_register_child(int pid, void* process_handle) {
  XLock lock(g_mu);
  g_children[pid] = static_cast<HANDLE>(process_handle);
  return 0;
}

int bk_win32_child_exited(int pid, int* status) {
  XLock lock(g_mu);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(it->second, &code)) return -1;
  if (code == STILL_ACTIVE) return 0;
  if (status) *status = int(code & 0xFF);
  CloseHandle(it->second);
  g_children.erase(it);
  return pid;
}

int bk_win32_kill_child(int pid) {
  XLock lock(g_mu);
  auto it = g_children.find(pid);
  if (it != g_children.end()) return TerminateProcess(it->second, 1) ? 0 : -1;
  HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
  if (!h) return -1;
  BOOL ok = TerminateProcess(h, 1);
  CloseHandle(h);
  return ok ? 0 : -1;
}
