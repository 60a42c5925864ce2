// The Linux watch's helper process: a thread for each path asks the free-space query under
// its mount's name and sends the answer back, and the helper stays while a query it gave up
// on is stuck, so that a later run finds the mount's name held and leaves it out.
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/platform/internal.h"

namespace watch_helper {
namespace {

// The abstract unix socket name "fillmeter-<kind>-<uid>-<key>"; no file is made, and the
// system lets go of the name when its holder ends, however it ends. Returns its length.
socklen_t socket_name(sockaddr_un& a, const char* kind, uint64_t key) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // The leading NUL puts the name in the abstract namespace; the name has no NUL of its own.
  const int n =
      std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "fillmeter-%s-%u-%016llx", kind,
                    static_cast<unsigned>(getuid()), static_cast<unsigned long long>(key));
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

constexpr int kNameHeld = -2;

// Binds the name: the socket, kNameHeld when another process holds it, -1 when no socket
// can be had.
int take_name(const char* kind, uint64_t key) {
  sockaddr_un a;
  const socklen_t len = socket_name(a, kind, key);
  const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0) return s;
  const int error = errno;
  close(s);
  return error == EADDRINUSE ? kNameHeld : -1;
}

// True when some process holds the name; a look that takes nothing.
bool name_held(const char* kind, uint64_t key) {
  sockaddr_un a;
  const socklen_t len = socket_name(a, kind, key);
  const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const bool held = connect(s, reinterpret_cast<sockaddr*>(&a), len) == 0;
  close(s);
  return held;
}

// Two names per mount, for the user and the mount namespace: "watch" is held for as long
// as a query of the mount runs, so that at most one waits there whatever the runs; "stuck"
// is added by its helper once the run that asked has given up on that query after its
// watch, so that a later run
// leaves the mount out at once instead of waiting to see whether it is only busy.
constexpr const char* kAsking = "watch";
constexpr const char* kStuck = "stuck";

void send_reply(int fd, const Reply& r) { (void)!send(fd, &r, sizeof r, MSG_NOSIGNAL); }

// Asks one job's path under its mount's name. A name held by a query that a run has given up
// on means stuck; one held by a query still within its run's watch is tried again every
// millisecond, since another run may be asking the same mount at the same moment.
Reply ask(Share& s, Job& job) {
  Reply r{};
  r.index = job.index;
  r.kind = ReplyKind::stuck;
  const uint64_t key = (*s.keys)[job.index];
  for (;;) {
    const int lock = take_name(kAsking, key);
    if (lock != kNameHeld) {
      {
        std::lock_guard<std::mutex> g(s.mu);
        job.phase = Phase::inside;
        ++s.inside;
      }
      r.kind = ReplyKind::answer;
      r.answer = s.query((*s.paths)[job.index].c_str());
      if (lock >= 0) close(lock);
      std::lock_guard<std::mutex> g(s.mu);
      job.phase = Phase::done;
      --s.inside;
      s.cv.notify_all();
      return r;
    }
    if (name_held(kStuck, key) || s.closing) return r;
    usleep(1000);
  }
}

// A thread of the helper: jobs in turn until none is left untaken.
void* worker(void* arg) {
  Share& s = *static_cast<Share*>(arg);
  for (size_t k; !s.closing && (k = s.next.fetch_add(1)) < s.count;) {
    const Reply r = ask(s, s.jobs[k]);
    if (!s.closing) send_reply(s.fd, r);
  }
  return nullptr;
}

// Starts threads until every job is taken: a thread held by a silent path never holds up
// the next path, which the next thread takes. A thread's stack is small; the queries need
// little. Returns false when a thread could not be had while jobs were left, to be tried
// again; where none at all can be had, the untaken paths are not asked, and say why.
bool start_workers(Share& s, size_t& started) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  int error = 0;
  while (started < s.count && s.next.load() < s.count) {
    pthread_t t;
    error = pthread_create(&t, &attr, worker, &s);
    if (error != 0) break;
    ++started;
  }
  pthread_attr_destroy(&attr);
  if (started > 0) return error == 0 || s.next.load() >= s.count;
  for (size_t k; (k = s.next.fetch_add(1)) < s.count;) {
    Reply r{};
    r.kind = ReplyKind::not_asked;
    r.index = s.jobs[k].index;
    r.error = error;
    send_reply(s.fd, r);
  }
  return true;
}

// Once the caller has closed its end, the helper answers no more. It has given up on each
// query still under way after its watch: their mounts' "stuck" names are taken, and the
// helper stays until they have returned, so that the names stay held.
[[noreturn]] void wind_down(Share& s) {
  std::unique_lock<std::mutex> g(s.mu);
  s.closing = true;
  for (size_t k = 0; k < s.count; ++k) {
    const Job& job = s.jobs[k];
    // Kept open until the helper ends.
    if (job.phase == Phase::inside) take_name(kStuck, (*s.keys)[job.index]);
  }
  s.cv.wait(g, [&s] { return s.inside == 0; });
  _exit(0);
}

}  // namespace

int helper_alone(int fd) {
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
  return fd;
}

// The helper: its threads ask the share; it waits for the caller to close the socket.
// glibc's fork leaves the child's allocator and threads usable, which is all that is asked
// of them here.
[[noreturn]] void helper_main(Share& s, int fd) {
  fd = helper_alone(fd);
  s.fd = fd;
  Reply r{};
  r.kind = ReplyKind::ready;
  if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) _exit(0);
  // Until the caller closes its end; while threads are short (the user's process limit),
  // more are tried every few milliseconds for the paths no thread has taken yet.
  size_t started = 0;
  bool enough = start_workers(s, started);
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, enough ? -1 : 5);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if (!enough) enough = start_workers(s, started);
  }
  close(fd);
  wind_down(s);
}

}  // namespace watch_helper
