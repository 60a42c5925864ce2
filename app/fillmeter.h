// fillmeter's own declarations, shared by the files of app/ and by its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Outcome of one command: lines for standard output and standard error, and the exit code.
struct Result {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int rc = 0;
};

// One mounted file system with storage.
struct Mount {
  char mount_point[256];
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

// printf into a new string through an 8192-byte buffer (longer output is cut).
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the mount table from "/proc/mounts"; false with the error text in err.
bool scan_mounts(bool include_pseudo, std::string& err);

// The same scan over any mount list and free-space query (the tests' seam).
bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      std::string& err);

int cmp_used(const void* a, const void* b);
int cmp_free(const void* a, const void* b);
int cmp_name(const void* a, const void* b);

// The bar of exactly width characters: '#' for the used part, '-' for the rest.
std::string make_bar(int pct, int width);

// 1023B, 1.0K, 200.0G, ...
std::string human_size(uint64_t bytes);

enum class SortKey { used, free, name };

// Sorts the table and appends the header and one row per entry to out.
void report_lines(int width, SortKey key, std::vector<std::string>& out);

Result logic_run(const std::vector<std::string>& args);
bool console_precheck_logic(std::vector<std::string>& args, Result& result);
Result selftest_result();
Result mock_result();
void print_result(const Result& result);
void console_logic_log_close();
