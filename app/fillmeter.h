// fillmeter's own declarations, shared by the files of app/ and by its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BkTheme;

// Outcome of one command: lines for standard output and standard error, and the exit code.
struct Result {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int rc = 0;
};

// One mounted file system with storage.
struct Mount {
  char mount_point[256];  // as written in the mount list, escapes kept
  char fs_type[64];
  uint64_t total_bytes;
  uint64_t free_bytes;
  uint64_t used_bytes;
  int32_t used_pct;
};

constexpr int kMountCapacity = 256;
extern Mount mounts[kMountCapacity];
extern int32_t nmounts;

// Answer of a free-space query for one directory.
struct FreeSpace {
  bool ok = false;
  uint64_t avail_bytes = 0;
  uint64_t total_bytes = 0;
  uint64_t total_free_bytes = 0;
};

using FreeSpaceQuery = FreeSpace (*)(const char* path);

// Where the scan reads from: "/proc/mounts" and the operating system's free-space query,
// unless a test points them at a fixture and a fake.
struct MountSource {
  std::string list_path;
  FreeSpaceQuery query;
  // The query of the local file systems that answer at once, asked on the scanning thread
  // without the guard against a hung query; null means query.
  FreeSpaceQuery prompt_query = nullptr;
};

// The process-wide mount source, used by scan_mounts and the self test.
MountSource& mount_source();

// printf into a new string through an 8192-byte buffer (longer output is cut).
std::string fmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Fills the mount table from the mount source; false with the error text in err.
bool scan_mounts(bool include_pseudo, std::string& err);

// The same scan over any mount list and free-space query; false, with "<list_path>: "
// and the system's error text in err, when the list cannot be opened.
bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      std::string& err);
// The same with its own query for the local file systems that answer at once.
bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      FreeSpaceQuery prompt_query, std::string& err);

// qsort comparisons: largest used_pct first.
int cmp_used(const void* a, const void* b);
// qsort comparisons: largest free_bytes first.
int cmp_free(const void* a, const void* b);
// qsort comparisons: mount points in byte order.
int cmp_name(const void* a, const void* b);

// The bar of exactly width characters (at most 255): '#' for the used part, '-' for the rest.
std::string make_bar(int pct, int width);

// 1023B, 1.0K, 200.0G, ...
std::string human_size(uint64_t bytes);

enum class SortKey { used, free, name };

// The report's title line for a bar of the given width.
std::string report_header(int width);

// The report's line for one entry.
std::string report_row(const char* mount_point, const char* fs_type, int used_pct,
                       uint64_t used_bytes, uint64_t total_bytes, int width);

// Sorts the table and appends the header and one row per entry to out.
void report_lines(int width, SortKey key, std::vector<std::string>& out);

// The report command over its own argument list (console options, then report options).
Result logic_run(const std::vector<std::string>& args);

// The console options of logic_run; leaves the report options in args. True when the
// command is complete (an error or the version line is in result).
bool console_precheck_logic(std::vector<std::string>& args, Result& result);

// The built-in checks: the bar rule and a readable, non-empty mount list.
Result selftest_result();

// The fixed example report of three invented mounts, with its summary line last.
Result mock_result();

// Writes out to standard output and err to standard error, one line each.
void print_result(const Result& result);

// Writes the "shutdown" row and closes the console CSV log; nothing when none is open.
void console_logic_log_close();

// The chosen theme, or null; set from the common options when the window opens.
extern const BkTheme* g_theme;

// The window front end; returns the process exit code.
int gui_main();

// Opens the window for a process whose common options are parsed: runs gui_main here or,
// where the console program is kept free of the window's libraries, starts the window
// program in this process's place with the same arguments. Returns the exit code.
int open_window(int argc, char** argv);
