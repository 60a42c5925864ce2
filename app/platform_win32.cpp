// Free-space query on Windows.
#include <windows.h>

#include "app/platform.h"

// GetDiskFreeSpaceExA answers for the volume that holds path: available to the caller,
// total, and total free, in bytes.
FreeSpace platform_free_space(const char* path) {
  FreeSpace fs;
  ULARGE_INTEGER avail, total, total_free;
  if (!GetDiskFreeSpaceExA(path, &avail, &total, &total_free)) return fs;
  fs.ok = true;
  fs.avail_bytes = avail.QuadPart;
  fs.total_bytes = total.QuadPart;
  fs.total_free_bytes = total_free.QuadPart;
  return fs;
}

// The query has no guard of its own here to leave out: the direct query is the same call.
FreeSpace platform_free_space_direct(const char* path) { return platform_free_space(path); }
