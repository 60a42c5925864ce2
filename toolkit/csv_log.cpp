// The append-only CSV log: header check and timestamped rows.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "toolkit/brisk.h"

BkCsvLogger g_logger;
std::mutex g_log_mu;

namespace {

std::string open_error(const std::string& path, int err) {
  return "cannot open logging file " + path + ": " + std::strerror(err);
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

bool BkCsvLogger::open(const std::string& path, const std::string& app_name,
                       const std::vector<std::string>& cols, std::string& err) {
  // A logger that is opened again ends its previous log properly instead of leaking it.
  close();
  app = app_name;
  columns = cols;
  bk_make_parent_dirs(path);

  // Linux opens a directory for reading and only the read fails; Windows refuses the open
  // with "permission denied". Both are told the same, before anything is read or written.
  if (bk_is_directory(path)) {
    err = open_error(path, EISDIR);
    return false;
  }

  BkLogCheck check;
  if (FILE* in = bk_fopen(path, "rb")) {
    check = bk_check_log_header(in, path, header());
    std::fclose(in);
  }
  if (!check.refusal.empty()) {
    err = check.refusal;
    return false;
  }
  // Unreadable is not empty: writing a header into it could damage a real log.
  if (check.read_error != 0) {
    err = open_error(path, check.read_error);
    return false;
  }

  FILE* out = bk_fopen(path, "a");
  if (out == nullptr) {
    err = open_error(path, errno);
    return false;
  }
  if (check.needs_newline) std::fputc('\n', out);
  if (!check.has_header) std::fprintf(out, "%s\n", header().c_str());
  // A header that cannot be written (a full disk) would leave a log that every later run
  // refuses; say so now instead of reporting success.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    int e = errno;
    std::fclose(out);
    err = open_error(path, e);
    return false;
  }
  file = out;
  closed = false;
  return true;
}

void BkCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (file == nullptr) return;
  std::fprintf(file, "%s,%s,%s", bk_utc_timestamp().c_str(), app.c_str(), event);
  for (size_t i = 0; i < columns.size(); ++i) {
    std::fprintf(file, ",%s", i < values.size() ? values[i].c_str() : "");
  }
  std::fputc('\n', file);
  std::fflush(file);
}

void BkCsvLogger::close() {
  if (file == nullptr || closed) return;
  log({}, "shutdown");
  std::fflush(file);
  std::fclose(file);
  file = nullptr;
  closed = true;
}
