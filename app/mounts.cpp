// The mount table: one entry per mounted file system with storage, read from the kernel's
// mount list and sized by the free-space query.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/fillmeter.h"
#include "app/platform.h"

Mount mounts[kMountCapacity];
int32_t nmounts = 0;

namespace {

// File systems without storage of their own, left out unless all are asked for.
const char* const kPseudoTypes[] = {
    "proc",   "sysfs",  "devpts",  "cgroup",  "cgroup2",  "debugfs",  "securityfs", "pstore",
    "autofs", "mqueue", "tracefs", "fusectl", "configfs", "devtmpfs", "tmpfs",      "overlay",
};

constexpr uint64_t kBlock = 4096;

// A mount point is kept for the query up to this many characters as written; longer ones
// exceed every platform's path limit even after decoding, so they could not be queried.
constexpr size_t kRawMax = 4 * 4096;

bool is_pseudo(const char* type) {
  for (const char* p : kPseudoTypes) {
    if (p[0] == type[0] && std::strcmp(p, type) == 0) return true;
  }
  return false;
}

// How a byte of the mount list is read: part of a word, a blank between words (as
// formatted input counts them), or the line end that closes a record.
enum CharClass : unsigned char { kWord, kBlank, kLineEnd };

struct CharTable {
  CharClass cls[256];
};

constexpr CharTable make_char_table() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) t.cls[c] = kWord;
  for (int c : {' ', '\t', '\r', '\v', '\f'}) t.cls[c] = kBlank;
  t.cls[int('\n')] = kLineEnd;
  return t;
}

constexpr CharTable kChars = make_char_table();

CharClass class_of(const char* p) { return kChars.cls[static_cast<unsigned char>(*p)]; }

// The mount list, read in large chunks.
struct ListReader {
  FILE* file = nullptr;
  size_t pos = 0;
  size_t len = 0;
  char buf[16384];
};

// One line of the mount list: the number of words, the mount point as written (whole,
// up to kRawMax) and the type cut to its field. The device, the options and the rest of
// the line are only counted.
struct Record {
  int words = 0;
  bool raw_too_long = false;
  char raw[kRawMax + 1];
  char fs_type[64];
};

// Appends the bytes [from, to) to a field of cap bytes holding len; the part that does not
// fit is dropped. True when something was dropped.
bool append_cut(char* field, size_t cap, size_t& len, const char* from, const char* to) {
  size_t n = static_cast<size_t>(to - from);
  const bool cut = n > cap - len;
  if (cut) n = cap - len;
  std::memcpy(field + len, from, n);
  len += n;
  return cut;
}

// Reads the next line into rec; false at the end of the list.
bool read_record(ListReader& in, Record& rec) {
  int words = 0;
  bool in_word = false;
  size_t raw_len = 0;
  size_t type_len = 0;
  bool too_long = false;
  bool line_end = false;
  while (!line_end) {
    if (in.pos == in.len) {
      in.pos = 0;
      in.len = std::fread(in.buf, 1, sizeof in.buf, in.file);
      if (in.len == 0) break;
    }
    const char* p = in.buf + in.pos;
    const char* const end = in.buf + in.len;
    while (p < end) {
      const CharClass cls = class_of(p);
      if (cls == kLineEnd) {
        ++p;
        line_end = true;
        break;
      }
      if (cls == kBlank) {
        in_word = false;
        ++p;
        continue;
      }
      // A run of word bytes; a word cut by the end of the buffer goes on after the refill.
      const char* from = p;
      while (p < end && class_of(p) == kWord) ++p;
      if (!in_word) ++words;
      in_word = true;
      if (words == 2) {
        too_long |= append_cut(rec.raw, kRawMax, raw_len, from, p);
      } else if (words == 3) {
        append_cut(rec.fs_type, sizeof rec.fs_type - 1, type_len, from, p);
      } else if (words >= 4) {
        // The options and whatever follows are not used: on to the line end.
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        p = nl ? static_cast<const char*>(nl) : end;
      }
    }
    in.pos = static_cast<size_t>(p - in.buf);
  }
  rec.words = words;
  rec.raw_too_long = too_long;
  rec.raw[raw_len] = '\0';
  rec.fs_type[type_len] = '\0';
  return line_end || words > 0;
}

// The mount list writes a blank, tab, newline and backslash in a path as a backslash and
// three octal digits; the query needs the path itself.
void decode_escapes(const char* raw, char* out) {
  while (*raw) {
    if (raw[0] == '\\') {
      char c = 0;
      if (std::strncmp(raw + 1, "040", 3) == 0) {
        c = ' ';
      } else if (std::strncmp(raw + 1, "011", 3) == 0) {
        c = '\t';
      } else if (std::strncmp(raw + 1, "012", 3) == 0) {
        c = '\n';
      } else if (std::strncmp(raw + 1, "134", 3) == 0) {
        c = '\\';
      }
      if (c) {
        *out++ = c;
        raw += 4;
        continue;
      }
    }
    *out++ = *raw++;
  }
  *out = '\0';
}

// The directory to query for a mount point: "." for none, the drive root for a drive
// name (D: and D:/data are both asked about D:\), else the decoded path.
void query_path(const char* raw, char* out) {
  if (raw[0] == '\0') {
    std::strcpy(out, ".");
  } else if (raw[1] == ':') {
    out[0] = raw[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = '\0';
  } else {
    decode_escapes(raw, out);
  }
}

void copy_cut(char* dst, size_t cap, const char* src) {
  size_t n = std::strlen(src);
  if (n > cap - 1) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

// The default source: the kernel's mount list and the operating system's query.
MountSource& mount_source() {
  static MountSource source{"/proc/mounts", platform_free_space};
  return source;
}

// Scans the mount source into the table.
bool scan_mounts(bool include_pseudo, std::string& err) {
  const MountSource& src = mount_source();
  return scan_mounts_from(src.list_path.c_str(), include_pseudo, src.query, err);
}

// Empties the table, then keeps every listed file system with storage, in list order.
bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      std::string& err) {
  nmounts = 0;
  FILE* f = std::fopen(list_path, "r");
  if (!f) {
    err = fmt("%s: %s", list_path, std::strerror(errno));
    return false;
  }
  // Large buffers off the stack: the scan runs on one thread at a time.
  static ListReader in;
  static Record rec;
  static char path[kRawMax + 1];
  in.file = f;
  in.pos = in.len = 0;
  while (nmounts < kMountCapacity && read_record(in, rec)) {
    // A blank line is only white space between records; a record needs four words
    // (device, mount point, type, options) and anything shorter ends the list.
    if (rec.words == 0) continue;
    if (rec.words < 4) break;
    if (!include_pseudo && is_pseudo(rec.fs_type)) continue;
    if (rec.raw_too_long) continue;
    query_path(rec.raw, path);
    FreeSpace space = query(path);
    if (!space.ok) continue;
    const uint64_t blocks = space.total_bytes / kBlock;
    const uint64_t free_blocks = space.total_free_bytes / kBlock;
    if (blocks == 0) continue;
    Mount& m = mounts[nmounts];
    copy_cut(m.mount_point, sizeof m.mount_point, rec.raw);
    copy_cut(m.fs_type, sizeof m.fs_type, rec.fs_type);
    m.total_bytes = blocks * kBlock;
    m.free_bytes = free_blocks * kBlock;
    const uint64_t used_blocks = blocks > free_blocks ? blocks - free_blocks : 0;
    m.used_bytes = used_blocks * kBlock;
    // Counted in blocks, so that a capacity near 2^64 bytes cannot overflow the product;
    // the block size cancels out of the quotient exactly.
    m.used_pct = static_cast<int32_t>(used_blocks * 100 / blocks);
    ++nmounts;
  }
  std::fclose(f);
  return true;
}
