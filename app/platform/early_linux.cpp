// Early queries on Linux: asked in order by a helper process while the caller goes on, and
// from the back by the caller itself once it has handed on the last.
//
// A statfs that a FUSE daemon has taken and never answers waits uninterruptibly, even for
// SIGKILL; a thread of ours waiting there would keep the whole process from ending. Only the
// helper may wait there: it is a grandchild, which nothing of ours waits for, and it holds
// nothing of ours but its end of the socket on which the paths come. The answers come back
// through memory shared with it, each query's state claimed by whichever side asks it, so
// that each is asked once and the caller always knows which one the helper is in.
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/platform/internal.h"
#include "app/platform/platform.h"

namespace {

// An answer as the shared memory keeps it: the figures without the file system's name,
// which a listed mount has from the list, in half the room of a FreeSpace. Without
// initializers, so that the large array of them in fresh memory is not written before it
// is used.
struct EarlyAnswer {
  uint64_t avail_bytes;
  uint64_t total_bytes;
  uint64_t total_free_bytes;
  uint64_t inodes_total;
  uint64_t inodes_free;
  int error;
  bool ok;
  bool has_inodes;
  bool read_only;
};

EarlyAnswer early_answer_of(const FreeSpace& fs) {
  return EarlyAnswer{fs.avail_bytes,  fs.total_bytes, fs.total_free_bytes,
                     fs.inodes_total, fs.inodes_free, fs.error,
                     fs.ok,           fs.has_inodes,  fs.read_only};
}

FreeSpace free_space_of(const EarlyAnswer& a) {
  FreeSpace fs;
  fs.ok = a.ok;
  fs.avail_bytes = a.avail_bytes;
  fs.total_bytes = a.total_bytes;
  fs.total_free_bytes = a.total_free_bytes;
  fs.has_inodes = a.has_inodes;
  fs.inodes_total = a.inodes_total;
  fs.inodes_free = a.inodes_free;
  fs.read_only = a.read_only;
  fs.error = a.error;
  return fs;
}

// Queries a scan may hand on; the pages of the shared room that a shorter list leaves
// unwritten are never touched and cost nothing.
constexpr size_t kCapacity = 1 << 17;

enum State : uint8_t { kQueued, kHelperAsks, kAnswered, kDropped, kCallerAsks };

// The memory shared with the helper.
struct Shared {
  std::atomic<uint32_t> answers_given{0};  // counted by the helper; the caller waits on it
  std::atomic<uint32_t> caller_waits{0};   // the helper wakes the caller after each answer
  std::atomic<uint32_t> gone{0};           // the caller asks nothing more of the helper
  std::atomic<uint8_t> state[kCapacity];
  EarlyAnswer answers[kCapacity];
};

long futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

// The helper: takes the paths in order as they come on fd and asks those still queued.
[[noreturn]] void helper(FreeSpaceQuery query, int fd, Shared& s) {
  fd = watch_helper::helper_alone(fd);
  std::string in;
  size_t at = 0;  // the first path of in not yet taken
  uint32_t k = 0;
  char buf[16384];
  for (;;) {
    for (size_t end; (end = in.find('\0', at)) != std::string::npos; at = end + 1, ++k) {
      if (s.gone.load() != 0 || k >= kCapacity) _exit(0);
      uint8_t queued = kQueued;
      if (!s.state[k].compare_exchange_strong(queued, kHelperAsks)) continue;
      s.answers[k] = early_answer_of(query(in.c_str() + at));
      s.state[k].store(kAnswered);
      s.answers_given.fetch_add(1);
      if (s.caller_waits.load() != 0) futex(s.answers_given, FUTEX_WAKE, 1, nullptr);
    }
    in.erase(0, at);
    at = 0;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) _exit(0);
    if (n > 0) in.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

struct EarlyQueries {
  Shared* shared = nullptr;
  int fd = -1;                     // our end of the socket, on which the paths go
  FreeSpaceQuery query = nullptr;  // for the queries we ask ourselves
  std::vector<const char*> paths;  // each query's path
  std::string out;                 // paths not yet sent
  ~EarlyQueries() {
    if (fd >= 0) close(fd);
    if (shared != nullptr) munmap(shared, sizeof(Shared));
  }
};

namespace {

// Sends what the socket takes now; the rest waits for the next call.
void send_some(EarlyQueries& q) {
  while (!q.out.empty() && q.fd >= 0) {
    const ssize_t n = send(q.fd, q.out.data(), q.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      q.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN) {
        close(q.fd);  // the helper is gone; what it has not taken is ours to ask
        q.fd = -1;
      }
      return;
    }
  }
}

// True while the helper is there: its end of the socket is open.
bool helper_there(const EarlyQueries& q) {
  if (q.fd < 0) return false;
  pollfd p{q.fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 0;
}

// Waits until the query the helper is asking has its answer, or the helper is gone.
void wait_for_helper(EarlyQueries& q, size_t k) {
  Shared& s = *q.shared;
  while (s.state[k].load() == kHelperAsks && helper_there(q)) {
    const uint32_t seen = s.answers_given.load();
    s.caller_waits.store(1);
    if (s.state[k].load() == kHelperAsks) {
      const timespec tick{0, 10 * 1000 * 1000};
      futex(s.answers_given, FUTEX_WAIT, seen, &tick);
    }
    s.caller_waits.store(0);
  }
}

}  // namespace

std::shared_ptr<EarlyQueries> platform_early_start(FreeSpaceQuery query) {
  void* room = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return nullptr;
  auto q = std::make_shared<EarlyQueries>();
  q->shared = new (room) Shared;
  q->query = query;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  // The helper is a grandchild: its parent ends at once and is waited for here, so that a
  // helper left in a query leaves nothing for a long-lived process to reap.
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) helper(query, sv[1], *q->shared);
    _exit(0);
  }
  close(sv[1]);
  if (child < 0) {
    close(sv[0]);
    return nullptr;
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  q->fd = sv[0];
  return q;
}

size_t platform_early_query(EarlyQueries& q, const char* path) {
  if (q.paths.size() >= kCapacity) return kNotQueued;
  q.paths.push_back(path);
  q.out.append(path, std::strlen(path) + 1);
  // A few kilobytes at a time: the helper starts soon, and a long list costs few sends.
  if (q.out.size() >= 2048) send_some(q);
  return q.paths.size() - 1;
}

// The unwanted ones are dropped first, so that the helper passes them; then the caller asks
// from the back the wanted ones the helper has not taken, while the helper goes on from the
// front, and waits only for a wanted one the helper is in.
void platform_early_finish(EarlyQueries& q, const std::vector<bool>& wanted) {
  Shared& s = *q.shared;
  const size_t n = q.paths.size();
  for (size_t k = 0; k < n; ++k) {
    uint8_t queued = kQueued;
    if (!wanted[k]) s.state[k].compare_exchange_strong(queued, kDropped);
  }
  send_some(q);
  for (size_t k = n; k-- > 0;) {
    uint8_t queued = kQueued;
    if (!wanted[k] || !s.state[k].compare_exchange_strong(queued, kCallerAsks)) continue;
    s.answers[k] = early_answer_of(q.query(q.paths[k]));
  }
  for (size_t k = 0; k < n; ++k) {
    if (!wanted[k]) continue;
    wait_for_helper(q, k);
    // A helper that died inside the query left it unanswered.
    if (s.state[k].load() == kHelperAsks) s.answers[k] = early_answer_of(q.query(q.paths[k]));
  }
  s.gone.store(1);
  close(q.fd);
  q.fd = -1;
}

FreeSpace platform_early_answer(const EarlyQueries& q, size_t k) {
  return free_space_of(q.shared->answers[k]);
}
