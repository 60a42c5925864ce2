// The report as metrics for a monitoring system: the text exposition format that
// Prometheus scrapes and that the node and Windows exporters read from a folder of files.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

// One gauge family: its name, its help text, and the figure of a file system that answered
// (false where it has none, as for inode counts on a platform that keeps none).
struct Family {
  const char* name;
  const char* help;
  bool (*figure)(const MountFigures& m, uint64_t& value);
};

const Family kFamilies[] = {
    // name, help, figure
    {"fillmeter_filesystem_size_bytes", "Size of the file system in bytes.",
     [](const MountFigures& m, uint64_t& v) {
       v = m.total_bytes;
       return true;
     }},
    {"fillmeter_filesystem_free_bytes",
     "Free space of the file system in bytes, reserves included.",
     [](const MountFigures& m, uint64_t& v) {
       v = m.free_bytes;
       return true;
     }},
    {"fillmeter_filesystem_avail_bytes", "Space left to unprivileged users in bytes.",
     [](const MountFigures& m, uint64_t& v) {
       v = m.avail_bytes;
       return true;
     }},
    {"fillmeter_filesystem_files", "Inodes of the file system.",
     [](const MountFigures& m, uint64_t& v) {
       v = m.inodes_total;
       return m.has_inodes;
     }},
    {"fillmeter_filesystem_files_free", "Free inodes of the file system.",
     [](const MountFigures& m, uint64_t& v) {
       v = m.inodes_free;
       return m.has_inodes;
     }},
};

bool is_octal_escape(std::string_view text) {
  return text.size() >= 4 && text[0] == '\\' && text[1] >= '0' && text[1] <= '3' &&
         text[2] >= '0' && text[2] <= '7' && text[3] >= '0' && text[3] <= '7';
}

// The device as the mount list writes it, so that it joins with other exporters' labels: a
// backslash with three octal digits is already an escape there and is kept; the rest as
// any label value.
std::string device_label(std::string_view raw) {
  std::string out = "\"";
  size_t start = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (!is_octal_escape(raw.substr(i))) continue;
    const std::string part = metrics_label(raw.substr(start, i - start));
    out.append(part, 1, part.size() - 2).append("\\\\").append(raw.substr(i + 1, 3));
    start = i + 4;
    i += 3;
  }
  const std::string part = metrics_label(raw.substr(start));
  return out.append(part, 1, part.size() - 1);
}

std::string labels(const ScanEntry& e) {
  return "{device=" + device_label(e.device) + ",fstype=" + metrics_label(e.fs_type) +
         ",mountpoint=" + metrics_label(decode_escapes(e.mount_point)) + "}";
}

// The document goes out in pieces of about this size, so that its size does not bound the
// memory it takes.
constexpr size_t kPiece = 64 * 1024;

struct Writer {
  const TextSink& sink;
  std::string piece;
};

void flush_piece(Writer& w) {
  if (!w.piece.empty()) w.sink(w.piece);
  w.piece.clear();
}

void line_end(Writer& w) {
  w.piece += '\n';
  if (w.piece.size() >= kPiece) flush_piece(w);
}

void sample(Writer& w, const char* name, const std::string& labels, uint64_t value) {
  char digits[24];
  const int n =
      std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  w.piece.append(name).append(labels).append(1, ' ').append(digits, static_cast<size_t>(n));
  line_end(w);
}

void family_head(Writer& w, const char* name, const char* help) {
  w.piece.append("# HELP ").append(name).append(1, ' ').append(help);
  line_end(w);
  w.piece.append("# TYPE ").append(name).append(" gauge");
  line_end(w);
}

// The format's escapes of double quote and line feed; a backslash as \134, as the mount
// list writes it, and a byte that is not UTF-8 as \ooo, each escape's own backslash
// escaped in turn: the file stays valid UTF-8, every backslash in a value starts an escape,
// and a name holding "\377" is told apart from one holding the byte 0xff.
void metrics_label_rule(std::string& out, std::string_view piece, bool valid) {
  const unsigned char c = static_cast<unsigned char>(piece[0]);
  if (!valid) {
    out += fmt("\\\\%03o", c);
  } else if (c == '\\') {
    out += "\\\\134";
  } else if (c == '"') {
    out += "\\\"";
  } else if (c == '\n') {
    out += "\\n";
  } else {
    bk_keep_piece(out, piece);
  }
}

}  // namespace

std::string metrics_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  bk_utf8_walk(text, metrics_label_rule, out);
  out += '"';
  return out;
}

// The build first, then the families in a fixed order, each with its samples in the scan's
// order. A sample's labels are built once per file system; a file system listed twice under
// one label set (mounted twice on one point) is written once, as its first listing.
void report_metrics(const std::vector<ScanEntry>& entries, const TextSink& sink) {
  Writer w{sink, {}};
  w.piece.reserve(kPiece + 4096);
  // Reserved whole, so that the names never move and the set can look at them.
  std::vector<std::string> names;
  std::vector<const ScanEntry*> kept;
  names.reserve(entries.size());
  kept.reserve(entries.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(entries.size());
  for (const ScanEntry& e : entries) {
    std::string name = labels(e);
    if (seen.count(name) != 0) continue;
    names.push_back(std::move(name));
    seen.insert(names.back());
    kept.push_back(&e);
  }
  family_head(w, "fillmeter_build_info", "The version of fillmeter that wrote the file.");
  w.piece.append("fillmeter_build_info{version=").append(metrics_label(FILLMETER_VERSION));
  w.piece.append("} 1");
  line_end(w);
  for (const Family& f : kFamilies) {
    family_head(w, f.name, f.help);
    for (size_t i = 0; i < kept.size(); ++i) {
      uint64_t value = 0;
      if (!has_figures(*kept[i]) || !f.figure(kept[i]->figures, value)) continue;
      sample(w, f.name, names[i], value);
    }
  }
  family_head(w, "fillmeter_filesystem_readonly", "1 when the file system is mounted read-only.");
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!has_figures(*kept[i])) continue;
    sample(w, "fillmeter_filesystem_readonly", names[i], kept[i]->read_only ? 1 : 0);
  }
  family_head(w, "fillmeter_filesystem_answered",
              "1 when the file system answered within the watch, 0 when it gave no answer or "
              "was not asked.");
  for (size_t i = 0; i < kept.size(); ++i) {
    sample(w, "fillmeter_filesystem_answered", names[i], kept[i]->answered ? 1 : 0);
  }
  family_head(w, "fillmeter_filesystem_device_error",
              "1 when the file system's query failed, gave no answer or was not asked.");
  for (size_t i = 0; i < kept.size(); ++i) {
    sample(w, "fillmeter_filesystem_device_error", names[i], has_figures(*kept[i]) ? 0 : 1);
  }
  flush_piece(w);
}

void report_metrics(const std::vector<ScanEntry>& entries, std::vector<std::string>& out) {
  std::string text;
  report_metrics(entries, [&text](std::string_view piece) { text.append(piece); });
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}
