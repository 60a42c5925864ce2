// The mount table: one entry per mounted file system with storage, read from the kernel's
// mount list and sized by the free-space query.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/internal.h"
#include "app/report/report.h"

Mount mounts[kMountCapacity];
int32_t nmounts = 0;

namespace {

constexpr uint64_t kBlock = 4096;

// Copies text into a field of cap bytes, cut to fit, and terminates it.
void copy_cut(char* field, size_t cap, std::string_view text) {
  const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A listed file system on its way into the table.
struct Candidate {
  std::string_view device;
  std::string_view mount_point;
  std::string_view fs_type;
  bool read_only = false;
  std::string path;
  bool watched = false;          // asked under the watch
  bool typed_by_answer = false;  // a volume, whose type the query gives
  FreeSpace space;
  bool known = false;  // space is the answer of a path asked before the scan
  bool answered = true;
  std::string not_asked;  // why it could not be asked, when it could not
  MountIdentity identity;
};

ScanGaps& gaps() {
  static ScanGaps g;
  return g;
}

std::vector<ScanEntry>& entries() {
  static std::vector<ScanEntry> e;
  return e;
}

// The candidate as an entry of the scan's list, with its figures when it answered.
ScanEntry entry_of(const Candidate& c) {
  ScanEntry e;
  e.mount_point = std::string(c.mount_point);
  e.fs_type = std::string(c.fs_type);
  e.device = std::string(c.device);
  e.read_only = c.read_only || c.space.read_only;
  e.answered = c.answered;
  e.identity = c.identity.device;
  if (!c.answered) {
    e.error =
        c.not_asked.empty() ? "no answer in " + watch_text() : "not asked (" + c.not_asked + ")";
  } else if (!mount_sizes(c.space, e.figures)) {
    e.error = platform_error_text(c.space.error);
  }
  return e;
}

// The entry as a row of the table, its names cut to the table's fields.
Mount table_entry(const ScanEntry& e) {
  Mount m{};
  static_cast<MountFigures&>(m) = e.figures;
  copy_cut(m.mount_point, sizeof m.mount_point, e.mount_point);
  copy_cut(m.fs_type, sizeof m.fs_type, e.fs_type);
  return m;
}

}  // namespace

bool mount_sizes(const FreeSpace& space, MountFigures& m) {
  const uint64_t blocks = space.ok ? space.total_bytes / kBlock : 0;
  if (blocks == 0) return false;
  const uint64_t free_blocks = space.total_free_bytes / kBlock;
  const uint64_t used_blocks = blocks > free_blocks ? blocks - free_blocks : 0;
  m.total_bytes = blocks * kBlock;
  m.free_bytes = free_blocks * kBlock;
  m.used_bytes = used_blocks * kBlock;
  m.avail_bytes = space.avail_bytes / kBlock * kBlock;
  m.has_inodes = space.has_inodes && space.inodes_total > 0;
  m.inodes_total = m.has_inodes ? space.inodes_total : 0;
  m.inodes_free = m.has_inodes ? space.inodes_free : 0;
  // Counted in blocks, so that a capacity near 2^64 bytes cannot overflow the product; the
  // block size cancels out of the quotient exactly.
  m.used_pct = static_cast<int32_t>(used_blocks * 100 / blocks);
  return true;
}

// The default source: the kernel's mount list where the platform has one, else the system's
// volumes, and the operating system's query, with the watch for the file systems that may
// hang.
MountSource& mount_source() {
  static MountSource source{platform_mount_list(),
                            platform_free_space,
                            platform_free_space_watched,
                            platform_volumes,
                            platform_volume_space,
                            platform_mount_list() == "/proc/mounts" ? "/proc/self/mountinfo" : ""};
  return source;
}

const ScanGaps& scan_gaps() { return gaps(); }

const std::vector<ScanEntry>& scan_entries() { return entries(); }

std::string failed_notice(const std::string& what, const std::string& reason) {
  return fmt("fillmeter: %s: %s, left out", what.c_str(), reason.c_str());
}

std::string left_out_notice(const std::string& what, const std::string& not_asked) {
  return not_asked.empty()
             ? fmt("fillmeter: %s: no answer in %s, left out", what.c_str(), watch_text().c_str())
             : fmt("fillmeter: %s: not asked (%s), left out", what.c_str(), not_asked.c_str());
}

void gap_lines(std::vector<std::string>& err, bool bound_by_table) {
  for (const std::string& mp : gaps().unanswered) err.push_back(left_out_notice(mp, ""));
  for (const auto& [mp, reason] : gaps().not_asked) err.push_back(left_out_notice(mp, reason));
  for (const auto& [mp, reason] : gaps().failed) err.push_back(failed_notice(mp, reason));
  if (bound_by_table && gaps().not_shown > 0) {
    err.push_back(fmt("fillmeter: %d more mounts not shown (the table holds %d)", gaps().not_shown,
                      kMountCapacity));
  }
}

bool scan_mounts(bool include_pseudo, std::string& err) {
  return scan_mounts_from(mount_source(), include_pseudo, err);
}

bool scan_mounts_from(const MountSource& source, bool include_pseudo, std::string& err) {
  MountFilter filter;
  filter.include_pseudo = include_pseudo;
  return scan_mounts_from(source, filter, err);
}

// At a separator or the end of the path, so that /home does not hold /homework.
bool mount_holds(const std::string& mount_key, const std::string& full_path) {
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
size_t holder_of(const std::vector<std::string>& keys, const std::string& path) {
  size_t best = keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (mount_holds(keys[i], path) &&
        (best == keys.size() || keys[i].size() >= keys[best].size())) {
      best = i;
    }
  }
  return best;
}

// For each mount, whether it holds one of the paths.
std::vector<bool> holders_of(const std::vector<std::string>& keys,
                             const std::vector<std::string>& paths) {
  std::vector<bool> chosen(keys.size(), false);
  for (const std::string& path : paths) {
    const size_t best = holder_of(keys, path);
    if (best < keys.size()) chosen[best] = true;
  }
  return chosen;
}

// For each mount, the answer of a path asked before the scan that it can take as its own, or
// null: an answer with figures is the file system's wherever in it the path lies; a failure
// is the mount's own only where the path is its mount point, since below it the path itself
// may be what failed.
std::vector<const FreeSpace*> known_answers(const std::vector<std::string>& keys,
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

// Whether the filter keeps a record of this type; a type named with --type is kept
// even when it is a pseudo file system.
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

// True when the mount list's source names one of the devices, given in full: a source
// under /dev is followed through its links (/dev/disk/by-uuid/...), which stay on the
// device file system and so cannot hang.
bool mounted_from(std::string_view source, const std::vector<std::string>& devices) {
  if (source.compare(0, 5, "/dev/") != 0) return false;
  const std::string full = platform_full_path(decode_escapes(source).c_str());
  return std::find(devices.begin(), devices.end(), full) != devices.end();
}

// The records that a later record at the same mount point hides: the system cannot be asked
// about them, since their mount point names the one on top.
std::vector<bool> covered_records(const std::vector<std::string>& keys) {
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

// The records whose free-space query may hang: a type not asked directly, or a mount point
// below one, since the query's walk to it passes through that file system.
std::vector<bool> watched_records(const std::vector<MountLine>& records,
                                  const std::vector<std::string>& keys) {
  std::vector<bool> watched(records.size(), false);
  std::vector<size_t> risky;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!is_direct(records[i].fs_type)) {
      watched[i] = true;
      risky.push_back(i);
    }
  }
  if (risky.empty()) return watched;
  for (size_t i = 0; i < records.size(); ++i) {
    for (size_t k = 0; k < risky.size() && !watched[i]; ++k) {
      const std::string& above = keys[risky[k]];
      watched[i] = above != keys[i] && mount_holds(above, keys[i]);
    }
  }
  return watched;
}

// The candidates of the mount list's records that the filter keeps, in list order; their
// views point into text. A record hidden by a later one at the same mount point is left
// out: only the one on top can be asked, and it is shown once.
void list_candidates(const MountSource& source, const std::string& text, const MountFilter& filter,
                     const std::vector<WatchedQuery>& asked, std::vector<Candidate>& candidates) {
  const std::vector<MountLine> records = records_of(text);
  std::vector<std::string> paths;
  paths.reserve(records.size());
  for (const MountLine& r : records) paths.push_back(query_path(r.mount_point));
  // The keys the platform compares mount points by; a list of their own only where they
  // differ from the paths (Windows), so that a long list is not held twice.
  std::vector<std::string> own_keys;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string key = platform_mount_key(paths[i]);
    if (own_keys.empty() && key == paths[i]) continue;
    if (own_keys.empty()) {
      own_keys.reserve(paths.size());
      own_keys.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(i));
    }
    own_keys.push_back(std::move(key));
  }
  const std::vector<std::string>& keys = own_keys.empty() ? paths : own_keys;
  std::vector<bool> chosen =
      filter.select_paths ? holders_of(keys, filter.paths) : std::vector<bool>();
  if (filter.select_paths && !filter.devices.empty()) {
    for (size_t r = 0; r < records.size(); ++r) {
      if (!chosen[r] && mounted_from(records[r].device, filter.devices)) chosen[r] = true;
    }
  }
  const std::vector<const FreeSpace*> known =
      filter.select_paths ? known_answers(keys, asked) : std::vector<const FreeSpace*>();
  const std::vector<bool> covered = covered_records(keys);
  const std::vector<bool> watched =
      source.watched != nullptr ? watched_records(records, keys) : std::vector<bool>();
  // The detailed list is read only where something needs it: the watch, which knows a stuck
  // query by its mount, and a total or a list of each file system once.
  const bool any_watched = std::find(watched.begin(), watched.end(), true) != watched.end();
  const std::vector<MountIdentity> ids = mount_identities(
      filter.identities || filter.one_per_file_system || any_watched ? source.info_path : "",
      records);
  candidates.reserve(records.size());
  for (size_t r = 0; r < records.size(); ++r) {
    const MountLine& line = records[r];
    if (covered[r]) continue;
    if (filter.select_paths && !chosen[r]) continue;
    if (!type_kept(filter, line.fs_type, filter.select_paths)) continue;
    if (filter.local_only && is_network_mount(line.device, line.fs_type)) continue;
    Candidate c;
    c.device = line.device;
    c.mount_point = line.mount_point;
    c.fs_type = line.fs_type;
    c.read_only = has_option(line.options, "ro");
    c.path = std::move(paths[r]);
    c.watched = source.watched != nullptr && watched[r];
    if (!ids.empty()) c.identity = ids[r];
    if (filter.select_paths && known[r] != nullptr) {
      c.space = *known[r];
      c.known = true;
    }
    candidates.push_back(std::move(c));
  }
}

// The candidates of the system's volumes that the named paths select (all without paths):
// each asked at its mount point as written, the remote ones under the watch; the type comes
// with the answer, so the type filter is applied to it later.
void volume_candidates(const MountSource& source, const std::vector<Volume>& volumes,
                       const MountFilter& filter, std::vector<Candidate>& candidates) {
  std::vector<std::string> keys;
  if (filter.select_paths) {
    for (const Volume& v : volumes) keys.push_back(platform_mount_key(v.mount_point));
  }
  const std::vector<bool> chosen =
      filter.select_paths ? holders_of(keys, filter.paths) : std::vector<bool>();
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (filter.select_paths && !chosen[i]) continue;
    if (filter.local_only && volumes[i].remote) continue;
    Candidate c;
    c.device = volumes[i].device;
    c.mount_point = volumes[i].mount_point;
    c.path = volumes[i].mount_point;
    c.watched = source.watched != nullptr && volumes[i].remote;
    c.typed_by_answer = true;
    candidates.push_back(std::move(c));
  }
}

// Of the candidates of one file system (one identity) only the one at the shortest mount
// point stays, the first of equal ones: the others show the same file system again (bind
// mounts, a device mounted twice). Candidates without an identity are each kept.
void keep_one_per_file_system(std::vector<Candidate>& candidates) {
  std::unordered_map<std::string_view, size_t> kept;  // identity, the candidate kept for it
  kept.reserve(candidates.size());
  std::vector<bool> drop(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& id = candidates[i].identity.device;
    if (id.empty()) continue;
    auto [it, fresh] = kept.try_emplace(id, i);
    if (fresh) continue;
    const bool shorter = candidates[i].path.size() < candidates[it->second].path.size();
    drop[shorter ? it->second : i] = true;
    if (shorter) it->second = i;
  }
  size_t out = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) candidates[out] = std::move(candidates[i]);
    ++out;
  }
  candidates.resize(out);
}

// Asks every candidate but those answered already: the direct ones in order, then the
// watched ones together, so that their waits overlap.
void ask_candidates(const MountSource& source, FreeSpaceQuery query,
                    std::vector<Candidate>& candidates) {
  std::vector<WatchedQuery> batch;
  std::vector<size_t> batch_of;  // the candidate of each watched query
  for (size_t i = 0; i < candidates.size(); ++i) {
    // A mount the system has no way to name is a failure with its reason, never a silence.
    candidates[i].not_asked = platform_unreachable(candidates[i].path);
    if (!candidates[i].not_asked.empty()) {
      candidates[i].answered = false;
    } else if (candidates[i].known) {
      continue;
    } else if (candidates[i].watched) {
      batch.push_back(
          WatchedQuery{candidates[i].path.c_str(), {}, false, {}, candidates[i].identity.mount_id});
      batch_of.push_back(i);
    } else {
      candidates[i].space = query(candidates[i].path.c_str());
    }
  }
  if (!batch.empty()) source.watched(query, batch.data(), batch.size());
  for (size_t k = 0; k < batch.size(); ++k) {
    Candidate& c = candidates[batch_of[k]];
    c.space = batch[k].answer;
    c.answered = batch[k].answered;
    c.not_asked = std::move(batch[k].not_asked);
  }
}

}  // namespace

bool scan_mounts_from(const MountSource& source, const MountFilter& filter, std::string& err) {
  return scan_mounts_from(source, filter, {}, err);
}

// Empties the table, then keeps every listed file system with storage that the filter
// keeps, in list order.
bool scan_mounts_from(const MountSource& source, const MountFilter& filter,
                      const std::vector<WatchedQuery>& asked, std::string& err) {
  nmounts = 0;
  gaps() = ScanGaps{};
  entries().clear();
  std::string text;
  bool opened = false;
  std::vector<Volume> volumes;
  std::vector<Candidate> candidates;
  FreeSpaceQuery query = source.query;
  if (read_list(source.list_path, text, err, opened)) {
    list_candidates(source, text, filter, asked, candidates);
  } else if (opened || source.volumes == nullptr || !source.volumes(volumes)) {
    return false;
  } else {
    err.clear();
    volume_candidates(source, volumes, filter, candidates);
    if (source.volume_query != nullptr) query = source.volume_query;
  }
  if (filter.one_per_file_system) keep_one_per_file_system(candidates);
  ask_candidates(source, query, candidates);

  entries().reserve(candidates.size());
  for (Candidate& c : candidates) {
    MountFigures sizes;
    if (c.fs_type.empty()) c.fs_type = c.space.fs_type;
    if (!c.answered) {
      if (c.not_asked.empty()) {
        gaps().unanswered.emplace_back(c.mount_point);
      } else {
        gaps().not_asked.emplace_back(std::string(c.mount_point), c.not_asked);
      }
      entries().push_back(entry_of(c));
    } else if (!mount_sizes(c.space, sizes)) {
      // A query that failed with an error is named; one without storage is nothing to show.
      if (!c.space.ok && c.space.error != 0 && (!c.typed_by_answer || filter.types.empty())) {
        entries().push_back(entry_of(c));
        gaps().failed.emplace_back(std::string(c.mount_point), entries().back().error);
      }
    } else if (c.typed_by_answer && !type_kept(filter, c.fs_type, true)) {
      // A volume of a type the filter leaves out.
    } else {
      entries().push_back(entry_of(c));
      if (nmounts < kMountCapacity) {
        mounts[nmounts++] = table_entry(entries().back());
      } else {
        ++gaps().not_shown;
      }
    }
  }
  return true;
}
