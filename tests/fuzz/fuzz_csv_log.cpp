// The two CSV logs' open and header check on arbitrary existing files: BkCsvLogger and
// the console runner's log. The first input byte chooses how the file starts (as is,
// with the right header and LF, with it and CR LF, or empty); the rest is its content.
// Oracles: a refused file keeps every byte and the refusal names the file; an accepted
// one keeps its old bytes as they were, gains at most a line end to finish a cut-off
// last line, then the header if it had none, and ends with well-formed rows whose last
// is the one "shutdown" row.
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/report/report.h"
#include "common.h"
#include "toolkit/brisk.h"

namespace {

const std::vector<std::string> kColumns = {"disk_read_sectors", "disk_write_sectors"};
const char* const kWindowHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors";
const char* const kConsoleHeader =
    "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The lines after the old content: each "<timestamp>,fillmeter,<event>" and then exactly
// `fields` more comma-separated fields; the last event is "shutdown", the others "sample".
void check_rows(const std::string& added, size_t fields, const char* what) {
  std::vector<std::string> lines;
  std::stringstream in(added);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fuzz::check(!added.empty() && added.back() == '\n', what);
  fuzz::check(!lines.empty(), what);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string event = i + 1 == lines.size() ? ",fillmeter,shutdown" : ",fillmeter,sample";
    fuzz::check(l.size() >= 20 + event.size() + fields && l[19] == 'Z', what);
    fuzz::check(l.compare(20, event.size(), event) == 0, what);
    // The value fields: all empty, or (a sample row's figures) all decimal numbers.
    const std::string values = l.substr(20 + event.size());
    const bool empty = values == std::string(fields, ',');
    size_t commas = 0;
    bool numbers = i + 1 < lines.size();
    for (size_t k = 0; k < values.size(); ++k) {
      if (values[k] == ',') {
        ++commas;
        numbers = numbers && (k + 1 < values.size() && values[k + 1] != ',');
      } else {
        numbers = numbers && values[k] >= '0' && values[k] <= '9';
      }
    }
    fuzz::check(empty || (numbers && commas == fields), what);
  }
}

// The old content kept, then what an accepted open may add before its rows.
size_t kept_prefix(const std::string& before, const std::string& after, const char* header,
                   bool had_header) {
  fuzz::check(starts_with(after, before), "an accepted file keeps its old bytes");
  size_t pos = before.size();
  if (!before.empty() && before.back() != '\n') {
    fuzz::check(after.compare(pos, 1, "\n") == 0, "a cut-off last line is ended first");
    ++pos;
  }
  if (!had_header) {
    const std::string h = std::string(header) + "\n";
    fuzz::check(after.compare(pos, h.size(), h) == 0, "a file without a header gets one");
    pos += h.size();
  }
  return pos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch("csv");
  mount_source().list_path = "/dev/null";  // the console log's report finds no mounts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const int form = data[0] % 4;
  for (int which = 0; which < 2; ++which) {
    const char* header = which == 0 ? kWindowHeader : kConsoleHeader;
    std::string before = rest;
    if (form == 1) before = std::string(header) + "\n" + rest;
    if (form == 2) before = std::string(header) + "\r\n" + rest;
    if (form == 3) before.clear();
    const std::string path = which == 0 ? "window.csv" : "console.csv";
    write_all(path, before);
    // What each header check reads of the first line: BkCsvLogger the line as a C string
    // without its trailing line ends, the console log the bytes up to the first CR or LF.
    std::string first;
    if (which == 0) {
      first = before.substr(0, before.find('\n')).c_str();
      while (!first.empty() && first.back() == '\r') first.pop_back();
    } else {
      first = before.substr(0, before.find_first_of("\r\n"));
    }
    const bool empty = before.empty();

    bool accepted;
    std::string message;
    if (which == 0) {
      BkCsvLogger logger;
      accepted = logger.open(path, "fillmeter", kColumns, message);
      if (accepted) logger.log({}, "sample");
      logger.close();
    } else {
      const Result r = logic_run({"--logging", path});
      accepted = r.rc == 0;
      message = r.err.empty() ? "" : r.err.back();
      console_logic_log_close();
      fuzz::check(accepted || r.rc == 2, "a refused console log is a usage error");
    }
    const std::string after = read_all(path);
    if (!accepted) {
      fuzz::check(after == before, "a refused file keeps every byte");
      fuzz::check(message.find(path) != std::string::npos, "the refusal names the file");
      continue;
    }
    // A file whose first line (within the 4095 bytes read) is the header, or no line.
    fuzz::check(empty || first == header, "only a file with the header is accepted");
    const size_t pos = kept_prefix(before, after, header, !empty);
    check_rows(after.substr(pos), which == 0 ? 2 : 4, "rows are well formed");
  }
  return 0;
}
