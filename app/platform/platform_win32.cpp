// Free-space query, volume list, file names and the command line on Windows; the watched
// queries are watch_win32.cpp's.
//
// Windows names files in UTF-16; fillmeter keeps every text in UTF-8 and converts at the
// calls that name a path, so that a path outside the ANSI code page can be asked for.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "toolkit/core/core.h"

namespace {

// Adds path to paths unless it is there already: a drive's root comes from both lists.
void add_once(std::vector<std::wstring>& paths, const wchar_t* path) {
  for (const std::wstring& p : paths) {
    if (_wcsicmp(p.c_str(), path) == 0) return;
  }
  paths.emplace_back(path);
}

// The mount points of one volume, from the system's multi-string of them.
void add_volume_paths(std::vector<std::wstring>& paths, const wchar_t* volume) {
  std::vector<wchar_t> names(MAX_PATH + 1);
  DWORD len = 0;
  while (!GetVolumePathNamesForVolumeNameW(volume, names.data(), DWORD(names.size()), &len)) {
    if (GetLastError() != ERROR_MORE_DATA || len <= names.size()) return;
    names.resize(len);
  }
  for (const wchar_t* p = names.data(); *p != L'\0'; p += std::wcslen(p) + 1) add_once(paths, p);
}

}  // namespace

namespace {

// Wine's exports that give the Windows path of a Unix file (on the drive that maps it, or
// else in Wine's \\?\unix\ namespace) and the Unix path of a Windows one; the caller frees
// the result from the process heap.
using DosFileName = wchar_t* (*)(const char*);
using UnixFileName = char* (*)(const wchar_t*);

// The address of an export of a module the process has loaded; null where there is none.
template <typename Function>
Function export_of(const wchar_t* module, const char* name) {
  const HMODULE m = GetModuleHandleW(module);
  const FARPROC f = m != nullptr ? GetProcAddress(m, name) : nullptr;
  // Through void (*)(), which converts to every function type without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(f));
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True under Wine with the Unix kernel's mount list (platform_mount_list): the mount points
// and the paths the scan asks are Unix paths, which Wine's own mapping names for Windows.
bool unix_names() {
  static const bool on = !platform_mount_list().empty();
  return on;
}

// The Unix path of a Windows path, through the drive that maps it; empty when Wine has none.
std::string unix_path_of(const std::wstring& windows_path) {
  const auto unix_name = export_of<UnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
  char* name = unix_name != nullptr ? unix_name(windows_path.c_str()) : nullptr;
  if (name == nullptr) return std::string();
  std::string path(name);
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

// The Windows path that reaches a Unix path, with the reason when none does. Wine names
// Unix files in UTF-8: other bytes come back from UTF-16 as others, so such a name reaches
// no file. A name with a control character is no valid name on a drive, and is reached
// through Wine's \\?\unix\ namespace instead, where Wine takes it as it is.
bool windows_path_of(const std::string& unix_path, std::wstring& out, std::string& why) {
  std::wstring wide;
  if (!bk_widen(unix_path.c_str(), wide)) {
    why = "its name is not UTF-8, which no Windows path can carry";
    return false;
  }
  const auto dos_name = export_of<DosFileName>(L"kernel32.dll", "wine_get_dos_file_name");
  wchar_t* name = dos_name != nullptr ? dos_name(unix_path.c_str()) : nullptr;
  if (name == nullptr) {
    why = "Wine gives no Windows path for it";
    return false;
  }
  out = name;
  HeapFree(GetProcessHeap(), 0, name);
  if (std::any_of(out.begin(), out.end(), [](wchar_t c) { return c < 0x20; })) {
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    out = L"\\\\?\\unix" + wide;
  }
  return true;
}

// The path the system's calls take for a path of the scan or the command line: a Unix path
// under Wine's Unix names, else the path as UTF-8; false when it has none.
bool system_path_of(const char* path, std::wstring& out) {
  std::string why;
  if (unix_names() && path[0] == '/') return windows_path_of(path, out, why);
  return bk_widen(path, out);
}

}  // namespace

// A path that is not UTF-8 is asked for as the ANSI code page would name it, as before.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  ULARGE_INTEGER avail, total, total_free;
  std::wstring wide;
  if (unix_names() && path[0] == '/' && !system_path_of(path, wide)) return fs;
  const BOOL ok = !wide.empty() || bk_widen(path, wide)
                      ? GetDiskFreeSpaceExW(wide.c_str(), &avail, &total, &total_free)
                      : GetDiskFreeSpaceExA(path, &avail, &total, &total_free);
  if (!ok) {
    fs.error = static_cast<int>(GetLastError());
    return fs;
  }
  fs.ok = true;
  fs.avail_bytes = avail.QuadPart;
  fs.total_bytes = total.QuadPart;
  fs.total_free_bytes = total_free.QuadPart;
  return fs;
}

// The system's message for the error, without its line end and closing full stop, so that
// it reads as the middle of a notice; the number where the system has no message.
std::string platform_error_text(int error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? bk_narrow(text) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? fmt("error %d", error) : message;
}

namespace {

// A drive or a share named through the system's namespaces (\\?\ passes a path on
// unparsed, \\.\ names a device) in the form the volume list writes it: \\?\D:\x and
// \\.\D:\x as D:\x, \\?\UNC\server\share\x as \\server\share\x. Any other path stays as
// it is: a device that is no folder of a drive (\\.\D:, \\.\PhysicalDrive0) is held by no
// volume.
std::string plain_path(const std::string& path) {
  if (path.size() < 4 || path.compare(0, 2, "\\\\") != 0 || (path[2] != '?' && path[2] != '.') ||
      path[3] != '\\')
    return path;
  std::string rest = path.substr(4);
  if (rest.size() >= 3 && is_letter(rest[0]) && rest[1] == ':' && rest[2] == '\\') return rest;
  if (rest.size() > 4 && _strnicmp(rest.c_str(), "UNC\\", 4) == 0) return "\\\\" + rest.substr(4);
  return path;
}

// The absolute form of a path as Windows resolves it against the current drive and
// directory, in its plain form; a string operation, it touches no disk.
std::string full_path_of(const char* path) {
  std::wstring w;
  if (!bk_widen(path, w) || w.empty()) return std::string();
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string();
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return std::string();
  full.resize(got);
  return plain_path(bk_narrow(full.c_str()));
}

}  // namespace

// Under Wine's Unix names a path is compared as the Unix path Wine maps it to, whichever
// drive names it (C:\windows, Z:\tmp, /tmp), as the mount list's points are.
std::string platform_full_path(const char* path) {
  std::wstring w;
  if (!system_path_of(path, w) || w.empty() ||
      GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::string();
  if (!unix_names()) return full_path_of(path);
  if (path[0] == '/') return path;
  std::wstring full;
  if (!bk_widen(full_path_of(path).c_str(), full)) return std::string();
  return unix_path_of(full);
}

std::string platform_mount_key(const std::string& query_path) {
  if (unix_names() && !query_path.empty() && query_path[0] == '/') return query_path;
  return full_path_of(query_path.c_str());
}

std::string platform_unreachable(std::string_view query_path) {
  std::wstring w;
  std::string why;
  if (!unix_names() || query_path.empty() || query_path[0] != '/') return std::string();
  return windows_path_of(std::string(query_path), w, why) ? std::string() : why;
}

// Only Wine's ntdll names a Wine version. Without a drive that maps the Unix root, Wine
// gives the list as \\?\unix\proc\mounts, which is not used: such a prefix shows its programs
// no Unix file, and the list's mount points ("/", "/home") would be resolved against the
// current drive (C:\home), so the volumes are the answer there as on Windows.
std::string platform_mount_list() {
  if (export_of<void (*)()>(L"ntdll.dll", "wine_get_version") == nullptr) return std::string();
  const auto dos_name = export_of<DosFileName>(L"kernel32.dll", "wine_get_dos_file_name");
  wchar_t* name = dos_name != nullptr ? dos_name("/proc/mounts") : nullptr;
  if (name == nullptr) return std::string();
  const std::string path = bk_narrow(name);
  HeapFree(GetProcessHeap(), 0, name);
  const bool on_drive = path.size() > 3 && is_letter(path[0]) && path[1] == ':' && path[2] == '\\';
  return on_drive ? path : std::string();
}

// The drive letters first, then the volumes mounted in folders; a volume without a mount
// point cannot be asked by a path and is left out, and so is a drive letter that names no
// root (a mapping whose target is gone).
bool platform_volumes(std::vector<Volume>& out) {
  out.clear();
  std::vector<std::wstring> paths;
  wchar_t drives[26 * 4 + 1];
  const DWORD n = GetLogicalDriveStringsW(DWORD(sizeof drives / sizeof drives[0]), drives);
  if (n == 0 || n >= sizeof drives / sizeof drives[0]) return false;
  for (const wchar_t* p = drives; *p != L'\0'; p += std::wcslen(p) + 1) add_once(paths, p);
  wchar_t volume[MAX_PATH + 1];
  const HANDLE h = FindFirstVolumeW(volume, DWORD(sizeof volume / sizeof volume[0]));
  if (h != INVALID_HANDLE_VALUE) {
    do {
      add_volume_paths(paths, volume);
    } while (FindNextVolumeW(h, volume, DWORD(sizeof volume / sizeof volume[0])));
    FindVolumeClose(h);
  }
  for (const std::wstring& p : paths) {
    const UINT type = GetDriveTypeW(p.c_str());
    if (type == DRIVE_NO_ROOT_DIR) continue;
    // The volume's own name (\\?\Volume{...}\) tells two folders of one volume apart;
    // a network drive has none and is named by its mount point alone.
    wchar_t device[MAX_PATH + 1] = {};
    if (type == DRIVE_REMOTE || !GetVolumeNameForVolumeMountPointW(
                                    p.c_str(), device, DWORD(sizeof device / sizeof device[0])))
      device[0] = L'\0';
    out.push_back(Volume{bk_narrow(p.c_str()), type == DRIVE_REMOTE, bk_narrow(device)});
  }
  return true;
}

// An empty drive would otherwise ask the user to insert a disk; this thread's error mode
// makes it fail quietly instead, which leaves the drive out.
FreeSpace platform_volume_space(const char* path) {
  std::wstring wide;
  if (!bk_widen(path, wide)) return FreeSpace{};
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
  wchar_t name[sizeof FreeSpace::fs_type];
  DWORD flags = 0;
  const BOOL named = GetVolumeInformationW(wide.c_str(), nullptr, 0, nullptr, nullptr, &flags, name,
                                           DWORD(sizeof name / sizeof name[0]));
  FreeSpace fs = named ? platform_free_space(path) : FreeSpace{};
  // A drive without media is no file system that failed: it has none.
  if (!named && GetLastError() != ERROR_NOT_READY) fs.error = static_cast<int>(GetLastError());
  fs.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
  SetThreadErrorMode(old_mode, nullptr);
  if (fs.ok) {
    const std::string type = bk_narrow(name);
    if (type.empty() || type.size() >= sizeof fs.fs_type) return FreeSpace{};
    std::memcpy(fs.fs_type, type.c_str(), type.size() + 1);
  }
  return fs;
}

// The C runtime hands main the arguments in the ANSI code page, which loses every character
// outside it; the command line itself is UTF-16.
void platform_arguments(int& argc, char**& argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return;
  static std::vector<std::string> args;
  static std::vector<char*> ptrs;
  args.clear();
  for (int i = 0; i < n; ++i) args.push_back(bk_narrow(wide[i]));
  LocalFree(wide);
  ptrs.clear();
  for (std::string& a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  argc = n;
  argv = ptrs.data();
}

// Each of the C runtime's standard descriptors that is not open at start is filled with
// NUL opened read-only, and the process's standard handle with it: a file opened later
// cannot take the number (the runtime hands out the lowest free one), and a write to it
// fails.
void platform_guard_std_streams() {
  static const DWORD kStdHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < 3; ++fd) {
    if (_get_osfhandle(fd) >= 0) continue;
    const int filler = _open("NUL", _O_RDONLY | _O_BINARY);
    if (filler < 0) continue;
    if (filler != fd) {
      _dup2(filler, fd);
      _close(filler);
    }
    SetStdHandle(kStdHandles[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  }
}

// Flushed first, so that text written before keeps the line ends it was written with.
void platform_stdout_lf() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

// Explorer gives a console program a console of its own; a console that other processes
// share (cmd, PowerShell) or output that goes elsewhere means a console user.
bool platform_own_console() {
  DWORD ids[2];
  if (GetConsoleProcessList(ids, 2) != 1) return false;
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

// Windows has no block device files a path names; a drive is a volume of its own list.
bool platform_block_device(const char* /*path*/) { return false; }

// Escape sequences need the console's virtual terminal processing, which older consoles do
// not have: colours only where it can be switched on.
bool platform_colour_terminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console's buffer width: what a line can take before it wraps.
int platform_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.dwSize.X;
}

// No early queries on Windows: the scan asks every mount after reading the list.
std::shared_ptr<EarlyQueries> platform_early_start(FreeSpaceQuery /*query*/) { return nullptr; }
size_t platform_early_query(EarlyQueries& /*q*/, const char* /*path*/) { return kNotQueued; }
void platform_early_finish(EarlyQueries& /*q*/, const std::vector<bool>& /*wanted*/) {}
FreeSpace platform_early_answer(const EarlyQueries& /*q*/, size_t /*k*/) { return FreeSpace{}; }
