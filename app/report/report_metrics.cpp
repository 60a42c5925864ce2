// The report as metrics for a monitoring system: the text exposition format that
// Prometheus scrapes and that the node and Windows exporters read from a folder of files.
#include <string>

#include "app/fillmeter.h"
#include "toolkit/core/core.h"

namespace {

// One gauge family: its name, its help text, and the figure of a file system that answered
// (false where it has none, as for inode counts on a platform that keeps none).
struct Family {
  const char* name;
  const char* help;
  bool (*figure)(const Mount& m, uint64_t& value);
};

const Family kFamilies[] = {
    // name, help, figure
    {"fillmeter_filesystem_size_bytes", "Size of the file system in bytes.",
     [](const Mount& m, uint64_t& v) {
       v = m.total_bytes;
       return true;
     }},
    {"fillmeter_filesystem_free_bytes",
     "Free space of the file system in bytes, reserves included.",
     [](const Mount& m, uint64_t& v) {
       v = m.free_bytes;
       return true;
     }},
    {"fillmeter_filesystem_avail_bytes", "Space left to unprivileged users in bytes.",
     [](const Mount& m, uint64_t& v) {
       v = m.avail_bytes;
       return true;
     }},
    {"fillmeter_filesystem_files", "Inodes of the file system.",
     [](const Mount& m, uint64_t& v) {
       v = m.inodes_total;
       return m.has_inodes;
     }},
    {"fillmeter_filesystem_files_free", "Free inodes of the file system.",
     [](const Mount& m, uint64_t& v) {
       v = m.inodes_free;
       return m.has_inodes;
     }},
};

std::string labels(const ScanEntry& e) {
  return "{device=" + metrics_label(e.device) + ",fstype=" + metrics_label(e.fs_type) +
         ",mountpoint=" + metrics_label(decode_escapes(e.mount_point)) + "}";
}

// One sample line, built in one allocation: there are several per file system.
std::string sample(const char* name, const std::string& labels, const std::string& value) {
  std::string line;
  line.reserve(std::char_traits<char>::length(name) + labels.size() + value.size() + 1);
  line.append(name).append(labels).append(1, ' ').append(value);
  return line;
}

void family_head(const char* name, const char* help, std::vector<std::string>& out) {
  out.push_back(fmt("# HELP %s %s", name, help));
  out.push_back(fmt("# TYPE %s gauge", name));
}

// The format's three escapes: backslash, double quote and line feed; a byte that is not
// UTF-8 as \ooo, whose own backslash is escaped in turn, so the file stays valid UTF-8.
void metrics_label_rule(std::string& out, std::string_view piece, bool valid) {
  const unsigned char c = static_cast<unsigned char>(piece[0]);
  if (!valid) {
    out += fmt("\\\\%03o", c);
  } else if (c == '\\') {
    out += "\\\\";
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

// Families in a fixed order, each with its samples in the scan's order; a sample's labels
// are built once per file system.
void report_metrics(const std::vector<ScanEntry>& entries, std::vector<std::string>& out) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  out.reserve(out.size() + entries.size() * 7 + 14);
  for (const ScanEntry& e : entries) names.push_back(labels(e));
  for (const Family& f : kFamilies) {
    family_head(f.name, f.help, out);
    for (size_t i = 0; i < entries.size(); ++i) {
      uint64_t value = 0;
      if (!entries[i].answered || !f.figure(entries[i].figures, value)) continue;
      out.push_back(sample(f.name, names[i], std::to_string(value)));
    }
  }
  family_head("fillmeter_filesystem_readonly", "1 when the file system is mounted read-only.", out);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].answered) continue;
    out.push_back(
        sample("fillmeter_filesystem_readonly", names[i], entries[i].read_only ? "1" : "0"));
  }
  family_head("fillmeter_filesystem_answered",
              "1 when the file system answered within the watch, 0 when it gave no answer or "
              "was not asked.",
              out);
  for (size_t i = 0; i < entries.size(); ++i) {
    out.push_back(
        sample("fillmeter_filesystem_answered", names[i], entries[i].answered ? "1" : "0"));
  }
}
