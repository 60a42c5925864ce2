// The bar chart report: sort orders, the bar rule, the size notation and the column layout,
// so that a table prints alike in the console and in the window.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/fillmeter.h"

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

namespace {

// The bar into buf (at least 256 bytes); returns its length.
size_t put_bar(char* buf, int pct, int width) {
  // The product is taken in 64 bits so that no argument can overflow it.
  long long filled = static_cast<long long>(pct) * width / 100;
  if (filled > width) filled = width;
  if (filled < 0) filled = 0;
  int len = width < 255 ? width : 255;
  if (len < 0) len = 0;
  const size_t hashes = static_cast<size_t>(filled < len ? filled : len);
  std::memset(buf, '#', hashes);
  std::memset(buf + hashes, '-', static_cast<size_t>(len) - hashes);
  return static_cast<size_t>(len);
}

// The size text into buf (32 bytes); returns its length.
size_t put_size(char* buf, uint64_t bytes) {
  static const char kUnits[] = {'K', 'M', 'G', 'T', 'P'};
  char* p = buf;
  if (bytes < 1024) {
    p = std::to_chars(p, buf + 31, bytes).ptr;
    *p++ = 'B';
    return static_cast<size_t>(p - buf);
  }
  // The value shown is the count as a double divided by 1024 per unit. Both steps are
  // exact after the one rounding to double, so the unit and the one decimal are found in
  // integers: the decimal rounded to nearest with ties to even, as printf's %.1f does.
  const double d = static_cast<double>(bytes);
  int unit = 1;
  while (unit < 5 && d >= static_cast<double>(uint64_t(1) << (10 * (unit + 1)))) ++unit;
  const int shift = 10 * unit;
  const double scale = static_cast<double>(uint64_t(1) << shift);
  const double whole = std::floor(d / scale);
  const uint64_t frac = static_cast<uint64_t>(d - whole * scale);  // below 2^shift
  const uint64_t t = frac * 10;
  const uint64_t mask = (uint64_t(1) << shift) - 1;
  const uint64_t half = uint64_t(1) << (shift - 1);
  uint64_t tenths = static_cast<uint64_t>(whole) * 10 + (t >> shift);
  const uint64_t rest = t & mask;
  if (rest > half || (rest == half && (tenths & 1))) ++tenths;
  p = std::to_chars(p, buf + 31, tenths / 10).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + tenths % 10);
  *p++ = kUnits[unit - 1];
  return static_cast<size_t>(p - buf);
}

// Writes text and then blanks up to width characters in all (text is never cut) into
// [p, end); returns the new end of the text.
char* put_left(char* p, char* end, const char* text, size_t len, size_t width) {
  const size_t n = len < size_t(end - p) ? len : size_t(end - p);
  std::memcpy(p, text, n);
  p += n;
  const size_t pad = len < width ? width - len : 0;
  const size_t m = pad < size_t(end - p) ? pad : size_t(end - p);
  std::memset(p, ' ', m);
  return p + m;
}

// Writes blanks and then text, so that both take width characters at least.
char* put_right(char* p, char* end, const char* text, size_t len, size_t width) {
  const size_t pad = len < width ? width - len : 0;
  const size_t m = pad < size_t(end - p) ? pad : size_t(end - p);
  std::memset(p, ' ', m);
  p += m;
  const size_t n = len < size_t(end - p) ? len : size_t(end - p);
  std::memcpy(p, text, n);
  return p + n;
}

}  // namespace

// pct × width / 100 '#' characters (clamped to 0..width), then '-' up to width.
std::string make_bar(int pct, int width) {
  char buf[256];
  return std::string(buf, put_bar(buf, pct, width));
}

// Bytes below 1024, else one decimal of the largest unit up to P that keeps the value
// below 1024 (decided on the unrounded value, so 1048575 bytes show as 1024.0K).
std::string human_size(uint64_t bytes) {
  char buf[32];
  return std::string(buf, put_size(buf, bytes));
}

// MOUNT, FS, USED%, USAGE padded to the bar width, USED, TOTAL.
std::string report_header(int width) {
  return fmt("%-28s %-8s %6s  %-*s %10s %10s", "MOUNT", "FS", "USED%", width, "USAGE", "USED",
             "TOTAL");
}

// One row, laid out as "%-28s %-8s %5d%%  %s %10s %10s" would lay it out; a row is built
// for every mount of every report, so it is put together directly rather than through
// printf. A long mount point or type pushes the rest of its row to the right.
std::string report_row(const char* mount_point, const char* fs_type, int used_pct,
                       uint64_t used_bytes, uint64_t total_bytes, int width) {
  char bar[256];
  char used[32];
  char total[32];
  char pct[16];
  const size_t bar_len = put_bar(bar, used_pct, width);
  const size_t used_len = put_size(used, used_bytes);
  const size_t total_len = put_size(total, total_bytes);
  const size_t pct_len =
      static_cast<size_t>(std::to_chars(pct, pct + sizeof pct, used_pct).ptr - pct);
  // Cut at 8191 characters, as fmt would cut it.
  char row[8192];
  char* const end = row + sizeof row - 1;
  char* p = row;
  p = put_left(p, end, mount_point, std::strlen(mount_point), 28);
  p = put_left(p, end, " ", 1, 1);
  p = put_left(p, end, fs_type, std::strlen(fs_type), 8);
  p = put_left(p, end, " ", 1, 1);
  p = put_right(p, end, pct, pct_len, 5);
  p = put_left(p, end, "%  ", 3, 3);
  p = put_left(p, end, bar, bar_len, 0);
  p = put_left(p, end, " ", 1, 1);
  p = put_right(p, end, used, used_len, 10);
  p = put_left(p, end, " ", 1, 1);
  p = put_right(p, end, total, total_len, 10);
  return std::string(row, p);
}

// Sorts the valid entries of the table in place, then appends header and rows.
void report_lines(int width, SortKey key, std::vector<std::string>& out) {
  int (*cmp)(const void*, const void*) = cmp_used;
  if (key == SortKey::free) cmp = cmp_free;
  if (key == SortKey::name) cmp = cmp_name;
  if (nmounts > 1) std::qsort(mounts, nmounts, sizeof(Mount), cmp);
  out.reserve(out.size() + nmounts + 2);
  out.push_back(report_header(width));
  for (int i = 0; i < nmounts; ++i) {
    const Mount& m = mounts[i];
    out.push_back(
        report_row(m.mount_point, m.fs_type, m.used_pct, m.used_bytes, m.total_bytes, width));
  }
  if (nmounts == 0) out.push_back("no mounts with storage found");
}
