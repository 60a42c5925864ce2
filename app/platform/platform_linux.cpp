// Free-space query, paths and the terminal on Linux; the watch over queries that may hang
// is in watch_linux.cpp.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/platform.h"

namespace {

// A path longer than the system resolves at once, walked a level at a time from a
// descriptor of each directory to the next: a mount point may be that long.
int open_long_path(const char* path) {
  int dir = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const char* p = path;
  while (dir >= 0) {
    while (*p == '/') ++p;
    if (*p == '\0') return dir;
    const char* end = std::strchr(p, '/');
    const std::string name = end != nullptr ? std::string(p, end) : std::string(p);
    const int next = openat(dir, name.c_str(), O_PATH | O_CLOEXEC);
    const int error = errno;
    close(dir);
    errno = error;
    dir = next;
    p = end != nullptr ? end : p + name.size();
  }
  return -1;
}

}  // namespace

// statvfs counts in fragments: total and free are f_blocks and f_bfree of f_frsize bytes.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  struct statvfs st;
  int rc = -1;
  if (std::strlen(path) < PATH_MAX) {
    rc = statvfs(path, &st);
  } else if (const int fd = open_long_path(path); fd >= 0) {
    rc = fstatvfs(fd, &st);
    const int error = errno;
    close(fd);
    errno = error;
  }
  if (rc != 0) {
    fs.error = errno != 0 ? errno : EIO;
    return fs;
  }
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

std::string platform_error_text(int error) { return std::strerror(error); }

std::string platform_full_path(const char* path) {
  char* full = realpath(path, nullptr);
  if (full == nullptr) return std::string();
  std::string s = full;
  std::free(full);
  return s;
}

// The mount list writes mount points in full already.
std::string platform_mount_key(const std::string& query_path) { return query_path; }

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

std::string platform_unreachable(std::string_view /*query_path*/) { return std::string(); }
