// The append-only CSV log: its open (only a regular file, the header written once), the
// header check, timestamped rows and the notice of a row that could not be written.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "toolkit/core/core.h"

BkCsvLogger g_logger;
std::mutex g_log_mu;

namespace {

// The line end of every row and of the header: what the platform's text mode writes.
#ifdef _WIN32
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

std::string open_error(const std::string& path, const std::string& reason) {
  return "cannot open logging file " + path + ": " + reason;
}

// True the first time a path is given: a log's failed write is named once in a process.
// Never destroyed, so that exit handlers writing a last row can still use it.
bool first_failure_of(const std::string& path) {
  static std::mutex* mu = new std::mutex;
  static std::set<std::string>* named = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(*mu);
  return named->insert(path).second;
}

// What opening a log found: the open file, or why there is none.
struct LogOpen {
  FILE* file = nullptr;  // positioned to append, the header in place
  std::string refusal;   // not empty: the file holds other columns and stays untouched
  std::string reason;    // otherwise: why it cannot be opened or its header not written
};

// Writes the header into an empty log and ends a cut-off last line, after the check; the
// caller holds the file's lock, so that no other opener sees the file empty meanwhile.
bool complete_log(FILE* f, const BkLogCheck& check, const std::string& header,
                  std::string& reason) {
  // Reading is followed by writing only after a seek.
  std::fseek(f, 0, SEEK_END);
  errno = 0;
  if (check.needs_newline) std::fputs(kLineEnd, f);
  if (!check.has_header) std::fprintf(f, "%s%s", header.c_str(), kLineEnd);
  // A header that cannot be written (a full disk) would leave a log that every later run
  // refuses; say so now instead of reporting success.
  if (std::fflush(f) != 0 || std::ferror(f)) {
    reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

LogOpen open_log(const std::string& path, const std::string& header, BkLineEnd line_end) {
  LogOpen result;
  FILE* f = bk_open_regular(path, BkOpenFor::log, result.reason, true);
  if (f == nullptr) {
    // A path that did not answer is not asked again.
    if (result.reason == bk_open_watch().no_answer) return result;
    // A file that can be read but not written is still checked first, so that another
    // program's file is named as such.
    std::string ignored;
    if (FILE* in = bk_open_regular(path, BkOpenFor::read, ignored)) {
      result.refusal = bk_check_log_header(in, path, header, line_end).refusal;
      std::fclose(in);
    }
    return result;
  }
  // Held from the check until the header is out; a lock that cannot be had in time leaves
  // the open to go on as it would without one.
  const bool locked = bk_lock_file(f);
  std::rewind(f);
  errno = 0;
  const BkLogCheck check = bk_check_log_header(f, path, header, line_end);
  if (!check.refusal.empty()) {
    result.refusal = check.refusal;
  } else if (check.read_error != 0) {
    // Unreadable is not empty: writing a header into it could damage a real log.
    result.reason = std::strerror(check.read_error);
  } else if (complete_log(f, check, header, result.reason)) {
    if (locked) bk_unlock_file(f);
    result.file = f;
    return result;
  }
  std::fclose(f);
  return result;
}

}  // namespace

std::string bk_utc_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  if (gmtime_s(&utc, &now) != 0) return std::string();
#else
  if (gmtime_r(&now, &utc) == nullptr) return std::string();
#endif
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buf, n);
}

size_t bk_utc_text(int64_t seconds, char (&out)[21]) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The civil date of a day count, in eras of 400 years that start on 1 March.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t from_march = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * from_march + 2) / 5 + 1;
  const int64_t month = from_march < 10 ? from_march + 3 : from_march - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return 0;
  const int64_t fields[] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  static const int kWidth[] = {4, 2, 2, 2, 2, 2};
  static const char kAfter[] = "--T::Z";
  char* p = out;
  for (int i = 0; i < 6; ++i) {
    int64_t v = fields[i];
    for (int k = kWidth[i] - 1; k >= 0; --k) {
      p[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += kWidth[i];
    *p++ = kAfter[i];
  }
  *p = '\0';
  return 20;
}

BkLogCheck bk_check_log_header(FILE* in, const std::string& path, const std::string& header,
                               BkLineEnd line_end) {
  BkLogCheck check;
  std::string first;
  bool read_any = false;
  int c = 0;
  while (first.size() < 4095 && (c = std::getc(in)) != EOF) {
    read_any = true;
    if (c == '\n') break;
    first += static_cast<char>(c);
  }
  if (std::ferror(in)) {
    check.read_error = errno != 0 ? errno : EIO;
    return check;
  }
  // An empty file has no header yet.
  if (!read_any) return check;
  if (line_end == BkLineEnd::first_cr_or_lf && first.find('\r') != std::string::npos) {
    first.resize(first.find('\r'));
  }
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  if (first != header) {
    // The line is quoted as text: a zero byte ends it there.
    check.refusal = "logging file " + path + " exists with different header '" +
                    std::string(first.c_str()) + "', expected '" + header +
                    "'; refusing to append/truncate";
    return check;
  }
  check.has_header = true;
  // A file cut off in the middle of a line would glue the next row onto it.
  check.needs_newline = std::fseek(in, -1, SEEK_END) == 0 && std::fgetc(in) != '\n';
  return check;
}

BkCsvLogger::~BkCsvLogger() { close(); }

std::string BkCsvLogger::header() const {
  std::string h = "timestamp,app,event";
  for (const std::string& c : columns) h += "," + c;
  return h;
}

bool BkCsvLogger::open(const std::string& log_path, const std::string& app_name,
                       const std::vector<std::string>& cols, std::string& err) {
  // A logger that is opened again ends its previous log properly instead of leaking it.
  close();
  path = log_path;
  app = app_name;
  columns = cols;
  write_error = 0;
  const LogOpen opened = open_log(path, header(), line_end);
  refused = !opened.refusal.empty();
  if (opened.file == nullptr) {
    err = refused ? opened.refusal : open_error(path, opened.reason);
    return false;
  }
  file = opened.file;
  closed = false;
  handler_tail = "," + app + ",shutdown" + std::string(columns.size(), ',') + kLineEnd;
  handler_fd = fileno(file);
  return true;
}

void BkCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (file == nullptr || write_error != 0) return;
  std::string row = bk_utc_timestamp() + "," + app + "," + event;
  for (size_t i = 0; i < columns.size(); ++i) {
    row += ",";
    if (i < values.size()) row += values[i];
  }
  row += kLineEnd;
  errno = 0;
  if (std::fwrite(row.data(), 1, row.size(), file) == row.size() && std::fflush(file) == 0) return;
  // Rows after a failed one could be glued to a part of it, so none are tried: the log
  // stops here, and says so once.
  write_error = errno != 0 ? errno : EIO;
  if (first_failure_of(path)) {
    std::fprintf(stderr, "%s: %s: write error: %s; rows are not being logged\n", app.c_str(),
                 bk_escape_controls(path).c_str(), std::strerror(write_error));
    std::fflush(stderr);
  }
}

void BkCsvLogger::close() {
  if (file == nullptr || closed) return;
  handler_fd = -1;
  log({}, "shutdown");
  std::fclose(file);
  file = nullptr;
  closed = true;
}

void BkCsvLogger::shutdown_row_in_handler() const {
  if (handler_fd < 0 || write_error != 0) return;
#ifdef _WIN32
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
#else
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t now = ts.tv_sec;
#endif
  char row[512];
  char stamp[21];
  const size_t n = bk_utc_text(now, stamp);
  if (n + handler_tail.size() > sizeof row) return;
  std::memcpy(row, stamp, n);
  std::memcpy(row + n, handler_tail.data(), handler_tail.size());
  // One write, as every row: it is not mixed into another.
#ifdef _WIN32
  (void)!_write(handler_fd, row, static_cast<unsigned>(n + handler_tail.size()));
#else
  (void)!write(handler_fd, row, n + handler_tail.size());
#endif
}
