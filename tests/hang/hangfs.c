// A FUSE file system whose free-space query never answers: the stand-in for a network or
// FUSE mount that stopped responding. Every request it holds is first recorded as one line
// in a log file ("statfs /", "lookup /sub"), so that a test can tell whether it was asked.
//   hangfs [--lookup | --eio | --delay MS] LOGFILE MOUNTPOINT
// With --eio its statfs fails at once with EIO, as a file system that cannot be read; with
// --delay it answers after MS milliseconds, as a slow server does. Both are logged too.
// With --lookup, the lookup of any name below its root hangs as well, once SIGUSR2 has
// armed it ("armed lookups" in the log); until then every name is a directory, so that something
// can be mounted there, and the kernel keeps no lookup, so that every walk through it asks again.
// SIGUSR1 lets go of the requests held at that moment: a statfs answers with 4 MiB, half
// free, a lookup finds a directory. Later requests are held again.
// It serves in the foreground and ends with its parent, so that a test that dies cannot
// leave it behind; killing it ends every request it holds.
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

static int g_log = -1;
static int g_lookup_mode = 0;
static int g_eio = 0;
static long g_delay_ms = -1;  // -1: statfs is held

// The held requests wait for the next let-go: a change of the generation.
static pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cv = PTHREAD_COND_INITIALIZER;
static unsigned g_generation = 0;
static int g_lookups_armed = 0;

static int record(const char* what, const char* path) {
  char line[512];
  int n = snprintf(line, sizeof line, "%s %s\n", what, path);
  return n > 0 && write(g_log, line, (size_t)n) == n ? 0 : -EIO;
}

static void hold(void) {
  pthread_mutex_lock(&g_mu);
  const unsigned seen = g_generation;
  while (g_generation == seen) pthread_cond_wait(&g_cv, &g_mu);
  pthread_mutex_unlock(&g_mu);
}

// The signals arrive here, on a thread of their own, blocked everywhere else.
static void* take_signals(void* arg) {
  const sigset_t* set = arg;
  for (;;) {
    int sig = 0;
    if (sigwait(set, &sig) != 0) continue;
    pthread_mutex_lock(&g_mu);
    if (sig == SIGUSR1) {
      ++g_generation;
      pthread_cond_broadcast(&g_cv);
    } else if (!g_lookups_armed) {
      g_lookups_armed = 1;
      record("armed", "lookups");
    }
    pthread_mutex_unlock(&g_mu);
  }
  return NULL;
}

static int hang_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") != 0) {
    if (!g_lookup_mode) return -ENOENT;
    pthread_mutex_lock(&g_mu);
    const int armed = g_lookups_armed;
    pthread_mutex_unlock(&g_mu);
    if (armed) {
      if (record("lookup", path) != 0) return -EIO;
      hold();
    }
  }
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

static int hang_statfs(const char* path, struct statvfs* st) {
  if (record("statfs", path) != 0 || g_eio) return -EIO;
  if (g_delay_ms >= 0) {
    usleep((useconds_t)(g_delay_ms * 1000));
  } else {
    hold();
  }
  memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1024;
  st->f_bfree = st->f_bavail = 512;
  return 0;
}

static const struct fuse_operations kOps = {
    .getattr = hang_getattr,
    .statfs = hang_statfs,
};

int main(int argc, char** argv) {
  int first = 1;  // the first argument after the options
  if (argc > 1 && strcmp(argv[1], "--lookup") == 0) {
    g_lookup_mode = 1;
    first = 2;
  } else if (argc > 1 && strcmp(argv[1], "--eio") == 0) {
    g_eio = 1;
    first = 2;
  } else if (argc > 2 && strcmp(argv[1], "--delay") == 0) {
    g_delay_ms = atol(argv[2]);
    first = 3;
  }
  if (argc != first + 2) {
    fprintf(stderr, "usage: hangfs [--lookup | --eio | --delay MS] LOGFILE MOUNTPOINT\n");
    return 2;
  }
  const char* log = argv[first];
  char* mount_point = argv[first + 1];
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (g_log < 0) {
    perror(log);
    return 1;
  }
  // Blocked before the file system's threads start, so that they inherit it.
  static sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, NULL);
  pthread_t signals;
  if (pthread_create(&signals, NULL, take_signals, &set) != 0) {
    fprintf(stderr, "hangfs: no thread for the signals\n");
    return 1;
  }
  char options[] = "fsname=hangfs,subtype=hangfs";
  char lookup_options[] =
      "fsname=hangfs,subtype=hangfs,entry_timeout=0,attr_timeout=0,negative_timeout=0";
  char* args[] = {argv[0], "-f", "-o", g_lookup_mode ? lookup_options : options, mount_point, NULL};
  return fuse_main(5, args, &kOps, NULL);
}
