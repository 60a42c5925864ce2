// Files named by UTF-8 paths, the form every path takes inside the program: opened,
// looked at, removed, and their directories made. On Windows each call goes through the
// UTF-16 name: the ANSI calls would read the UTF-8 bytes in the system's code page and
// name another file.
#include <cerrno>
#include <cstdio>
#include <string_view>

#include <sys/stat.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <direct.h>
#include <windows.h>
#endif

#include "toolkit/brisk.h"

#ifdef _WIN32

bool bk_widen(const char* text, std::wstring& wide) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return true;
}

// Bytes that are not UTF-8 are left to the ANSI calls, which take them as they are.
FILE* bk_fopen(const std::string& path, const char* mode) {
  std::wstring wide_path, wide_mode;
  if (!bk_widen(path.c_str(), wide_path) || !bk_widen(mode, wide_mode))
    return std::fopen(path.c_str(), mode);
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

namespace {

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

static const char* const kSeparators = "/";

#endif

bool bk_is_directory(const std::string& path) { return file_type(path) == S_IFDIR; }

bool bk_is_regular_file(const std::string& path) { return file_type(path) == S_IFREG; }

void bk_make_parent_dirs(const std::string& path) {
  size_t p = path.find_last_of(kSeparators);
  if (p == std::string::npos || p == 0) return;
  std::string prefix;
  for (size_t i = 0; i <= p; ++i) {
    if (i == p || std::string_view(kSeparators).find(path[i]) != std::string_view::npos) {
      // An existing level is not an error worth reporting.
      if (!prefix.empty() && prefix != ".") make_dir(prefix);
    }
    prefix += path[i];
  }
}
