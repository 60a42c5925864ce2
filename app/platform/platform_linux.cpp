// Free-space query on Linux.
//
// The watched queries run in helper processes. A statfs on a FUSE mount whose daemon has
// taken the request and never answers waits in the kernel uninterruptibly, even for
// SIGKILL; a thread of ours waiting there would keep the whole process from ending and its
// standard output open. In a helper only the helper is stuck, and we wait on sockets with
// a deadline, which never keeps the process alive.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a helper sends: first that it runs, then one reply per path, in order: the query's
// answer, or word that another helper is still inside the query of that path. The record
// travels as it is: both ends are this program.
enum class ReplyKind : int32_t { ready, answer, busy };
struct Reply {
  ReplyKind kind;
  FreeSpace answer;
};

// 64-bit FNV-1a of n bytes, continuing from h.
uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Writes v in the base at out, at least min_digits digits, and returns the end.
char* put_number(char* out, uint64_t v, unsigned base, int min_digits) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v % base];
    v /= base;
  } while (v != 0 || n < min_digits);
  while (n > 0) *out++ = digits[--n];
  return out;
}

constexpr int kLockHeld = -2;

// Takes the lock on asking path: the abstract unix socket
// "fillmeter-watch-<uid>-<FNV-1a of the mount namespace and the path>", bound for as long
// as the query runs. No file is made, and the system lets go of the name when the helper
// ends, however it ends. Returns the socket; kLockHeld when another helper, of this run or
// an earlier one, is still inside that query; -1 when no lock can be had, and the path is
// asked without one.
int lock_path(const char* path, uint64_t mount_ns) {
  sockaddr_un a;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  static const char kPrefix[] = "fillmeter-watch-";
  char* p = a.sun_path + 1;  // the leading NUL puts the name in the abstract namespace
  std::memcpy(p, kPrefix, sizeof kPrefix - 1);
  p = put_number(p + sizeof kPrefix - 1, getuid(), 10, 1);
  *p++ = '-';
  const uint64_t h =
      fnv1a(fnv1a(0xcbf29ce484222325ull, &mount_ns, sizeof mount_ns), path, std::strlen(path));
  p = put_number(p, h, 16, 16);
  const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(p - a.sun_path)) == 0)
    return s;
  const int error = errno;
  close(s);
  return error == EADDRINUSE ? kLockHeld : -1;
}

// The helper's side: one path per message, one reply per path, until the socket closes.
// It runs in a child of a process that may have threads, so it calls only functions that
// are safe there.
[[noreturn]] void helper_main(int fd, FreeSpaceQuery query) {
  // Only the socket stays open: a stuck helper must not hold our standard output, the X
  // connection or a log file, nor, by its working directory, a file system that someone
  // wants to unmount. Signals get their default action again.
  if (fd != 3) {
    dup2(fd, 3);
    fd = 3;
  }
  if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
    struct rlimit rl;
    const rlim_t top =
        getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536 ? rl.rlim_cur : 65536;
    for (rlim_t i = 4; i < top; ++i) close(static_cast<int>(i));
  }
  for (int i = 0; i < 3; ++i) close(i);
  (void)!chdir("/");
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
  // The same path names another file system in another mount namespace.
  struct stat ns;
  const uint64_t mount_ns = stat("/proc/self/ns/mnt", &ns) == 0 ? uint64_t(ns.st_ino) : 0;
  Reply r{};
  r.kind = ReplyKind::ready;
  if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) _exit(0);
  static char path[PATH_MAX + 1];
  for (;;) {
    const ssize_t n = recv(fd, path, sizeof path, 0);
    if (n <= 0 || path[n - 1] != '\0') _exit(0);
    // A caller that has closed its end wants no more answers: the paths still queued for
    // us are not asked, so that none of them can leave us stuck for nothing.
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) _exit(0);
    r = Reply{};
    const int lock = lock_path(path, mount_ns);
    if (lock == kLockHeld) {
      r.kind = ReplyKind::busy;
    } else {
      r.kind = ReplyKind::answer;
      r.answer = query(path);
      if (lock >= 0) close(lock);
    }
    // Each answer goes out at once, so that a later query that hangs holds back no other.
    if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) _exit(0);
  }
}

// One helper: its process, our end of the socket between us, and the query it runs.
struct Helper {
  pid_t pid = -1;
  int fd = -1;
  FreeSpaceQuery query = nullptr;
  bool ready = false;  // it has said that it runs
};

// Starts a helper for query; false, with errno set, when no process or socket can be had.
bool spawn(Helper& h, FreeSpaceQuery query) {
  int sv[2];
  // Sequenced packets keep one path and one reply per message, in order; both ends are
  // closed on exec so that no program we might start inherits them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(sv[0]);
    close(sv[1]);
    errno = error;
    return false;
  }
  if (pid == 0) helper_main(sv[1], query);
  close(sv[1]);
  h = Helper{pid, sv[0], query, false};
  return true;
}

// The helpers between batches: one kept for the next batch, and those let go inside a
// query (or on their way out), to be reaped once they have ended.
struct Pool {
  std::mutex mu;
  Helper idle;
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

// Closes our end of a helper. One that is not inside a query sees the closed socket and
// exits at once, and is waited for; any other is left to end when its query returns.
void let_go(Helper& h, bool idle, std::vector<pid_t>& pids) {
  close(h.fd);
  if (idle) {
    while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    pids.push_back(h.pid);
  }
  h = Helper{};
}

// One helper's share of a batch: the paths up to position end, asked in order; sent and got
// are the next positions to send and to be answered.
struct Run {
  Helper h;
  size_t end = 0;
  size_t sent = 0;
  size_t got = 0;
  Clock::time_point since;  // its latest sign of progress: it started, or a reply came
};

enum class Slot : uint8_t { open, answered, busy };

// A batch in flight: its paths, what came back for each, and the helpers asking them. The
// batch's own paths come first; after them, those asked a second time (ask_busy_again).
struct Flight {
  FreeSpaceQuery query = nullptr;
  std::vector<std::string> paths;
  size_t own = 0;                // the batch's own paths
  std::vector<size_t> again_of;  // for each path after them, the position it asks again
  std::vector<FreeSpace> answers;
  std::vector<Slot> slots;
  std::vector<uint8_t> breaks;   // how often a helper died inside each path's query
  size_t open = 0;               // slots still open
  std::vector<size_t> busy;      // own paths that came back busy and are to be asked again
  Clock::time_point busy_since;  // when the latest of them came back
  std::vector<Run> runs;
  std::vector<pid_t> let_go;
  std::string cannot_start;  // why the last helper could not be started, if one could not
};

// Starts a run of the paths [first, end) on the idle helper h when there is one, else on
// a new helper; false, with the reason in cannot_start, when none can be started.
bool start_run(Flight& f, size_t first, size_t end, Helper h) {
  while (first < end && f.slots[first] != Slot::open) ++first;
  if (first == end) return true;
  if (h.pid <= 0 && !spawn(h, f.query)) {
    f.cannot_start = std::strerror(errno);
    return false;
  }
  Run r;
  r.h = h;
  r.sent = r.got = first;
  r.end = end;
  r.since = Clock::now();
  f.runs.push_back(r);
  return true;
}

// Takes a reply for position at.
void take(Flight& f, size_t at, const Reply& r) {
  if (f.slots[at] == Slot::answered) return;
  if (f.slots[at] == Slot::open) --f.open;
  if (r.kind == ReplyKind::busy) {
    f.slots[at] = Slot::busy;
    if (at < f.own) {
      f.busy.push_back(at);
      f.busy_since = Clock::now();
    }
    return;
  }
  f.slots[at] = Slot::answered;
  f.answers[at] = r.answer;
  f.answers[at].fs_type[sizeof f.answers[at].fs_type - 1] = '\0';
}

constexpr size_t kMany = 64;  // messages per system call

// Reads the replies that have come from run; false when the helper has broken the exchange.
// ready is set when this was the helper's first sign that it runs.
bool read_replies(Flight& f, Run& run, bool& ready) {
  Reply replies[kMany];
  iovec iov[kMany];
  mmsghdr msgs[kMany] = {};
  const size_t want = std::min(run.sent - run.got + (run.h.ready ? 0 : 1), kMany);
  if (want == 0) return false;  // a reply nobody asked for
  for (size_t i = 0; i < want; ++i) {
    iov[i] = {&replies[i], sizeof replies[i]};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  const int got = recvmmsg(run.h.fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) return false;
  for (int i = 0; i < got; ++i) {
    if (msgs[i].msg_len != sizeof(Reply)) return false;
    if (!run.h.ready) {
      if (replies[i].kind != ReplyKind::ready) return false;
      run.h.ready = ready = true;
    } else {
      if (replies[i].kind == ReplyKind::ready) return false;
      take(f, run.got++, replies[i]);
    }
  }
  run.since = Clock::now();
  return true;
}

// Sends run the paths that its socket takes now; false when the helper is gone.
bool send_paths(Flight& f, Run& run) {
  iovec iov[kMany];
  mmsghdr msgs[kMany] = {};
  const size_t want = std::min(run.end - run.sent, kMany);
  for (size_t i = 0; i < want; ++i) {
    const std::string& path = f.paths[run.sent + i];
    iov[i] = {const_cast<char*>(path.c_str()), path.size() + 1};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  const int n = sendmmsg(run.h.fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  // A helper that had answered everything starts on these now: its progress counts from here.
  if (run.got == run.sent) run.since = Clock::now();
  run.sent += static_cast<size_t>(n);
  return true;
}

// A helper that died (a signal meant for the process group, say) is replaced for the rest
// of its run; where helpers die twice at the same path, that path's query has failed.
void replace_broken(Flight& f, size_t i) {
  Run run = f.runs[i];
  f.runs.erase(f.runs.begin() + static_cast<std::ptrdiff_t>(i));
  let_go(run.h, false, f.let_go);
  size_t from = run.got;
  if (from >= run.end) return;
  if (++f.breaks[from] >= 2) {
    take(f, from, Reply{ReplyKind::answer, FreeSpace{}});
    ++from;
  }
  if (from < run.end) start_run(f, from, run.end, Helper{});
}

// True when the run has asked what it owes and its helper is idle.
bool idle(const Run& run) { return run.h.ready && run.got == run.sent; }

// A helper that has given no sign of progress for the stall time is presumed stuck in its
// current path: the paths after it go to a new helper, so that each hung path holds back
// none but itself. Its own path stays with it and is taken if it answers in time.
void split_stalled(Flight& f, Clock::time_point now, Clock::duration stall) {
  for (size_t i = 0; i < f.runs.size() && f.cannot_start.empty(); ++i) {
    Run& run = f.runs[i];
    if (!run.h.ready || run.got == run.sent || run.end - run.got < 2 || now - run.since < stall)
      continue;
    const size_t end = run.end;
    run.end = run.got + 1;
    if (!start_run(f, run.got + 1, end, Helper{})) f.runs[i].end = end;
  }
}

// When split_stalled next has something to look at; far off when nothing can stall.
Clock::time_point next_stall(const Flight& f, Clock::duration stall) {
  Clock::time_point t = Clock::time_point::max();
  for (const Run& run : f.runs) {
    if (run.h.ready && run.got < run.sent && run.end - run.got >= 2)
      t = std::min(t, run.since + stall);
  }
  return t;
}

// A path comes back busy while a helper of another run, or one given up on earlier, is
// inside its query; that helper may be stuck, or it may be asking the same path at the same
// moment. After the stall time a query that was only under way has returned, so the busy
// paths are asked once more then, by the helper that has asked everything else when it is
// idle; still busy, they are presumed stuck.
void ask_busy_again(Flight& f) {
  const size_t from = f.paths.size();
  for (size_t at : f.busy) {
    if (f.slots[at] == Slot::answered) continue;
    std::string path = f.paths[at];
    f.paths.push_back(std::move(path));
    f.again_of.push_back(at);
    f.answers.emplace_back();
    f.slots.push_back(Slot::open);
    f.breaks.push_back(0);
    ++f.open;
  }
  f.busy.clear();
  for (Run& run : f.runs) {
    if (idle(run) && run.end == from) {
      run.end = f.paths.size();
      return;
    }
  }
  start_run(f, from, f.paths.size(), Helper{});
}

// Lets go of the runs whose share is answered but whose paths now belong to a later run.
void drop_finished(Flight& f) {
  for (size_t i = 0; i < f.runs.size();) {
    Run& run = f.runs[i];
    if (run.got >= run.end && run.end < f.paths.size()) {
      let_go(run.h, idle(run), f.let_go);
      f.runs.erase(f.runs.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Exchanges paths and replies with every run until each path is settled or the deadline
// has passed. The watch starts when the first helper runs, so that a slow start of the
// process on a busy system does not eat it; waiting for that start takes one watch at most.
void fly(Flight& f) {
  const auto watch = std::chrono::milliseconds(watch_ms());
  const Clock::duration stall = std::chrono::milliseconds(watch_stall_ms());
  Clock::time_point deadline = Clock::now() + watch;
  bool started = !f.runs.empty() && f.runs[0].h.ready;
  std::vector<pollfd> fds;
  while (f.open > 0 || !f.busy.empty()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    if (!f.busy.empty() && now >= f.busy_since + stall) {
      ask_busy_again(f);
      continue;
    }
    if (f.runs.empty()) break;
    split_stalled(f, now, stall);
    fds.clear();
    for (const Run& run : f.runs) {
      fds.push_back(
          pollfd{run.h.fd, static_cast<short>(POLLIN | (run.sent < run.end ? POLLOUT : 0)), 0});
    }
    Clock::time_point until = std::min(deadline, next_stall(f, stall));
    if (!f.busy.empty()) until = std::min(until, f.busy_since + stall);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int r = poll(fds.data(), fds.size(), left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    // Backwards, so that replacing a broken run moves none that is still to be looked at.
    for (size_t i = fds.size(); i-- > 0;) {
      const short ev = fds[i].revents;
      bool ok = true;
      bool ready = false;
      if (ev & POLLIN) ok = read_replies(f, f.runs[i], ready);
      if (ok && (ev & POLLOUT)) ok = send_paths(f, f.runs[i]);
      if (ok && !(ev & POLLIN) && (ev & (POLLERR | POLLHUP | POLLNVAL))) ok = false;
      if (ready && !started) {
        started = true;
        deadline = Clock::now() + watch;
      }
      if (!ok) replace_broken(f, i);
    }
    drop_finished(f);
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

}  // namespace

// statvfs counts in fragments: total and free are f_blocks and f_bfree of f_frsize bytes.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  struct statvfs st;
  if (statvfs(path, &st) != 0) return fs;
  const uint64_t frag = st.f_frsize;
  fs.ok = true;
  fs.total_bytes = uint64_t(st.f_blocks) * frag;
  fs.total_free_bytes = uint64_t(st.f_bfree) * frag;
  fs.avail_bytes = uint64_t(st.f_bavail) * frag;
  fs.has_inodes = true;
  fs.inodes_total = st.f_files;
  fs.inodes_free = st.f_ffree;
  return fs;
}

std::string platform_full_path(const char* path) {
  char* full = realpath(path, nullptr);
  if (full == nullptr) return std::string();
  std::string s = full;
  std::free(full);
  return s;
}

// The mount list writes mount points in full already.
std::string platform_mount_key(const std::string& query_path) { return query_path; }

// All paths go to one helper before its first reply is read; a helper presumed stuck hands
// the paths after its own to a new one (split_stalled), and every helper's replies are read
// until the one deadline. A path whose query another helper is still inside, from this run
// or an earlier one, comes back busy at once, is asked once more after the stall time
// (ask_busy_again), and is left unanswered, not asked again, when still busy then.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mu);
  reap(p.let_go);
  Flight f;
  f.query = query;
  std::vector<size_t> todo;  // the batch entry of each path of the flight
  for (size_t i = 0; i < n; ++i) {
    WatchedQuery& q = batch[i];
    q.answer = FreeSpace{};
    q.answered = false;
    q.not_asked.clear();
    std::string path = absolute(q.path);
    // Longer than any path the system resolves: the query would fail the same way.
    if (path.size() >= PATH_MAX) {
      q.answered = true;
      continue;
    }
    f.paths.push_back(std::move(path));
    todo.push_back(i);
  }
  if (p.idle.pid > 0 && (todo.empty() || p.idle.query != query)) let_go(p.idle, true, f.let_go);
  if (todo.empty()) return;
  f.answers.resize(f.paths.size());
  f.slots.resize(f.paths.size(), Slot::open);
  f.breaks.resize(f.paths.size());
  f.open = f.own = f.paths.size();
  const Helper idle_helper = p.idle;
  p.idle = Helper{};
  if (start_run(f, 0, f.paths.size(), idle_helper)) fly(f);

  // Paths that no helper got to are told why, when a helper could not be started.
  std::vector<bool> inside(f.paths.size());
  for (Run& run : f.runs) {
    if (run.h.ready && run.got < run.sent) inside[run.got] = true;
    const bool keep = p.idle.pid <= 0 && idle(run) && run.got == f.paths.size();
    if (keep) {
      p.idle = run.h;
    } else {
      let_go(run.h, idle(run), f.let_go);
    }
  }
  p.let_go.insert(p.let_go.end(), f.let_go.begin(), f.let_go.end());
  for (size_t k = f.own; k < f.paths.size(); ++k) {
    const size_t at = f.again_of[k - f.own];
    if (f.slots[k] == Slot::answered) {
      f.slots[at] = Slot::answered;
      f.answers[at] = f.answers[k];
    }
  }
  for (size_t k = 0; k < todo.size(); ++k) {
    WatchedQuery& q = batch[todo[k]];
    if (f.slots[k] == Slot::answered) {
      q.answer = f.answers[k];
      q.answered = true;
    } else if (f.slots[k] == Slot::open && !inside[k] && !f.cannot_start.empty()) {
      q.not_asked = f.cannot_start;
    }
  }
}

// Each closed standard descriptor is filled with /dev/null opened read-only: no file or
// socket of ours can take its number, and a write to it fails with EBADF. Where /dev/null
// cannot be opened, the read end of a pipe whose other end is closed does the same.
void platform_guard_std_streams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int filler = open("/dev/null", O_RDONLY);
    if (filler < 0) {
      int ends[2];
      if (pipe(ends) != 0) continue;
      close(ends[1]);
      filler = ends[0];
    }
    if (filler != fd) {
      dup2(filler, fd);
      close(filler);
    }
  }
}

std::string platform_mount_list() { return "/proc/mounts"; }

// The mount list is the system's own list here; there is no other.
bool platform_volumes(std::vector<Volume>& /*out*/) { return false; }

FreeSpace platform_volume_space(const char* path) { return platform_free_space(path); }

// Arguments arrive as the bytes they were given.
void platform_arguments(int& /*argc*/, char**& /*argv*/) {}

bool platform_own_console() { return false; }

bool platform_block_device(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISBLK(st.st_mode);
}

bool platform_colour_terminal() { return isatty(STDOUT_FILENO) == 1; }

int platform_terminal_columns() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void platform_stdout_lf() {}

std::string platform_unreachable(const std::string& /*query_path*/) { return std::string(); }
