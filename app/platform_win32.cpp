// Free-space query on Windows.
//
// A query of a network drive whose server is gone can wait for minutes, and Windows offers
// no way to interrupt it. The watched queries therefore run on a thread of their own, and
// the scan waits for each answer with a deadline; a thread left inside a hung query ends
// with the process.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/platform.h"

namespace {

// The paths of one round and their answers, shared by the scan and the thread that asks
// them. Both hold it, so a thread that was given up on still writes its late answer into
// memory that is alive; it then finds itself abandoned and ends.
struct Round {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;
  std::vector<FreeSpace> answers;
  size_t done = 0;  // answers written so far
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

}  // namespace

// GetDiskFreeSpaceExA answers for the volume that holds path: available to the caller,
// total, and total free, in bytes.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  ULARGE_INTEGER avail, total, total_free;
  if (!GetDiskFreeSpaceExA(path, &avail, &total, &total_free)) return fs;
  fs.ok = true;
  fs.avail_bytes = avail.QuadPart;
  fs.total_bytes = total.QuadPart;
  fs.total_free_bytes = total_free.QuadPart;
  return fs;
}

namespace {

std::wstring wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &w[0], n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string narrow(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

// The absolute form of a path as Windows resolves it against the current drive and
// directory; a string operation, it touches no disk.
std::string full_path_of(const char* path) {
  const std::wstring w = wide(path);
  if (w.empty()) return std::string();
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string();
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return std::string();
  full.resize(got);
  return narrow(full);
}

}  // namespace

std::string platform_full_path(const char* path) {
  const std::wstring w = wide(path);
  if (w.empty() || GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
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
