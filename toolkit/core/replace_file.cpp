// A file written whole or not at all: the text goes to a new file beside the target, which
// then takes the target's name in one step, so that a reader (a collector that picks the
// file up at any moment) sees either the old file or the new one, never half of either.
// Only a regular file is replaced: a rename over a device, a FIFO or a socket would put a
// plain file in its place (root's --write /dev/null would end the system's /dev/null), and
// a link is followed to the file it names, so that the link stays as its owner made it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

#include "toolkit/core/core.h"
#include "toolkit/core/watched.h"

namespace {

const char kNotRegular[] = "not a regular file";

#ifdef _WIN32

int get_pid() { return static_cast<int>(GetCurrentProcessId()); }

// A new file only, never one that exists: another writer's file is not taken over.
int open_new(const std::string& path) {
  std::wstring wide;
  if (!bk_widen(path.c_str(), wide))
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  return _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
    const int put = _write(fd, data, chunk);
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool flush_to_disk(int fd) { return _commit(fd) == 0; }

int close_fd(int fd) { return _close(fd); }

// MoveFileExW replaces the target in one step, as rename does on Linux; the error is
// turned into the C library's error number for the message.
bool put_in_place(const BkNewFile& file) {
  std::wstring wfrom, wto;
  if (!bk_widen(file.tmp.c_str(), wfrom) || !bk_widen(file.path.c_str(), wto)) {
    errno = EINVAL;
    return false;
  }
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD e = GetLastError();
  errno = e == ERROR_ACCESS_DENIED       ? EACCES
          : e == ERROR_PATH_NOT_FOUND    ? ENOENT
          : e == ERROR_FILE_NOT_FOUND    ? ENOENT
          : e == ERROR_DISK_FULL         ? ENOSPC
          : e == ERROR_WRITE_PROTECT     ? EROFS
          : e == ERROR_SHARING_VIOLATION ? EBUSY
                                         : EIO;
  return false;
}

void remove_temporary(BkNewFile& file) { bk_remove(file.tmp); }

// The new file's name: hidden, in the target's folder (so that the last step is a rename
// within one file system), and not ending as the target does, so that a collector reading
// every "*.prom" of the folder does not read it half written.
std::string temporary_beside(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return dir + "." + name + "." + std::to_string(get_pid()) + ".tmp";
}

// The file that path names in the end: a link followed to its target. False with the
// reason in error when that is no file of a disk: a device by its name, a folder, or what
// the system opens as no disk file (a device, a pipe; Wine shows a Unix FIFO and a device
// node so, and cannot open a Unix socket at all).
bool final_file(const std::string& path, std::string& target, std::string& error) {
  target = path;
  error = kNotRegular;
  if (bk_is_windows_device_path(path)) return false;
  std::wstring wide;
  if (!bk_widen(path.c_str(), wide)) return true;  // the rename says what is wrong
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return true;  // a new file
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return false;
  }
  // No access asked: only what the handle names is wanted.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE h = CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A link to nothing is replaced itself; anything else that is there but cannot be
  // opened is no file to put a new one in place of.
  if (h == INVALID_HANDLE_VALUE) return attributes != INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // The handle's path is the file's own, past any link (Wine's Unix links included).
  static wchar_t final_path[32768];
  const DWORD n = regular ? GetFinalPathNameByHandleW(h, final_path, 32768, VOLUME_NAME_DOS) : 0;
  CloseHandle(h);
  if (n > 0 && n < 32768) {
    const std::string found = bk_narrow(final_path);
    if (!found.empty()) target = found;
  }
  if (regular) error.clear();
  return regular;
}

}  // namespace

bool bk_new_file_open(const std::string& path, BkNewFile& file, std::string& error) {
  file = BkNewFile{};
  if (!final_file(path, file.path, error)) return false;
  file.tmp = temporary_beside(file.path);
  file.fd = open_new(file.tmp);
  // One of this name can only be left by a process of this number that died before its
  // rename: no live writer owns it.
  if (file.fd < 0 && errno == EEXIST && bk_remove(file.tmp) == 0) file.fd = open_new(file.tmp);
  if (file.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

#else

// The step's error for a path that names something other than a regular file.
constexpr int kNotRegularError = -1;

// What the step that finds the file and makes the new one is given.
struct ReplaceIn {
  const char* path;
  char pid[24];  // our process id in decimal, for the new file's name
};

// What it found: the file's folder (the first descriptor) and the new file, open for
// writing (the second), with their names in that folder.
struct ReplaceOut {
  int error;      // errno of the failed step, or kNotRegularError
  bool exists;    // there is a file to replace, with this mode, owner and group
  unsigned mode;  // its permission bits
  unsigned uid;
  unsigned gid;
  char name[NAME_MAX + 1];  // the file's name in its folder
  char temp[NAME_MAX + 1];  // the new file's
};

// Follows the links that target names, in place, until it names no link; errno, or 0.
int follow_links(char (&target)[PATH_MAX]) {
  char link[PATH_MAX];
  for (int hops = 0; hops <= 40; ++hops) {
    const ssize_t n = readlink(target, link, sizeof link - 1);
    // Not a link, or nothing there yet: this is the file to write.
    if (n < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;
    link[n] = '\0';
    // A relative link is read from the folder the link is in.
    const char* slash = std::strrchr(target, '/');
    const size_t keep = link[0] == '/' || slash == nullptr ? 0 : size_t(slash - target) + 1;
    if (keep + size_t(n) >= sizeof target) return ENAMETOOLONG;
    std::memcpy(target + keep, link, size_t(n) + 1);
  }
  return ELOOP;
}

// Copies text to to, with its NUL, and returns where that NUL is.
char* put_text(char* to, const char* text) {
  while (*text != '\0') *to++ = *text++;
  *to = '\0';
  return to;
}

// Finds the file, opens its folder and makes the new file there; system calls only (see
// bk_run_step).
void replace_step(const void* in_v, void* out_v, int fds[2]) {
  const ReplaceIn& in = *static_cast<const ReplaceIn*>(in_v);
  ReplaceOut& out = *static_cast<ReplaceOut*>(out_v);
  char target[PATH_MAX];
  const size_t len = std::strlen(in.path);
  if (len >= sizeof target) {
    out.error = ENAMETOOLONG;
    return;
  }
  std::memcpy(target, in.path, len + 1);
  if ((out.error = follow_links(target)) != 0) return;
  struct stat st;
  if (stat(target, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      out.error = kNotRegularError;
      return;
    }
    out.exists = true;
    out.mode = st.st_mode & 07777;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
  } else if (errno != ENOENT) {
    out.error = errno;
    return;
  }
  char* slash = std::strrchr(target, '/');
  const char* name = slash != nullptr ? slash + 1 : target;
  const size_t name_len = std::strlen(name);
  const size_t pid_len = std::strlen(in.pid);
  if (name_len == 0) {
    out.error = EISDIR;
    return;
  }
  // "." name "." pid ".tmp"
  if (name_len + pid_len + 6 > NAME_MAX) {
    out.error = ENAMETOOLONG;
    return;
  }
  put_text(out.name, name);
  put_text(put_text(put_text(put_text(put_text(out.temp, "."), name), "."), in.pid), ".tmp");
  const char* dir_path = ".";
  if (slash == target) {
    dir_path = "/";
  } else if (slash != nullptr) {
    *slash = '\0';
    dir_path = target;
  }
  const int dir = open(dir_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    out.error = errno;
    return;
  }
  // A new file only: another writer's is not taken over. Until it has the old file's mode
  // it is readable by us alone.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  const mode_t mode = out.exists ? 0600 : 0666;
  int fd = openat(dir, out.temp, flags, mode);
  // One of this name can only be left by a process of this number that died before its
  // rename: no live writer owns it.
  if (fd < 0 && errno == EEXIST && unlinkat(dir, out.temp, 0) == 0)
    fd = openat(dir, out.temp, flags, mode);
  if (fd < 0) {
    out.error = errno;
    close(dir);
    return;
  }
  fds[0] = dir;
  fds[1] = fd;
}

void replace_undo(const void* /*in*/, const void* out_v, const int fds[2]) {
  if (fds[0] >= 0) unlinkat(fds[0], static_cast<const ReplaceOut*>(out_v)->temp, 0);
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool flush_to_disk(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

int close_fd(int fd) { return close(fd); }

// Within the folder opened by the step: the path to it is not walked again.
bool put_in_place(const BkNewFile& file) {
  return renameat(file.dir, file.tmp.c_str(), file.dir, file.path.c_str()) == 0;
}

void remove_temporary(BkNewFile& file) {
  unlinkat(file.dir, file.tmp.c_str(), 0);
  close(file.dir);
  file.dir = -1;
}

// The new file as the old one was in all but its contents: root keeps the owner and group
// that read it, and since a change of owner drops the set-user-ID bits, the mode comes
// after it. errno, or 0.
int take_over(int fd, const ReplaceOut& found) {
  if (!found.exists) return 0;
  if (geteuid() == 0 && fchown(fd, found.uid, found.gid) != 0) return errno;
  return fchmod(fd, found.mode) == 0 ? 0 : errno;
}

}  // namespace

bool bk_new_file_open(const std::string& path, BkNewFile& file, std::string& error) {
  file = BkNewFile{};
  const std::string named = bk_open_watch().ms > 0 ? bk_step_path(path) : path;
  ReplaceIn in{named.c_str(), {}};
  std::snprintf(in.pid, sizeof in.pid, "%d", static_cast<int>(getpid()));
  ReplaceOut found{};
  int fds[2];
  if (!bk_run_open_step(BkStep{replace_step, replace_undo}, &in, &found, sizeof found, fds, error))
    return false;
  file.dir = fds[0];
  file.fd = fds[1];
  file.path = found.name;
  file.tmp = found.temp;
  int failed = found.error != 0 ? found.error : file.fd < 0 ? EIO : take_over(file.fd, found);
  if (failed == 0) return true;
  if (file.fd >= 0) {
    close(file.fd);
    file.fd = -1;
    unlinkat(file.dir, file.tmp.c_str(), 0);
  }
  if (file.dir >= 0) close(file.dir);
  file.dir = -1;
  error = failed == kNotRegularError ? kNotRegular : std::strerror(failed);
  return false;
}

#endif

void bk_new_file_write(BkNewFile& file, const char* data, size_t n) {
  if (file.fd < 0 || file.error != 0) return;
  if (!write_all(file.fd, data, n)) file.error = errno != 0 ? errno : EIO;
}

bool bk_new_file_commit(BkNewFile& file, std::string& error) {
  if (file.fd < 0) {
    error = std::strerror(EBADF);
    return false;
  }
  int saved = file.error;
  if (saved == 0 && !flush_to_disk(file.fd)) saved = errno != 0 ? errno : EIO;
  if (close_fd(file.fd) != 0 && saved == 0) saved = errno != 0 ? errno : EIO;
  file.fd = -1;
  if (saved == 0 && !put_in_place(file)) saved = errno != 0 ? errno : EIO;
  if (saved != 0) {
    remove_temporary(file);
    error = std::strerror(saved);
    return false;
  }
#ifndef _WIN32
  close(file.dir);
  file.dir = -1;
#endif
  return true;
}

bool bk_replace_file(const std::string& path, const std::string& text, std::string& error) {
  BkNewFile file;
  if (!bk_new_file_open(path, file, error)) return false;
  bk_new_file_write(file, text.data(), text.size());
  return bk_new_file_commit(file, error);
}
