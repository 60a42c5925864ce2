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

namespace {

void append_octal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

// Control bytes below 0x20 and 0x7F, the C1 controls U+0080 to U+009F (C2 80 to C2 9F),
// and stray bytes 0x80 to 0x9F, which an 8-bit terminal takes for C1 controls, as octal
// escapes; every other byte as it is. A stray byte is a control by its value alone, so
// the rule needs no word on validity.
void terminal_rule(std::string& out, std::string_view piece, bool) {
  const unsigned char c = static_cast<unsigned char>(piece[0]);
  const bool control = piece.size() == 1
                           ? c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)
                           : c == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F;
  if (!control) {
    bk_keep_piece(out, piece);
    return;
  }
  for (const char b : piece) append_octal(out, static_cast<unsigned char>(b));
}

}  // namespace

std::string bk_escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bk_utf8_walk(text, terminal_rule, out);
  return out;
}
