// The report as metrics for a monitoring system: the text exposition format that
// Prometheus scrapes and that the node and Windows exporters read from a folder of files.
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

// One gauge family: its name, its help text, and the figure of a file system that answered
// (false where it has none, as for inode counts on a platform that keeps none).
struct Family {
  std::string_view name;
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

// A byte that a label value holds as it is, whatever comes before or after it.
bool is_plain(unsigned char c) { return c < 0x80 && c != '\\' && c != '"' && c != '\n'; }

// The text as a label value, without its quotes: the format's escapes of double quote and
// line feed; a backslash as \134, as the mount list writes it, and a byte that is not UTF-8
// as \ooo, each escape's own backslash escaped in turn: the file stays valid UTF-8, every
// backslash in a value starts an escape, and a name holding "\377" is told apart from one
// holding the byte 0xff. With keep_escapes, a backslash with three octal digits is already
// such an escape, as the mount list writes a device, and is kept, so that the device joins
// with other exporters' labels. Runs of plain bytes go in whole, since most names are one.
void append_label_value(std::string& out, std::string_view text, bool keep_escapes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t run = i;
    while (run < n && is_plain(p[run])) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == n) break;
    const size_t len = p[i] < 0x80 ? 1 : bk_utf8_length(p + i, n - i);
    if (len > 1) {
      out.append(text.data() + i, len);
      i += len;
    } else if (len == 0) {
      const char octal[] = {'\\', '\\', char('0' + (p[i] >> 6)), char('0' + ((p[i] >> 3) & 7)),
                            char('0' + (p[i] & 7))};
      out.append(octal, sizeof octal);
      ++i;
    } else if (keep_escapes && is_octal_escape(text.substr(i))) {
      out.append("\\\\").append(text.substr(i + 1, 3));
      i += 4;
    } else {
      out += p[i] == '"' ? "\\\"" : p[i] == '\n' ? "\\n" : "\\\\134";
      ++i;
    }
  }
}

// The label set of a file system, braces included. The mount point is a path, its mount
// list escapes decoded; most have none, and need no copy.
void append_labels(std::string& out, const ScanEntry& e) {
  out += "{device=\"";
  append_label_value(out, e.device, true);
  out += "\",fstype=\"";
  append_label_value(out, e.fs_type, false);
  out += "\",mountpoint=\"";
  if (e.mount_point.find('\\') == std::string::npos) {
    append_label_value(out, e.mount_point, false);
  } else {
    append_label_value(out, decode_escapes(e.mount_point), false);
  }
  out += "\"}";
}

// The file systems a document writes, each with its label set: all of them in one string,
// one after another, which takes far less memory and time than a string each. A file system
// listed twice under one label set (mounted twice on one point) is kept once, as its first
// listing; a hash table of the kept ones' numbers finds the set listed before.
struct LabelSets {
  std::string text;
  std::vector<size_t> starts;  // where each kept one's label set starts, and the end last
  std::vector<const ScanEntry*> entries;

  size_t size() const { return entries.size(); }
  std::string_view labels(size_t i) const {
    return std::string_view(text).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

LabelSets label_sets(const std::vector<ScanEntry>& entries) {
  LabelSets sets;
  // The size when nothing needs an escape: the names and the 35 bytes around them.
  size_t guess = 0;
  for (const ScanEntry& e : entries) {
    guess += e.device.size() + e.fs_type.size() + e.mount_point.size() + 35;
  }
  sets.text.reserve(guess);
  sets.starts.reserve(entries.size() + 1);
  sets.entries.reserve(entries.size());
  sets.starts.push_back(0);
  // Open addressing at most half full: each slot holds a kept one's number plus one, or 0.
  size_t slots = 16;
  while (slots < 2 * entries.size()) slots *= 2;
  std::vector<uint32_t> table(slots, 0);
  for (const ScanEntry& e : entries) {
    const size_t start = sets.text.size();
    append_labels(sets.text, e);
    const std::string_view labels = std::string_view(sets.text).substr(start);
    size_t slot = std::hash<std::string_view>()(labels) & (slots - 1);
    while (table[slot] != 0 && sets.labels(table[slot] - 1) != labels) {
      slot = (slot + 1) & (slots - 1);
    }
    if (table[slot] != 0) {
      sets.text.resize(start);
      continue;
    }
    sets.entries.push_back(&e);
    sets.starts.push_back(sets.text.size());
    table[slot] = static_cast<uint32_t>(sets.entries.size());
  }
  return sets;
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

void sample(Writer& w, std::string_view name, std::string_view labels, uint64_t value) {
  // The value between its blank and the line's end, so that the line takes three appends.
  char tail[24] = {' '};
  char* end = std::to_chars(tail + 1, tail + sizeof tail - 1, value).ptr;
  *end++ = '\n';
  w.piece.append(name).append(labels).append(tail, static_cast<size_t>(end - tail));
  if (w.piece.size() >= kPiece) flush_piece(w);
}

void family_head(Writer& w, std::string_view name, const char* help) {
  w.piece.append("# HELP ").append(name).append(1, ' ').append(help);
  line_end(w);
  w.piece.append("# TYPE ").append(name).append(" gauge");
  line_end(w);
}

}  // namespace

std::string metrics_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_label_value(out, text, false);
  out += '"';
  return out;
}

// The build first, then the families in a fixed order, each with its samples in the scan's
// order. A sample's labels are built once per file system.
void report_metrics(const std::vector<ScanEntry>& entries, const TextSink& sink) {
  Writer w{sink, {}};
  w.piece.reserve(kPiece + 4096);
  const LabelSets kept = label_sets(entries);
  family_head(w, "fillmeter_build_info", "The version of fillmeter that wrote the file.");
  w.piece.append("fillmeter_build_info{version=").append(metrics_label(FILLMETER_VERSION));
  w.piece.append("} 1");
  line_end(w);
  for (const Family& f : kFamilies) {
    family_head(w, f.name, f.help);
    for (size_t i = 0; i < kept.size(); ++i) {
      uint64_t value = 0;
      if (!has_figures(*kept.entries[i]) || !f.figure(kept.entries[i]->figures, value)) continue;
      sample(w, f.name, kept.labels(i), value);
    }
  }
  family_head(w, "fillmeter_filesystem_readonly", "1 when the file system is mounted read-only.");
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!has_figures(*kept.entries[i])) continue;
    sample(w, "fillmeter_filesystem_readonly", kept.labels(i), kept.entries[i]->read_only ? 1 : 0);
  }
  family_head(w, "fillmeter_filesystem_answered",
              "1 when the file system answered within the watch, 0 when it gave no answer or "
              "was not asked.");
  for (size_t i = 0; i < kept.size(); ++i) {
    sample(w, "fillmeter_filesystem_answered", kept.labels(i), kept.entries[i]->answered ? 1 : 0);
  }
  family_head(w, "fillmeter_filesystem_device_error",
              "1 when the file system's query failed, gave no answer or was not asked.");
  for (size_t i = 0; i < kept.size(); ++i) {
    sample(w, "fillmeter_filesystem_device_error", kept.labels(i),
           has_figures(*kept.entries[i]) ? 0 : 1);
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
