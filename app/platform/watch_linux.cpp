// The watch on Linux: the free-space queries that may hang, asked in a helper process, a
// thread for each path, all within one deadline.
//
// A statfs on a FUSE mount whose daemon has taken the request and never answers waits in
// the kernel uninterruptibly, even for SIGKILL; a thread of ours waiting there would keep
// the whole process from ending and its standard output open. In a helper only the helper
// is stuck, and we wait on its socket with a deadline, which never keeps the process alive.
// Every path of a batch is asked at once, so that no path waits for another, and each
// reply names the path it answers. What runs in the helper is in watch_helper_linux.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using watch_helper::helper_main;
using watch_helper::Job;
using watch_helper::Reply;
using watch_helper::ReplyKind;
using watch_helper::Share;

// 64-bit FNV-1a of n bytes, continuing from h.
uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// One helper of a batch: its process, our end of the socket, and its share.
struct Runner {
  pid_t pid = -1;
  int fd = -1;
  bool ready = false;
  bool solo = false;  // it asks one path only, after helpers died with that path unanswered
  std::unique_ptr<Share> share;
};

enum class Slot : uint8_t { open, answered, stuck, not_asked };

// A batch in flight: its paths, what came back for each, and the helpers asking them.
struct Flight {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;
  std::vector<uint64_t> keys;
  std::vector<FreeSpace> answers;
  std::vector<Slot> slots;
  std::vector<std::string> reasons;  // why a path was not asked
  std::vector<uint8_t> breaks;       // how often a helper died with the path unanswered
  size_t open = 0;
  std::vector<Runner> runners;
};

// Helpers let go inside a query, to be reaped once they have ended; one batch at a time.
struct Pool {
  std::mutex mu;
  std::vector<pid_t> let_go;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: the process may exit from any thread
  return *p;
}

// Forgets the helpers let go that have ended since.
void reap(std::vector<pid_t>& pids) {
  for (size_t i = 0; i < pids.size();) {
    const pid_t r = waitpid(pids[i], nullptr, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++i;
    } else {
      pids.erase(pids.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void settle(Flight& f, uint32_t at, Slot slot) {
  if (at >= f.slots.size() || f.slots[at] != Slot::open) return;
  f.slots[at] = slot;
  --f.open;
}

// Starts a helper for the paths at the given places; where none can be started, they are
// not asked, and say why.
void start_runner(Flight& f, const std::vector<uint32_t>& places, bool solo) {
  if (places.empty()) return;
  Runner run;
  run.solo = solo;
  run.share = std::make_unique<Share>();
  Share& s = *run.share;
  s.paths = &f.paths;
  s.keys = &f.keys;
  s.query = f.query;
  s.count = places.size();
  s.jobs = std::make_unique<Job[]>(places.size());
  for (size_t k = 0; k < places.size(); ++k) s.jobs[k].index = places[k];
  int sv[2];
  pid_t pid = -1;
  // Sequenced packets keep one reply per message; both ends are closed on exec so that no
  // program we might start inherits them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0) {
    pid = fork();
    if (pid == 0) helper_main(s, sv[1]);
    const int error = errno;
    close(sv[1]);
    if (pid < 0) close(sv[0]);
    errno = error;
  }
  if (pid < 0) {
    const std::string why = std::strerror(errno);
    for (uint32_t at : places) {
      if (f.slots[at] == Slot::open) f.reasons[at] = why;
      settle(f, at, Slot::not_asked);
    }
    return;
  }
  run.pid = pid;
  run.fd = sv[0];
  f.runners.push_back(std::move(run));
}

// Closes our end of a helper: one without a query under way ends at once and is waited for;
// any other is left to end when its query returns.
void let_go(Runner& run, bool idle, std::vector<pid_t>& pids) {
  close(run.fd);
  if (idle) {
    while (waitpid(run.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    pids.push_back(run.pid);
  }
}

// A helper that died (a signal meant for the process group, say) is replaced for the paths
// it had not answered: together at first; each in a helper of its own once helpers have died
// twice with it unanswered, so that the path that kills them is known; that one has failed.
void replace_broken(Flight& f, size_t i, std::vector<pid_t>& pids) {
  Runner run = std::move(f.runners[i]);
  f.runners.erase(f.runners.begin() + static_cast<std::ptrdiff_t>(i));
  let_go(run, false, pids);
  std::vector<uint32_t> together;
  for (size_t k = 0; k < run.share->count; ++k) {
    const uint32_t at = run.share->jobs[k].index;
    if (f.slots[at] != Slot::open) continue;
    if (run.solo) {
      f.answers[at] = FreeSpace{};
      settle(f, at, Slot::answered);
    } else if (++f.breaks[at] >= 2) {
      start_runner(f, {at}, true);
    } else {
      together.push_back(at);
    }
  }
  start_runner(f, together, false);
}

constexpr size_t kMany = 64;  // replies per system call

// Takes the replies that have come from a helper; false when it has broken the exchange.
// started is set when this was the helper's first sign that it runs.
bool read_replies(Flight& f, Runner& run, bool& started) {
  Reply replies[kMany];
  iovec iov[kMany];
  mmsghdr msgs[kMany] = {};
  for (size_t i = 0; i < kMany; ++i) {
    iov[i] = {&replies[i], sizeof replies[i]};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  const int got = recvmmsg(run.fd, msgs, kMany, MSG_DONTWAIT, nullptr);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) return false;
  for (int i = 0; i < got; ++i) {
    const Reply& r = replies[i];
    if (msgs[i].msg_len != sizeof(Reply) || (r.kind == ReplyKind::ready) == run.ready) return false;
    if (r.kind == ReplyKind::ready) {
      run.ready = started = true;
    } else if (r.index < f.slots.size() && f.slots[r.index] == Slot::open) {
      if (r.kind == ReplyKind::answer) {
        f.answers[r.index] = r.answer;
        f.answers[r.index].fs_type[sizeof r.answer.fs_type - 1] = '\0';
        settle(f, r.index, Slot::answered);
      } else if (r.kind == ReplyKind::not_asked) {
        f.reasons[r.index] = std::strerror(r.error);
        settle(f, r.index, Slot::not_asked);
      } else {
        settle(f, r.index, Slot::stuck);
      }
    }
  }
  return true;
}

// Takes replies from every helper until each path is settled or the deadline has passed.
// The watch starts when the first helper runs, so that a slow start of the process on a busy
// system does not eat it; waiting for that start takes one watch at most.
void fly(Flight& f, std::vector<pid_t>& pids) {
  const auto watch = std::chrono::milliseconds(watch_ms());
  Clock::time_point deadline = Clock::now() + watch;
  bool started = false;
  std::vector<pollfd> fds;
  while (f.open > 0 && !f.runners.empty()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    fds.clear();
    for (const Runner& run : f.runners) fds.push_back(pollfd{run.fd, POLLIN, 0});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int r = poll(fds.data(), fds.size(), static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    // Backwards, so that replacing a broken helper moves none that is still to be looked at.
    for (size_t i = fds.size(); r > 0 && i-- > 0;) {
      const short ev = fds[i].revents;
      bool first = false;
      bool ok = true;
      if (ev & POLLIN) ok = read_replies(f, f.runners[i], first);
      if (ok && !(ev & POLLIN) && (ev & (POLLERR | POLLHUP | POLLNVAL))) ok = false;
      if (first && !started) {
        started = true;
        deadline = Clock::now() + watch;
      }
      if (!ok) replace_broken(f, i, pids);
    }
  }
}

// The path as the helper, whose working directory is "/", must be given it: a relative
// path is completed with ours, or, where that cannot be had, by our process's own link to it.
std::string absolute(const char* path) {
  if (path[0] == '/' || path[0] == '\0') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return fmt("/proc/%d/cwd/%s", getpid(), path);
  std::string full = cwd;
  if (full.back() != '/') full += '/';
  return full + path;
}

// The key of the names of a path's mount: the mount namespace, in which the same path or
// number names another mount, and the mount's identity, or the path where it has none.
uint64_t mount_key(uint64_t mount_ns, const WatchedQuery& q, const std::string& path) {
  const uint64_t h = fnv1a(0xcbf29ce484222325ull, &mount_ns, sizeof mount_ns);
  if (!q.identity.empty()) return fnv1a(fnv1a(h, "m", 1), q.identity.data(), q.identity.size());
  return fnv1a(fnv1a(h, "p", 1), path.data(), path.size());
}

}  // namespace

// One helper asks the whole batch, a thread per path (start_workers); a path whose mount's
// query is under way in another helper waits for it within the watch, unless that query has
// waited a watch already, when it is left unanswered at once and not asked again.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  reap(p.let_go);
  struct stat ns;
  const uint64_t mount_ns = stat("/proc/self/ns/mnt", &ns) == 0 ? uint64_t(ns.st_ino) : 0;
  Flight f;
  f.query = query;
  f.paths.reserve(n);
  f.keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    batch[i].answer = FreeSpace{};
    batch[i].answered = false;
    batch[i].not_asked.clear();
    f.paths.push_back(absolute(batch[i].path));
    f.keys.push_back(mount_key(mount_ns, batch[i], f.paths.back()));
  }
  if (n == 0) return;
  f.answers.resize(n);
  f.slots.resize(n, Slot::open);
  f.reasons.resize(n);
  f.breaks.resize(n);
  f.open = n;
  std::vector<uint32_t> all(n);
  for (size_t i = 0; i < n; ++i) all[i] = static_cast<uint32_t>(i);
  start_runner(f, all, false);
  fly(f, p.let_go);
  for (Runner& run : f.runners) {
    bool idle = true;
    for (size_t k = 0; k < run.share->count; ++k) {
      if (f.slots[run.share->jobs[k].index] == Slot::open) idle = false;
    }
    let_go(run, idle, p.let_go);
  }
  for (size_t k = 0; k < n; ++k) {
    WatchedQuery& q = batch[k];
    if (f.slots[k] == Slot::answered) {
      q.answer = f.answers[k];
      q.answered = true;
    } else if (f.slots[k] == Slot::not_asked) {
      q.not_asked = f.reasons[k];
    }
  }
}
