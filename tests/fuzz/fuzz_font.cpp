// The Win32 layer's font-name rules and its cut of counted text (xwin32/core/font_name.cpp).
// Oracles: an XLFD name's pixel size (its eighth field) is the height asked for when it is
// above 0, else 13; bold, italic and fixed pitch follow the words of the name, in any
// case, and the face follows the pitch; the text of count bytes is the bytes up to the
// count or the first NUL byte.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "common.h"
#include "xwin32/core/core.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// The pixel size field as the name gives it: digits after an optional sign, or 0.
long long pixel_field(const std::string& name) {
  size_t start = 0;
  for (int dashes = 0; dashes < 7; ++dashes) {
    start = name.find('-', start);
    if (start == std::string::npos) return -1;  // fewer than eight fields
    ++start;
  }
  const std::string field = name.substr(start, name.find('-', start) - start);
  return std::atoll(field.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string name = raw.c_str();  // as the C interface sees it
  const FontRequest r = parse_font_name(name.c_str());
  const std::string l = lower(name);
  const long long px = pixel_field(name);
  // A size beyond int is not a size (atoi cannot say it), so only sizes within it count.
  if (px > 0 && px <= INT_MAX) {
    fuzz::check(r.height == px, "the pixel field is the height");
  } else if (px <= 0) {
    fuzz::check(r.height == 13, "without a pixel size the height is 13");
  }
  fuzz::check(r.bold == has(l, "bold"), "bold follows the name");
  fuzz::check(r.italic == (has(l, "-i-") || has(l, "italic") || has(l, "oblique")),
              "italic follows the name");
  const bool fixed = has(l, "fixed") || has(l, "courier") || has(l, "mono");
  fuzz::check(r.fixed == fixed, "fixed pitch follows the name");
  fuzz::check(std::wcscmp(r.face, fixed ? L"Consolas" : L"Tahoma") == 0,
              "the face follows the pitch");

  const int count = static_cast<int>(size % 200);
  const size_t used = count < static_cast<int>(size) ? static_cast<size_t>(count) : 0;
  const std::string text = counted_text(raw.data(), static_cast<int>(used));
  fuzz::check(text == std::string(raw.data(), strnlen(raw.data(), used)),
              "the text is the bytes up to the count or the first NUL");
  return 0;
}
