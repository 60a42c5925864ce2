// Free-space query on Linux.
//
// The query runs in a helper process. A free-space query on a FUSE mount whose daemon
// has taken the request and never answers waits in the kernel uninterruptibly, even for
// SIGKILL; a thread of ours waiting there would keep the whole process from ending and
// its standard output open. In a helper it is only the helper that is stuck, and the
// thread that asked it waits on a socket, which never keeps the process alive. The local
// file systems whose answer comes from memory are asked directly, without a helper.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/platform.h"

namespace {

// The answer as it travels from the helper.
struct Reply {
  int32_t ok;
  uint64_t total_bytes;
  uint64_t total_free_bytes;
  uint64_t avail_bytes;
};

// statvfs counts in fragments: total and free are f_blocks and f_bfree of f_frsize bytes.
FreeSpace query_here(const char* path) {
  FreeSpace fs;
  struct statvfs st;
  if (statvfs(path, &st) != 0) return fs;
  const uint64_t frag = st.f_frsize;
  fs.ok = true;
  fs.total_bytes = uint64_t(st.f_blocks) * frag;
  fs.total_free_bytes = uint64_t(st.f_bfree) * frag;
  fs.avail_bytes = uint64_t(st.f_bavail) * frag;
  return fs;
}

// One helper: its process and our end of the socket between us.
struct Helper {
  pid_t pid = -1;
  int fd = -1;
};

// The helper's side: one path per message, one reply per path, until the socket closes.
// It runs in a child of a process that may have threads, so it calls only functions that
// are safe there.
[[noreturn]] void helper_main(int fd) {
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
    Reply r{};
    struct statvfs st;
    if (statvfs(path, &st) == 0) {
      const uint64_t frag = st.f_frsize;
      r.ok = 1;
      r.total_bytes = uint64_t(st.f_blocks) * frag;
      r.total_free_bytes = uint64_t(st.f_bfree) * frag;
      r.avail_bytes = uint64_t(st.f_bavail) * frag;
    }
    if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) _exit(0);
  }
}

// Starts a helper; false when no process or socket can be had.
bool spawn(Helper& h) {
  int sv[2];
  // Sequenced packets keep one path and one reply per message; both ends are closed on
  // exec so that no program we might start inherits them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (pid == 0) helper_main(sv[1]);
  close(sv[1]);
  h.pid = pid;
  h.fd = sv[0];
  return true;
}

void end_helper(const Helper& h) {
  close(h.fd);
  // It sees the closed socket and exits at once (it is not inside a query: it answered
  // or failed to).
  while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Helpers that are not inside a query. Usually one; a helper that is stuck stays out of
// the pool until its query returns, and the next query starts a new one.
struct Pool {
  std::mutex mu;
  std::vector<Helper> idle;
};

Pool& pool() {
  static Pool* p = new Pool;  // used by worker threads that may outlive static destruction
  return *p;
}

constexpr size_t kIdleMax = 2;

bool take(Helper& h) {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mu);
    if (!p.idle.empty()) {
      h = p.idle.back();
      p.idle.pop_back();
      return true;
    }
  }
  return spawn(h);
}

void give_back(const Helper& h) {
  Pool& p = pool();
  {
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.idle.size() < kIdleMax) {
      p.idle.push_back(h);
      return;
    }
  }
  end_helper(h);
}

// Asks h about path; false when the helper is gone or broken.
bool ask(const Helper& h, const char* path, size_t len, Reply& r) {
  ssize_t n;
  do {
    n = send(h.fd, path, len + 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(len + 1)) return false;
  do {
    n = recv(h.fd, &r, sizeof r, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof r);
}

}  // namespace

FreeSpace platform_free_space_direct(const char* path) { return query_here(path); }

FreeSpace platform_free_space(const char* path) {
  const size_t len = std::strlen(path);
  // Longer than any path the system resolves: the query would fail the same way.
  if (len >= PATH_MAX) return FreeSpace{};
  // A helper that has died since its last query (a signal meant for the process group,
  // say) is replaced once; without helpers the query runs here.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Helper h;
    if (!take(h)) break;
    Reply r;
    if (ask(h, path, len, r)) {
      give_back(h);
      FreeSpace fs;
      fs.ok = r.ok != 0;
      fs.total_bytes = r.total_bytes;
      fs.total_free_bytes = r.total_free_bytes;
      fs.avail_bytes = r.avail_bytes;
      return fs;
    }
    end_helper(h);
  }
  return query_here(path);
}
