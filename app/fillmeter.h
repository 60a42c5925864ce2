// What every part of fillmeter shares: its name and log columns, the outcome of a command,
// the mount table, the free-space query's types as the report and the platform pass them,
// and the string formatter. The report, the platform and the window have headers of their
// own in their folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program's name, as its messages, help and logs give it.
constexpr const char* kProgramName = "fillmeter";

// The columns of the window's CSV log after its time and event: the disk figures the
// sampler reads.
inline const std::vector<std::string>& window_log_columns() {
  static const std::vector<std::string> columns = {"disk_read_sectors", "disk_write_sectors"};
  return columns;
}

// Outcome of one command: lines for standard output and standard error, and the exit code.
struct Result {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int rc = 0;
};

// The sizes of one file system, without its names.
struct MountFigures {
  uint64_t total_bytes;
  uint64_t free_bytes;
  uint64_t used_bytes;
  int32_t used_pct;
  uint64_t avail_bytes;  // what unprivileged users may still write, in whole blocks
  bool has_inodes;       // false where the file system or the platform counts none
  uint64_t inodes_total;
  uint64_t inodes_free;
};

// One mounted file system with storage: its names in fixed fields, and its sizes.
struct Mount : MountFigures {
  char mount_point[256];  // as written in the mount list, escapes kept
  char fs_type[64];
};

constexpr int kMountCapacity = 256;
extern Mount mounts[kMountCapacity];
extern int32_t nmounts;

// The free-space query, its watch and the system's volume list, as the report's mount
// source holds them; the records they answer in are the platform's.
struct FreeSpace;
struct WatchedQuery;
struct Volume;
using FreeSpaceQuery = FreeSpace (*)(const char* path);

// Asks query about every path of the batch at once, all of them within one watch of
// watch_ms(), so that hung network or FUSE mounts cannot hold up the rest, however many.
using WatchedAsk = void (*)(FreeSpaceQuery query, WatchedQuery* batch, size_t n);

// Fills out with the system's volumes; false when the system keeps no such list.
using VolumeList = bool (*)(std::vector<Volume>& out);

// printf into a new string through an 8192-byte buffer (longer output is cut).
std::string fmt(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
