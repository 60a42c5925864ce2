// What a fake query was asked, kept where a helper process that the scan forks (the early
// queries of a long mount list are asked in one on Linux) writes into the same record as
// the test: memory shared across the fork. Also a gate a fake query can wait at, and word
// that it waits there. On Windows, where the scan forks nothing, plain memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace shared_log_detail {

constexpr size_t kRoom = 4 << 20;

struct Log {
  std::atomic<size_t> used;
  std::atomic<int> gate_open;
  std::atomic<int> waiting;  // a query waits at the gate
  std::atomic<int> gave_up;  // a query waited for the gate in vain
  char text[kRoom];
};

inline Log& log() {
  static Log* const l = [] {
#ifdef _WIN32
    void* room = new char[sizeof(Log)]();
#else
    void* room =
        mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
#endif
    return static_cast<Log*>(room);
  }();
  return *l;
}

}  // namespace shared_log_detail

// Empties the record and opens the gate.
inline void shared_log_clear() {
  shared_log_detail::Log& l = shared_log_detail::log();
  l.used = 0;
  l.gate_open = 1;
  l.waiting = 0;
  l.gave_up = 0;
}

// Adds a path; safe from any thread of any process sharing the record.
inline void shared_log_add(const char* path) {
  shared_log_detail::Log& l = shared_log_detail::log();
  const size_t n = std::strlen(path) + 1;
  const size_t at = l.used.fetch_add(n);
  if (at + n <= shared_log_detail::kRoom) std::memcpy(l.text + at, path, n);
}

// The paths added, in the order their room was taken.
inline std::vector<std::string> shared_log_paths() {
  shared_log_detail::Log& l = shared_log_detail::log();
  std::vector<std::string> paths;
  const size_t used = std::min(l.used.load(), shared_log_detail::kRoom);
  for (size_t at = 0; at < used; at += paths.back().size() + 1) paths.emplace_back(l.text + at);
  return paths;
}

inline void shared_log_set_gate(bool open) { shared_log_detail::log().gate_open = open ? 1 : 0; }

// Waits until the gate is open, for at most 20 s (then gave_up is set): long enough that a
// scan waiting for the query is plainly caught, short enough that the test ends even then.
inline void shared_log_wait_at_gate() {
  shared_log_detail::Log& l = shared_log_detail::log();
  l.waiting = 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (l.gate_open.load() == 0) {
    if (std::chrono::steady_clock::now() > until) {
      l.gave_up = 1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline bool shared_log_someone_waits() { return shared_log_detail::log().waiting.load() != 0; }
inline bool shared_log_gave_up() { return shared_log_detail::log().gave_up.load() != 0; }
