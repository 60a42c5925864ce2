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

// The threads that ask at once, not counting those presumed stuck: enough that a row of
// hung paths is passed over a few at a stall time, few enough that starting them (slow
// under Wine) costs little next to the queries.
constexpr size_t kWorkers = 8;

// One asking thread: it takes the next path not yet asked, asks it, publishes the answer,
// and takes the next, until every path is taken or the batch is over.
struct Worker {
  bool started = false;     // its thread runs
  bool inside = false;      // it is inside the query of position at
  bool gone = false;        // its thread could not be started, or has ended
  size_t at = 0;            // the position it is asking
  Clock::time_point since;  // when it entered that query
};

// A batch in flight, shared by the scan and the threads that ask its paths. All of them
// hold it, so a thread that was given up on still writes its late answer into memory that
// is alive; it then finds the batch over and ends.
struct Flight {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;  // not changed once the first thread runs
  std::vector<FreeSpace> answers;
  std::vector<bool> answered;
  size_t next = 0;             // the first path no thread has taken; each is taken once
  size_t open = 0;             // paths without an answer
  std::deque<Worker> workers;  // a deque: a thread's reference to its record survives later ones
  bool began = false;          // a thread runs or ran
  Clock::time_point began_at;  // when the first one ran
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

// The asking thread: the next path not yet taken, its answer published at once, until
// every path is taken or the batch is over.
// The thread holds its own share of the batch, hence the copy.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void ask_paths(std::shared_ptr<Flight> f, size_t w) {
  std::unique_lock<std::mutex> lock(f->mu);
  Worker& me = f->workers[w];
  me.started = true;
  if (!f->began) {
    f->began = true;
    f->began_at = Clock::now();
  }
  f->cv.notify_all();
  while (!f->over && f->next < f->paths.size()) {
    const size_t at = f->next++;
    me.at = at;
    me.inside = true;
    me.since = Clock::now();
    lock.unlock();
    const FreeSpace fs = f->query(f->paths[at].c_str());
    lock.lock();
    me.inside = false;
    if (f->over) {
      // The scan marked the path as stuck when it gave up on it.
      set_stuck(f->paths[at], false);
      break;
    }
    f->answers[at] = fs;
    f->answered[at] = true;
    --f->open;
    f->cv.notify_all();
  }
  me.gone = true;
}

// Starts one asking thread; false, with the reason in why, when none can be started. Called
// with the batch's lock held, which it lets go while the thread is made: under Wine that
// takes milliseconds, which the threads already asking need the lock for.
bool start_worker(const std::shared_ptr<Flight>& f, std::unique_lock<std::mutex>& lock,
                  std::string& why) {
  f->workers.emplace_back();
  const size_t w = f->workers.size() - 1;
  lock.unlock();
  std::string failed;
  try {
    std::thread(ask_paths, f, w).detach();
  } catch (const std::system_error& e) {
    failed = e.code().message();
  }
  lock.lock();
  if (failed.empty()) return true;
  f->workers[w].gone = true;
  why = failed;
  return false;
}

// A thread inside one query for longer than the stall time is presumed stuck in it.
bool presumed_stuck(const Worker& w, Clock::time_point now, Clock::duration stall) {
  return w.inside && now - w.since >= stall;
}

// Tops the threads not presumed stuck up to kWorkers while paths are left to take, so that
// a hung path holds back none but its own thread. A stuck thread's path stays with it and
// is taken if it answers in time. Nothing more is started once a start has failed.
void top_up(const std::shared_ptr<Flight>& f, std::unique_lock<std::mutex>& lock,
            Clock::duration stall, std::string& why) {
  while (why.empty()) {
    const Clock::time_point now = Clock::now();
    size_t asking = 0;
    for (const Worker& w : f->workers) asking += !w.gone && !presumed_stuck(w, now, stall);
    const size_t left = f->paths.size() - f->next;
    if (asking >= std::min(kWorkers, left)) return;
    start_worker(f, lock, why);
  }
}

// When top_up next has something to look at: the first moment a thread asking now is
// presumed stuck; far off when none can be.
Clock::time_point next_stall(const Flight& f, Clock::time_point now, Clock::duration stall) {
  Clock::time_point t = Clock::time_point::max();
  if (f.next >= f.paths.size()) return t;
  for (const Worker& w : f.workers) {
    if (!w.gone && !presumed_stuck(w, now, stall) && w.inside) t = std::min(t, w.since + stall);
  }
  return t;
}

// Whether any thread of the batch was started: without one there is nothing to wait for.
bool any_thread(const Flight& f) {
  for (const Worker& w : f.workers) {
    if (!w.gone || w.started) return true;
  }
  return false;
}

}  // namespace

// A few threads take the batch's paths one at a time; each thread presumed stuck is
// replaced (top_up), and the answers of every thread are taken until the one deadline.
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
  // A new thread can take a while to be scheduled on a busy system; the watch starts when
  // the first one runs, so that only the queries themselves can run it out. Waiting for
  // that start takes one watch at most.
  Clock::time_point deadline = Clock::now() + watch;
  top_up(f, lock, stall, why);
  bool began = false;
  while (f->open > 0 && any_thread(*f)) {
    if (!began && f->began) {
      began = true;
      deadline = f->began_at + watch;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    top_up(f, lock, stall, why);
    f->cv.wait_until(lock, std::min(deadline, next_stall(*f, Clock::now(), stall)));
  }
  f->over = true;
  // The paths still being asked are marked before their threads can see that the batch is
  // over, so that their unmarking always comes after.
  for (const Worker& w : f->workers) {
    if (w.inside) set_stuck(f->paths[w.at], true);
  }
  for (size_t k = 0; k < todo.size(); ++k) {
    WatchedQuery& q = batch[todo[k]];
    if (f->answered[k]) {
      q.answer = f->answers[k];
      q.answered = true;
    } else if (k >= f->next && !why.empty()) {
      q.not_asked = why;
    }
  }
}
