// The watch on Windows: the free-space queries that may hang, asked on threads of their
// own, all within one deadline.
//
// A query of a network drive whose server is gone can wait for minutes, and Windows offers
// no way to interrupt it. The watched queries therefore run on threads of their own, and
// the scan waits for their answers until one deadline for the batch; a thread left inside
// a hung query ends with the process.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// One thread's share of a batch: the paths from position next up to end, asked in order.
struct Run {
  size_t end = 0;
  size_t next = 0;          // the position it is asking or asks next
  bool started = false;     // its thread runs
  bool inside = false;      // it is inside the query of position next
  Clock::time_point since;  // its latest sign of progress: it started, or an answer came
};

// A batch in flight, shared by the scan and the threads that ask its paths. All of them
// hold it, so a thread that was given up on still writes its late answer into memory that
// is alive; it then finds the batch over and ends.
struct Flight {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;  // not changed once the first thread runs
  std::vector<FreeSpace> answers;
  std::vector<bool> answered;
  size_t open = 0;       // paths without an answer
  std::deque<Run> runs;  // a deque: a thread's reference to its run survives later runs
  bool over = false;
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

// The asking thread: its run's paths in order, each answer published at once, until the
// run ends or the batch is over.
void ask_run(std::shared_ptr<Flight> f, size_t r) {  // NOLINT(performance-unnecessary-value-param)
  std::unique_lock<std::mutex> lock(f->mu);
  Run& run = f->runs[r];
  run.started = true;
  run.since = Clock::now();
  f->cv.notify_all();
  while (!f->over && run.next < run.end) {
    const size_t at = run.next;
    run.inside = true;
    lock.unlock();
    const FreeSpace fs = f->query(f->paths[at].c_str());
    lock.lock();
    run.inside = false;
    if (f->over) {
      // The scan marked the path as stuck when it gave up on it.
      set_stuck(f->paths[at], false);
      return;
    }
    if (!f->answered[at]) {
      f->answers[at] = fs;
      f->answered[at] = true;
      --f->open;
    }
    ++run.next;
    run.since = Clock::now();
    f->cv.notify_all();
  }
}

// Starts a thread for the paths [first, end); false, with the reason in why, when none can
// be started. Called with the batch's lock held.
bool start_run(const std::shared_ptr<Flight>& f, size_t first, size_t end, std::string& why) {
  Run run;
  run.next = first;
  run.end = end;
  f->runs.push_back(run);
  try {
    std::thread(ask_run, f, f->runs.size() - 1).detach();
  } catch (const std::system_error& e) {
    f->runs.pop_back();
    why = e.code().message();
    return false;
  }
  return true;
}

// A thread that has given no sign of progress for the stall time is presumed stuck in its
// current path: the paths after it go to a new thread, so that each hung path holds back
// none but itself. Its own path stays with it and is taken if it answers in time.
void split_stalled(const std::shared_ptr<Flight>& f, Clock::time_point now, Clock::duration stall,
                   std::string& why) {
  for (size_t i = 0; i < f->runs.size() && why.empty(); ++i) {
    Run& run = f->runs[i];
    if (!run.started || !run.inside || run.end - run.next < 2 || now - run.since < stall) continue;
    const size_t end = run.end;
    run.end = run.next + 1;
    if (!start_run(f, run.next + 1, end, why)) run.end = end;
  }
}

// When split_stalled next has something to look at; far off when nothing can stall.
Clock::time_point next_stall(const Flight& f, Clock::duration stall) {
  Clock::time_point t = Clock::time_point::max();
  for (const Run& run : f.runs) {
    if (run.started && run.inside && run.end - run.next >= 2) t = std::min(t, run.since + stall);
  }
  return t;
}

}  // namespace

// One thread asks the whole batch in order; a thread presumed stuck hands the paths after
// its own to a new one (split_stalled), and the answers of every thread are taken until the
// one deadline.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  auto f = std::make_shared<Flight>();
  f->query = query;
  std::vector<size_t> todo;  // the batch entry of each path of the flight
  for (size_t i = 0; i < n; ++i) {
    batch[i].answer = FreeSpace{};
    batch[i].answered = false;
    batch[i].not_asked.clear();
    if (is_stuck(batch[i].path)) continue;
    f->paths.emplace_back(batch[i].path);
    todo.push_back(i);
  }
  if (todo.empty()) return;
  f->answers.resize(todo.size());
  f->answered.resize(todo.size());
  f->open = todo.size();
  const auto watch = std::chrono::milliseconds(watch_ms());
  const Clock::duration stall = std::chrono::milliseconds(watch_stall_ms());
  std::string why;  // why a thread could not be started, if one could not
  std::unique_lock<std::mutex> lock(f->mu);
  if (start_run(f, 0, todo.size(), why)) {
    // A new thread can take a while to be scheduled on a busy system; the watch starts when
    // the first one runs, so that only the queries themselves can run it out. Waiting for
    // that start takes one watch at most.
    Clock::time_point deadline = Clock::now() + watch;
    bool started = false;
    while (f->open > 0) {
      if (!started && f->runs[0].started) {
        started = true;
        deadline = f->runs[0].since + watch;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      split_stalled(f, now, stall, why);
      f->cv.wait_until(lock, std::min(deadline, next_stall(*f, stall)));
    }
  }
  f->over = true;
  // The paths still being asked are marked before their threads can see that the batch is
  // over, so that their unmarking always comes after.
  std::vector<bool> inside(todo.size());
  for (const Run& run : f->runs) {
    if (run.inside) {
      inside[run.next] = true;
      set_stuck(f->paths[run.next], true);
    }
  }
  for (size_t k = 0; k < todo.size(); ++k) {
    WatchedQuery& q = batch[todo[k]];
    if (f->answered[k]) {
      q.answer = f->answers[k];
      q.answered = true;
    } else if (!inside[k] && !why.empty()) {
      q.not_asked = why;
    }
  }
}
