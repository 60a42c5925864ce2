// The mount-list reader over arbitrary file contents, with a fake free-space query.
// The first input byte chooses whether pseudo file systems are included and how the fake
// answers; the rest is the list, served from a memory file.
// Oracles: at most 256 entries, every field terminated within its size, sizes in whole
// blocks with used = total - free (or 0) and the truncated percentage; no pseudo type
// without --all; every path asked is terminated;
// a second scan of the same list gives the same table.
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "common.h"

namespace {

const char* const kPseudo[] = {"proc",       "sysfs",    "devpts", "cgroup", "cgroup2", "debugfs",
                               "securityfs", "pstore",   "autofs", "mqueue", "tracefs", "fusectl",
                               "configfs",   "devtmpfs", "tmpfs",  "overlay"};

uint8_t g_mode = 0;

// Answers from the path's length and last byte; some fail, some are tiny, some near 2^64.
FreeSpace fake_query(const char* path) {
  const size_t n = strnlen(path, 1 << 20);
  fuzz::check(n < (1 << 20), "the path asked is terminated");
  FreeSpace fs;
  const unsigned last = n ? static_cast<unsigned char>(path[n - 1]) : 0;
  fs.ok = (last + g_mode) % 7 != 0;
  switch ((last + n) % 4) {
    case 0:
      fs.total_bytes = last * 100;
      break;
    case 1:
      fs.total_bytes = ~0ull - last;
      break;
    default:
      fs.total_bytes = (uint64_t(n) + 1) << (20 + g_mode % 20);
  }
  fs.total_free_bytes = g_mode & 2 ? fs.total_bytes / (last % 3 + 1) : fs.total_bytes + last;
  return fs;
}

struct Snapshot {
  Mount entries[kMountCapacity];
  int count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("mounts", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (size == 0) return 0;
  g_mode = data[0];
  const bool all = data[0] & 1;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != ssize_t(size - 1)) return 0;

  std::string err;
  fuzz::check(scan_mounts_from({path, fake_query}, all, err), "an existing list is read");
  fuzz::check(nmounts >= 0 && nmounts <= kMountCapacity, "at most 256 entries");
  static Snapshot first;
  first.count = nmounts;
  for (int i = 0; i < nmounts; ++i) {
    const Mount& m = mounts[i];
    fuzz::check(memchr(m.mount_point, 0, sizeof m.mount_point) != nullptr,
                "mount point terminated");
    fuzz::check(memchr(m.fs_type, 0, sizeof m.fs_type) != nullptr, "type terminated");
    fuzz::check(m.total_bytes >= 4096 && m.total_bytes % 4096 == 0, "capacity in whole blocks");
    fuzz::check(m.free_bytes % 4096 == 0, "free space in whole blocks");
    fuzz::check(m.used_bytes == (m.total_bytes > m.free_bytes ? m.total_bytes - m.free_bytes : 0),
                "used is total minus free");
    const unsigned __int128 pct =
        static_cast<unsigned __int128>(m.used_bytes) * 100 / m.total_bytes;
    fuzz::check(m.used_pct == static_cast<int32_t>(pct), "the percentage is truncated");
    if (!all) {
      for (const char* p : kPseudo) fuzz::check(std::strcmp(m.fs_type, p) != 0, "no pseudo type");
    }
    first.entries[i] = m;
  }
  fuzz::check(scan_mounts_from({path, fake_query}, all, err), "the list is read again");
  fuzz::check(nmounts == first.count, "the same list gives as many entries");
  for (int i = 0; i < nmounts; ++i) {
    const Mount& a = mounts[i];
    const Mount& b = first.entries[i];
    fuzz::check(std::strcmp(a.mount_point, b.mount_point) == 0 &&
                    std::strcmp(a.fs_type, b.fs_type) == 0 && a.total_bytes == b.total_bytes &&
                    a.free_bytes == b.free_bytes && a.used_pct == b.used_pct,
                "the same list gives the same entries");
  }
  return 0;
}
