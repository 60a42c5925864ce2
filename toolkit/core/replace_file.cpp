// A file written whole or not at all: the text goes to a new file beside the target, which
// then takes the target's name in one step, so that a reader (a collector that picks the
// file up at any moment) sees either the old file or the new one, never half of either.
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
#endif

#include "toolkit/core/core.h"

namespace {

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
bool replace(const std::string& from, const std::string& to) {
  std::wstring wfrom, wto;
  if (!bk_widen(from.c_str(), wfrom) || !bk_widen(to.c_str(), wto)) {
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

#else

int get_pid() { return static_cast<int>(getpid()); }

int open_new(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool replace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

// The new file's name: hidden, in the target's folder (so that the last step is a rename
// within one file system), and not ending as the target does, so that a collector reading
// every "*.prom" of the folder does not read it half written.
std::string temporary_beside(const std::string& path) {
#ifdef _WIN32
  const size_t cut = path.find_last_of("/\\");
#else
  const size_t cut = path.rfind('/');
#endif
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return dir + "." + name + "." + std::to_string(get_pid()) + ".tmp";
}

}  // namespace

bool bk_new_file_open(const std::string& path, BkNewFile& file, std::string& error) {
  file = BkNewFile{};
  file.path = path;
  file.tmp = temporary_beside(path);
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
  if (saved == 0 && !replace(file.tmp, file.path)) saved = errno != 0 ? errno : EIO;
  if (saved == 0) return true;
  bk_remove(file.tmp);
  error = std::strerror(saved);
  return false;
}

bool bk_replace_file(const std::string& path, const std::string& text, std::string& error) {
  BkNewFile file;
  if (!bk_new_file_open(path, file, error)) return false;
  bk_new_file_write(file, text.data(), text.size());
  return bk_new_file_commit(file, error);
}
