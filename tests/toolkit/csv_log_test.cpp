// The CSV log: header check against existing files, directory creation, row layout and
// the shutdown row; paths that are not regular files, logs started at once, failed rows.
// Each test works in its own empty directory.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

#include <gtest/gtest.h>

#include "tests/toolkit/watchdog.h"
#include "toolkit/core/core.h"

#ifdef _WIN32
#include <process.h>
// The Windows C runtime names this call _getpid; the alias lets SetUp build its directory name
// with one spelling on both platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The line end the platform's text mode writes.
#ifdef _WIN32
const char kNl[] = "\r\n";
#else
const char kNl[] = "\n";
#endif

// The names and their order must match the tail of kHeader, because the tests compare the header
// built from these columns with that text.
const std::vector<std::string> kColumns = {"disk_read_sectors", "disk_write_sectors"};
const char kHeader[] = "timestamp,app,event,disk_read_sectors,disk_write_sectors";

// Binary mode hands back CR LF pairs and zero bytes as they lie on disk. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. Binary mode keeps a "\n" in a test case from becoming CR LF on
// Windows, and the stream's destructor flushes and closes before a logger opens the file.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The file's lines without their line ends (LF or CR LF).
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_bytes(path));
  // A last line without a line end still counts, and a final line end adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines. An empty file gives none.
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// True for "YYYY-MM-DDTHH:MM:SSZ".
bool is_timestamp(const std::string& t) {
  // A 'd' stands for any digit and every other character for itself, 20 characters in all. Only
  // the form is checked, so month 99 would pass.
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  // Equal lengths keep shape[i] within bounds in the loop below.
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    // isdigit is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i])
      return false;
  }
  return true;
}

// Splits a row into its timestamp and the rest, checking the timestamp's form.
std::string after_timestamp(const std::string& row) {
  // Cuts at the first comma, so "2024-05-01T09:30:00Z,fillmeter,sample,1,2" gives
  // "fillmeter,sample,1,2", which a test can compare without knowing the time.
  size_t comma = row.find(',');
  EXPECT_NE(std::string::npos, comma) << row;
  // EXPECT_NE records a failure but does not stop, so the row goes back whole and also shows up in
  // the caller's comparison.
  if (comma == std::string::npos) return row;
  EXPECT_TRUE(is_timestamp(row.substr(0, comma))) << row;
  return row.substr(comma + 1);
}

// Runs each test in a fresh directory under the system's temporary folder.
class CsvLogTest : public testing::Test {
 protected:
  fs::path old_cwd;
  fs::path dir;
  void SetUp() override {
    old_cwd = fs::current_path();
    // The process id keeps test programs that run at the same time apart, and the test name
    // separates the tests within one of them.
    dir =
        fs::temp_directory_path() / ("csvlog-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by an interrupted run could have this name; its
    // files would look like existing logs. Removing a path that does not exist is no error.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The tests open relative paths such as "run.csv" and rely on this being the current
    // directory.
    fs::current_path(dir);
  }
  void TearDown() override {
    // Leaving the directory comes first, because Windows does not delete a directory that is a
    // process's current one.
    fs::current_path(old_cwd);
    std::error_code ec;
    // The error_code form does not throw when something cannot be deleted, so a failed cleanup
    // does not fail the test.
    fs::remove_all(dir, ec);
  }
};

// Needs no file: header() follows the columns member as it stands at the call, so assigning the
// member without open() is enough to change it.
TEST(CsvHeader, ColumnsFollowTheFixedFields) {
  BkCsvLogger log;
  EXPECT_EQ("timestamp,app,event", log.header());
  log.columns = kColumns;
  EXPECT_EQ(kHeader, log.header());
}

TEST(CsvTimestamp, IsUtcSecondsWithZ) { EXPECT_TRUE(is_timestamp(bk_utc_timestamp())); }

// The time a signal handler writes, worked out without the C library.
TEST(CsvTimestamp, SecondsAsUtcTextByArithmetic) {
  static const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a century year
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 has none
      {1798934400, "2027-01-03T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},  // the last second of four digits
  };
  for (const auto& c : kCases) {
    char out[21];
    EXPECT_EQ(20u, bk_utc_text(c.seconds, out)) << c.seconds;
    EXPECT_STREQ(c.text, out) << c.seconds;
  }
  char out[21];
  EXPECT_EQ(0u, bk_utc_text(253402300800, out));  // year 10000
}

TEST_F(CsvLogTest, ShutdownRowOfAHandlerIsTheRowCloseWrites) {
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("run.csv", "fillmeter", kColumns, err)) << err;
  log.log({"1", "2"}, "sample");
  log.shutdown_row_in_handler();
  std::vector<std::string> lines = lines_of("run.csv");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("fillmeter,shutdown,,", after_timestamp(lines[2]));
  EXPECT_TRUE(is_timestamp(lines[2].substr(0, lines[2].find(','))));
  const std::string tail = std::string(",") + kNl;  // the platform's line end
  const std::string all = read_bytes("run.csv");
  EXPECT_EQ(tail, all.substr(all.size() - tail.size()));
  BkCsvLogger closed;
  closed.shutdown_row_in_handler();  // nothing open: nothing written, nothing broken
}

TEST_F(CsvLogTest, NewFileGetsHeaderThenRows) {
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("run.csv", "fillmeter", kColumns, err)) << err;
  EXPECT_FALSE(log.closed);
  EXPECT_EQ(std::string(kHeader) + kNl, read_bytes("run.csv"));  // flushed at once

  // The row's stamp must lie between two taken around the call. Comparing them as strings gives
  // time order because the fields have fixed widths and run from year down to second.
  std::string before = bk_utc_timestamp();
  log.log({"10", "20"}, "sample");
  std::string after = bk_utc_timestamp();
  std::vector<std::string> lines = lines_of("run.csv");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("fillmeter,sample,10,20", after_timestamp(lines[1]));
  std::string stamp = lines[1].substr(0, lines[1].find(','));
  EXPECT_LE(before, stamp);
  EXPECT_GE(after, stamp);
  // Text mode: every line ends the platform's way.
  std::string bytes = read_bytes("run.csv");
  // The row's time is not known beforehand, so the expected bytes reuse the row as read; what this
  // checks is the line ends and that nothing else is in the file.
  EXPECT_EQ(std::string(kHeader) + kNl + lines[1] + kNl, bytes);
}

// Missing values leave empty fields, so a row keeps its two value fields: {"1"} gives "1,". A
// comma inside a value is written as it is and makes the row one field longer.
TEST_F(CsvLogTest, RowsHaveOneFieldPerColumn) {
  struct Case {
    std::vector<std::string> values;
    const char* fields;
  };
  const Case cases[] = {
      {{}, "fillmeter,sample,,"},
      {{"1"}, "fillmeter,sample,1,"},
      {{"1", "2"}, "fillmeter,sample,1,2"},
      {{"1", "2", "3"}, "fillmeter,sample,1,2"},  // values beyond the columns are dropped
      {{"a,b", "c"}, "fillmeter,sample,a,b,c"},   // no quoting
  };
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("rows.csv", "fillmeter", kColumns, err)) << err;
  for (const Case& c : cases) log.log(c.values, "sample");
  std::vector<std::string> lines = lines_of("rows.csv");
  // One header line and one row per case, all written by the same logger. ASSERT stops here on a
  // shorter file, since the loop reads lines[i + 1].
  ASSERT_EQ(1 + std::size(cases), lines.size());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].fields, after_timestamp(lines[i + 1])) << i;
}

TEST_F(CsvLogTest, ExistingFileIsAppendedWithoutSecondHeader) {
  struct Case {
    const char* name;
    std::string before;
  };
  // Either line end is accepted after the header, whatever the platform. An empty file counts as
  // new and gets its header from open().
  const Case cases[] = {
      {"lf.csv", std::string(kHeader) + "\n2024-05-01T09:30:00Z,fillmeter,sample,1,2\n"},
      {"crlf.csv", std::string(kHeader) + "\r\n2024-05-01T09:30:00Z,fillmeter,sample,1,2\r\n"},
      {"header-only.csv", std::string(kHeader) + "\n"},
      {"empty.csv", ""},
  };
  for (const Case& c : cases) {
    write_bytes(c.name, c.before);
    BkCsvLogger log;
    std::string err;
    ASSERT_TRUE(log.open(c.name, "fillmeter", kColumns, err)) << c.name << ": " << err;
    // The file is read back while the logger is still open, so the row has to reach the disk
    // within this call.
    log.log({"3", "4"}, "sample");
    std::string bytes = read_bytes(c.name);
    // The old bytes stay as they were, at the front.
    ASSERT_EQ(c.before, bytes.substr(0, c.before.size())) << c.name;
    std::vector<std::string> lines = lines_of(c.name);
    EXPECT_EQ(kHeader, lines.front()) << c.name;
    EXPECT_EQ("fillmeter,sample,3,4", after_timestamp(lines.back())) << c.name;
    // Counts lines equal to the header: the empty file must have gained one, and the others must
    // not have gained a second.
    size_t headers = 0;
    for (const std::string& l : lines) headers += l == kHeader;
    EXPECT_EQ(1u, headers) << c.name;
  }
}

TEST_F(CsvLogTest, UnterminatedLastLineIsEndedBeforeAppending) {
  struct Case {
    const char* name;
    std::string before;
    size_t lines;
  };
  // The line counts include the cut line, which is kept: header and new row make 2; header, cut
  // row and new row make 3. Without a line end added first, the new row would run on from
  // "fillmeter,sam".
  const Case cases[] = {
      {"cut-header.csv", kHeader, 2},
      {"cut-row.csv", std::string(kHeader) + "\n2024-05-01T09:30:00Z,fillmeter,sam", 3},
  };
  for (const Case& c : cases) {
    write_bytes(c.name, c.before);
    BkCsvLogger log;
    std::string err;
    ASSERT_TRUE(log.open(c.name, "fillmeter", kColumns, err)) << err;
    log.log({"5", "6"}, "sample");
    std::vector<std::string> lines = lines_of(c.name);
    ASSERT_EQ(c.lines, lines.size()) << c.name;
    EXPECT_EQ("fillmeter,sample,5,6", after_timestamp(lines.back())) << c.name;
    // And the next open still recognises the file as ours.
    log.close();
    EXPECT_TRUE(log.open(c.name, "fillmeter", kColumns, err)) << err;
  }
}

#ifndef _WIN32
// Runs body with a file-size limit of zero bytes, so that every write fails as on a full disk.
template <class F>
void with_no_room(F body) {
  // The limit holds for the whole process, so body should do no more than the call under test. It
  // must return normally, because the old limit and signal handler are put back by the statements
  // after it.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Only the soft limit drops. An unprivileged process cannot raise a lowered hard limit again,
  // and the restore below would then fail.
  none.rlim_cur = 0;
  // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write fails with EFBIG instead, so this has to come before the limit is set.
  void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  body();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, was);
}

TEST_F(CsvLogTest, HeaderThatCannotBeWrittenFailsTheOpen) {
  BkCsvLogger log;
  std::string err;
  // Starts as true so that the expectation below holds only if open() ran and returned false.
  bool opened = true;
  with_no_room([&] { opened = log.open("full.csv", "fillmeter", kColumns, err); });
  EXPECT_FALSE(opened);
  // The EFBIG text shows that the error reported is the one from the failed write.
  EXPECT_EQ(err, "cannot open logging file full.csv: " + std::string(std::strerror(EFBIG)));
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
}
#endif

TEST_F(CsvLogTest, OtherHeaderIsRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* first_line;
  };
  // Besides longer and shorter headers, small differences count too: an empty first line before
  // the right header, or one trailing space.
  const Case cases[] = {
      {"console.csv",
       "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct\r\n"
       "2024-05-01T09:30:00Z,fillmeter,sample,,,,\r\n",
       "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct"},
      {"fewer.csv", "timestamp,app,event,disk_read_sectors\n",
       "timestamp,app,event,disk_read_sectors"},
      {"blank-first.csv", "\n" + std::string(kHeader) + "\n", ""},
      {"trailing-blank.csv", std::string(kHeader) + " \n",
       "timestamp,app,event,disk_read_sectors,disk_write_sectors "},
      // Compared byte for byte: a zero byte does not end the line early.
      {"embedded-zero.csv", std::string(kHeader) + std::string(1, '\0') + "tail\n", kHeader},
  };
  for (const Case& c : cases) {
    write_bytes(c.name, c.bytes);
    BkCsvLogger log;
    std::string err;
    EXPECT_FALSE(log.open(c.name, "fillmeter", kColumns, err)) << c.name;
    // The quoted line comes without its CR or LF. For embedded-zero.csv the message shows the same
    // header twice, because the quoted text stops at the zero byte although the comparison did
    // not.
    EXPECT_EQ(std::string("logging file ") + c.name + " exists with different header '" +
                  c.first_line + "', expected '" + kHeader + "'; refusing to append/truncate",
              err);
    EXPECT_EQ(nullptr, log.file);
    EXPECT_TRUE(log.closed);
    // After a refusal, neither a row nor the shutdown row of close() may reach the file; the byte
    // comparison below covers both calls.
    log.log({"1", "2"}, "sample");
    log.close();
    EXPECT_EQ(c.bytes, read_bytes(c.name)) << c.name;
  }
}

TEST_F(CsvLogTest, DirectoryAsLogPathFails) {
  fs::create_directory("logdir");
  BkCsvLogger log;
  std::string err;
  EXPECT_FALSE(log.open("logdir", "fillmeter", kColumns, err));
  // The EISDIR text is expected on every platform here, unlike in the next test, which leaves the
  // system's wording open.
  EXPECT_EQ(std::string("cannot open logging file logdir: ") + std::strerror(EISDIR), err);
  EXPECT_EQ(nullptr, log.file);
  EXPECT_TRUE(log.closed);
  EXPECT_TRUE(fs::is_directory("logdir"));
  EXPECT_TRUE(fs::is_empty("logdir"));
}

TEST_F(CsvLogTest, UnopenablePathReportsSystemError) {
  write_bytes("plain", "x");
  BkCsvLogger log;
  std::string err;
  // A regular file where a directory is needed; the error text is the platform's own.
  EXPECT_FALSE(log.open("plain/run.csv", "fillmeter", kColumns, err));
  const std::string prefix = "cannot open logging file plain/run.csv: ";
  // Only the fixed part is compared; the next line asks that some system text follows it.
  EXPECT_EQ(prefix, err.substr(0, prefix.size()));
  EXPECT_GT(err.size(), prefix.size());
  EXPECT_EQ("x", read_bytes("plain"));
  // The name and columns are kept whatever the outcome.
  EXPECT_EQ("fillmeter", log.app);
  EXPECT_EQ(kHeader, log.header());
}

TEST_F(CsvLogTest, OpenCreatesMissingDirectories) {
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("out/logs/run.csv", "fillmeter", kColumns, err)) << err;
  EXPECT_EQ(std::vector<std::string>{kHeader}, lines_of("out/logs/run.csv"));
}

TEST_F(CsvLogTest, ParentDirectoriesLevelByLevel) {
  struct Case {
    std::string path;
    std::vector<std::string> dirs;  // everything that exists afterwards
  };
  // generic_string() uses forward slashes on Windows too, so the suffix appended in the last case
  // fits.
  const std::string abs = dir.generic_string();
  // What follows the last slash is taken as the file name and not created. "trail/" has nothing
  // after its slash, so trail itself is made, and the double slash in "p//q" adds no level.
  const Case cases[] = {
      {"run.csv", {}},
      {"./run.csv", {}},
      {"./x/run.csv", {"x"}},
      {"a/b/c/run.csv", {"a", "a/b", "a/b/c"}},
      {"p//q/run.csv", {"p", "p/q"}},
      {"trail/", {"trail"}},
      {abs + "/full/path/run.csv", {"full", "full/path"}},
  };
  for (const Case& c : cases) {
    fs::current_path(dir);
    // Clears what the case before created, so that the listing below holds this case's directories
    // alone.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    bk_make_parent_dirs(c.path);
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      EXPECT_TRUE(e.is_directory()) << c.path;
      found.push_back(fs::relative(e.path(), dir).generic_string());
    }
    // Directory iteration has no fixed order; the expected lists are written in sorted order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(c.dirs, found) << c.path;
  }
  // Existing levels are no obstacle.
  bk_make_parent_dirs("full/path/deeper/run.csv");
  EXPECT_TRUE(fs::is_directory("full/path/deeper"));
}

TEST_F(CsvLogTest, CloseWritesOneShutdownRow) {
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("close.csv", "fillmeter", kColumns, err)) << err;
  log.log({"1", "2"}, "sample");
  log.close();
  EXPECT_TRUE(log.closed);
  EXPECT_EQ(nullptr, log.file);
  // A second close() must add no second shutdown row: header, sample and one shutdown make the 3
  // lines counted below.
  log.close();
  log.log({"3", "4"}, "sample");  // no effect once closed
  std::vector<std::string> lines = lines_of("close.csv");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("fillmeter,shutdown,,", after_timestamp(lines[2]));
}

TEST_F(CsvLogTest, DestructorClosesAndNeverOpenedWritesNothing) {
  {
    // The inner scope ends the logger's life before the file is read, so the second line can only
    // come from the destructor.
    BkCsvLogger log;
    std::string err;
    ASSERT_TRUE(log.open("dtor.csv", "fillmeter", kColumns, err)) << err;
  }
  std::vector<std::string> lines = lines_of("dtor.csv");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("fillmeter,shutdown,,", after_timestamp(lines[1]));

  BkCsvLogger idle;
  idle.log({"1", "2"}, "sample");
  idle.close();
  EXPECT_TRUE(idle.closed);
  // The one entry is dtor.csv; the logger that was never opened created no file.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(CsvLogTest, ReopenEndsThePreviousLog) {
  BkCsvLogger log;
  std::string err;
  ASSERT_TRUE(log.open("first.csv", "fillmeter", kColumns, err)) << err;
  // The first file's shutdown row still carries the old name and two empty fields, so the old log
  // has to be ended before the new name and columns take their place.
  ASSERT_TRUE(log.open("second.csv", "other", {"x"}, err)) << err;
  std::vector<std::string> first = lines_of("first.csv");
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ("fillmeter,shutdown,,", after_timestamp(first[1]));
  log.log({"9"}, "sample");
  std::vector<std::string> second = lines_of("second.csv");
  // Header and sample only: this log is still open, so it has no shutdown row yet.
  ASSERT_EQ(2u, second.size());
  EXPECT_EQ("timestamp,app,event,x", second[0]);
  EXPECT_EQ("other,sample,9", after_timestamp(second[1]));
}

TEST(WindowsDevicePath, NamesAloneThatWindowsOpensAsDevices) {
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"aux.csv", true},
      {"AUX", true},
      {"Con", true},
      {"nul", true},
      {"PRN.txt", true},
      {"COM1", true},
      {"com9.log", true},
      {"LPT1", true},
      {"lpt9.x.y", true},
      {"dir\\nul.txt", true},
      {"C:\\logs\\Aux.csv", true},
      {"logs/sub/con", true},
      {"AUX .txt", true},  // blanks before the dot are dropped
      {"com1:", true},     // the old form with a colon
      {"C:aux", true},     // in the drive's current folder
      {"CONIN$", true},
      {"conout$", true},
      {"\\\\.\\COM10", true},  // the device namespace: any name in it
      {"//./pipe/x", true},
      {"\\\\./PhysicalDrive0", true},
      {"auxiliary.csv", false},
      {"aux_log.csv", false},
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"com1x.csv", false},
      {"nul/run.csv", false},  // only the last level names a device
      {"run.aux", false},
      {"\\\\?\\C:\\run.csv", false},
      {"\\\\server\\share\\run.csv", false},
      {"console.csv", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.device, bk_is_windows_device_path(c.path)) << c.path;
}

#ifndef _WIN32
// A Unix socket bound at path; the descriptor stays open for the test's length.
int bind_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}
#endif

// Every kind of file that is not a regular one, for every use: refused at once with the
// reason, left as it was. A FIFO would block an open for reading or writing for ever.
TEST_F(CsvLogTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  const std::string not_regular = "not a regular file";
  const std::string is_dir = std::strerror(EISDIR);
  fs::create_directory("adir");
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {{"adir", is_dir}};
#ifdef _WIN32
  fs::create_directory("dir");
  for (const char* p : {"aux.csv", "COM1", "dir\\nul.txt", "LPT1.png", "\\\\.\\pipe\\fm-log"})
    cases.push_back({p, not_regular});
#else
  ASSERT_EQ(0, mkfifo("fifo", 0600));
  ASSERT_EQ(0, mkfifo("fifo.png", 0600));
  fs::create_symlink("fifo", "link-to-fifo");
  const int sock = bind_socket("sock");
  ASSERT_GE(sock, 0);
  for (const char* p : {"fifo", "fifo.png", "link-to-fifo", "sock", "/dev/null", "/dev/zero"})
    cases.push_back({p, not_regular});
#endif
  for (const Case& c : cases) {
    for (BkOpenFor what : {BkOpenFor::read, BkOpenFor::log, BkOpenFor::replace}) {
      std::string reason;
      FILE* f =
          within_seconds(10, c.path.c_str(), [&] { return bk_open_regular(c.path, what, reason); });
      EXPECT_EQ(nullptr, f) << c.path << " " << static_cast<int>(what);
      if (f != nullptr) std::fclose(f);
      EXPECT_EQ(c.reason, reason) << c.path << " " << static_cast<int>(what);
    }
    BkCsvLogger log;
    std::string err;
    EXPECT_FALSE(within_seconds(10, c.path.c_str(), [&] {
      return log.open(c.path, "fillmeter", kColumns, err);
    })) << c.path;
    EXPECT_EQ("cannot open logging file " + c.path + ": " + c.reason, err);
    EXPECT_FALSE(log.refused) << c.path;
    EXPECT_TRUE(log.closed) << c.path;
    EXPECT_FALSE(within_seconds(10, c.path.c_str(), [&] {
      return bk_write_png_rgb(c.path, 1, 1, {1, 2, 3}, err);
    })) << c.path;
    EXPECT_EQ("cannot write screenshot " + c.path, err);
  }
#ifndef _WIN32
  close(sock);
  EXPECT_EQ(fs::file_type::fifo, fs::status("fifo").type());
  EXPECT_EQ(fs::file_type::fifo, fs::status("fifo.png").type());
#endif
  EXPECT_TRUE(fs::is_empty("adir"));
}

// A regular file is opened for each use as its mode says, a missing one created (except
// for reading); replace empties what was there.
TEST_F(CsvLogTest, RegularFilesOpenForEachUse) {
  std::string reason;
  EXPECT_EQ(nullptr, bk_open_regular("none.csv", BkOpenFor::read, reason));
  EXPECT_EQ(std::strerror(ENOENT), reason);
  EXPECT_FALSE(fs::exists("none.csv"));

  FILE* f = bk_open_regular("new.csv", BkOpenFor::log, reason);
  ASSERT_NE(nullptr, f) << reason;
  std::fputs("a\n", f);
  std::fclose(f);
  f = bk_open_regular("new.csv", BkOpenFor::log, reason);
  ASSERT_NE(nullptr, f) << reason;
  EXPECT_EQ('a', std::fgetc(f));  // read from the start
  std::fseek(f, 0, SEEK_SET);
  std::fputs("b\n", f);  // written at the end, wherever the read stood
  std::fclose(f);
  EXPECT_EQ("a\nb\n", read_bytes("new.csv"));  // binary: no CR added

  f = bk_open_regular("new.csv", BkOpenFor::replace, reason);
  ASSERT_NE(nullptr, f) << reason;
  std::fputs("c", f);
  std::fclose(f);
  EXPECT_EQ("c", read_bytes("new.csv"));
  f = bk_open_regular("new.csv", BkOpenFor::read, reason);
  ASSERT_NE(nullptr, f) << reason;
  EXPECT_EQ('c', std::fgetc(f));
  std::fclose(f);
}

// Two starts of one new log at the same moment: each appends its rows, and only one of
// them writes the header.
TEST_F(CsvLogTest, LogStartedTwiceAtOnceGetsOneHeader) {
  for (int round = 0; round < 20; ++round) {
    const std::string path = "race-" + std::to_string(round) + ".csv";
    std::atomic<int> ready{0};
    bool opened[2] = {false, false};
    auto start = [&](int i) {
      BkCsvLogger log;
      std::string err;
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      opened[i] = log.open(path, "fillmeter", kColumns, err);
      log.log({"1", "2"}, "sample");
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    EXPECT_TRUE(opened[0] && opened[1]) << path;
    const std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(5u, lines.size()) << path;
    EXPECT_EQ(kHeader, lines[0]) << path;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), kHeader)) << path;
  }
}

// Another program holding the lock for longer than an open waits delays the open, but
// does not stop it.
TEST_F(CsvLogTest, LockHeldElsewhereDoesNotStopTheOpen) {
  std::string reason;
  FILE* holder = bk_open_regular("held.csv", BkOpenFor::log, reason);
  ASSERT_NE(nullptr, holder) << reason;
  ASSERT_TRUE(bk_lock_file(holder));
  BkCsvLogger log;
  std::string err;
  EXPECT_TRUE(within_seconds(10, "open of a locked log", [&] {
    return log.open("held.csv", "fillmeter", kColumns, err);
  })) << err;
  log.close();
  bk_unlock_file(holder);
  std::fclose(holder);
  EXPECT_EQ(kHeader, lines_of("held.csv").front());
}

// A row that cannot be written is named once on standard error, the rows after it are not
// tried, and the program goes on. Each case makes the log's writes fail its own way.
TEST_F(CsvLogTest, FailedRowIsNamedOnce) {
  struct Case {
    const char* path;
    // Makes every later write to log.file fail; returns what undoes it.
    std::function<std::function<void()>(BkCsvLogger& log)> break_writes;
  };
  std::vector<Case> cases = {
      // A stream that can only be read, in the place of the log's own.
      {"read-only.csv",
       [](BkCsvLogger& log) {
         std::fclose(log.file);
         log.file = bk_fopen(log.path, "rb");
         return std::function<void()>([] {});
       }},
  };
#ifndef _WIN32
  // The file may grow no further: every write fails as on a full disk (EFBIG).
  cases.push_back({"no-room.csv", [](BkCsvLogger& log) {
                     rlimit old{};
                     getrlimit(RLIMIT_FSIZE, &old);
                     rlimit none = old;
                     none.rlim_cur = static_cast<rlim_t>(std::ftell(log.file));
                     void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
                     setrlimit(RLIMIT_FSIZE, &none);
                     return std::function<void()>([old, was] {
                       setrlimit(RLIMIT_FSIZE, &old);
                       std::signal(SIGXFSZ, was);
                     });
                   }});
#endif
  for (const Case& c : cases) {
    BkCsvLogger log;
    std::string err;
    ASSERT_TRUE(log.open(c.path, "fillmeter", kColumns, err)) << err;
    log.log({"1", "2"}, "sample");
    std::fseek(log.file, 0, SEEK_END);
    const std::function<void()> undo = c.break_writes(log);
    testing::internal::CaptureStderr();
    log.log({"3", "4"}, "sample");
    log.log({"5", "6"}, "sample");
    log.close();
    // The same path opened again and failing again is not named a second time.
    undo();
    ASSERT_TRUE(log.open(c.path, "fillmeter", kColumns, err)) << err;
    EXPECT_EQ(0, log.write_error);
    const std::function<void()> undo_again = c.break_writes(log);
    log.log({"7", "8"}, "sample");
    const int second_error = log.write_error;
    log.close();
    const std::string said = testing::internal::GetCapturedStderr();
    undo_again();
    EXPECT_NE(0, second_error) << c.path;
    EXPECT_EQ(std::string("fillmeter: ") + c.path +
                  ": write error: " + std::strerror(second_error) + "; rows are not being logged\n",
              said);
    const std::vector<std::string> lines = lines_of(c.path);
    ASSERT_EQ(2u, lines.size()) << c.path;  // the header and the row before the failure
    EXPECT_EQ("fillmeter,sample,1,2", after_timestamp(lines[1]));
  }
}

}  // namespace

// Paths are UTF-8 inside the program; a name beyond ASCII must name that file, not the
// one its bytes spell in the system's code page (the ANSI calls on Windows).
TEST_F(CsvLogTest, PathsBeyondAsciiNameTheFilesTheySay) {
  // Names beyond ASCII are written as UTF-8 byte escapes, so they do not depend on the encoding
  // the compiler assumes for this source.
  const std::string names[] = {"plain", "Bilder-\xc3\xa4", "\xe6\x97\xa5\xe6\x9c\xac", "a b"};
  for (const std::string& name : names) {
    fs::current_path(dir);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    // Directory and file both carry the name, so creating the one and opening the other are tested
    // together.
    const std::string file = name + "/" + name + ".csv";
    bk_make_parent_dirs(file);
    EXPECT_TRUE(bk_is_directory(name)) << name;
    EXPECT_FALSE(bk_is_regular_file(name)) << name;

    BkCsvLogger log;
    std::string err;
    ASSERT_TRUE(log.open(file, "fillmeter", kColumns, err)) << err;
    log.close();
    EXPECT_TRUE(bk_is_regular_file(file)) << name;
    EXPECT_FALSE(bk_is_directory(file)) << name;
    // What the system lists is the name as given.
    std::vector<std::string> listed;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      listed.push_back(fs::relative(e.path(), dir).u8string());
    std::sort(listed.begin(), listed.end());
    // The standard library lists the names independently of the bk_ calls. If those calls all
    // misspelled a name in the same way they would agree with each other, but not with this list.
    EXPECT_EQ((std::vector<std::string>{fs::u8path(name).u8string(),
                                        (fs::u8path(name) / fs::u8path(name + ".csv")).u8string()}),
              listed);

    const std::string png = name + "/" + name + ".png";
    ASSERT_TRUE(bk_write_png_rgb(png, 1, 1, {1, 2, 3}, err)) << err;
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(png))) << name;
    FILE* f = bk_fopen(png, "rb");
    ASSERT_NE(nullptr, f) << name;
    // Closed before bk_remove, because Windows normally refuses to delete a file that is open.
    std::fclose(f);
    EXPECT_EQ(0, bk_remove(png)) << name;
    EXPECT_FALSE(fs::exists(fs::u8path(png))) << name;
  }
  // Cleared first, so that the ENOENT below must have been set by the failing bk_fopen.
  errno = 0;
  EXPECT_EQ(nullptr, bk_fopen("missing/none.csv", "rb"));
  EXPECT_EQ(ENOENT, errno);
}
