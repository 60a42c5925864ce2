// What the report's files share of the mount list's reading; nothing outside app/report/
// includes it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/report.h"

// True for a type without storage of its own, left out unless all are asked for.
bool is_pseudo(std::string_view type);

// True for a type whose free-space query the kernel answers from memory or a local device,
// so that it is asked directly rather than under the watch.
bool is_direct(std::string_view type);

// The query paths of the mounts, or the platform's keys of them, each followed by a NUL.
using Keys = std::vector<std::string_view>;

// For each mount, by the mounts' keys, whether it holds one of the paths: the longest mount
// point that contains a path, of equal ones the last mounted, which is the one in sight.
std::vector<bool> holders_of(const Keys& keys, const std::vector<std::string>& paths);

// For each mount, the answer of a path asked before the scan that it can take as its own, or
// null: an answer with figures is the file system's wherever in it the path lies; a failure
// is the mount's own only where the path is its mount point, since below it the path itself
// may be what failed.
std::vector<const FreeSpace*> known_answers(const Keys& keys,
                                            const std::vector<WatchedQuery>& asked);

// Whether the filter keeps a record of this type; a type named with --type is kept even
// when it is a pseudo file system, and any type when a path named chose the record.
bool type_kept(const MountFilter& filter, std::string_view type, bool chosen_by_path);

// True when the mount list's source names one of the devices, given in full: a source under
// /dev is followed through its links (/dev/disk/by-uuid/...).
bool mounted_from(std::string_view source, const std::vector<std::string>& devices);

// The records that a later record at the same mount point hides: the system cannot be asked
// about them, since their mount point names the one on top.
std::vector<bool> covered_records(const Keys& keys);

// True when record r lies below one of the risky records (those of a type whose query may
// hang), other than one at its own mount point (which it hides): the query's walk to it
// passes through that file system.
bool below_risky(const Keys& keys, const std::vector<size_t>& risky, size_t r);

// The records asked under the watch: a risky type, or a mount point below a risky record.
std::vector<bool> watched_records(const std::vector<MountLine>& records, const Keys& keys,
                                  const std::vector<size_t>& risky);

// Reads the list as the system writes it, handing on the number of each record as soon as
// its line is whole, so that the caller can start on the first records while the rest is
// still being written. In the end records holds the list's records in order, their views
// into buffers, where each record's mount point is followed by a NUL; a malformed line
// hides nothing after it, it is skipped like a blank one. False with the error text when
// the list cannot be opened or read, and opened false when it could not even be opened.
bool stream_list(const std::string& path, std::deque<std::string>& buffers,
                 std::vector<MountLine>& records, const std::function<void(size_t)>& on_record,
                 std::string& err, bool& opened);

// True when a mount point is asked as the list writes it: query_path would give it back
// unchanged.
bool asked_as_written(std::string_view mount_point);

// True when the comma list of mount options holds the option.
bool has_option(std::string_view options, std::string_view option);
