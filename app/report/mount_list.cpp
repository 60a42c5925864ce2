// The kernel's mount list as the scan reads it: the file system types it knows, the list
// read whole, its lines cut into words, and the escapes in its paths.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/internal.h"
#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

// What the scan knows of a file system type, one row a type:
//   pseudo   without storage of its own, left out unless all are asked for;
//   direct   the kernel answers its free-space query from counters in memory or a local
//            device, never from a daemon or a network, so it is asked directly; every other
//            type (network, FUSE, autofs, whose query can start a network mount, overlay,
//            which asks its upper layer, anything unknown) is asked under the watch;
//   network  served by another machine (FUSE ones carry their helper's name).
struct TypeClass {
  const char* name;
  bool pseudo;
  bool direct;
  bool network;
};

const TypeClass kTypeClasses[] = {
    // name, pseudo, direct, network
    {"proc", true, true, false},         {"sysfs", true, true, false},
    {"devpts", true, true, false},       {"cgroup", true, true, false},
    {"cgroup2", true, true, false},      {"debugfs", true, true, false},
    {"securityfs", true, true, false},   {"pstore", true, true, false},
    {"autofs", true, false, false},      {"mqueue", true, true, false},
    {"tracefs", true, true, false},      {"fusectl", true, true, false},
    {"configfs", true, true, false},     {"devtmpfs", true, true, false},
    {"tmpfs", true, true, false},        {"overlay", true, false, false},
    {"ext4", false, true, false},        {"xfs", false, true, false},
    {"btrfs", false, true, false},       {"ext3", false, true, false},
    {"ext2", false, true, false},        {"f2fs", false, true, false},
    {"squashfs", false, true, false},    {"erofs", false, true, false},
    {"ramfs", false, true, false},       {"nfs", false, false, true},
    {"nfs4", false, false, true},        {"cifs", false, false, true},
    {"smb3", false, false, true},        {"smbfs", false, false, true},
    {"ncpfs", false, false, true},       {"afs", false, false, true},
    {"coda", false, false, true},        {"ceph", false, false, true},
    {"glusterfs", false, false, true},   {"lustre", false, false, true},
    {"gpfs", false, false, true},        {"davfs", false, false, true},
    {"fuse.sshfs", false, false, true},  {"fuse.rclone", false, false, true},
    {"fuse.s3fs", false, false, true},   {"fuse.glusterfs", false, false, true},
    {"fuse.davfs2", false, false, true},
};

// The row of a type, compared exactly; null for a type the table does not know.
const TypeClass* class_of(std::string_view type) {
  for (const TypeClass& c : kTypeClasses) {
    if (type == c.name) return &c;
  }
  return nullptr;
}

bool is_network_type(std::string_view type) {
  const TypeClass* c = class_of(type);
  return c != nullptr && c->network;
}

// Formatted input counts these as white space between words; a line feed ends the line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool is_pseudo(std::string_view type) {
  const TypeClass* c = class_of(type);
  return c != nullptr && c->pseudo;
}

bool is_direct(std::string_view type) {
  const TypeClass* c = class_of(type);
  return c != nullptr && c->direct;
}

bool stream_list(const std::string& path, std::deque<std::string>& buffers,
                 std::vector<MountLine>& records, const std::function<void(size_t)>& on_record,
                 std::string& err, bool& opened) {
  opened = false;
  if (path.empty()) {
    err = "no mount list on this system";
    return false;
  }
  FILE* f = bk_fopen(path, "r");
  opened = f != nullptr;
  if (!f) {
    err = fmt("%s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // Room for a list of some 50,000 mounts and their records: the pages a shorter list
  // leaves unwritten are never touched and cost nothing, and a list is not copied as it
  // grows. A longer one goes on in a further buffer, which takes the line begun.
  constexpr size_t kRoom = 4u << 20;
  buffers.emplace_back().reserve(kRoom);
  records.reserve(records.size() + 50000);
  char buf[16384];
  size_t n;
  size_t line = 0;  // where the first line not yet read whole begins
  auto take_lines = [&](bool all) {
    std::string& text = buffers.back();
    for (;;) {
      size_t end = text.find('\n', line);
      if (end == std::string::npos) {
        if (!all || line == text.size()) return;
        end = text.size();
      }
      MountLine record;
      if (parse_mount_line(std::string_view(text).substr(line, end - line), record) ==
          LineKind::record) {
        // The word after it is still to come, so the blank or NUL that ends the mount point
        // is in the line: a NUL there makes it a C string.
        text[static_cast<size_t>(record.mount_point.data() - text.data()) +
             record.mount_point.size()] = '\0';
        records.push_back(record);
        on_record(records.size() - 1);
      }
      line = std::min(end + 1, text.size());
    }
  };
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (buffers.back().size() + n > buffers.back().capacity()) {
      const std::string& full = buffers.back();
      std::string next;
      next.reserve(std::max(kRoom, 2 * (full.size() - line + n)));
      next.append(std::string_view(full).substr(line));
      buffers.push_back(std::move(next));
      line = 0;
    }
    buffers.back().append(buf, n);
    take_lines(false);
  }
  // A list that opens but cannot be read (a directory, an I/O error) is not an empty one.
  const int error = std::ferror(f) ? (errno ? errno : EIO) : 0;
  std::fclose(f);
  if (error != 0) {
    err = fmt("%s: %s", path.c_str(), std::strerror(error));
    return false;
  }
  take_lines(true);
  return true;
}

bool has_option(std::string_view options, std::string_view option) {
  for (size_t at = 0; at <= options.size();) {
    size_t end = options.find(',', at);
    if (end == std::string_view::npos) end = options.size();
    if (options.substr(at, end - at) == option) return true;
    at = end + 1;
  }
  return false;
}

// The mount list writes a blank, tab, newline and backslash in a path as a backslash and
// three octal digits; the query needs the path itself.
std::string decode_escapes(std::string_view mount_point) {
  std::string path;
  path.reserve(mount_point.size());
  for (size_t i = 0; i < mount_point.size(); ++i) {
    const std::string_view code = mount_point.substr(i + 1, 3);
    char c = 0;
    if (mount_point[i] == '\\') {
      c = code == "040"   ? ' '
          : code == "011" ? '\t'
          : code == "012" ? '\n'
          : code == "134" ? '\\'
                          : 0;
    }
    if (c != 0) {
      path += c;
      i += 3;
    } else {
      path += mount_point[i];
    }
  }
  return path;
}

bool is_network_mount(std::string_view device, std::string_view fs_type) {
  if (is_network_type(fs_type)) return true;
  if (device.compare(0, 2, "//") == 0) return true;
  // host:/export; a device path such as /dev/disk/by-path/pci-0000:00:1f.2 is local.
  return !device.empty() && device[0] != '/' && device.find(':') != std::string_view::npos;
}

// Words are separated by blanks; the options and the two numbers after them are not used,
// so a line needs four words and may leave the numbers out.
LineKind parse_mount_line(std::string_view line, MountLine& out) {
  std::string_view words[4];
  size_t count = 0;
  size_t i = 0;
  while (count < 4) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // A word ends at a NUL too: the fields it fills are C strings.
    const std::string_view word = line.substr(start, i - start);
    words[count++] = word.substr(0, word.find('\0'));
  }
  if (count == 0) return LineKind::blank;
  if (count < 4) return LineKind::malformed;
  out.device = words[0];
  out.mount_point = words[1];
  out.fs_type = words[2];
  out.options = words[3];
  return LineKind::record;
}

// "." for no mount point, else the decoded path. A path on a drive (D:, D:/data) or a share
// (\\server\share) is a Windows path: it is asked with '\' between its levels and at the
// end, which the query needs for a directory and for a share's root, so that a volume
// mounted in a folder answers for itself and not for its drive.
bool asked_as_written(std::string_view mount_point) {
  return !mount_point.empty() && mount_point.find('\\') == std::string_view::npos &&
         !(mount_point.size() >= 2 && mount_point[1] == ':');
}

std::string query_path(std::string_view mount_point) {
  if (mount_point.empty()) return ".";
  std::string path = decode_escapes(mount_point);
  const bool drive = path.size() >= 2 && path[1] == ':';
  const bool share = path.compare(0, 2, "\\\\") == 0;
  if (!drive && !share) return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.back() != '\\') path += '\\';
  return path;
}
