// X font names read by the layer's fixed rules, and the text a counted string holds.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xwin32/core/core.h"

namespace {

// The name's fields between hyphens, empty ones kept ("-misc-fixed" gives "", "misc",
// "fixed").
std::vector<std::string> split_fields(const std::string& name) {
  std::vector<std::string> fields(1);
  for (char c : name) {
    if (c == '-') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

FontRequest parse_font_name(const char* name) {
  FontRequest r;
  const std::string given = name ? name : "fixed";
  std::string lower = given;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  std::vector<std::string> fields = split_fields(given);
  // The eighth field of an XLFD name is its pixel size.
  if (fields.size() >= 8) {
    int n = atoi(fields[7].c_str());
    if (n > 0) r.height = n;
  }
  r.fixed = contains(lower, "fixed") || contains(lower, "courier") || contains(lower, "mono");
  r.bold = contains(lower, "bold");
  // The XLFD slant letter "o" alone is not enough: it would match too many family names.
  r.italic = contains(lower, "-i-") || contains(lower, "italic") || contains(lower, "oblique");
  r.face = r.fixed ? L"Consolas" : L"Tahoma";
  return r;
}

std::string counted_text(const char* bytes, int count) {
  if (!bytes || count <= 0) return std::string();
  return std::string(bytes, strnlen(bytes, size_t(count)));
}
