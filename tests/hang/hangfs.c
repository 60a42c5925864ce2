// A FUSE file system whose free-space query never answers: the stand-in for a network or
// FUSE mount that stopped responding. Every statfs request it receives is first recorded
// as one line in a log file, so that a test can tell whether it was asked at all.
//   hangfs LOGFILE MOUNTPOINT
// It serves in the foreground and ends with its parent, so that a test that dies cannot
// leave it behind.
#define _GNU_SOURCE
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

static int g_log = -1;

static int hang_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") != 0) return -ENOENT;
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

static int hang_statfs(const char* path, struct statvfs* st) {
  (void)st;
  char line[512];
  int n = snprintf(line, sizeof line, "statfs %s\n", path);
  if (n > 0 && write(g_log, line, (size_t)n) < 0) return -EIO;
  // The request stays taken and unanswered until the daemon is killed.
  for (;;) pause();
  return 0;
}

static const struct fuse_operations kOps = {
    .getattr = hang_getattr,
    .statfs = hang_statfs,
};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: hangfs LOGFILE MOUNTPOINT\n");
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  g_log = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (g_log < 0) {
    perror(argv[1]);
    return 1;
  }
  char* args[] = {argv[0], "-f", "-o", "fsname=hangfs,subtype=hangfs", argv[2], NULL};
  return fuse_main(5, args, &kOps, NULL);
}
