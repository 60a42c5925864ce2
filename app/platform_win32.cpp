// Free-space query, volume list, file names and the command line on Windows.
//
// Windows names files in UTF-16; fillmeter keeps every text in UTF-8 and converts at the
// calls that name a path, so that a path outside the ANSI code page can be asked for.
//
// A query of a network drive whose server is gone can wait for minutes, and Windows offers
// no way to interrupt it. The watched queries therefore run on a thread of their own, and
// the scan waits for each answer with a deadline; a thread left inside a hung query ends
// with the process.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/platform.h"
#include "toolkit/brisk.h"

namespace {

// The paths of one round and their answers, shared by the scan and the thread that asks
// them. Both hold it, so a thread that was given up on still writes its late answer into
// memory that is alive; it then finds itself abandoned and ends.
struct Round {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;
  std::vector<FreeSpace> answers;
  bool started = false;  // the thread is running: the watch counts from here
  size_t done = 0;       // answers written so far
  bool abandoned = false;
  std::mutex mu;
  std::condition_variable cv;
};

// Paths whose query was given up on and has not returned yet: they are not asked again
// until it has, so a hung drive costs one wait and one stuck thread, not one per scan.
struct StuckPaths {
  std::mutex mu;
  std::vector<std::string> paths;
};

StuckPaths& stuck_paths() {
  static StuckPaths* s = new StuckPaths;  // never destroyed: stuck threads outlive exit
  return *s;
}

bool is_stuck(const char* path) {
  StuckPaths& s = stuck_paths();
  std::lock_guard<std::mutex> lock(s.mu);
  for (const std::string& p : s.paths) {
    if (p == path) return true;
  }
  return false;
}

void set_stuck(const std::string& path, bool stuck) {
  StuckPaths& s = stuck_paths();
  std::lock_guard<std::mutex> lock(s.mu);
  if (stuck) {
    s.paths.push_back(path);
    return;
  }
  for (size_t i = 0; i < s.paths.size(); ++i) {
    if (s.paths[i] == path) {
      s.paths.erase(s.paths.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// The asking thread: the round's paths in order, each answer published at once.
void ask_round(std::shared_ptr<Round> r) {  // NOLINT(performance-unnecessary-value-param)
  {
    std::lock_guard<std::mutex> lock(r->mu);
    r->started = true;
    r->cv.notify_one();
  }
  for (size_t i = 0; i < r->paths.size(); ++i) {
    const FreeSpace fs = r->query(r->paths[i].c_str());
    std::lock_guard<std::mutex> lock(r->mu);
    if (r->abandoned) {
      set_stuck(r->paths[i], false);
      return;
    }
    r->answers[i] = fs;
    r->done = i + 1;
    r->cv.notify_one();
  }
}

std::string narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

// Adds path to paths unless it is there already: a drive's root comes from both lists.
void add_once(std::vector<std::wstring>& paths, const wchar_t* path) {
  for (const std::wstring& p : paths) {
    if (_wcsicmp(p.c_str(), path) == 0) return;
  }
  paths.emplace_back(path);
}

// The mount points of one volume, from the system's multi-string of them.
void add_volume_paths(std::vector<std::wstring>& paths, const wchar_t* volume) {
  std::vector<wchar_t> names(MAX_PATH + 1);
  DWORD len = 0;
  while (!GetVolumePathNamesForVolumeNameW(volume, names.data(), DWORD(names.size()), &len)) {
    if (GetLastError() != ERROR_MORE_DATA || len <= names.size()) return;
    names.resize(len);
  }
  for (const wchar_t* p = names.data(); *p != L'\0'; p += std::wcslen(p) + 1) add_once(paths, p);
}

}  // namespace

// A path that is not UTF-8 is asked for as the ANSI code page would name it, as before.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  ULARGE_INTEGER avail, total, total_free;
  std::wstring wide;
  const BOOL ok = bk_widen(path, wide)
                      ? GetDiskFreeSpaceExW(wide.c_str(), &avail, &total, &total_free)
                      : GetDiskFreeSpaceExA(path, &avail, &total, &total_free);
  if (!ok) return fs;
  fs.ok = true;
  fs.avail_bytes = avail.QuadPart;
  fs.total_bytes = total.QuadPart;
  fs.total_free_bytes = total_free.QuadPart;
  return fs;
}

namespace {

// The absolute form of a path as Windows resolves it against the current drive and
// directory; a string operation, it touches no disk.
std::string full_path_of(const char* path) {
  std::wstring w;
  if (!bk_widen(path, w) || w.empty()) return std::string();
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string();
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return std::string();
  full.resize(got);
  return narrow(full.c_str());
}

}  // namespace

std::string platform_full_path(const char* path) {
  std::wstring w;
  if (!bk_widen(path, w) || w.empty() || GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::string();
  return full_path_of(path);
}

std::string platform_mount_key(const std::string& query_path) {
  return full_path_of(query_path.c_str());
}

// One thread asks the whole batch in order. When an answer does not come in time, that
// path is left unanswered, its thread is left to its query, and the rest of the batch
// goes to a new thread.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  std::vector<size_t> todo;
  for (size_t i = 0; i < n; ++i) {
    batch[i].answer = FreeSpace{};
    batch[i].answered = false;
    if (!is_stuck(batch[i].path)) todo.push_back(i);
  }
  size_t next = 0;
  while (next < todo.size()) {
    auto round = std::make_shared<Round>();
    round->query = query;
    for (size_t k = next; k < todo.size(); ++k) round->paths.emplace_back(batch[todo[k]].path);
    round->answers.resize(round->paths.size());
    try {
      std::thread(ask_round, round).detach();
    } catch (const std::system_error&) {
      // Without a thread the rest is asked here, as it would be without the watch.
      for (; next < todo.size(); ++next) {
        batch[todo[next]].answer = query(batch[todo[next]].path);
        batch[todo[next]].answered = true;
      }
      return;
    }
    std::unique_lock<std::mutex> lock(round->mu);
    // A new thread can take a while to be scheduled on a busy system; the time a query is
    // given starts when the thread runs, so that only the query itself can run it out.
    round->cv.wait(lock, [&] { return round->started; });
    size_t seen = 0;
    while (seen < round->paths.size()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWatchSeconds);
      if (!round->cv.wait_until(lock, deadline, [&] { return round->done > seen; })) {
        // The path is marked before the thread can see that it was given up on, so that
        // its unmarking always comes after.
        round->abandoned = true;
        set_stuck(round->paths[seen], true);
        break;
      }
      for (; seen < round->done; ++seen, ++next) {
        batch[todo[next]].answer = round->answers[seen];
        batch[todo[next]].answered = true;
      }
    }
    if (seen < round->paths.size()) ++next;  // the path that hung stays unanswered
  }
}

// The drive letters first, then the volumes mounted in folders; a volume without a mount
// point cannot be asked by a path and is left out, and so is a drive letter that names no
// root (a mapping whose target is gone).
bool platform_volumes(std::vector<Volume>& out) {
  out.clear();
  std::vector<std::wstring> paths;
  wchar_t drives[26 * 4 + 1];
  const DWORD n = GetLogicalDriveStringsW(DWORD(sizeof drives / sizeof drives[0]), drives);
  if (n == 0 || n >= sizeof drives / sizeof drives[0]) return false;
  for (const wchar_t* p = drives; *p != L'\0'; p += std::wcslen(p) + 1) add_once(paths, p);
  wchar_t volume[MAX_PATH + 1];
  const HANDLE h = FindFirstVolumeW(volume, DWORD(sizeof volume / sizeof volume[0]));
  if (h != INVALID_HANDLE_VALUE) {
    do {
      add_volume_paths(paths, volume);
    } while (FindNextVolumeW(h, volume, DWORD(sizeof volume / sizeof volume[0])));
    FindVolumeClose(h);
  }
  for (const std::wstring& p : paths) {
    const UINT type = GetDriveTypeW(p.c_str());
    if (type == DRIVE_NO_ROOT_DIR) continue;
    out.push_back(Volume{narrow(p.c_str()), type == DRIVE_REMOTE});
  }
  return true;
}

// An empty drive would otherwise ask the user to insert a disk; this thread's error mode
// makes it fail quietly instead, which leaves the drive out.
FreeSpace platform_volume_space(const char* path) {
  std::wstring wide;
  if (!bk_widen(path, wide)) return FreeSpace{};
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
  wchar_t name[sizeof FreeSpace::fs_type];
  const BOOL named = GetVolumeInformationW(wide.c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                           name, DWORD(sizeof name / sizeof name[0]));
  FreeSpace fs = named ? platform_free_space(path) : FreeSpace{};
  SetThreadErrorMode(old_mode, nullptr);
  if (fs.ok) {
    const std::string type = narrow(name);
    if (type.empty() || type.size() >= sizeof fs.fs_type) return FreeSpace{};
    std::memcpy(fs.fs_type, type.c_str(), type.size() + 1);
  }
  return fs;
}

// The C runtime hands main the arguments in the ANSI code page, which loses every character
// outside it; the command line itself is UTF-16.
void platform_arguments(int& argc, char**& argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return;
  static std::vector<std::string> args;
  static std::vector<char*> ptrs;
  args.clear();
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  ptrs.clear();
  for (std::string& a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  argc = n;
  argv = ptrs.data();
}

// Explorer gives a console program a console of its own; a console that other processes
// share (cmd, PowerShell) or output that goes elsewhere means a console user.
bool platform_own_console() {
  DWORD ids[2];
  if (GetConsoleProcessList(ids, 2) != 1) return false;
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}
