// Files named by UTF-8 paths, the form every path takes inside the program: opened,
// looked at, removed, and their directories made. On Windows each call goes through the
// UTF-16 name: the ANSI calls would read the UTF-8 bytes in the system's code page and
// name another file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "toolkit/core/core.h"
#include "toolkit/core/watched.h"

namespace {

const char kNotRegular[] = "not a regular file";

// How long bk_lock_file waits for another holder, in milliseconds.
constexpr int kLockWaitMs = 1000;

// One try at the lock every millisecond until it is taken, held elsewhere past the wait,
// or refused for another reason. try_lock returns 1 taken, 0 held elsewhere, -1 refused.
template <class TryLock>
bool wait_for_lock(TryLock try_lock) {
  for (int waited = 0;; ++waited) {
    const int got = try_lock();
    if (got != 0) return got > 0;
    if (waited >= kLockWaitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The directory levels of path's directory part, each in turn (for logs/2024/run.csv:
// logs, then logs/2024); none for a path whose only separator is its first character, or
// that has none. "." is no level to make.
std::vector<std::string> parent_dirs(const std::string& path);

}  // namespace

bool bk_is_windows_device_path(const std::string& path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  // \\.\NAME is the device namespace itself (\\.\pipe\..., \\.\COM10, \\.\PhysicalDrive0).
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && path[2] == '.' &&
      separator(path[3]))
    return true;
  const size_t cut = path.find_last_of("/\\");
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  // "C:aux" names the device in the drive's current folder.
  if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  // The device is what stands before the first dot or colon, without trailing blanks:
  // "aux.csv", "AUX .txt" and "com1:" all name one.
  name.resize(std::min(name.size(), name.find_first_of(".:")));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* const kDevices[] = {"AUX", "CON", "NUL", "PRN", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

#ifdef _WIN32

bool bk_widen(const char* text, std::wstring& wide) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return true;
}

std::string bk_narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

// Bytes that are not UTF-8 are left to the ANSI calls, which take them as they are.
FILE* bk_fopen(const std::string& path, const char* mode) {
  std::wstring wide_path, wide_mode;
  if (!bk_widen(path.c_str(), wide_path) || !bk_widen(mode, wide_mode))
    return std::fopen(path.c_str(), mode);
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

namespace {

// The C library's error number for a failed Win32 file call, for its error text.
int errno_of(DWORD error) {
  static const struct {
    DWORD win32;
    int posix;
  } kErrors[] = {
      // Win32 error, errno
      {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},       {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_DISK_FULL, ENOSPC},           {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_FILE_EXISTS, EEXIST},         {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_NAME, EINVAL},        {ERROR_BAD_PATHNAME, EINVAL},
      {ERROR_DIRECTORY, ENOTDIR},          {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
  };
  for (const auto& e : kErrors) {
    if (e.win32 == error) return e.posix;
  }
  return EIO;
}

// The type bits of what path names; 0 when it names nothing.
unsigned file_type(const std::string& path) {
  std::wstring wide;
  if (bk_widen(path.c_str(), wide)) {
    struct _stat64 st;
    return _wstat64(wide.c_str(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
  }
  struct _stat64 st;
  return _stat64(path.c_str(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
}

void make_dir(const std::string& path) {
  std::wstring wide;
  if (bk_widen(path.c_str(), wide)) {
    _wmkdir(wide.c_str());
  } else {
    _mkdir(path.c_str());
  }
}

}  // namespace

int bk_remove(const std::string& path) {
  std::wstring wide;
  return bk_widen(path.c_str(), wide) ? _wremove(wide.c_str()) : std::remove(path.c_str());
}

FILE* bk_open_regular(const std::string& path, BkOpenFor what, std::string& reason,
                      bool make_dirs) {
  if (make_dirs) bk_make_parent_dirs(path);
  // A device named by its name alone is opened as the device in any folder; opening one
  // can wait for ever (a serial port without a peer), so it is refused by its name.
  if (bk_is_windows_device_path(path)) {
    reason = kNotRegular;
    return nullptr;
  }
  static const struct {
    DWORD access;
    DWORD disposition;
    int flags;
    const char* mode;
  } kModes[] = {
      // CreateFile's access and disposition, the C library's flags and mode
      {GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb"},
      // Append access without write access: every write lands at the end, as O_APPEND's.
      {GENERIC_READ | FILE_APPEND_DATA, OPEN_ALWAYS, _O_APPEND, "a+b"},
      {GENERIC_WRITE, CREATE_ALWAYS, 0, "wb"},
  };
  const auto& m = kModes[static_cast<int>(what)];
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::wstring wide;
  HANDLE h = bk_widen(path.c_str(), wide)
                 ? CreateFileW(wide.c_str(), m.access, share, nullptr, m.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
                 : CreateFileA(path.c_str(), m.access, share, nullptr, m.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory is refused as "access denied"; it is named for what it is instead.
    reason = std::strerror(bk_is_directory(path) ? EISDIR : errno_of(error));
    return nullptr;
  }
  // A file of the disk, not a console, a pipe or a device reached some other way.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    reason = kNotRegular;
    return nullptr;
  }
  // _O_BINARY: without it some C libraries take the handle for a text file.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), m.flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    reason = std::strerror(EMFILE);
    return nullptr;
  }
  _setmode(fd, _O_BINARY);
  FILE* f = _fdopen(fd, m.mode);
  if (f == nullptr) {
    reason = std::strerror(errno);
    _close(fd);
  }
  return f;
}

namespace {

// The byte the openers of one file lock: far past any data, since a Windows lock also
// holds up reads and writes of the bytes it covers.
OVERLAPPED lock_place() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

HANDLE handle_of(FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

}  // namespace

bool bk_lock_file(FILE* file) {
  return wait_for_lock([file] {
    OVERLAPPED at = lock_place();
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
      return 1;
    return GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
  });
}

void bk_unlock_file(FILE* file) {
  OVERLAPPED at = lock_place();
  UnlockFileEx(handle_of(file), 0, 1, 0, &at);
}

// On Windows a backslash separates the levels of a path as '/' does.
static const char* const kSeparators = "/\\";

#else

FILE* bk_fopen(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

unsigned file_type(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
}

void make_dir(const std::string& path) { mkdir(path.c_str(), 0777); }

}  // namespace

int bk_remove(const std::string& path) { return std::remove(path.c_str()); }

namespace {

std::string not_regular(unsigned mode) {
  return S_ISDIR(mode) ? std::strerror(EISDIR) : std::string(kNotRegular);
}

// Closes fd and gives null with reason.
FILE* fail(int fd, std::string& reason, const std::string& why) {
  reason = why;
  close(fd);
  return nullptr;
}

// What the open step is given: the path, the folders to make first and open's flags.
struct OpenIn {
  const char* path;
  const char* const* dirs;
  size_t ndirs;
  int flags;
};

// What it found.
struct OpenOut {
  unsigned type;  // the type bits of what the path named, when that was no regular file
  int error;      // errno of the failed open
  bool created;   // the open made the file
};

// The folders, then the open; system calls only (see bk_run_step). What path names now is
// refused before an open could wait on it, or do what opening a device does.
void open_step(const void* in_v, void* out_v, int fds[2]) {
  const OpenIn& in = *static_cast<const OpenIn*>(in_v);
  OpenOut& out = *static_cast<OpenOut*>(out_v);
  for (size_t i = 0; i < in.ndirs; ++i) mkdir(in.dirs[i], 0777);
  struct stat st;
  if (stat(in.path, &st) == 0 && !S_ISREG(st.st_mode)) {
    out.type = unsigned(st.st_mode & S_IFMT);
    return;
  }
  // O_NONBLOCK: the open of a FIFO put in its place returns at once; a regular file
  // ignores the flag.
  const int flags = in.flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (flags & O_CREAT) {
    fd = open(in.path, flags | O_EXCL, 0666);
    out.created = fd >= 0;
  }
  if (fd < 0 && (!(flags & O_CREAT) || errno == EEXIST)) fd = open(in.path, flags, 0666);
  if (fd < 0) {
    out.error = errno;
    return;
  }
  fds[0] = fd;
}

// A file made for a caller that stopped waiting is not left behind, empty.
void open_undo(const void* in_v, const void* out_v, const int* /*fds*/) {
  if (static_cast<const OpenOut*>(out_v)->created) unlink(static_cast<const OpenIn*>(in_v)->path);
}

}  // namespace

FILE* bk_open_regular(const std::string& path, BkOpenFor what, std::string& reason,
                      bool make_dirs) {
  static const struct {
    int flags;
    const char* mode;
  } kModes[] = {
      // open's flags, fdopen's mode
      {O_RDONLY, "rb"},
      {O_RDWR | O_APPEND | O_CREAT, "a+b"},
      {O_WRONLY | O_CREAT, "wb"},  // emptied below, once it is known to be a regular file
  };
  const auto& m = kModes[static_cast<int>(what)];
  const BkOpenWatch& watch = bk_open_watch();
  // The step's process works from "/"; in this one the path is used as given.
  auto named = [&](const std::string& p) { return watch.ms > 0 ? bk_step_path(p) : p; };
  const std::string target = named(path);
  std::vector<std::string> dirs;
  if (make_dirs) {
    for (const std::string& d : parent_dirs(path)) dirs.push_back(named(d));
  }
  std::vector<const char*> dir_names;
  for (const std::string& d : dirs) dir_names.push_back(d.c_str());
  const OpenIn in{target.c_str(), dir_names.data(), dir_names.size(), m.flags};
  OpenOut out{};
  int fds[2];
  if (!bk_run_open_step(BkStep{open_step, open_undo}, &in, &out, sizeof out, fds, reason))
    return nullptr;
  if (out.type != 0) {
    reason = not_regular(out.type);
    return nullptr;
  }
  if (fds[0] < 0) {
    reason = std::strerror(out.error != 0 ? out.error : EIO);
    return nullptr;
  }
  // The opened file's type is checked again, for a file put in the path's place meanwhile.
  const int fd = fds[0];
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(fd, reason, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(fd, reason, not_regular(st.st_mode));
  if (what == BkOpenFor::replace && ftruncate(fd, 0) != 0)
    return fail(fd, reason, std::strerror(errno));
  FILE* f = fdopen(fd, m.mode);
  if (f == nullptr) return fail(fd, reason, std::strerror(errno));
  return f;
}

bool bk_lock_file(FILE* file) {
  const int fd = fileno(file);
  return wait_for_lock([fd] {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  });
}

void bk_unlock_file(FILE* file) { flock(fileno(file), LOCK_UN); }

static const char* const kSeparators = "/";

#endif

namespace {

std::vector<std::string> parent_dirs(const std::string& path) {
  std::vector<std::string> dirs;
  const size_t p = path.find_last_of(kSeparators);
  if (p == std::string::npos || p == 0) return dirs;
  std::string prefix;
  for (size_t i = 0; i <= p; ++i) {
    if (i == p || std::string_view(kSeparators).find(path[i]) != std::string_view::npos) {
      if (!prefix.empty() && prefix != ".") dirs.push_back(prefix);
    }
    prefix += path[i];
  }
  return dirs;
}

}  // namespace

bool bk_is_directory(const std::string& path) { return file_type(path) == S_IFDIR; }

bool bk_is_regular_file(const std::string& path) { return file_type(path) == S_IFREG; }

void bk_make_parent_dirs(const std::string& path) {
  // An existing level is not an error worth reporting.
  for (const std::string& dir : parent_dirs(path)) make_dir(dir);
}

BkOpenWatch& bk_open_watch() {
  static BkOpenWatch* watch = new BkOpenWatch;  // never destroyed: exit handlers open logs
  return *watch;
}
