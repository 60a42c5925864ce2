// The report: the mount list and its scan, the table's sorts, rows and sizes, the JSON and
// the metrics, and the console runner that prints them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fillmeter.h"

// Where the scan reads from: "/proc/mounts" and the operating system's free-space query,
// unless a test points them at a fixture and a fake.
struct MountSource {
  std::string list_path;
  FreeSpaceQuery query;
  // Asks the file systems that may hang under the watch; null asks them all with query
  // directly, as a test's fake needs.
  WatchedAsk watched = nullptr;
  // Where the mount list cannot be opened: the system's volumes, and the query that gives
  // a volume's numbers and its file system's name. Null where there is nothing else.
  VolumeList volumes = nullptr;
  FreeSpaceQuery volume_query = nullptr;
  // The kernel's detailed mount list, in the order of list_path, which numbers each mount
  // and names its device; empty where there is none.
  std::string info_path{};
};

// The process-wide mount source, used by scan_mounts and the self test.
MountSource& mount_source();

// One line of the mount list as the scan reads it: the words it uses, whole and with the
// list's escapes kept. A line with one to three words is malformed.
enum class LineKind { blank, malformed, record };
struct MountLine {
  std::string_view device;
  std::string_view mount_point;
  std::string_view fs_type;
  std::string_view options;
};
LineKind parse_mount_line(std::string_view line, MountLine& out);

// The directory the free-space query is asked about for a mount point as written.
std::string query_path(std::string_view mount_point);

// Which listed file systems a scan keeps, besides having storage.
struct MountFilter {
  bool include_pseudo = false;
  std::vector<std::string> types;          // only these types, when any are named
  std::vector<std::string> exclude_types;  // never these
  // With select_paths, only the file systems that hold these full paths, whatever their
  // type; none at all when the list is empty.
  bool select_paths = false;
  std::vector<std::string> paths;
  // With select_paths, also the file systems mounted from these block devices (full paths).
  std::vector<std::string> devices;
  // Only file systems on this machine: network ones are left out without being asked.
  bool local_only = false;
  // Each entry's identity (its device number) wanted even where no query is watched.
  bool identities = false;
  // Each file system once: of the mounts of one identity only the one at the shortest mount
  // point (the first of equal ones); mounts without an identity are each kept.
  bool one_per_file_system = false;
};

// True for a file system served over the network: a network type, or a source named
// host:path or //host/share.
bool is_network_mount(std::string_view device, std::string_view fs_type);

// Fills the mount table from the mount source; false with the error text in err.
bool scan_mounts(bool include_pseudo, std::string& err);

// The same scan over any source and filter; false, with "<list_path>: " and the system's
// error text in err, when the list cannot be read. A list that cannot be opened is replaced
// by the source's volumes, when it has them: each is asked at its own mount point, the
// remote ones under the watch, and --all changes nothing on them.
bool scan_mounts_from(const MountSource& source, const MountFilter& filter, std::string& err);
bool scan_mounts_from(const MountSource& source, bool include_pseudo, std::string& err);

// The same scan, for a filter whose paths have been asked already (each query naming its
// path as the filter's paths do): a listed mount that holds such a path takes that answer,
// where it is the mount's, instead of being asked again, so that a file system named on the
// command line is asked once a run. An answer with figures is the mount's wherever the path
// lies in it; a failure only where the path is the mount point. The volumes are asked anew.
bool scan_mounts_from(const MountSource& source, const MountFilter& filter,
                      const std::vector<WatchedQuery>& asked, std::string& err);

// A mount as the kernel's detailed mount list numbers it: its mount ID, which no other
// mount has while it exists (a lazily unmounted one keeps its own), and the device number
// of its file system, "major:minor". Empty fields where they are not known.
struct MountIdentity {
  std::string mount_id;
  std::string device;
};

// The identity of each record of the mount list, in its order, from the detailed list at
// info_path, which names the same mounts in the same order; a record the detailed list
// does not name at that place (a mount made or gone between the two reads) has none. No
// identities at all, an empty list, where the detailed list is not there or not named.
std::vector<MountIdentity> mount_identities(const std::string& info_path,
                                            const std::vector<MountLine>& records);

// The mount ID of the mount that holds each path, by the names alone: the longest mount
// point of the detailed list that contains it, the last mounted of equal ones. A relative
// path is taken from the working directory. Nothing on disk is looked at, so this cannot
// hang; empty where not known.
std::vector<std::string> mount_ids_holding(const std::string& info_path,
                                           const std::vector<std::string>& paths);

// True when the mount point, as the free-space query names it, holds the full path.
bool mount_holds(std::string_view mount_key, std::string_view full_path);

// What the last scan could not show: the mount points whose query gave no answer, those
// that could not be asked at all with the reason, those whose query failed with the
// system's error, and the file systems with storage past the table's capacity.
struct ScanGaps {
  std::vector<std::string> unanswered;
  std::vector<std::pair<std::string, std::string>> not_asked;  // mount point, reason
  std::vector<std::pair<std::string, std::string>> failed;     // mount point, the error
  int not_shown = 0;
};
const ScanGaps& scan_gaps();

// The line that tells of a mount or a path left out: it gave no answer within the watch,
// or (with a reason) it could not be asked at all.
std::string left_out_notice(const std::string& what, const std::string& not_asked);

// The line that tells of a mount left out because its query failed with the reason.
std::string failed_notice(const std::string& what, const std::string& reason);

// The lines that tell of the last scan's gaps, for standard error after the report; the
// count of file systems past the table's capacity only for a report bound by the table.
void gap_lines(std::vector<std::string>& err, bool bound_by_table = true);

// One file system that the last scan selected, whole: the table's capacity and its cut
// names do not bound this list, which the JSON is written from.
struct ScanEntry {
  std::string mount_point;  // as written in the mount list, escapes kept
  std::string fs_type;
  std::string device;      // the mount list's source; empty for a volume of the system
  bool read_only = false;  // mounted read-only
  bool answered = false;   // false when it gave no answer within the watch or was not asked
  MountFigures figures{};  // the sizes, when answered
  // Why it has no figures: the query's error, "no answer in 2 s" or "not asked (<reason>)";
  // empty when it has them.
  std::string error;
  // The file system's device number, "major:minor", from the detailed mount list: the same
  // for every mount of one file system (bind mounts), its own for each tmpfs. Empty where
  // it is not known.
  std::string identity{};
};

// True when the entry has its figures: it answered, and without an error.
inline bool has_figures(const ScanEntry& e) { return e.answered && e.error.empty(); }

// Every file system of the last scan in the mount list's order: those in the table, those
// past its capacity, and those without an answer.
const std::vector<ScanEntry>& scan_entries();

// Fills the sizes of m from a query's answer, in whole 4096-byte blocks; false when the
// query failed or the capacity is below one block.
bool mount_sizes(const FreeSpace& space, MountFigures& m);

// qsort comparisons: largest used_pct first.
int cmp_used(const void* a, const void* b);
// qsort comparisons: largest free_bytes first.
int cmp_free(const void* a, const void* b);
// qsort comparisons: mount points in byte order.
int cmp_name(const void* a, const void* b);

// The bar of exactly width characters (at most 255): '#' for the used part, '-' for the rest.
std::string make_bar(int pct, int width);

// 1023B, 1.0K, 200.0G, ...
std::string human_size(uint64_t bytes);

enum class SortKey { used, free, name };

// The report's title line for a bar of the given width.
std::string report_header(int width);

// The report's line for one entry.
std::string report_row(const char* mount_point, const char* fs_type, int used_pct,
                       uint64_t used_bytes, uint64_t total_bytes, int width);

// The columns a report can show, by the names df users know.
enum class Column {
  source,
  fstype,
  size,
  used,
  avail,
  pcent,
  upcent,
  itotal,
  iused,
  iavail,
  ipcent,
  target,
  bar
};

// The units of the size columns: 1024-based with one decimal, 1000-based (k, M, G, T, P)
// with one decimal, or exact byte counts.
enum class Units { binary, si, bytes };

// How the report shows the table.
struct ReportStyle {
  int width = 40;
  SortKey key = SortKey::used;
  bool avail = false;           // an AVAIL column after TOTAL
  bool inodes = false;          // inode counts instead of bytes
  std::vector<Column> columns;  // the columns in this order; empty for the report's own
  Units units = Units::binary;
  bool total = false;  // a last row that sums the file systems shown
  bool color = false;  // the used part of each bar and its percentage coloured by fullness
  // The fullness at which the colour turns yellow, and red; green below the first.
  int warn_pct = 50;
  int crit_pct = 90;
  // The terminal's width, to which every line is fitted: the bar (at most width) and, where
  // they do not fit, the mount points and sources, shortened in the middle; 0 keeps width.
  int fit_columns = 0;
};

// The columns of a comma list of names; false with the first unknown name in bad.
bool parse_columns(std::string_view list, std::vector<Column>& columns, std::string& bad);

// Every column's name, in the order of the list above, comma-separated.
std::string column_names();

// The columns the text takes on a terminal.
int text_columns(std::string_view text);

// The text left-aligned in width terminal columns: padded with blanks by the columns it
// takes on the screen, never cut.
std::string pad_text(std::string_view text, int width);

// The text in at most width terminal columns: whole when it fits, else its beginning and
// its end with "…" between them.
std::string shorten_middle(std::string_view text, int width);

// Sorts the table in place by the style's key.
void sort_mounts(const ReportStyle& style);

// Sorts the table and appends the header and one row per entry to out.
void report_lines(int width, SortKey key, std::vector<std::string>& out);
void report_lines(const ReportStyle& style, std::vector<std::string>& out);

// 999, 1.0K, 2.5M, ...: a count in units of 1000.
std::string human_count(uint64_t count);

// 999B, 1.0k, 2.5M, ...: bytes in units of 1000 (k, M, G, T, P), one decimal.
std::string si_size(uint64_t bytes);

// The inodes in use, and their used percentage, truncated as the bytes' is; -1 without
// inode counts.
uint64_t inodes_used(const MountFigures& m);
int inode_pct(const MountFigures& m);

// The used space's share of what users may fill (used and available), rounded up, so that
// a file system full for its users shows 100 while its reserve is free; -1 when both are 0.
int user_pct(const MountFigures& m);

// Sorts the entries as the table is sorted, those without figures last, and appends them
// to out as one JSON document, an array with one object per entry, each with its "error"
// (null where it has figures); names that are not
// valid UTF-8 keep each stray byte as the code point U+DC00 plus the byte, so that nothing
// is lost.
void report_json(const ReportStyle& style, const std::vector<ScanEntry>& entries,
                 std::vector<std::string>& out);

// Appends the entries, in the scan's order, to out as metrics in the text exposition format
// of Prometheus (0.0.4): one gauge family per figure with its help and type lines, one
// sample per file system, labelled with its device, type and mount point; a file system
// without figures has only fillmeter_filesystem_answered (0 without an answer) and
// fillmeter_filesystem_device_error, with the value 1.
// The document starts with fillmeter_build_info (the version, value 1); a file system listed
// twice under one label set is written once. The text goes to sink in pieces as it is made;
// the second form collects its lines.
using TextSink = std::function<void(std::string_view)>;
void report_metrics(const std::vector<ScanEntry>& entries, const TextSink& sink);
void report_metrics(const std::vector<ScanEntry>& entries, std::vector<std::string>& out);

// The text as a label value of that format, quotes included: double quote and line feed
// escaped, and a backslash and each byte that is not part of valid UTF-8 written as a
// backslash and three octal digits (a backslash as \134), so that the value is valid UTF-8,
// every backslash in it starts an escape, and different names give different values.
std::string metrics_label(std::string_view text);

// True when a sorts before b by the style's used or free key, as the table is sorted; false
// for the name key, which the names decide.
bool sorts_before(const MountFigures& a, const MountFigures& b, const ReportStyle& style);

// The text as a JSON string, quotes included, lossless for any bytes (see report_json).
std::string json_string(std::string_view text);

// The mount point as a path: the mount list's escapes of blank, tab, newline and backslash
// decoded.
std::string decode_escapes(std::string_view mount_point);

// The report command over its own argument list (console options, then report options).
Result logic_run(const std::vector<std::string>& args);

// The console options of logic_run; leaves the report options in args. True when the
// command is complete (an error or the version line is in result).
bool console_precheck_logic(std::vector<std::string>& args, Result& result);

// The built-in checks: the bar rule and a readable, non-empty mount list or, where the
// list cannot be opened, a non-empty volume list.
Result selftest_result();

// The fixed example report of three invented mounts, with its summary line last.
Result mock_result();

// Writes out to standard output and err to standard error, one line each.
void print_result(const Result& result);

// Prints the example data as the console shows it, its summary line after the error lines;
// takes the summary line out of mock and returns it.
std::string print_mock(Result& mock);

// Flushes standard output; false, after "fillmeter: write error: <reason>" on standard
// error, when anything written to it was lost.
bool finish_stdout();

// Writes the "shutdown" row and closes the console CSV log; nothing when none is open.
void console_logic_log_close();

class BkCsvLogger;
// From now on SIGINT and SIGTERM write log's "shutdown" row before they end the process
// as they would without a handler; log must stay open until console_log_signals_off.
void console_log_end_on_signals(const BkCsvLogger& log);
// The signals end the process without a row again (the handlers stay, doing only that).
void console_log_signals_off();
