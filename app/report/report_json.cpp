// The report as JSON, for scripts: the table's figures in full, one object per file system.
#include <algorithm>
#include <cstdio>

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

std::string figure(bool known, uint64_t value) {
  return known ? std::to_string(value) : std::string("null");
}

// Control characters, quotes and backslashes escaped; a byte that begins no UTF-8
// sequence becomes the lone surrogate U+DC00 + byte, which a reader that knows the
// convention turns back into the byte.
void json_rule(std::string& out, std::string_view piece, bool valid) {
  const unsigned char c = static_cast<unsigned char>(piece[0]);
  if (!valid) {
    out += fmt("\\udc%02x", c);
  } else if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\t') {
    out += "\\t";
  } else if (c < 0x20 || c == 0x7F) {
    out += fmt("\\u%04x", c);
  } else {
    bk_keep_piece(out, piece);
  }
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  bk_utf8_walk(text, json_rule, out);
  out += '"';
  return out;
}

// Each object carries "answered" and "error"; one without figures has null ones.
void report_json(const ReportStyle& style, const std::vector<ScanEntry>& entries,
                 std::vector<std::string>& out) {
  // The entries are put in order by reference: they are large, and only read here.
  std::vector<const ScanEntry*> order;
  order.reserve(entries.size());
  for (const ScanEntry& e : entries) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [&style](const ScanEntry* a, const ScanEntry* b) {
    if (has_figures(*a) != has_figures(*b)) return has_figures(*a);
    if (!has_figures(*a)) return false;
    // Whole names, which the table's fields may have cut.
    if (style.key == SortKey::name) return a->mount_point < b->mount_point;
    return sorts_before(a->figures, b->figures, style);
  });
  if (order.empty()) {
    out.push_back("[]");
    return;
  }
  out.reserve(out.size() + order.size() + 2);
  out.push_back("[");
  for (size_t i = 0; i < order.size(); ++i) {
    const ScanEntry& e = *order[i];
    const MountFigures& m = e.figures;
    const bool known = has_figures(e);
    // Joined rather than formatted, so that no length of a name is cut.
    std::string line = "  {\"mount_point\": " + json_string(decode_escapes(e.mount_point));
    line += ", \"fs_type\": " + json_string(e.fs_type);
    line += ", \"device\": " + json_string(decode_escapes(e.device));
    line += ", \"total_bytes\": " + figure(known, m.total_bytes);
    line += ", \"used_bytes\": " + figure(known, m.used_bytes);
    line += ", \"free_bytes\": " + figure(known, m.free_bytes);
    line += ", \"avail_bytes\": " + figure(known, m.avail_bytes);
    line += ", \"used_pct\": " + figure(known, static_cast<uint64_t>(m.used_pct));
    line += ", \"inodes_total\": " + figure(known && m.has_inodes, m.inodes_total);
    line += ", \"inodes_free\": " + figure(known && m.has_inodes, m.inodes_free);
    line += e.answered ? ", \"answered\": true" : ", \"answered\": false";
    line += ", \"error\": " + (known ? std::string("null") : json_string(e.error)) + "}";
    if (i + 1 < order.size()) line += ',';
    out.push_back(std::move(line));
  }
  out.push_back("]");
}
