// Text for a terminal: UTF-8 sequences and the control bytes that must not reach a terminal
// raw.
#include <string>
#include <string_view>

#include "toolkit/core/core.h"

// Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t bk_utf8_length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return len;
}

std::string bk_escape_controls(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  auto octal = [&out](unsigned char c) {
    out += '\\';
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
  };
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x20 || c == 0x7F) {
      octal(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t len = bk_utf8_length(p + i, n - i)) {
      // U+0080 to U+009F are C2 80 to C2 9F: controls, not characters to show.
      if (c == 0xC2 && p[i + 1] <= 0x9F) {
        octal(p[i]);
        octal(p[i + 1]);
      } else {
        out.append(text.data() + i, len);
      }
      i += len;
    } else {
      // A stray byte: those in 0x80 to 0x9F are controls to an 8-bit terminal.
      if (c <= 0x9F) {
        octal(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
    }
  }
  return out;
}
