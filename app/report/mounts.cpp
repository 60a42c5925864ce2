// The mount table: one entry per mounted file system with storage, read from the kernel's
// mount list and sized by the free-space query.
#include <algorithm>
#include <cstring>
#include <deque>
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

// A long list has its direct mounts asked while it is still being read (see EarlyQueries);
// a shorter one is read first: at 600 mounts starting the helper costs about what it saves.
constexpr size_t kEarlyFrom = 600;

ScanGaps& gaps() {
  static ScanGaps g;
  return g;
}

std::vector<ScanEntry>& entries() {
  static std::vector<ScanEntry> e;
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

namespace {

// The mount list as the scan reads it, or the system's volumes as records of one.
struct Listing {
  std::deque<std::string> buffers;  // the list as read
  std::vector<MountLine> records;   // views into buffers, or into volumes
  Keys paths;                       // the query path of each record
  Keys own_keys;                    // the platform's keys of the paths, where they differ (Windows)
  std::deque<std::string> made;     // the paths and keys that are not the list's own words
  std::vector<size_t> risky;        // the records of a type whose query may hang
  std::vector<Volume> volumes;
  bool of_volumes = false;  // the records are volumes: typed by their answer
  std::shared_ptr<EarlyQueries> early;
  bool early_off = false;        // no early queries for this scan
  size_t considered = 0;         // the records looked at for an early query
  size_t early_count = 0;        // the early queries queued
  std::vector<size_t> early_of;  // each record's early query, or kNotQueued
};

const Keys& keys_of(const Listing& l) { return l.own_keys.empty() ? l.paths : l.own_keys; }

// True when what the list has shown so far says the record is asked directly: kept by the
// filter, a type that cannot hang, and below no mount that may.
bool direct_so_far(const Listing& l, const MountSource& source, const MountFilter& filter,
                   size_t r) {
  const MountLine& line = l.records[r];
  if (!type_kept(filter, line.fs_type, false)) return false;
  if (filter.local_only && is_network_mount(line.device, line.fs_type)) return false;
  if (!platform_unreachable(l.paths[r]).empty()) return false;
  if (source.watched == nullptr) return true;
  if (!is_direct(line.fs_type)) return false;
  return !below_risky(keys_of(l), l.risky, r);
}

// A record as it is read: its query path and key, and, once the list is long, its early
// query where it is asked directly as far as the list tells yet.
void on_listed(Listing& l, const MountSource& source, const MountFilter& filter, size_t r) {
  const std::string_view mount_point = l.records[r].mount_point;
  l.paths.push_back(asked_as_written(mount_point) ? mount_point
                                                  : l.made.emplace_back(query_path(mount_point)));
#ifdef _WIN32
  // Only Windows writes one path in more than one form.
  std::string key = platform_mount_key(std::string(l.paths[r]));
  if (!l.own_keys.empty() || key != l.paths[r]) {
    if (l.own_keys.empty()) l.own_keys.assign(l.paths.begin(), l.paths.begin() + r);
    l.own_keys.push_back(l.made.emplace_back(std::move(key)));
  }
#endif
  if (!is_direct(l.records[r].fs_type)) l.risky.push_back(r);
  if (l.early_off || r + 1 < kEarlyFrom) return;
  if (l.early == nullptr) {
    l.early = platform_early_start(source.query);
    if (l.early == nullptr) {
      l.early_off = true;
      return;
    }
  }
  l.early_of.resize(r + 1, kNotQueued);
  for (; l.considered <= r; ++l.considered) {
    if (direct_so_far(l, source, filter, l.considered)) {
      const size_t q = platform_early_query(*l.early, l.paths[l.considered].data());
      if (q == kNotQueued) continue;
      l.early_of[l.considered] = q;
      l.early_count = q + 1;
    }
  }
}

// A file system the scan keeps, on its way to an entry: its record, how it is asked, and
// the answer, where it has one; the answer of an early query stays with the query.
struct Pick {
  size_t record;
  bool watched = false;
  bool early = false;
  bool answered = true;
  const FreeSpace* answer = nullptr;
  const std::string* not_asked = nullptr;  // why it could not be asked, when it could not
};

// What the queries of the picks gave, where the picks point: the answers asked after the
// list and the reasons of those that could not be asked.
struct Answers {
  std::deque<FreeSpace> spaces;
  std::deque<std::string> reasons;
};

// What the whole list says of each record: whether a path named on the command line chose
// it, whether a later record at its mount point hides it, whether it is asked under the
// watch.
struct RecordSets {
  std::vector<bool> chosen;
  std::vector<bool> covered;
  std::vector<bool> watched;
};

// The records that the filter keeps, in list order. A record hidden by a later one at the
// same mount point is left out: only the one on top can be asked, and it is shown once.
std::vector<Pick> listed_picks(const Listing& l, const MountSource& source,
                               const MountFilter& filter, const RecordSets& sets) {
  const std::vector<bool>& chosen = sets.chosen;
  const std::vector<bool>& covered = sets.covered;
  const std::vector<bool>& watched = sets.watched;
  std::vector<Pick> picks;
  picks.reserve(l.records.size());
  for (size_t r = 0; r < l.records.size(); ++r) {
    const MountLine& line = l.records[r];
    if (covered[r]) continue;
    if (filter.select_paths && !chosen[r]) continue;
    if (!type_kept(filter, line.fs_type, filter.select_paths)) continue;
    if (filter.local_only && is_network_mount(line.device, line.fs_type)) continue;
    Pick p{r};
    p.watched = source.watched != nullptr && watched[r];
    picks.push_back(p);
  }
  return picks;
}

// The system's volumes that the named paths select (all without paths), as records: each
// asked at its mount point as written, the remote ones under the watch; the type comes
// with the answer, so the type filter is applied to it later.
std::vector<Pick> volume_picks(Listing& l, const MountSource& source, const MountFilter& filter) {
  l.of_volumes = true;
  Keys keys;
  for (const Volume& v : l.volumes) {
    l.records.push_back(MountLine{v.device, v.mount_point, {}, {}});
    l.paths.push_back(v.mount_point);
    if (filter.select_paths) keys.push_back(l.made.emplace_back(platform_mount_key(v.mount_point)));
  }
  const std::vector<bool> chosen =
      filter.select_paths ? holders_of(keys, filter.paths) : std::vector<bool>();
  std::vector<Pick> picks;
  for (size_t i = 0; i < l.volumes.size(); ++i) {
    if (filter.select_paths && !chosen[i]) continue;
    if (filter.local_only && l.volumes[i].remote) continue;
    Pick p{i};
    p.watched = source.watched != nullptr && l.volumes[i].remote;
    picks.push_back(p);
  }
  return picks;
}

// Of the picks of one file system (one identity) only the one at the shortest mount point
// stays, the first of equal ones: the others show the same file system again (bind mounts,
// a device mounted twice). Picks without an identity are each kept.
void keep_one_per_file_system(const Listing& l, const std::vector<MountIdentity>& ids,
                              std::vector<Pick>& picks) {
  if (ids.empty()) return;
  std::unordered_map<std::string_view, size_t> kept;  // identity, the pick kept for it
  kept.reserve(picks.size());
  std::vector<bool> drop(picks.size(), false);
  for (size_t i = 0; i < picks.size(); ++i) {
    const std::string& id = ids[picks[i].record].device;
    if (id.empty()) continue;
    auto [it, fresh] = kept.try_emplace(id, i);
    if (fresh) continue;
    const bool shorter = l.paths[picks[i].record].size() < l.paths[picks[it->second].record].size();
    drop[shorter ? it->second : i] = true;
    if (shorter) it->second = i;
  }
  size_t out = 0;
  for (size_t i = 0; i < picks.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) picks[out] = picks[i];
    ++out;
  }
  picks.resize(out);
}

// Asks every pick but those answered already: the direct ones asked early take those
// answers, the other direct ones are asked in order, then the watched ones together, so that
// their waits overlap.
void ask_picks(const Listing& l, const MountSource& source, FreeSpaceQuery query,
               const std::vector<MountIdentity>& ids, const std::vector<const FreeSpace*>& known,
               std::vector<Pick>& picks, Answers& answers) {
  std::vector<WatchedQuery> batch;
  std::vector<size_t> batch_of;  // the pick of each watched query
  std::vector<bool> wanted(l.early_count, false);
  for (size_t i = 0; i < picks.size(); ++i) {
    Pick& p = picks[i];
    const std::string_view path = l.paths[p.record];
    // A mount the system has no way to name is a failure with its reason, never a silence.
    if (std::string why = platform_unreachable(path); !why.empty()) {
      p.not_asked = &answers.reasons.emplace_back(std::move(why));
      p.answered = false;
    } else if (!known.empty() && known[p.record] != nullptr) {
      p.answer = known[p.record];
    } else if (p.watched) {
      batch.push_back(WatchedQuery{
          path.data(), {}, false, {}, ids.empty() ? std::string() : ids[p.record].mount_id});
      batch_of.push_back(i);
    } else if (p.record < l.early_of.size() && l.early_of[p.record] != kNotQueued) {
      wanted[l.early_of[p.record]] = true;
      p.early = true;
    } else {
      p.answer = &answers.spaces.emplace_back(query(path.data()));
    }
  }
  if (l.early != nullptr) platform_early_finish(*l.early, wanted);
  if (!batch.empty()) source.watched(query, batch.data(), batch.size());
  for (size_t k = 0; k < batch.size(); ++k) {
    Pick& p = picks[batch_of[k]];
    p.answer = &answers.spaces.emplace_back(batch[k].answer);
    p.answered = batch[k].answered;
    if (!batch[k].not_asked.empty()) {
      p.not_asked = &answers.reasons.emplace_back(std::move(batch[k].not_asked));
    }
  }
}

// The pick as an entry of the scan's list, with its figures when it answered.
ScanEntry entry_of(const Listing& l, const std::vector<MountIdentity>& ids, const Pick& p,
                   const FreeSpace& space) {
  const MountLine& line = l.records[p.record];
  ScanEntry e;
  e.mount_point = std::string(line.mount_point);
  e.fs_type = line.fs_type.empty() ? std::string(space.fs_type) : std::string(line.fs_type);
  e.device = std::string(line.device);
  e.read_only = has_option(line.options, "ro") || space.read_only;
  e.answered = p.answered;
  if (!ids.empty()) e.identity = ids[p.record].device;
  if (!p.answered) {
    e.error = p.not_asked == nullptr ? "no answer in " + watch_text()
                                     : "not asked (" + *p.not_asked + ")";
  } else if (!mount_sizes(space, e.figures)) {
    e.error = platform_error_text(space.error);
  }
  return e;
}

// Adds the pick's entry, and its row while the table has room, where it has something to
// show: figures, an error, or no answer.
void add_entry(const Listing& l, const std::vector<MountIdentity>& ids, const MountFilter& filter,
               const Pick& p, const FreeSpace& space) {
  const std::string_view mount_point = l.records[p.record].mount_point;
  MountFigures sizes;
  if (!p.answered) {
    if (p.not_asked == nullptr) {
      gaps().unanswered.emplace_back(mount_point);
    } else {
      gaps().not_asked.emplace_back(std::string(mount_point), *p.not_asked);
    }
    entries().push_back(entry_of(l, ids, p, space));
  } else if (!mount_sizes(space, sizes)) {
    // A query that failed with an error is named; one without storage is nothing to show.
    if (!space.ok && space.error != 0 && (!l.of_volumes || filter.types.empty())) {
      entries().push_back(entry_of(l, ids, p, space));
      gaps().failed.emplace_back(std::string(mount_point), entries().back().error);
    }
  } else if (l.of_volumes && !type_kept(filter, space.fs_type, true)) {
    // A volume of a type the filter leaves out.
  } else {
    entries().push_back(entry_of(l, ids, p, space));
    if (nmounts < kMountCapacity) {
      mounts[nmounts++] = table_entry(entries().back());
    } else {
      ++gaps().not_shown;
    }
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
  Listing l;
  // Early queries only where every record is asked the same way whatever the rest of the list
  // says; the paths named on the command line choose their mounts from the whole list.
  l.early_off = source.query == nullptr || filter.select_paths;
  bool opened = false;
  std::vector<Pick> picks;
  std::vector<MountIdentity> ids;
  std::vector<const FreeSpace*> known;
  FreeSpaceQuery query = source.query;
  const bool listed = stream_list(
      source.list_path, l.buffers, l.records, [&](size_t r) { on_listed(l, source, filter, r); },
      err, opened);
  if (listed) {
    const Keys& keys = keys_of(l);
    RecordSets sets;
    if (filter.select_paths) {
      sets.chosen = holders_of(keys, filter.paths);
      for (size_t r = 0; r < l.records.size() && !filter.devices.empty(); ++r) {
        if (!sets.chosen[r] && mounted_from(l.records[r].device, filter.devices)) {
          sets.chosen[r] = true;
        }
      }
      known = known_answers(keys, asked);
    }
    sets.covered = covered_records(keys);
    if (source.watched != nullptr) sets.watched = watched_records(l.records, keys, l.risky);
    // The detailed list is read only where something needs it: the watch, which knows a
    // stuck query by its mount, and a total or a list of each file system once.
    const bool any_watched =
        std::find(sets.watched.begin(), sets.watched.end(), true) != sets.watched.end();
    ids = mount_identities(
        filter.identities || filter.one_per_file_system || any_watched ? source.info_path : "",
        l.records);
    picks = listed_picks(l, source, filter, sets);
  } else {
    if (l.early != nullptr) platform_early_finish(*l.early, std::vector<bool>(l.early_count));
    if (opened || source.volumes == nullptr) return false;
    l = Listing{};
    if (!source.volumes(l.volumes)) return false;
    err.clear();
    picks = volume_picks(l, source, filter);
    if (source.volume_query != nullptr) query = source.volume_query;
  }
  if (filter.one_per_file_system) keep_one_per_file_system(l, ids, picks);
  Answers answers;
  ask_picks(l, source, query, ids, known, picks, answers);
  // The paths are not needed past the queries; their room goes to the entries.
  l.paths = Keys();
  l.own_keys = Keys();
  l.made.clear();
  entries().reserve(picks.size());
  const FreeSpace none;
  for (const Pick& p : picks) {
    if (p.early) {
      add_entry(l, ids, filter, p, platform_early_answer(*l.early, l.early_of[p.record]));
    } else {
      add_entry(l, ids, filter, p, p.answer != nullptr ? *p.answer : none);
    }
  }
  return true;
}
