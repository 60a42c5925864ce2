// Prints bk_display_width of every code point but the surrogates, each as UTF-8 alone, one
// "XXXX width" line each in hexadecimal, for display_width_check.py.
#include <cstdio>
#include <string>

#include "toolkit/brisk.h"

namespace {

// The lead byte carries the top bits and each byte after it six more: U+20AC becomes E2 82 AC. The
// caller must keep cp at or below 0x10FFFF, since nothing here checks it.
std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

int main() {
  std::string out;
  // The longest line has six hex digits, a space, the width and a newline, so it fits with its
  // terminating null.
  char line[16];
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const int n = std::snprintf(line, sizeof line, "%04X %d\n", static_cast<unsigned>(cp),
                                bk_display_width(utf8(cp)));
    out.append(line, n);
  }
  // A short write or a failed flush turns into exit status 1.
  const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
