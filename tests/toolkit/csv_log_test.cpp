// The CSV log: header check against existing files, directory creation, row layout and
// the shutdown row. Each test works in its own empty directory.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include "toolkit/brisk.h"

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
