// The console logic runner: the report command with its console options, the self test,
// the example data, and the console's own CSV log.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "app/report/report_options.h"
#include "app/report/report_request.h"
#include "toolkit/core/core.h"

namespace {

// Options that only make sense for the window; the console refuses them.
const char* const kGuiOpts[] = {"--theme", "--geometry", "--fullscreen", "--screenshot"};

// The console log's columns after "timestamp,app,event".
const std::vector<std::string> kLogColumns = {"root_total_bytes", "root_used_bytes",
                                              "root_free_bytes", "root_used_pct"};

// The console CSV log, kept open between commands of one process.
BkCsvLogger& console_log() {
  static BkCsvLogger log;
  return log;
}

// The error number of the first flush of standard output that failed, or 0.
int& stdout_error() {
  static int error = 0;
  return error;
}

// Keeps the reason of the first failed write or flush (rc of fflush) for the write error
// line. A runtime may report a write that failed as done and only mark the stream, so the
// stream's error counts as much as the flush's.
void note_stdout_error(int rc) {
  if ((rc != 0 || std::ferror(stdout)) && stdout_error() == 0) stdout_error() = errno;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Asks the paths as the scan asks the file systems that may hang: all at once, under one
// watch, each known by the mount that holds it, as the scan knows that mount.
void ask_all_watched(std::vector<WatchedQuery>& batch) {
  const MountSource& src = mount_source();
  if (src.watched != nullptr) {
    std::vector<std::string> paths;
    for (const WatchedQuery& q : batch) paths.emplace_back(q.path);
    std::vector<std::string> ids = mount_ids_holding(src.info_path, paths);
    for (size_t k = 0; k < batch.size(); ++k) batch[k].identity = std::move(ids[k]);
    src.watched(src.query, batch.data(), batch.size());
    return;
  }
  for (WatchedQuery& q : batch) {
    q.answer = src.query(q.path);
    q.answered = true;
  }
}

// Asks one path as the scan asks a file system that may hang.
WatchedQuery ask_watched(const char* path) {
  std::vector<WatchedQuery> batch{WatchedQuery{path, {}, false, {}}};
  ask_all_watched(batch);
  return batch[0];
}

// The root file system's figures for a "sample" row, asked under the watch as the scan asks
// a mount that may hang: total, used and free bytes and the used percentage, or four empty
// fields when "/" gives no answer.
std::vector<std::string> root_fields() {
  const WatchedQuery q = ask_watched("/");
  Mount m;
  if (!q.answered || !mount_sizes(q.answer, m)) return {};
  return {std::to_string(m.total_bytes), std::to_string(m.used_bytes), std::to_string(m.free_bytes),
          std::to_string(m.used_pct)};
}

// Opens (or keeps) the console CSV log at path and writes one "sample" row; false with
// the error line in result when the file is refused or cannot be opened.
bool console_logic_log_open(const std::string& path, Result& result) {
  BkCsvLogger& log = console_log();
  // A log kept open for this path had its header checked when it was opened; another path
  // ends it first.
  if (log.file == nullptr || log.path != path) {
    log.line_end = BkLineEnd::first_cr_or_lf;
    std::string err;
    // The file the handlers would write to is closed by the open.
    console_log_signals_off();
    if (!log.open(path, kProgramName, kLogColumns, err)) {
      result.err.push_back(log.refused ? "fillmeter: error: " + err
                                       : "fillmeter: error: cannot open logging file " + path);
      result.rc = 2;
      return false;
    }
    // One exit handler closes whichever log is open at the end; registering it once is
    // enough, since only its first run would find a stream.
    static bool registered = false;
    if (!registered) registered = std::atexit(console_logic_log_close) == 0;
    console_log_end_on_signals(log);
  }
  log.log(root_fields(), "sample");
  return true;
}

// The width the bar is fitted to: the terminal's, else COLUMNS, else 80.
int terminal_columns() {
  const int columns = platform_terminal_columns();
  if (columns > 0) return columns;
  const char* env = std::getenv("COLUMNS");
  const int from_env = env != nullptr ? atoi_saturating(env) : 0;
  return from_env > 0 ? from_env : 80;
}

// A path word that gave no answer, and why it was not asked when it was not.
struct PathGap {
  std::string word;
  std::string not_asked;
};

// A word that names an existing file or directory selects the file system that holds it.
// Looking it up can hang as a free-space query can, so the words are asked under the watch,
// all together; a word without an answer is kept for its notice. Each selected path's own
// query goes to asked, under the path as the filter names it, for the scan to take rather
// than ask its file system again. Returns the index of the first word that names nothing,
// or SIZE_MAX.
size_t select_path_words(const std::vector<PathWord>& words, MountFilter& filter,
                         std::vector<PathGap>& gaps, std::vector<WatchedQuery>& asked) {
  if (words.empty()) return SIZE_MAX;
  filter.select_paths = true;
  std::vector<WatchedQuery> batch;
  for (const PathWord& w : words) batch.push_back(WatchedQuery{w.text.c_str(), {}, false, {}});
  ask_all_watched(batch);
  const std::vector<WatchedQuery> own = batch;
  // The query names a directory on some platforms: a file is asked through its own.
  std::vector<std::string> dirs(words.size());
  std::vector<WatchedQuery> again;
  std::vector<size_t> again_of;
  for (size_t k = 0; k < words.size(); ++k) {
    if (!batch[k].answered || batch[k].answer.ok) continue;
    const std::string& word = words[k].text;
    const size_t cut = word.find_last_of("/\\");
    dirs[k] = cut == std::string::npos ? "." : cut == 0 ? word.substr(0, 1) : word.substr(0, cut);
    again_of.push_back(k);
  }
  for (size_t k : again_of) again.push_back(WatchedQuery{dirs[k].c_str(), {}, false, {}});
  if (!again.empty()) ask_all_watched(again);
  for (size_t j = 0; j < again.size(); ++j) batch[again_of[j]] = again[j];
  std::vector<size_t> own_of;  // the word of each of the filter's paths
  for (size_t k = 0; k < words.size(); ++k) {
    const WatchedQuery& q = batch[k];
    if (!q.answered) {
      gaps.push_back(PathGap{words[k].text, q.not_asked});
      continue;
    }
    if (!q.answer.ok) return k;
    const std::string full = platform_full_path(words[k].text.c_str());
    if (full.empty()) return k;
    // A disk or a partition selects what is mounted from it, as df does.
    if (platform_block_device(full.c_str())) {
      filter.devices.push_back(full);
    } else {
      filter.paths.push_back(full);
      own_of.push_back(k);
    }
  }
  // The paths are all in place, so that the queries' names stay where they point.
  for (size_t j = 0; j < own_of.size(); ++j) {
    asked.push_back(own[own_of[j]]);
    asked.back().path = filter.paths[j].c_str();
  }
  return SIZE_MAX;
}

// Writes the report's lines into path instead of standard output, whole or not at all;
// false, with the reason in result, when the file could not be written.
bool write_report(const std::string& path, Result& result) {
  std::string text;
  for (const std::string& line : result.out) text += line + "\n";
  result.out.clear();
  std::string reason;
  if (bk_replace_file(path, text, reason)) return true;
  result.err.push_back(fmt("fillmeter: %s: %s", path.c_str(), reason.c_str()));
  result.rc = 1;
  return false;
}

// The metrics, which can be large, written as they are made: to standard output, or into
// the file that replaces path whole. False, with the error line, when the file could not
// be written.
bool stream_metrics(const std::string& path, Result& result) {
  if (path.empty()) {
    errno = 0;  // so that a failed write's reason is its own
    report_metrics(scan_entries(), [](std::string_view piece) {
      if (std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size()) note_stdout_error(-1);
    });
    note_stdout_error(std::fflush(stdout));
    return true;
  }
  BkNewFile file;
  std::string reason;
  if (bk_new_file_open(path, file, reason)) {
    report_metrics(scan_entries(), [&file](std::string_view piece) {
      bk_new_file_write(file, piece.data(), piece.size());
    });
    if (bk_new_file_commit(file, reason)) return true;
  }
  result.err.push_back(fmt("fillmeter: %s: %s", path.c_str(), reason.c_str()));
  result.rc = 1;
  return false;
}

// The rows the console options' walk reads.
bool console_option(const AppOption& o) {
  return o.id == OptionId::logging || o.id == OptionId::interval || o.id == OptionId::verbose ||
         o.id == OptionId::quiet;
}

bool valid_interval(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (std::isnan(value) || value > 1e308) return false;
  return value > 0;
}

// Where the mount list cannot be opened, the volumes that the scan lists instead, counted
// and named as such.
Result volume_selftest(const MountSource& source) {
  Result result;
  std::vector<Volume> volumes;
  if (source.volumes == nullptr || !source.volumes(volumes)) {
    result.out.push_back("FAIL: cannot read /proc/mounts");
  } else if (volumes.empty()) {
    result.out.push_back("FAIL: no volumes");
  } else {
    result.out.push_back(
        fmt("selftest: PASS (bar ok, %zu volumes listed by the system)", volumes.size()));
    return result;
  }
  result.rc = 1;
  return result;
}

}  // namespace

// The console options; on return args holds what the report options walk reads.
bool console_precheck_logic(std::vector<std::string>& args, Result& result) {
  bool help_or_version = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h" || a == "--version") help_or_version = true;
  }

  std::string logging;
  double interval = 5.0;
  int verbosity = 0;
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The words after it are the report's, whatever they look like.
      kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    for (const char* name : kGuiOpts) {
      if (a == name || (starts_with(a, name) && a[std::strlen(name)] == '=')) {
        result.err.push_back(
            fmt("fillmeter: error: console-only app: GUI option %s is not supported", name));
        result.rc = 2;
        return true;
      }
    }
    std::string value;
    bool has_value = false;
    const AppOption* o = match_option(args, i, console_option, value, has_value);
    if (o == nullptr) {
      kept.push_back(a);
      continue;
    }
    switch (o->id) {
      case OptionId::logging:
        if (!has_value || value.empty()) {
          result.err.push_back("fillmeter: error: --logging needs a file");
          result.rc = 2;
          return true;
        }
        logging = value;
        break;
      case OptionId::interval:
        if (!has_value) {
          result.err.push_back("fillmeter: error: --interval needs a value (seconds > 0)");
          result.rc = 2;
          return true;
        }
        if (!valid_interval(value, interval)) {
          result.err.push_back(
              fmt("fillmeter: error: invalid --interval '%s' (want seconds > 0)", value.c_str()));
          result.rc = 2;
          return true;
        }
        break;
      case OptionId::verbose:
        verbosity = 1;
        break;
      default:
        verbosity = -1;
        break;
    }
  }
  args.swap(kept);

  if (help_or_version) {
    for (const std::string& a : args) {
      if (a == "--") break;
      if (a == "--version") {
        result.out.push_back("fillmeter 0.1.0");
        result.rc = 0;
        return true;
      }
      // Help goes straight to the report options, without logging or the verbose line.
      if (a == "--help" || a == "-h") return false;
    }
  }
  if (!logging.empty() && !console_logic_log_open(logging, result)) return true;
  if (verbosity == 1) {
    result.err.push_back(fmt("fillmeter: console options: logging=%s interval=%gs verbosity=1",
                             logging.empty() ? "off" : logging.c_str(), interval));
  }
  return false;
}

// Console options first, then the report options and the report itself.
Result logic_run(const std::vector<std::string>& args_in) {
  Result result;
  std::vector<std::string> args = args_in;
  if (console_precheck_logic(args, result)) return result;

  ReportRequest req;
  // Where the walk ended early (help, the self test, an unknown option), and with what; a
  // word before it that names nothing is reported first, as the walk reads in order. An
  // error keeps the lines of the console options before it; the self test replaces them.
  Result early = result;
  bool stopped = false;
  for (size_t i = 0; i < args.size() && !stopped; ++i) {
    stopped = read_report_option(args, i, req, early);
  }
  ReportStyle& style = req.style;
  std::vector<PathGap> path_gaps;   // named paths that gave no answer in time
  std::vector<WatchedQuery> asked;  // the named paths' own answers, for the scan
  const size_t bad = select_path_words(req.words, req.filter, path_gaps, asked);
  if (bad != SIZE_MAX) {
    result.err.push_back(fmt("unknown option: %s (see --help)", req.words[bad].text.c_str()));
    result.rc = 2;
    return result;
  }
  if (stopped) return early;
  if (req.json && req.metrics) {
    result.err.push_back("fillmeter: error: --json and --metrics cannot be used together");
    result.rc = 2;
    return result;
  }
  if (style.width > 200) style.width = 200;
  if (style.width < 5) style.width = 5;
  // Colours only where they are shown, unless asked for: never into a file or a pipe.
  const char* no_colour = std::getenv("NO_COLOR");
  style.color = req.colour == "always" ||
                (req.colour == "auto" && req.write_path.empty() &&
                 (no_colour == nullptr || *no_colour == '\0') && platform_colour_terminal());
  if (req.fit) {
    if (!req.width_given) style.width = 200;
    style.fit_columns = terminal_columns();
  }

  std::string err;
  req.filter.identities = req.style.total || req.filter.one_per_file_system;
  if (!scan_mounts_from(mount_source(), req.filter, asked, err)) {
    result.err.push_back(err);
    result.rc = 1;
    return result;
  }
  // Formats for other programs: the same bytes on every system, line ends included.
  if (req.metrics || req.json) platform_stdout_lf();
  if (req.metrics) {
    if (!stream_metrics(req.write_path, result)) return result;
  } else if (req.json) {
    report_json(style, scan_entries(), result.out);
  } else {
    report_lines(style, result.out);
  }
  // A selection that named file systems and found none has failed, as df's does.
  const MountFilter& f = req.filter;
  const bool selected =
      f.select_paths || f.local_only || !f.types.empty() || !f.exclude_types.empty();
  if (selected && scan_entries().empty()) result.rc = 1;
  if (!req.metrics && !req.write_path.empty() && !write_report(req.write_path, result))
    return result;
  // What the report could not show is said after it, so that the report itself is as
  // always and nothing is missing without a word.
  for (const PathGap& g : path_gaps) result.err.push_back(left_out_notice(g.word, g.not_asked));
  gap_lines(result.err, !req.json && !req.metrics);
  return result;
}

// Bar rule, then the mount list: readable and not empty.
Result selftest_result() {
  Result result;
  if (make_bar(50, 10) != "#####-----") {
    result.out.push_back("FAIL: bar 50% != #####-----");
    result.rc = 1;
    return result;
  }
  if (make_bar(100, 4) != "####") {
    result.out.push_back("FAIL: bar 100%");
    result.rc = 1;
    return result;
  }
  const MountSource& source = mount_source();
  FILE* f = source.list_path.empty() ? nullptr : bk_fopen(source.list_path, "r");
  if (!f) return volume_selftest(source);
  // Reads of at most 1023 characters: the line count when no line is longer.
  char line[1024];
  int count = 0;
  while (std::fgets(line, sizeof line, f)) ++count;
  std::fclose(f);
  if (count == 0) {
    result.out.push_back("FAIL: no mounts");
    result.rc = 1;
    return result;
  }
  result.out.push_back(fmt("selftest: PASS (bar ok, %d mounts in /proc/mounts)", count));
  return result;
}

// The report layout over three invented mounts, unsorted, at width 20.
Result mock_result() {
  struct Example {
    const char* mount_point;
    const char* fs_type;
    int used_pct;
    uint64_t used_bytes;
    uint64_t total_bytes;
  };
  static const Example kExamples[] = {
      // mount point, type, used %, used bytes, total bytes
      {"/data", "xfs", 85, 182536110080ull, 214748364800ull},
      {"/", "ext4", 60, 64424509440ull, 107374182400ull},
      {"/boot", "vfat", 10, 104857600ull, 1073741824ull},
  };
  Result result;
  result.out.push_back(report_header(20));
  for (const Example& e : kExamples) {
    result.out.push_back(
        report_row(e.mount_point, e.fs_type, e.used_pct, e.used_bytes, e.total_bytes, 20));
  }
  result.out.push_back("example mounts, /data 85%, / 60%, /boot 10% (width 20)");
  return result;
}

// The summary line comes last, after any error lines.
std::string print_mock(Result& mock) {
  std::string summary;
  if (!mock.out.empty()) {
    summary = mock.out.back();
    mock.out.pop_back();
  }
  print_result(mock);
  std::printf("%s\n", summary.c_str());
  note_stdout_error(std::fflush(stdout));
  return summary;
}

// Standard output first, then standard error, each flushed.
void print_result(const Result& result) {
  errno = 0;  // so that a failed write's reason is its own
  for (const std::string& line : result.out) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  note_stdout_error(std::fflush(stdout));
  // Lines that name mounts, paths or arguments must not steer the terminal.
  for (const std::string& line : result.err) {
    std::fprintf(stderr, "%s\n", bk_escape_controls(line).c_str());
  }
  std::fflush(stderr);
}

// A report that could not be written is a failure, not a success with nothing to show.
bool finish_stdout() {
  note_stdout_error(std::fflush(stdout));
  if (!std::ferror(stdout)) return true;
  const int error = stdout_error() != 0 ? stdout_error() : EIO;
  std::fprintf(stderr, "fillmeter: write error: %s\n", std::strerror(error));
  std::fflush(stderr);
  return false;
}

// Also the exit handler; a second run finds no stream and writes nothing.
void console_logic_log_close() {
  console_log_signals_off();
  console_log().close();
}
