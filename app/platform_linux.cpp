// Free-space query on Linux.
//
// The watched queries run in a helper process. A statfs on a FUSE mount whose daemon has
// taken the request and never answers waits in the kernel uninterruptibly, even for
// SIGKILL; a thread of ours waiting there would keep the whole process from ending and its
// standard output open. In a helper only the helper is stuck, and we wait on a socket with
// a deadline, which never keeps the process alive.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform.h"

namespace {

// One helper: its process and our end of the socket between us, and the query it runs.
struct Helper {
  pid_t pid = -1;
  int fd = -1;
  FreeSpaceQuery query = nullptr;
};

// The helper's side: one path per message, one reply per path, until the socket closes.
// It runs in a child of a process that may have threads, so it calls only functions that
// are safe there.
[[noreturn]] void helper_main(int fd, FreeSpaceQuery query) {
  // Only the socket stays open: a stuck helper must not hold our standard output, the X
  // connection or a log file. Signals get their default action again.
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
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
  static char path[PATH_MAX + 1];
  for (;;) {
    const ssize_t n = recv(fd, path, sizeof path, 0);
    if (n <= 0 || path[n - 1] != '\0') _exit(0);
    // The answer travels as the record itself: both ends are this program.
    const FreeSpace r = query(path);
    // Each answer goes out at once, so that a later query that hangs holds back no other.
    if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) _exit(0);
  }
}

// Starts a helper for query; false when no process or socket can be had.
bool spawn(Helper& h, FreeSpaceQuery query) {
  int sv[2];
  // Sequenced packets keep one path and one reply per message, in order; both ends are
  // closed on exec so that no program we might start inherits them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (pid == 0) helper_main(sv[1], query);
  close(sv[1]);
  h = Helper{pid, sv[0], query};
  return true;
}

// Ends a helper that is not inside a query: it sees the closed socket and exits at once.
void end_helper(const Helper& h) {
  close(h.fd);
  while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// A helper given up on inside a query, and the path it was asked. Closing our end made
// sure that it exits as soon as that query returns.
struct Stuck {
  pid_t pid;
  std::string path;
};

// The helpers between batches: one kept for the next batch, and the stuck ones.
struct Helpers {
  std::mutex mu;
  Helper idle;
  std::vector<Stuck> stuck;
};

Helpers& helpers() {
  static Helpers* h = new Helpers;  // never destroyed: the process may exit from any thread
  return *h;
}

// Forgets the stuck helpers whose query has returned since.
void reap_stuck(std::vector<Stuck>& stuck) {
  for (size_t i = 0; i < stuck.size();) {
    const pid_t r = waitpid(stuck[i].pid, nullptr, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++i;
    } else {
      stuck.erase(stuck.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

bool is_stuck(const std::vector<Stuck>& stuck, const char* path) {
  for (const Stuck& s : stuck) {
    if (s.path == path) return true;
  }
  return false;
}

// How an exchange with one helper ended.
enum class Outcome { done, timed_out, broken };

using Clock = std::chrono::steady_clock;

// Sends the paths todo[next...] to the helper as fast as its socket takes them and reads the
// replies as they come, each within kWatchSeconds of the one before. On return next is the
// first path without an answer.
Outcome exchange(const Helper& h, WatchedQuery* batch, const std::vector<size_t>& todo,
                 size_t& next) {
  constexpr size_t kMany = 64;  // messages per system call
  size_t sent = next;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(kWatchSeconds);
  while (next < todo.size()) {
    pollfd p{h.fd, static_cast<short>(POLLIN | (sent < todo.size() ? POLLOUT : 0)), 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int r = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Outcome::broken;
    if (r == 0) {
      if (Clock::now() >= deadline) return Outcome::timed_out;
      continue;
    }
    if (p.revents & POLLIN) {
      FreeSpace replies[kMany];
      iovec iov[kMany];
      mmsghdr msgs[kMany] = {};
      const size_t want = std::min(todo.size() - next, kMany);
      for (size_t i = 0; i < want; ++i) {
        iov[i] = {&replies[i], sizeof replies[i]};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int got = recvmmsg(h.fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return Outcome::broken;
      for (int i = 0; i < got; ++i) {
        if (msgs[i].msg_len != sizeof(FreeSpace)) return Outcome::broken;
        WatchedQuery& q = batch[todo[next++]];
        q.answer = replies[i];
        q.answer.fs_type[sizeof q.answer.fs_type - 1] = '\0';
        q.answered = true;
      }
      deadline = Clock::now() + std::chrono::seconds(kWatchSeconds);
      continue;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return Outcome::broken;
    if (p.revents & POLLOUT) {
      iovec iov[kMany];
      mmsghdr msgs[kMany] = {};
      const size_t want = std::min(todo.size() - sent, kMany);
      for (size_t i = 0; i < want; ++i) {
        const char* path = batch[todo[sent + i]].path;
        iov[i] = {const_cast<char*>(path), std::strlen(path) + 1};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = sendmmsg(h.fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) return Outcome::broken;
      sent += static_cast<size_t>(n);
    }
  }
  return Outcome::done;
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

// All paths go to one helper before its first reply is read. When a reply does not come in
// time, that path is left unanswered, its helper is left to its query, and the rest of the
// batch goes to a new helper.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  Helpers& pool = helpers();
  std::lock_guard<std::mutex> lock(pool.mu);
  reap_stuck(pool.stuck);
  std::vector<size_t> todo;
  for (size_t i = 0; i < n; ++i) {
    WatchedQuery& q = batch[i];
    q.answer = FreeSpace{};
    q.answered = false;
    if (is_stuck(pool.stuck, q.path)) continue;
    // Longer than any path the system resolves: the query would fail the same way.
    if (std::strlen(q.path) >= PATH_MAX) {
      q.answered = true;
      continue;
    }
    todo.push_back(i);
  }
  if (pool.idle.pid > 0 && (todo.empty() || pool.idle.query != query)) {
    end_helper(pool.idle);
    pool.idle = Helper{};
  }
  size_t next = 0;
  size_t broken_at = SIZE_MAX;
  while (next < todo.size()) {
    Helper h = pool.idle;
    pool.idle = Helper{};
    if (h.pid <= 0 && !spawn(h, query)) {
      // Without a helper the rest is asked here, as it would be without the watch.
      for (; next < todo.size(); ++next) {
        batch[todo[next]].answer = query(batch[todo[next]].path);
        batch[todo[next]].answered = true;
      }
      break;
    }
    switch (exchange(h, batch, todo, next)) {
      case Outcome::done:
        pool.idle = h;
        break;
      case Outcome::timed_out:
        close(h.fd);
        pool.stuck.push_back(Stuck{h.pid, batch[todo[next]].path});
        ++next;
        break;
      case Outcome::broken:
        // A helper that died (a signal meant for the process group, say) is replaced; one
        // that dies twice on the same path has failed that query. It is reaped later, in
        // case it is still inside a query after all.
        close(h.fd);
        pool.stuck.push_back(Stuck{h.pid, std::string()});
        if (broken_at == next) batch[todo[next++]].answered = true;
        broken_at = next;
        break;
    }
  }
}

// The mount list is the system's own list here; there is no other.
bool platform_volumes(std::vector<Volume>& /*out*/) { return false; }

FreeSpace platform_volume_space(const char* path) { return platform_free_space(path); }

// Arguments arrive as the bytes they were given.
void platform_arguments(int& /*argc*/, char**& /*argv*/) {}

bool platform_own_console() { return false; }
