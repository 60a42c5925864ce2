// The console runner over arbitrary argument lists (the input cut at NUL bytes), with a
// fixture mount list and a fake free-space query through the mount source.
// Log paths from the input are mapped onto a few files of a scratch directory: new ones,
// nested ones, a directory, and a file with another header, which must never change.
// Oracles: rc is 0, 1 or 2; a usage error says why on standard error; a success has
// output and no error line but the verbose one; a report starts with its header and its
// lines hold no line end (error lines may: they quote the arguments); the refused file
// keeps its bytes.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "common.h"

namespace {

const char* const kOtherHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors\n1,2\n";

FreeSpace fake_query(const char* path) {
  FreeSpace fs;
  const size_t n = std::strlen(path);
  fs.ok = n % 5 != 0;
  fs.total_bytes = (uint64_t(n) << 30) + 12345;
  fs.total_free_bytes = (uint64_t(n) << 28) * (n == 0 ? 0 : path[n - 1] % 5);
  return fs;
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One of the scratch directory's paths for a value from the input.
template <size_t N>
std::string scratch_path(const std::string& value, const char* const (&paths)[N]) {
  if (value.empty()) return value;
  size_t h = 0;
  for (char c : value) h = h * 31 + static_cast<unsigned char>(c);
  return paths[h % N];
}

const char* const kLogPaths[] = {"a.csv",     "sub/b.csv", "sub/deeper/c.csv",
                                 "other.csv", "dir",       "./e.csv"};
// The report's files: never the refused log, whose bytes are checked.
const char* const kWritePaths[] = {"r.prom", "sub/r.json", "dir", "no/such/dir/r.txt"};

// Rewrites every file path of args (the log's and the report's, in both spellings) to a
// scratch one.
void confine_logs(std::vector<std::string>& args) {
  for (const bool log : {true, false}) {
    const std::string option = log ? "--logging" : "--write";
    const std::string with_value = option + "=";
    auto confined = [log](const std::string& v) {
      return log ? scratch_path(v, kLogPaths) : scratch_path(v, kWritePaths);
    };
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == option && i + 1 < args.size()) {
        args[i + 1] = confined(args[i + 1]);
        ++i;
      } else if (args[i].rfind(with_value, 0) == 0) {
        args[i] = with_value + confined(args[i].substr(with_value.size()));
      }
    }
  }
}

// True when the report went into a file, or straight to standard output as the metrics
// are written while they are made, instead of into the result's lines.
bool written(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--write" || a.rfind("--write=", 0) == 0 || a == "--metrics") return true;
  }
  return false;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The text without the colours' escape sequences (ESC [ ... m).
std::string without_escapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\033') {
      out += text[i];
      continue;
    }
    const size_t m = text.find('m', i);
    if (m == std::string::npos) break;
    i = m;
  }
  return out;
}

// Options whose rows need not be as wide as the header: chosen columns may end in a text
// that is not padded, and byte counts are wider than the size columns.
bool rows_may_differ(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (starts_with(a, "--output") || a == "--bytes") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch("logic");
  std::ofstream("mounts.list") << "/dev/a / ext4 rw 0 0\n"
                                  "tmpfs /run tmpfs rw 0 0\n"
                                  "/dev/b /home ext4 rw 0 0\n"
                                  "/dev/c /srv/data\\040x xfs rw 0 0\n"
                                  "proc /proc proc rw 0 0\n"
                                  "C: D: ntfs rw 0 0\n";
  std::ofstream("other.csv") << kOtherHeader;
  mkdir("dir", 0755);
  mount_source().list_path = "mounts.list";
  mount_source().query = fake_query;
  mount_source().watched = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::split_args(data, size);
  confine_logs(args);
  const Result r = logic_run(args);
  // Each input starts without an open log, as a new process would.
  console_logic_log_close();

  fuzz::check(r.rc == 0 || r.rc == 1 || r.rc == 2, "rc is 0, 1 or 2");
  for (const std::string& line : r.out)
    fuzz::check(line.find('\n') == std::string::npos, "no line end in out");
  if (r.rc == 2) {
    fuzz::check(!r.err.empty(), "a usage error has an error line");
    const std::string& last = r.err.back();
    fuzz::check(starts_with(last, "fillmeter: error: ") || starts_with(last, "unknown option: "),
                "the usage error says what was wrong");
  }
  if (r.rc == 0) {
    fuzz::check(!r.out.empty() || written(args), "a success has output");
    for (const std::string& line : r.err) {
      fuzz::check(starts_with(line, "fillmeter: console options: "), "a success has no error line");
    }
    if (!r.out.empty() && starts_with(r.out[0], "MOUNT") && !rows_may_differ(args)) {
      fuzz::check(r.out.size() >= 2, "a report has rows or says it has none");
      const size_t width = r.out[0].size();
      for (size_t i = 1; i < r.out.size(); ++i) {
        // Mount points here are short and sizes fit their columns: every row lines up
        // under the header, once the colours' escapes, which take no column, are out.
        fuzz::check(
            r.out[i] == "no mounts with storage found" || without_escapes(r.out[i]).size() == width,
            "rows line up with the header");
      }
    }
  }
  fuzz::check(read_all("other.csv") == kOtherHeader, "a refused log file keeps its bytes");
  return 0;
}
