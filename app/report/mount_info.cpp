// The kernel's detailed mount list (/proc/self/mountinfo): which mount and which file
// system each record of the mount list is, for the watch, which knows a stuck query by its
// mount, and for the report, which counts a file system once however often it is mounted.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

// One line of the detailed list: "36 35 98:0 /root /mount/point options ... - type source".
struct InfoLine {
  std::string_view mount_id;
  std::string_view device;
  std::string_view mount_point;  // escaped as the mount list escapes it
};

bool parse_info_line(std::string_view line, InfoLine& out) {
  std::string_view words[5];
  size_t at = 0;
  for (std::string_view& w : words) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end == at) return false;
    w = line.substr(at, end - at);
    at = end;
  }
  out.mount_id = words[0];
  out.device = words[2];
  out.mount_point = words[4];
  return true;
}

// The lines of the list; none when it cannot be read.
std::vector<InfoLine> read_info(const std::string& path, std::string& text) {
  std::vector<InfoLine> lines;
  if (path.empty()) return lines;
  FILE* f = bk_fopen(path, "r");
  if (f == nullptr) return lines;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    InfoLine line;
    if (parse_info_line(std::string_view(text).substr(at, end - at), line)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Both lists are written from the same walk of the namespace's mounts; the records are
// matched in order by mount point, so that a mount made or gone between the two reads puts
// the rest out of step by no more than itself.
std::vector<MountIdentity> mount_identities(const std::string& info_path,
                                            const std::vector<MountLine>& records) {
  std::string text;
  const std::vector<InfoLine> info = read_info(info_path, text);
  if (info.empty()) return {};
  std::vector<MountIdentity> ids(records.size());
  size_t next = 0;
  for (size_t i = 0; i < records.size() && next < info.size(); ++i) {
    size_t k = next;
    while (k < info.size() && info[k].mount_point != records[i].mount_point) ++k;
    if (k == info.size()) continue;
    ids[i].mount_id = std::string(info[k].mount_id);
    ids[i].device = std::string(info[k].device);
    next = k + 1;
  }
  return ids;
}

std::vector<std::string> mount_ids_holding(const std::string& info_path,
                                           const std::vector<std::string>& paths) {
  std::vector<std::string> ids(paths.size());
  std::string text;
  const std::vector<InfoLine> info = read_info(info_path, text);
  if (info.empty()) return ids;
  std::string cwd;
  std::vector<std::string> points;
  points.reserve(info.size());
  for (const InfoLine& line : info) points.push_back(decode_escapes(line.mount_point));
  for (size_t k = 0; k < paths.size(); ++k) {
    std::string path = paths[k];
    if (path.empty() || path[0] != '/') {
      if (cwd.empty()) {
        char buf[PATH_MAX];
        cwd = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
      }
      path = cwd + (cwd.back() == '/' ? "" : "/") + path;
    }
    size_t best = info.size();
    for (size_t i = 0; i < info.size(); ++i) {
      if (mount_holds(points[i], path) &&
          (best == info.size() || points[i].size() >= points[best].size())) {
        best = i;
      }
    }
    if (best < info.size()) ids[k] = std::string(info[best].mount_id);
  }
  return ids;
}
