// Free-space query on Linux.
#include <sys/statvfs.h>

#include "app/platform.h"

// statvfs counts in fragments: total and free are f_blocks and f_bfree of f_frsize bytes.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  struct statvfs st;
  if (statvfs(path, &st) != 0) return fs;
  const uint64_t frag = st.f_frsize;
  fs.ok = true;
  fs.total_bytes = uint64_t(st.f_blocks) * frag;
  fs.total_free_bytes = uint64_t(st.f_bfree) * frag;
  fs.avail_bytes = uint64_t(st.f_bavail) * frag;
  return fs;
}
