// The bar chart report: sort orders, the bar rule, the size notation and the column layout,
// so that a table prints alike in the console and in the window.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/report/report.h"
#include "toolkit/core/core.h"

// Formats into a fixed 8192-byte buffer; output beyond 8191 characters is cut silently.
std::string fmt(const char* format, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return std::string();
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// Largest used percentage first.
int cmp_used(const void* a, const void* b) {
  const Mount& x = *static_cast<const Mount*>(a);
  const Mount& y = *static_cast<const Mount*>(b);
  return y.used_pct - x.used_pct;
}

// Most free bytes first.
int cmp_free(const void* a, const void* b) {
  const Mount& x = *static_cast<const Mount*>(a);
  const Mount& y = *static_cast<const Mount*>(b);
  if (x.free_bytes < y.free_bytes) return 1;
  if (x.free_bytes > y.free_bytes) return -1;
  return 0;
}

// Mount points in ascending byte order.
int cmp_name(const void* a, const void* b) {
  const Mount& x = *static_cast<const Mount*>(a);
  const Mount& y = *static_cast<const Mount*>(b);
  return std::strcmp(x.mount_point, y.mount_point);
}

int text_columns(std::string_view text) { return bk_display_width(text); }

std::string pad_text(std::string_view text, int width) {
  const int columns = text_columns(text);
  std::string out(text);
  if (columns < width) out.append(static_cast<size_t>(width - columns), ' ');
  return out;
}

// pct × width / 100 '#' characters (clamped to 0..width), then '-' up to width.
std::string make_bar(int pct, int width) {
  // The product is taken in 64 bits so that no argument can overflow it.
  long long filled = static_cast<long long>(pct) * width / 100;
  if (filled > width) filled = width;
  if (filled < 0) filled = 0;
  const int len = width < 0 ? 0 : width < 255 ? width : 255;
  const size_t hashes = static_cast<size_t>(filled < len ? filled : len);
  return std::string(hashes, '#') + std::string(static_cast<size_t>(len) - hashes, '-');
}

// One decimal of the largest unit up to P (of base each) that keeps the value below base,
// decided on the unrounded value; values below base as they are, with their suffix.
namespace {

const char* const kUpperUnits[] = {"K", "M", "G", "T", "P"};
const char* const kSiUnits[] = {"k", "M", "G", "T", "P"};

// With carry, a value that rounds up to base of its unit (999.96k) is written as 1.0 of the
// next one, as df writes it; without, it keeps its unit (1024.0K).
std::string scaled(uint64_t value, unsigned base, const char* suffix, const char* const (&units)[5],
                   bool carry) {
  char buf[32];
  if (value < base) {
    std::snprintf(buf, sizeof buf, "%llu%s", static_cast<unsigned long long>(value), suffix);
    return buf;
  }
  double v = static_cast<double>(value) / base;
  int unit = 0;
  while (unit < 4 && v >= base) {
    v /= base;
    ++unit;
  }
  std::snprintf(buf, sizeof buf, "%.1f", v);
  if (carry && unit < 4 && std::strtod(buf, nullptr) >= base) {
    v /= base;
    ++unit;
  }
  std::snprintf(buf, sizeof buf, "%.1f%s", v, units[unit]);
  return buf;
}

}  // namespace

// Bytes below 1024, else one decimal of the largest unit up to P that keeps the value
// below 1024 (decided on the unrounded value, so 1048575 bytes show as 1024.0K).
std::string human_size(uint64_t bytes) { return scaled(bytes, 1024, "B", kUpperUnits, false); }

// Counts below 1000 as they are, else one decimal of K, M, G, T or P of 1000 each.
std::string human_count(uint64_t count) { return scaled(count, 1000, "", kUpperUnits, true); }

// As disks are sold: 1000 bytes are 1.0k.
std::string si_size(uint64_t bytes) { return scaled(bytes, 1000, "B", kSiUnits, true); }

// Whole characters (a stray byte counts as one), as many of the beginning as of the end,
// the beginning taking the odd column.
std::string shorten_middle(std::string_view text, int width) {
  if (text_columns(text) <= width) return std::string(text);
  if (width < 1) return std::string();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<size_t> starts;  // where each character begins
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const size_t len = bk_utf8_length(p + i, text.size() - i);
    i += len == 0 ? 1 : len;
  }
  starts.push_back(text.size());
  auto columns = [&](size_t from, size_t to) {
    return text_columns(text.substr(starts[from], starts[to] - starts[from]));
  };
  const int room = width - 1;  // besides the "…"
  const size_t n = starts.size() - 1;
  size_t head = 0;
  while (head < n && columns(0, head + 1) <= (room + 1) / 2) ++head;
  size_t tail = n;
  while (tail > head && columns(tail - 1, n) <= room - columns(0, head)) --tail;
  return std::string(text.substr(0, starts[head])) + "\xE2\x80\xA6" +
         std::string(text.substr(starts[tail]));
}

// MOUNT, FS, USED%, USAGE padded to the bar width, USED, TOTAL.
std::string report_header(int width) {
  return fmt("%-28s %-8s %6s  %-*s %10s %10s", "MOUNT", "FS", "USED%", width, "USAGE", "USED",
             "TOTAL");
}

// One row; a long mount point or type pushes the rest of its row to the right. The two
// text columns are padded by the columns a terminal shows, not by bytes, so that a name in
// UTF-8 lines up. Control bytes in the names are written as escapes, so that a name cannot
// steer the terminal.
std::string report_row(const char* mount_point, const char* fs_type, int used_pct,
                       uint64_t used_bytes, uint64_t total_bytes, int width) {
  return fmt("%s %s %5d%%  %s %10s %10s", pad_text(bk_escape_controls(mount_point), 28).c_str(),
             pad_text(bk_escape_controls(fs_type), 8).c_str(), used_pct,
             make_bar(used_pct, width).c_str(), human_size(used_bytes).c_str(),
             human_size(total_bytes).c_str());
}

uint64_t inodes_used(const MountFigures& m) {
  return m.inodes_total > m.inodes_free ? m.inodes_total - m.inodes_free : 0;
}

int inode_pct(const MountFigures& m) {
  if (!m.has_inodes || m.inodes_total == 0) return -1;
  return static_cast<int>(static_cast<unsigned __int128>(inodes_used(m)) * 100 / m.inodes_total);
}

// In 128 bits, so that neither the sum nor the product can overflow.
int user_pct(const MountFigures& m) {
  const unsigned __int128 base = static_cast<unsigned __int128>(m.used_bytes) + m.avail_bytes;
  if (base == 0) return -1;
  const unsigned __int128 used = static_cast<unsigned __int128>(m.used_bytes) * 100;
  return static_cast<int>(used / base + (used % base != 0 ? 1 : 0));
}

// With inode figures, the percentage and the free count are the inodes'; file systems
// without counts come last. The same rules as cmp_used and cmp_free otherwise.
bool sorts_before(const MountFigures& a, const MountFigures& b, const ReportStyle& style) {
  if (style.key == SortKey::name) return false;
  if (style.inodes) {
    if (style.key == SortKey::used) return inode_pct(a) > inode_pct(b);
    if (a.has_inodes != b.has_inodes) return a.has_inodes;
    return a.inodes_free > b.inodes_free;
  }
  if (style.key == SortKey::free) return a.free_bytes > b.free_bytes;
  return a.used_pct > b.used_pct;
}

// Entries whose keys tie keep the mount list's order, the same on every platform.
void sort_mounts(const ReportStyle& style) {
  std::stable_sort(mounts, mounts + nmounts, [&style](const Mount& a, const Mount& b) {
    if (style.key == SortKey::name) return cmp_name(&a, &b) < 0;
    return sorts_before(a, b, style);
  });
}

// Sorts the valid entries of the table in place, then appends header and rows.
void report_lines(int width, SortKey key, std::vector<std::string>& out) {
  ReportStyle style;
  style.width = width;
  style.key = key;
  report_lines(style, out);
}
