// Which records of the mount list a scan keeps and how each is asked: the mounts that hold
// the paths named, the types kept, the records a later one hides, and those asked under the
// watch because they may hang or lie below one that may.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/internal.h"
#include "app/report/report.h"

// At a separator or the end of the path, so that /home does not hold /homework.
bool mount_holds(std::string_view mount_key, std::string_view full_path) {
#ifdef _WIN32
  // Under Wine the mount list's points are Unix paths, compared as on Unix.
  const bool unix_path = mount_key[0] == '/';
  const char sep = unix_path ? '/' : '\\';
  auto same = [unix_path](char a, char b) {
    if (unix_path) return a == b;
    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
  };
#else
  const char sep = '/';
  auto same = [](char a, char b) { return a == b; };
#endif
  if (mount_key.empty() || mount_key.size() > full_path.size()) return false;
  for (size_t i = 0; i < mount_key.size(); ++i) {
    if (!same(mount_key[i], full_path[i])) return false;
  }
  return mount_key.size() == full_path.size() || mount_key.back() == sep ||
         full_path[mount_key.size()] == sep;
}

namespace {

// The mount that holds the path, by the mounts' keys: the longest mount point that contains
// it, and of equal ones the last mounted, which is the one in sight; keys.size() for none.
size_t holder_of(const Keys& keys, std::string_view path) {
  size_t best = keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (mount_holds(keys[i], path) &&
        (best == keys.size() || keys[i].size() >= keys[best].size())) {
      best = i;
    }
  }
  return best;
}

// A type named on the command line against a listed one: Windows names its file systems
// without regard to case (NTFS, ntfs); the kernel's names are exact.
bool same_type(std::string_view listed, std::string_view named) {
#ifdef _WIN32
  if (listed.size() != named.size()) return false;
  for (size_t i = 0; i < listed.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(listed[i]) != lower(named[i])) return false;
  }
  return true;
#else
  return listed == named;
#endif
}

}  // namespace

std::vector<bool> holders_of(const Keys& keys, const std::vector<std::string>& paths) {
  std::vector<bool> chosen(keys.size(), false);
  for (const std::string& path : paths) {
    const size_t best = holder_of(keys, path);
    if (best < keys.size()) chosen[best] = true;
  }
  return chosen;
}

std::vector<const FreeSpace*> known_answers(const Keys& keys,
                                            const std::vector<WatchedQuery>& asked) {
  std::vector<const FreeSpace*> known(keys.size(), nullptr);
  for (const WatchedQuery& q : asked) {
    const size_t r = q.answered ? holder_of(keys, q.path) : keys.size();
    if (r < keys.size() && known[r] == nullptr && (q.answer.ok || keys[r] == q.path)) {
      known[r] = &q.answer;
    }
  }
  return known;
}

bool type_kept(const MountFilter& filter, std::string_view type, bool chosen_by_path) {
  for (const std::string& t : filter.exclude_types) {
    if (same_type(type, t)) return false;
  }
  if (!filter.types.empty()) {
    for (const std::string& t : filter.types) {
      if (same_type(type, t)) return true;
    }
    return false;
  }
  return chosen_by_path || filter.include_pseudo || !is_pseudo(type);
}

bool mounted_from(std::string_view source, const std::vector<std::string>& devices) {
  if (source.compare(0, 5, "/dev/") != 0) return false;
  const std::string full = platform_full_path(decode_escapes(source).c_str());
  // Links under /dev stay on the device file system and so cannot hang.
  return std::find(devices.begin(), devices.end(), full) != devices.end();
}

std::vector<bool> covered_records(const Keys& keys) {
  std::vector<bool> covered(keys.size(), false);
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = last.try_emplace(keys[i], i);
    if (!fresh) {
      covered[it->second] = true;
      it->second = i;
    }
  }
  return covered;
}

bool below_risky(const Keys& keys, const std::vector<size_t>& risky, size_t r) {
  for (size_t k : risky) {
    if (keys[k] != keys[r] && mount_holds(keys[k], keys[r])) return true;
  }
  return false;
}

std::vector<bool> watched_records(const std::vector<MountLine>& records, const Keys& keys,
                                  const std::vector<size_t>& risky) {
  std::vector<bool> watched(records.size(), false);
  if (risky.empty()) return watched;
  for (size_t i = 0; i < records.size(); ++i) {
    watched[i] = !is_direct(records[i].fs_type) || below_risky(keys, risky, i);
  }
  return watched;
}
