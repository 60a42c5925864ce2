// The report as JSON, for scripts: the table's figures in full, one object per file system.
#include <algorithm>
#include <cstdio>

#include "app/fillmeter.h"
#include "toolkit/brisk.h"

namespace {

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
    } else if (const size_t len = bk_utf8_length(p + i, n - i)) {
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

// Each object carries "answered"; one without an answer has null figures.
void report_json(const ReportStyle& style, std::vector<ScanEntry> entries,
                 std::vector<std::string>& out) {
  std::stable_sort(entries.begin(), entries.end(),
                   [&style](const ScanEntry& a, const ScanEntry& b) {
                     if (a.answered != b.answered) return a.answered;
                     if (!a.answered) return false;
                     // Whole names, which the table's fields may have cut.
                     if (style.key == SortKey::name) return a.mount_point < b.mount_point;
                     return sorts_before(a.figures, b.figures, style);
                   });
  if (entries.empty()) {
    out.push_back("[]");
    return;
  }
  out.reserve(out.size() + entries.size() + 2);
  out.push_back("[");
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScanEntry& e = entries[i];
    const Mount& m = e.figures;
    const bool known = e.answered;
    // The names are joined, not formatted, so that no length of them is cut.
    out.push_back("  {\"mount_point\": " + json_string(decode_escapes(e.mount_point)) +
                  ", \"fs_type\": " + json_string(e.fs_type) +
                  fmt(", \"total_bytes\": %s, \"used_bytes\": %s, \"free_bytes\": %s, "
                      "\"avail_bytes\": %s, \"used_pct\": %s, \"inodes_total\": %s, "
                      "\"inodes_free\": %s, \"answered\": %s}%s",
                      figure(known, m.total_bytes).c_str(), figure(known, m.used_bytes).c_str(),
                      figure(known, m.free_bytes).c_str(), figure(known, m.avail_bytes).c_str(),
                      figure(known, static_cast<uint64_t>(m.used_pct)).c_str(),
                      figure(known && m.has_inodes, m.inodes_total).c_str(),
                      figure(known && m.has_inodes, m.inodes_free).c_str(),
                      known ? "true" : "false", i + 1 < entries.size() ? "," : ""));
  }
  out.push_back("]");
}
