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

#include "app/fillmeter.h"
#include "common.h"

namespace {

const char* const kOtherHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors\n1,2\n";

FreeSpace fake_query(const char* path) {
  FreeSpace fs;
  const size_t n = std::strlen(path);
  fs.ok = n % 5 != 0;
  fs.total_bytes = (uint64_t(n) << 30) + 12345;
  fs.total_free_bytes = (uint64_t(n) << 28) * (path[n - 1] % 5);
  return fs;
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One of the scratch directory's log paths for a value from the input.
std::string log_path(const std::string& value) {
  static const char* const kPaths[] = {"a.csv",     "sub/b.csv", "sub/deeper/c.csv",
                                       "other.csv", "dir",       "./e.csv"};
  if (value.empty()) return value;
  size_t h = 0;
  for (char c : value) h = h * 31 + static_cast<unsigned char>(c);
  return kPaths[h % 6];
}

// Rewrites every log path of args to a scratch one, in both spellings.
void confine_logs(std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--logging" && i + 1 < args.size()) {
      args[i + 1] = log_path(args[i + 1]);
      ++i;
    } else if (args[i].rfind("--logging=", 0) == 0) {
      args[i] = "--logging=" + log_path(args[i].substr(10));
    }
  }
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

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
    fuzz::check(!r.out.empty(), "a success has output");
    for (const std::string& line : r.err) {
      fuzz::check(starts_with(line, "fillmeter: console options: "), "a success has no error line");
    }
    if (starts_with(r.out[0], "MOUNT")) {
      fuzz::check(r.out.size() >= 2, "a report has rows or says it has none");
      const size_t width = r.out[0].size();
      for (size_t i = 1; i < r.out.size(); ++i) {
        // Mount points here are short: every row lines up under the header.
        fuzz::check(r.out[i] == "no mounts with storage found" || r.out[i].size() == width,
                    "rows line up with the header");
      }
    }
  }
  fuzz::check(read_all("other.csv") == kOtherHeader, "a refused log file keeps its bytes");
  return 0;
}
