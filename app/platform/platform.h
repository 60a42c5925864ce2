// The operating system's services that fillmeter uses, with the records they answer in,
// each with one definition per platform (platform_linux.cpp with watch_linux.cpp and
// watch_helper_linux.cpp, platform_win32.cpp with watch_win32.cpp; watch.cpp on both); the
// rest of app/ is the same on both but for the few rules where Windows names things
// differently (paths, types).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/fillmeter.h"

// Answer of a free-space query for one directory.
struct FreeSpace {
  bool ok = false;
  uint64_t avail_bytes = 0;
  uint64_t total_bytes = 0;
  uint64_t total_free_bytes = 0;
  bool has_inodes = false;  // the platform counts the file system's inodes
  uint64_t inodes_total = 0;
  uint64_t inodes_free = 0;
  char fs_type[32] = {};   // the file system's name, from a query that asks for it
  bool read_only = false;  // the file system is read-only, from a query that asks for it
  // The system's error number when the query failed with one: the file system is there but
  // cannot be read, and says so. 0 for a failure without one (a drive without media), which
  // has no storage to show.
  int error = 0;
};

// One path of a batch asked under the watch, and what came of it.
struct WatchedQuery {
  const char* path;
  FreeSpace answer;       // ok is false when the query failed or gave no answer
  bool answered = false;  // false when no answer came within the watch, or it was not asked
  // Why the path was not asked at all (no helper could be started), for its notice; empty
  // when it was asked.
  std::string not_asked;
  // The mount the path lies on, as the system numbers its mounts: a query that is stuck is
  // known by it, so that a new mount at the path of one that was unmounted is asked. Empty
  // where it is not known; the path alone names it then.
  std::string identity{};
};

// How long the watch waits for a batch, in milliseconds: 2000, or FILLMETER_WATCH_MS where
// that is a whole number from 1 to 600000 (tests shorten the wait with it).
int watch_ms();

// The watch as the notices name it: "2 s", "0.25 s".
std::string watch_text();

// One volume of the system's own list, where there is no mount list: its mount point as
// the system writes it (UTF-8), and whether it lives on another machine.
struct Volume {
  std::string mount_point;
  bool remote = false;
  std::string device;  // the system's name of the volume, where it has one
};

// The operating system's free-space query for a directory path, asked in this thread; ok
// is false when the path cannot be queried, with the system's error in error.
FreeSpace platform_free_space(const char* path);

// The system's text for an error of the free-space query: "Input/output error".
std::string platform_error_text(int error);

// Asks query about every path of the batch where a hung query cannot hold up the process,
// all at once and within one watch of watch_ms() in total. A path is left answered = false
// when its query did not answer within the watch (on Linux only then: each path has a
// thread of its own there; the Windows build's threads hand the paths after a silent one
// on, see watch_stall_ms), or when an earlier query of its mount (the path's identity, else
// the path; of this process or of an earlier run) is still stuck: it is not asked again
// until that query has returned. A path that could not
// be asked at all (no helper could be started) gets the reason in not_asked; the query
// never runs in this process, where it could hang it.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n);

// How long one thread of the Windows watch may go without an answer before its path is
// presumed stuck and the paths after it go to a new thread: a
// twentieth of the watch, from 1 to 20 ms, so that a run of hung paths is passed in a small
// part of the watch. A path presumed stuck too early costs a helper, never its answer.
inline int watch_stall_ms() { return std::clamp(watch_ms() / 20, 1, 20); }

// Free-space queries asked beside the caller, in the order they are handed on, while the
// caller goes on: the scan hands on a long mount list's direct mounts as it reads them, so
// that the list's reading and the queries run at once. A query the caller finds it should
// not have asked (the end of the list says so) is dropped; one of those that hangs never
// holds up the caller or the end of the process. On Linux they are asked in a helper process,
// which a statfs held by a FUSE daemon cannot keep from ending us; Windows has none (its
// volumes have no list to read, and under Wine a thread caught in a hung Unix mount would
// keep the process from ending), and the scan asks after reading there.
struct EarlyQueries;

// Starts the asking; null where it cannot be had.
std::shared_ptr<EarlyQueries> platform_early_start(FreeSpaceQuery query);

// Hands on the query of path, which must stay unchanged until platform_early_finish
// returns; its number, counted from 0 in the order handed on, or kNotQueued when no more
// are taken (the query is then the caller's to ask).
constexpr size_t kNotQueued = ~size_t{0};
size_t platform_early_query(EarlyQueries& q, const char* path);

// No more queries come. Those not wanted (one flag per query) are dropped, never asked
// where not begun; returns when every wanted one has its answer, asking in this thread
// those that the other side has not come to.
void platform_early_finish(EarlyQueries& q, const std::vector<bool>& wanted);

// The answer of a wanted query, after platform_early_finish; without the file system's
// name, which a listed mount has from the list.
FreeSpace platform_early_answer(const EarlyQueries& q, size_t k);

// The full path of an existing file or directory, links resolved where the platform has
// them; empty when it cannot be had.
std::string platform_full_path(const char* path);

// True when path names a block device (a disk or a partition), whose file systems a word
// on the command line selects rather than the one that holds the device file.
bool platform_block_device(const char* path);

// True when standard output is a terminal that shows colours: on Windows the console's
// escape processing is switched on for it, and false where that fails.
bool platform_colour_terminal();

// The columns of the terminal standard output writes to; 0 when it is none or does not say.
int platform_terminal_columns();

// A mount point's query path in the form platform_full_path gives, for comparing the two;
// it looks at nothing on disk, so it cannot hang. On Windows both give a drive or a share
// in its plain form: \\?\D:\x and \\.\D:\x as D:\x, \\?\UNC\server\share as \\server\share.
std::string platform_mount_key(const std::string& query_path);

// Why a query path cannot be asked at all, for the notice of its mount; empty when it can
// be. Under Wine, a Unix name that no Windows path reaches (bytes that are not UTF-8).
std::string platform_unreachable(std::string_view query_path);

// Where the kernel's mount list is read: "/proc/mounts" on Linux. On Windows only Wine has
// one, the Unix kernel's, read through the drive Wine maps the Unix root to (Z:\proc\mounts);
// empty on Windows itself and in a Wine prefix without such a drive, where the system's
// volumes are listed instead. A file of that name on a Windows drive is never the list.
std::string platform_mount_list();

// The system's volumes, where it keeps a list of them: every drive and every volume
// mounted in a folder, each once, in the system's order. False where there is none.
bool platform_volumes(std::vector<Volume>& out);

// The free-space query of a volume's mount point, with the file system's name; ok is
// false when either cannot be had (a drive without media, a failed query).
FreeSpace platform_volume_space(const char* path);

// The command line as UTF-8 strings, where the system hands the program another encoding;
// argc and argv are replaced by a vector that lives as long as the process.
void platform_arguments(int& argc, char**& argv);

// Fills each of the standard streams that is closed at start with a stand-in that cannot
// be written, so that no file or socket opened later takes its place: a report to a closed
// standard output then fails with a write error instead of landing in a log file or a
// helper's socket. Called first thing in main.
void platform_guard_std_streams();

// Standard output ends its lines with LF from here on, where the C runtime would write
// CRLF (Windows); a no-op where LF is the line end already.
void platform_stdout_lf();

// True when the program was started from the desktop: it is the only process on a console
// that was made for it, and its output goes there.
bool platform_own_console();
