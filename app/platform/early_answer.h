// An answer as the early queries keep it: the figures without the file system's name, which
// a listed mount has from the list, in half the room of a FreeSpace. Without initializers, so
// that a large array of them in fresh memory is not written before it is used.
#pragma once

#include <cstdint>

#include "app/platform/platform.h"

struct EarlyAnswer {
  uint64_t avail_bytes;
  uint64_t total_bytes;
  uint64_t total_free_bytes;
  uint64_t inodes_total;
  uint64_t inodes_free;
  int error;
  bool ok;
  bool has_inodes;
  bool read_only;
};

inline EarlyAnswer early_answer_of(const FreeSpace& fs) {
  return EarlyAnswer{fs.avail_bytes,  fs.total_bytes, fs.total_free_bytes,
                     fs.inodes_total, fs.inodes_free, fs.error,
                     fs.ok,           fs.has_inodes,  fs.read_only};
}

inline FreeSpace free_space_of(const EarlyAnswer& a) {
  FreeSpace fs;
  fs.ok = a.ok;
  fs.avail_bytes = a.avail_bytes;
  fs.total_bytes = a.total_bytes;
  fs.total_free_bytes = a.total_free_bytes;
  fs.has_inodes = a.has_inodes;
  fs.inodes_total = a.inodes_total;
  fs.inodes_free = a.inodes_free;
  fs.read_only = a.read_only;
  fs.error = a.error;
  return fs;
}
