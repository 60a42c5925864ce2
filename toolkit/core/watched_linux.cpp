// Steps that may hang, run in a process of their own on Linux.
//
// An open or a mkdir below a FUSE or NFS mount that has stopped answering waits in the
// kernel, where no signal ends it; a thread of ours waiting there would keep the whole
// process from ending, and a parent (cron) from seeing it end. So the step runs in a
// grandchild: its parent exits at once, so that it is nobody's child of ours to wait for,
// and it holds only its end of a socket, over which it sends what it found and the
// descriptors it opened. We wait on the socket with a deadline; a wait on a socket never
// keeps a process alive.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>

#include "toolkit/core/core.h"
#include "toolkit/core/watched.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSocket = 3;  // the step's end of the socket, in the step's process

// Closes every descriptor but fd, which becomes kSocket: a stuck step must hold neither
// our standard streams (a reader waiting for their end would wait with it) nor a file of
// ours.
void keep_only(int fd) {
  if (fd != kSocket) dup2(fd, kSocket);
  if (syscall(SYS_close_range, kSocket + 1u, ~0u, 0u) != 0) {
    struct rlimit rl;
    const rlim_t top =
        getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536 ? rl.rlim_cur : 65536;
    for (rlim_t i = kSocket + 1; i < top; ++i) close(static_cast<int>(i));
  }
  for (int i = 0; i < kSocket; ++i) close(i);
}

// The handlers of our signals are not the step's: an interrupt ends it as it ends any
// program.
void default_signals() {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dfl, nullptr);
  sigaction(SIGTERM, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Sends the record and the descriptors the step opened; false when nobody takes them.
bool send_reply(const void* out, size_t out_size, const int fds[2]) {
  iovec iov{const_cast<void*>(out), out_size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  int open_fds[2];
  size_t n = 0;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) open_fds[n++] = fds[i];
  }
  if (n > 0) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(n * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(n * sizeof(int));
    std::memcpy(CMSG_DATA(c), open_fds, n * sizeof(int));
  }
  return sendmsg(kSocket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(out_size);
}

[[noreturn]] void step_main(int fd, const BkStep& step, const void* in, void* out,
                            size_t out_size) {
  keep_only(fd);
  default_signals();
  // The parent of the step ends here, so that the step is left to the system to reap.
  const pid_t pid = fork();
  if (pid != 0) _exit(pid < 0 ? 1 : 0);
  (void)!chdir("/");
  int fds[2] = {-1, -1};
  step.run(in, out, fds);
  // A caller that stopped waiting has closed its end: what the step made is nobody's.
  if (!send_reply(out, out_size, fds) && step.undo != nullptr) step.undo(in, out, fds);
  _exit(0);
}

// Waits until fd can be read or the deadline has passed; false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read says what went wrong
  }
}

// Takes the record and the descriptors from fd; false when the step's process ended
// without sending them.
bool receive_reply(int fd, void* out, size_t out_size, int fds[2]) {
  iovec iov{out, out_size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  size_t n = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); got >= 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      if (n < 2) {
        fds[n++] = received;
      } else {
        close(received);
      }
    }
  }
  if (got == static_cast<ssize_t>(out_size)) return true;
  for (size_t i = 0; i < n; ++i) {
    close(fds[i]);
    fds[i] = -1;
  }
  return false;
}

}  // namespace

BkStepEnd bk_run_step(int wait_ms, const BkStep& step, const void* in, void* out, size_t out_size,
                      int fds[2]) {
  fds[0] = fds[1] = -1;
  if (wait_ms <= 0) {
    step.run(in, out, fds);
    return BkStepEnd::done;
  }
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return BkStepEnd::not_started;
  const pid_t pid = fork();
  if (pid == 0) step_main(sv[1], step, in, out, out_size);
  const int fork_error = errno;
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    errno = fork_error;
    return BkStepEnd::not_started;
  }
  // The step's parent only starts it and ends, whatever the step does.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(sv[0]);
    errno = EAGAIN;
    return BkStepEnd::not_started;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  const bool readable = wait_readable(sv[0], deadline);
  // A reply that came as the wait ended is taken too: left unread, what the step made
  // would stay behind, since the step could no longer tell that nobody took it.
  BkStepEnd end = BkStepEnd::no_answer;
  if (receive_reply(sv[0], out, out_size, fds)) {
    end = BkStepEnd::done;
  } else if (readable) {
    end = BkStepEnd::not_started;
    errno = EIO;
  }
  close(sv[0]);
  return end;
}

bool bk_run_open_step(const BkStep& step, const void* in, void* out, size_t out_size, int fds[2],
                      std::string& reason) {
  const BkOpenWatch& watch = bk_open_watch();
  switch (bk_run_step(watch.ms, step, in, out, out_size, fds)) {
    case BkStepEnd::done:
      return true;
    case BkStepEnd::no_answer:
      reason = watch.no_answer;
      return false;
    case BkStepEnd::not_started:
      break;
  }
  reason = std::strerror(errno);
  return false;
}

std::string bk_step_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr)
    return "/proc/" + std::to_string(getpid()) + "/cwd/" + path;
  std::string full = cwd;
  if (full.back() != '/') full += '/';
  return full + path;
}
