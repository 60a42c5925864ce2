// The report as JSON, for scripts: the table's figures in full, one object per file system.
#include <cstdio>

#include "app/fillmeter.h"

namespace {

// The length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte
// at p starts none: overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t utf8_length(const unsigned char* p, size_t n) {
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

std::string figure(bool known, uint64_t value) {
  return known ? fmt("%llu", static_cast<unsigned long long>(value)) : std::string("null");
}

}  // namespace

// Control characters, quotes and backslashes escaped; a byte that begins no UTF-8
// sequence becomes the lone surrogate U+DC00 + byte, which a reader that knows the
// convention turns back into the byte.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt("\\u%04x", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t len = utf8_length(p + i, n - i)) {
      out.append(text.data() + i, len);
      i += len;
      continue;
    } else {
      out += fmt("\\udc%02x", c);
    }
    ++i;
  }
  out += '"';
  return out;
}

void report_json(const ReportStyle& style, std::vector<std::string>& out) {
  sort_mounts(style);
  if (nmounts == 0) {
    out.push_back("[]");
    return;
  }
  out.push_back("[");
  for (int i = 0; i < nmounts; ++i) {
    const Mount& m = mounts[i];
    out.push_back(
        fmt("  {\"mount_point\": %s, \"fs_type\": %s, \"total_bytes\": %llu, \"used_bytes\": %llu, "
            "\"free_bytes\": %llu, \"avail_bytes\": %llu, \"used_pct\": %d, \"inodes_total\": %s, "
            "\"inodes_free\": %s}%s",
            json_string(decode_escapes(m.mount_point)).c_str(), json_string(m.fs_type).c_str(),
            static_cast<unsigned long long>(m.total_bytes),
            static_cast<unsigned long long>(m.used_bytes),
            static_cast<unsigned long long>(m.free_bytes),
            static_cast<unsigned long long>(m.avail_bytes), m.used_pct,
            figure(m.has_inodes, m.inodes_total).c_str(),
            figure(m.has_inodes, m.inodes_free).c_str(), i + 1 < nmounts ? "," : ""));
  }
  out.push_back("]");
}
