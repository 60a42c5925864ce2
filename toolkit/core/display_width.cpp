// The columns a terminal gives UTF-8 text, from the table that scripts/gen-display-width.py
// writes from the Unicode Character Database.
#include <cstddef>
#include <string_view>

#include "toolkit/core/core.h"

namespace {

// The code points first..last take width columns each.
struct WidthRange {
  char32_t first;
  char32_t last;
  int width;
};

// Every code point outside these rows takes one column.
constexpr WidthRange kWidthRanges[] = {
#include "toolkit/core/display_width_table.inc"
};

int code_point_width(char32_t cp) {
  size_t lo = 0, hi = sizeof kWidthRanges / sizeof kWidthRanges[0];
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (cp < kWidthRanges[mid].first) {
      hi = mid;
    } else if (cp > kWidthRanges[mid].last) {
      lo = mid + 1;
    } else {
      return kWidthRanges[mid].width;
    }
  }
  return 1;
}

}  // namespace

int bk_display_width(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  int columns = 0;
  for (size_t i = 0; i < n;) {
    const size_t len = p[i] < 0x80 ? 0 : bk_utf8_length(p + i, n - i);
    if (len == 0) {
      // ASCII, control bytes included, and each byte that starts no sequence: one column.
      ++columns;
      ++i;
      continue;
    }
    // The lead byte holds the top 5, 4 or 3 bits of the code point by the sequence's
    // length; each later byte six more.
    char32_t cp = p[i] & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    columns += code_point_width(cp);
    i += len;
  }
  return columns;
}
