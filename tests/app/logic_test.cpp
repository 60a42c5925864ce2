// The console logic runner: option handling, self test, example data and the CSV log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "app/report/report_options.h"
#include "tests/scratch_folder.h"
#include "tests/toolkit/watchdog.h"
#include "toolkit/brisk.h"

namespace fs = std::filesystem;

namespace {

// Runs the console logic inside the test process on lists of arguments, and compares the exit
// code, output lines and error lines it returns with exact expected values. The fixture swaps the
// shared mount source for a list on disk and a fake query, so the figures in reports and log rows
// are the same on any machine, and puts the old source back afterwards. The log outlives a single
// run: logic_run opens it or goes on with it, and console_logic_log_close ends it with a shutdown
// row. The log tests therefore run, close and then read the file back, and the number of lines
// they expect depends on that order.
const std::string kData = FILLMETER_TEST_DATA;
const std::string kHeader =
    "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct";

// logic.mounts: / 40% used (free 60 of 100 G), /home 10% (free 180 of 200 G),
// /data 90% (free 10 of 100 G), and the pseudo /run 0% (8 G).
FreeSpace fake_query(const char* path) {
  // Sixty-four bits are needed here: 200 * G is 214748364800, far past what 32 bits hold.
  const uint64_t G = 1ull << 30;
  const std::string p = path;
  FreeSpace fs;
  fs.ok = true;
  if (p == "/") {
    fs.total_bytes = 100 * G, fs.total_free_bytes = 60 * G;
  } else if (p == "/home") {
    fs.total_bytes = 200 * G, fs.total_free_bytes = 180 * G;
  } else if (p == "/data") {
    fs.total_bytes = 100 * G, fs.total_free_bytes = 10 * G;
  } else if (p == "/run") {
    fs.total_bytes = 8 * G, fs.total_free_bytes = 8 * G;
  } else {
    // A path outside the four gets no figures, so a mount that slips into a fixture list doesn't
    // pass for one with storage.
    fs.ok = false;
  }
  return fs;
}

// Points the runner at a fixture list and the fake query for the length of a test, and
// gives the test a folder of its own in the program's scratch folder.
class Logic : public ::testing::Test {
 protected:
  // The old source is saved before it is replaced. The whole source is assigned, not only its path
  // and query, so a watch or volume hook set by an earlier test can't leak into this one.
  void SetUp() override {
    saved_ = mount_source();
    mount_source() = {kData + "/logic.mounts", fake_query};
    // The folder bears the running test's name, so two tests of this fixture don't share files.
    dir_ =
        fs::u8path(scratch_path(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The error code keeps the calls from throwing. create_directories sets it anew, so the check
    // below judges only the creation; a leftover folder from an aborted run is removed first.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // The log is closed before the folder goes, because a test may leave it open and the close still
  // writes a shutdown row to a file in that folder. Closing also keeps the open log from reaching
  // the next test.
  void TearDown() override {
    console_logic_log_close();
    mount_source() = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Forward slashes on every platform, so that the path in an expected message is spelled the same
  // as the one passed as an argument.
  std::string path(const std::string& name) const { return (dir_ / name).generic_string(); }

  // Holds the shared source as it was before SetUp; tests change mount_source() freely and rely on
  // TearDown to undo it.
  MountSource saved_;
  fs::path dir_;
};

// Takes the text before the first space of each line after the header, so "/data      xfs ..."
// gives "/data". A mount point with a space in it would be cut short, so the fixture lists used
// with this must have none.
std::vector<std::string> mount_order(const Result& r) {
  std::vector<std::string> names;
  for (size_t i = 1; i < r.out.size(); ++i) names.push_back(r.out[i].substr(0, r.out[i].find(' ')));
  return names;
}

// The texts the program must print, kept once for the tests of the program and its parts.
std::vector<std::string> lines_of(const std::string& p);
// Must stand before kHelp: constants of one file are initialised in the order they are written,
// and kHelp reads its file through this path.
const std::string kGolden = FILLMETER_GOLDEN;
// A missing golden file gives an empty list here, not an error; it then shows up as a mismatch in
// the rows that expect the help text.
const std::vector<std::string> kHelp = lines_of(kGolden + "/console_help.txt");

TEST_F(Logic, EveryOptionOfTheTableIsTakenByTheWalk) {
  // A row added to the table without its code would be an unknown option here.
  const std::string file = path("written.txt");
  for (const AppOption& o : app_options()) {
    // Names without a leading dash and the entry group are no options the walk could take, so they
    // are passed over.
    if (o.name[0] != '-' || o.group == OptionGroup::entry) continue;
    std::vector<std::string> args = {o.name};
    // An option that takes a file gets one in the test's own folder, because the run may really
    // write it. Other required values start as "ext4" and are replaced below where a number is
    // needed.
    if (o.value == ValueKind::required) args.push_back(o.words == ValueWords::file ? file : "ext4");
    // back() is the value only because the line above has pushed one. Were this option's value no
    // longer required, the assignment would overwrite the option's name.
    if (o.id == OptionId::interval) args.back() = "2";
    if (o.id == OptionId::thresholds) args.back() = "60,80";
    const Result got = logic_run(args);
    for (const std::string& e : got.err)
      EXPECT_EQ(e.find("unknown option"), std::string::npos) << e;
    // Exit code 2 means a usage error. Code 1 is let through, since a made-up value may leave a
    // report that fails for other reasons.
    EXPECT_NE(got.rc, 2) << o.name;
  }
  const std::vector<std::string> words = app_option_words();
  // The trailing "=" is part of the word: "--json" has to be listed without it, and the loop below
  // makes sure that "--json=" is not.
  for (const char* w : {"--all=", "--sort=", "--write=", "--logic", "--logic=", "--json"})
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
  for (const char* w : {"--json=", "PATH", "--quiet", "--logging", "-h"})
    EXPECT_EQ(std::find(words.begin(), words.end(), w), words.end()) << w;
  EXPECT_EQ(app_usage_line(),
            "app options: --all --logic --selftest --sort --width (common options come first; "
            "--logic ... is verbatim)");
}

TEST_F(Logic, OptionsTable) {
  const std::string gui = "fillmeter: error: console-only app: GUI option ";
  const std::string bad_interval = "fillmeter: error: invalid --interval '";
  // One command line and what it must give. The error lines are compared as a whole list, so an
  // extra line fails the row too.
  struct Row {
    std::vector<std::string> args;
    int rc;
    std::vector<std::string> err;
    int width;                     // > 0: out is the report at this bar width
    std::vector<std::string> out;  // else out exactly
  };
  // Widths are read as a leading integer and held to 5..200: "abc" reads as 0 and gives 5, " +12x"
  // gives 12, and 2147483648 gives 200 rather than wrapping to a negative number. Arguments are
  // taken from left to right, so "--help bogus" prints the help while "bogus --help" fails, and of
  // two widths the later one counts. For --interval, 1e309 is refused because it overflows a
  // double to infinity.
  const Row rows[] = {
      {{}, 0, {}, 40, {}},
      {{"--width", "50", "--sort", "name"}, 0, {}, 50, {}},
      {{"--width", "3"}, 0, {}, 5, {}},
      {{"--width=999"}, 0, {}, 200, {}},
      {{"--width", "abc"}, 0, {}, 5, {}},
      {{"--width", "-7"}, 0, {}, 5, {}},
      {{"--width", " +12x"}, 0, {}, 12, {}},
      {{"--width", "99999999999999999999"}, 0, {}, 200, {}},
      {{"--width=-99999999999999999999"}, 0, {}, 5, {}},
      {{"--width", "2147483648"}, 0, {}, 200, {}},
      {{"--width", "30", "--width=60"}, 0, {}, 60, {}},
      {{"--sort", "size"}, 0, {}, 40, {}},
      {{"--interval=2.5"}, 0, {}, 40, {}},
      {{"--quiet"}, 0, {}, 40, {}},
      {{"--sort"}, 2, {"unknown option: --sort (see --help)"}, 0, {}},
      {{"--width"}, 2, {"unknown option: --width (see --help)"}, 0, {}},
      {{"-x"}, 2, {"unknown option: -x (see --help)"}, 0, {}},
      {{"--logic=mock"}, 2, {"unknown option: --logic=mock (see --help)"}, 0, {}},
      {{"--themex"}, 2, {"unknown option: --themex (see --help)"}, 0, {}},
      {{"bogus", "--help"}, 2, {"unknown option: bogus (see --help)"}, 0, {}},
      {{"--help", "bogus"}, 0, {}, 0, kHelp},
      {{"-h"}, 0, {}, 0, kHelp},
      {{"--help", "--version"}, 0, {}, 0, kHelp},
      {{"--width", "10", "--version"}, 0, {}, 0, {"fillmeter 0.1.0"}},
      {{"--theme=nord"}, 2, {gui + "--theme is not supported"}, 0, {}},
      {{"--width", "9", "--geometry", "800x600"}, 2, {gui + "--geometry is not supported"}, 0, {}},
      {{"--fullscreen"}, 2, {gui + "--fullscreen is not supported"}, 0, {}},
      {{"--screenshot=a.png", "--help"}, 2, {gui + "--screenshot is not supported"}, 0, {}},
      {{"--logging"}, 2, {"fillmeter: error: --logging needs a file"}, 0, {}},
      {{"--logging="}, 2, {"fillmeter: error: --logging needs a file"}, 0, {}},
      {{"--interval"}, 2, {"fillmeter: error: --interval needs a value (seconds > 0)"}, 0, {}},
      {{"--interval="}, 2, {bad_interval + "' (want seconds > 0)"}, 0, {}},
      {{"--interval", "0"}, 2, {bad_interval + "0' (want seconds > 0)"}, 0, {}},
      {{"--interval", "-1"}, 2, {bad_interval + "-1' (want seconds > 0)"}, 0, {}},
      {{"--interval", "5s"}, 2, {bad_interval + "5s' (want seconds > 0)"}, 0, {}},
      {{"--interval", "nan"}, 2, {bad_interval + "nan' (want seconds > 0)"}, 0, {}},
      {{"--interval", "inf"}, 2, {bad_interval + "inf' (want seconds > 0)"}, 0, {}},
      {{"--interval", "1e309"}, 2, {bad_interval + "1e309' (want seconds > 0)"}, 0, {}},
      {{"--verbose"},
       0,
       {"fillmeter: console options: logging=off interval=5s verbosity=1"},
       40,
       {}},
      {{"--verbose", "--interval", "2.5", "bogus"},
       2,
       {"fillmeter: console options: logging=off interval=2.5s verbosity=1",
        "unknown option: bogus (see --help)"},
       0,
       {}},
      // Whatever ends the report options, the console options' line stays before it.
      {{"--verbose", "--bogus"},
       2,
       {"fillmeter: console options: logging=off interval=5s verbosity=1",
        "unknown option: --bogus (see --help)"},
       0,
       {}},
      {{"--verbose", "--interval=2.5", "--width"},
       2,
       {"fillmeter: console options: logging=off interval=2.5s verbosity=1",
        "unknown option: --width (see --help)"},
       0,
       {}},
      {{"--quiet", "--verbose", "--color=sometimes"},
       2,
       {"fillmeter: console options: logging=off interval=5s verbosity=1",
        "fillmeter: error: invalid --color 'sometimes' (want auto, always or never)"},
       0,
       {}},
      {{"--verbose", "--write="},
       2,
       {"fillmeter: console options: logging=off interval=5s verbosity=1",
        "fillmeter: error: --write needs a file"},
       0,
       {}},
      {{"--verbose", "--quiet"}, 0, {}, 40, {}},
      {{"--quiet", "--verbose", "--help"}, 0, {}, 0, kHelp},
  };
  for (const Row& r : rows) {
    std::string name;
    // The brackets make an empty argument or a leading space visible in the trace of a failed row.
    for (const std::string& a : r.args) name += " [" + a + "]";
    SCOPED_TRACE("args:" + name);
    const Result got = logic_run(r.args);
    EXPECT_EQ(got.rc, r.rc);
    EXPECT_EQ(got.err, r.err);
    if (r.width > 0) {
      ASSERT_EQ(got.out.size(), 4u);  // header and the three file systems with storage
      // Everything but the bar takes 68 characters, so the header's length shows the width in
      // force: 108 at the default of 40, and 268 for --width=999, which is held to 200.
      EXPECT_EQ(got.out[0].size(), 68u + r.width);
      EXPECT_EQ(got.out[0].substr(0, 5), "MOUNT");
    } else {
      EXPECT_EQ(got.out, r.out);
    }
  }
}

TEST_F(Logic, ReportRowsAndSortKeys) {
  // At ten cells a cell stands for 10%, so 90% draws nine marks and 40% four. The used sizes
  // follow from the fake's figures: 100 G less 10 G free is 90.0G. Without --sort the fullest file
  // system comes first.
  Result r = logic_run({"--width", "10"});
  EXPECT_EQ(r.out, (std::vector<std::string>{
                       "MOUNT                        FS        USED%  USAGE            USED      "
                       "TOTAL",
                       "/data                        xfs         90%  #########-      90.0G     "
                       "100.0G",
                       "/                            ext4        40%  ####------      40.0G     "
                       "100.0G",
                       "/home                        ext4        10%  #---------      20.0G     "
                       "200.0G",
                   }));
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> order;
  };
  // The free sizes are 180, 60 and 10 G, which puts /home first under "free". Keys are matched by
  // case: "Name" is no key and gives the default order without an error. /run shows up only with
  // --all.
  const Row rows[] = {
      {{"--sort", "used"}, {"/data", "/", "/home"}},
      {{"--sort", "free"}, {"/home", "/", "/data"}},
      {{"--sort", "name"}, {"/", "/data", "/home"}},
      {{"--sort", "Name"}, {"/data", "/", "/home"}},
      {{"--all", "--sort", "name"}, {"/", "/data", "/home", "/run"}},
  };
  for (const Row& row : rows) {
    r = logic_run(row.args);
    EXPECT_EQ(r.rc, 0);
    // The sort key stands last in each row's arguments, so it is enough to name the failed row.
    EXPECT_EQ(mount_order(r), row.order) << row.args[row.args.size() - 1];
  }
}

// Pairs a df spelling with the long options it stands for and compares the two runs, so the check
// holds whatever the report's layout is. -T is paired with nothing at all: the report has its FS
// column anyway.
TEST_F(Logic, DfWordsAreTheLongOptions) {
  const struct {
    std::vector<std::string> df;
    std::vector<std::string> ours;
  } kPairs[] = {
      {{"-a"}, {"--all"}},
      {{"-t", "ext4"}, {"--type", "ext4"}},
      {{"-x", "xfs", "-a"}, {"--exclude-type=xfs", "--all"}},
      {{"-l"}, {"--local"}},
      {{"-i", "-a"}, {"--inodes", "--all"}},
      {{"-H", "--sort=name"}, {"--si", "--sort", "name"}},
      {{"-T", "--width", "7"}, {"--width", "7"}},
      {{"--sort=free"}, {"--sort", "free"}},
  };
  for (const auto& p : kPairs) {
    SCOPED_TRACE(p.df[0]);
    const Result df = logic_run(p.df);
    const Result ours = logic_run(p.ours);
    EXPECT_EQ(df.rc, 0);
    EXPECT_EQ(df.out, ours.out);
    EXPECT_EQ(df.err, ours.err);
  }
  // A selection the filters leave empty fails after its empty table; a report that no
  // filter narrowed and that finds no mounts at all does not.
  const Result none = logic_run({"-t", "nfs", "--width", "5"});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.out,
            (std::vector<std::string>{
                "MOUNT                        FS        USED%  USAGE       USED      TOTAL",
                "no mounts with storage found"}));
  // Only the list changes and the fake query stays, so the zero exit code below comes from there
  // being no mounts and no filter, in contrast to the 1 above.
  mount_source().list_path = kData + "/empty.mounts";
  EXPECT_EQ(logic_run({"--width", "5"}).rc, 0);
}

// A list that can't be read ends with 1, not the 2 of a usage error, and prints nothing, not even
// the table's header.
TEST_F(Logic, MissingMountListIsAWorkFailure) {
  mount_source().list_path = path("missing");
  const Result r = logic_run({"--verbose"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.empty());
  // The first line is the one --verbose asks for, the second the failure. The count is asserted
  // because err[1] is read next.
  ASSERT_EQ(r.err.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a "begins with" test. The reason
  // after the colon is the system's own text and is left unchecked.
  EXPECT_EQ(r.err[1].rfind(path("missing") + ": ", 0), 0u) << r.err[1];
}

TEST_F(Logic, SelftestCountsTheListAndReplacesEverythingElse) {
  // The message names /proc/mounts even though the fixture's list is what is read. Its four mounts
  // include the pseudo /run, which a plain report leaves out.
  const Result want = {{"selftest: PASS (bar ok, 4 mounts in /proc/mounts)"}, {}, 0};
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--selftest"},
                                             {"--width", "30", "--selftest"},
                                             {"--selftest", "bogus"},
                                             {"--verbose", "--selftest"}}) {
    // The argument after --selftest isn't looked at, and a --verbose before it prints no options
    // line; hence one expected result for all four command lines.
    const Result r = logic_run(args);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, want.err);
    EXPECT_EQ(r.rc, 0);
  }
  struct Row {
    std::string list;
    std::string line;
    int rc;
  };
  const Row rows[] = {
      {kData + "/empty.mounts", "FAIL: no mounts", 1},
      {path("missing"), "FAIL: cannot read /proc/mounts", 1},
      {kData + "/truncated.mounts", "selftest: PASS (bar ok, 3 mounts in /proc/mounts)", 0},
  };
  for (const Row& row : rows) {
    // Calls selftest_result directly from here on, as only the source changes and no arguments are
    // involved.
    mount_source().list_path = row.list;
    const Result r = selftest_result();
    EXPECT_EQ(r.out, std::vector<std::string>{row.line});
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(r.rc, row.rc);
  }
  // Reads of 1023 characters: a line of 1500 counts twice.
  const std::string list = path("long.mounts");
  FILE* f = std::fopen(list.c_str(), "w");
  // The 1500 characters are read as 1023 and then 477 with the line's end, and "short" is the
  // third read, which makes the count below 3.
  std::fprintf(f, "%s\nshort\n", std::string(1500, 'x').c_str());
  std::fclose(f);
  mount_source().list_path = list;
  EXPECT_EQ(selftest_result().out,
            std::vector<std::string>{"selftest: PASS (bar ok, 3 mounts in /proc/mounts)"});
}

// Without a mount list the self test counts the volumes the scan lists instead, and says so.
TEST_F(Logic, SelftestCountsVolumesWhereThereIsNoMountList) {
  // Static so that the lambda below can read it without a capture and later changes reach the hook
  // already installed.
  static int listed;  // -1: the system keeps no volume list
  const struct {
    int volumes;
    const char* line;
    int rc;
  } kRows[] = {
      {3, "selftest: PASS (bar ok, 3 volumes listed by the system)", 0},
      {0, "FAIL: no volumes", 1},
      {-1, "FAIL: cannot read /proc/mounts", 1},
  };
  // The list has to fail to open, since the volumes are only a fallback for it.
  mount_source().list_path = path("missing");
  // The return value tells "no volume list" from "a list with nothing in it": -1 gives false and
  // the read failure, 0 gives true and "no volumes".
  mount_source().volumes = [](std::vector<Volume>& out) {
    // The test for a positive number comes before the cast, because size_t(-1) would ask for a
    // vector of impossible size.
    out.assign(listed > 0 ? size_t(listed) : 0, Volume{"C:\\", false, {}});
    return listed >= 0;
  };
  for (const auto& row : kRows) {
    listed = row.volumes;
    const Result r = selftest_result();
    EXPECT_EQ(r.out, std::vector<std::string>{row.line});
    EXPECT_EQ(r.rc, row.rc);
  }
  // Where the list opens, the volumes are not looked at.
  listed = 3;
  mount_source().list_path = kData + "/truncated.mounts";
  // Both sources would give 3 here, so it is the wording, mounts rather than volumes, that shows
  // which was counted.
  EXPECT_EQ(selftest_result().out,
            std::vector<std::string>{"selftest: PASS (bar ok, 3 mounts in /proc/mounts)"});
}

TEST_F(Logic, MockIsFixed) {
  const std::vector<std::string> want = lines_of(kGolden + "/mock.txt");
  // Guards against a golden file that is missing or cut short, which lines_of doesn't report.
  ASSERT_EQ(want.size(), 5u);
  // The second pass shows that a call leaves nothing behind that changes the next one.
  for (int i = 0; i < 2; ++i) {
    const Result r = mock_result();
    EXPECT_EQ(r.out, want);
    EXPECT_TRUE(r.err.empty());
    EXPECT_EQ(r.rc, 0);
  }
}

// The file's lines, CR LF folded to LF.
std::vector<std::string> lines_of(const std::string& p) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(p.c_str(), "rb");
  // An absent file and an empty one look the same to the caller, so tests assert the number of
  // lines before they index into them.
  if (!f) return lines;
  std::string text;
  int c;
  while ((c = std::getc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts, while a final line end adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Unlike lines_of it folds nothing, so tests can show that a file's old content kept its exact
// bytes, CRs and zeros included. An absent file gives an empty string.
std::string bytes_of(const std::string& p) {
  std::string text;
  FILE* f = std::fopen(p.c_str(), "rb");
  // An int, because a char could not tell the byte 0xFF from EOF.
  int c;
  while (f && (c = std::getc(f)) != EOF) text.push_back(static_cast<char>(c));
  if (f) std::fclose(f);
  return text;
}

// Replaces whatever the file held. Binary mode and an explicit length keep CR LF, lone CRs and
// zero bytes exactly as given.
void write_bytes(const std::string& p, const std::string& text) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A "sample" row carries the root file system's figures as the fake gives them (100 G,
// 40 G used, 60 G free, 40%); a "shutdown" row has four empty fields.
const std::string kRootFields = "107374182400,42949672960,64424509440,40";

bool is_row(const std::string& line, const std::string& event, const std::string& fields = "") {
  // Without explicit fields the event decides: a sample must carry the root's figures, anything
  // else three commas, which are four empty fields. The text becomes part of a regular expression,
  // so fields with special characters would need escaping.
  const std::string want = !fields.empty() ? fields : event == "sample" ? kRootFields : ",,,";
  // The whole line has to match, so an extra column fails. Only the shape of the time is checked,
  // as its value changes from run to run.
  return std::regex_match(line, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ,"
                                           "fillmeter," +
                                           event + "," + want));
}

TEST_F(Logic, LogGetsHeaderThenOneSampleRowPerCommandThenShutdown) {
  // Neither a nor b exists yet, so the run has to create the folders on the way to the file.
  const std::string log = path("a/b/run.csv");
  Result r = logic_run({"--logging", log, "--width", "10"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.err.empty());
  EXPECT_EQ(r.out.size(), 4u);
  r = logic_run({"--logging=" + log, "--selftest"});
  EXPECT_EQ(r.rc, 0);
  // Read while the log is still open: rows must have reached the file by the time a run returns.
  // The header and two samples make three lines.
  std::vector<std::string> lines = lines_of(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kHeader);
  EXPECT_TRUE(is_row(lines[1], "sample")) << lines[1];
  EXPECT_TRUE(is_row(lines[2], "sample")) << lines[2];
  console_logic_log_close();
  // The second close finds no open log and must add nothing; a second shutdown row would make five
  // lines instead of four.
  console_logic_log_close();
  lines = lines_of(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(is_row(lines[3], "shutdown")) << lines[3];

  // A log named before an unknown option is written, and the line says so.
  r = logic_run({"--logging", log, "--verbose", "--bogus"});
  // The run fails, yet its log was opened and sampled before the unknown option ended it, which
  // takes the file from four lines to six.
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.err, (std::vector<std::string>{
                       "fillmeter: console options: logging=" + log + " interval=5s verbosity=1",
                       "unknown option: --bogus (see --help)"}));
  console_logic_log_close();
  lines = lines_of(log);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(is_row(lines[4], "sample")) << lines[4];
  EXPECT_TRUE(is_row(lines[5], "shutdown")) << lines[5];

  // Reopened after the close: appended, no second header.
  logic_run({"--logging", log, "--verbose", "--version"});
  // The --version run before this one opens no log. Had it done so, the file would end up with
  // more than the eight lines counted below.
  r = logic_run({"--logging", log, "--verbose"});
  EXPECT_EQ(r.err, std::vector<std::string>{"fillmeter: console options: logging=" + log +
                                            " interval=5s verbosity=1"});
  console_logic_log_close();
  lines = lines_of(log);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(is_row(lines[6], "sample"));
  EXPECT_TRUE(is_row(lines[7], "shutdown"));
}

TEST_F(Logic, AnotherPathClosesTheFirstLog) {
  const std::string first = path("first.csv"), second = path("second.csv");
  logic_run({"--logging", first});
  // One log is open at a time, so naming another path ends the first with its shutdown row:
  // header, sample, shutdown.
  logic_run({"--logging", second});
  std::vector<std::string> lines = lines_of(first);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(is_row(lines[2], "shutdown"));
  lines = lines_of(second);
  // Header and sample only: the second log is still open here and gets its shutdown row in
  // TearDown.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kHeader);
}

TEST_F(Logic, HelpAndVersionOpenNoLog) {
  const std::string log = path("none.csv");
  EXPECT_EQ(logic_run({"--logging", log, "--help"}).out, kHelp);
  EXPECT_EQ(logic_run({"--logging", log, "--version"}).out,
            std::vector<std::string>{"fillmeter 0.1.0"});
  // The path is given before --help and --version, so this shows that reading the option doesn't
  // create the file by itself.
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(Logic, ExistingFilesAreCheckedFirst) {
  struct Row {
    std::string name;
    std::string before;
    bool accepted;
  };
  // Only the first line decides, and it must equal the header exactly: an old row of "x" is
  // accepted, a blank first line or one more column is not. The zero-byte row catches a comparison
  // that stops at the zero and takes the rest for equal. The last row passes its length because
  // its literal holds zero bytes.
  const Row rows[] = {
      {"empty.csv", "", true},
      {"lf.csv", kHeader + "\nx,fillmeter,sample,,,,\n", true},
      {"crlf.csv", kHeader + "\r\nx,fillmeter,sample,,,,\r\n", true},
      {"window.csv", "timestamp,app,event,disk_read_sectors,disk_write_sectors\r\nx,y\n", false},
      {"blank-first.csv", "\n" + kHeader + "\n", false},
      {"prefix.csv", kHeader + ",extra\n", false},
      {"embedded-zero.csv", kHeader + std::string(1, '\0') + "tail\n", false},
      {"binary.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string log = path(row.name);
    write_bytes(log, row.before);
    const Result r = logic_run({"--logging", log});
    console_logic_log_close();
    if (row.accepted) {
      EXPECT_EQ(r.rc, 0);
      EXPECT_TRUE(r.err.empty());
      const std::vector<std::string> lines = lines_of(log);
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], kHeader);
      // An empty file gets a header, a sample and a shutdown row. The others already hold a header
      // and one row, and gain two.
      EXPECT_EQ(lines.size(), row.before.empty() ? 3u : 4u);  // no second header
      EXPECT_TRUE(is_row(lines[lines.size() - 2], "sample"));
      // The old content must still stand at the front byte for byte, so a CR LF file isn't
      // rewritten with other line ends.
      EXPECT_EQ(bytes_of(log).compare(0, row.before.size(), row.before), 0);
    } else {
      EXPECT_EQ(r.rc, 2);
      EXPECT_TRUE(r.out.empty());
      ASSERT_EQ(r.err.size(), 1u);
      // Only the start is compared, as the message goes on to quote the file's own first line,
      // which differs from row to row.
      EXPECT_EQ(r.err[0].rfind(
                    "fillmeter: error: logging file " + log + " exists with different header '", 0),
                0u);
      // A refused file must be left untouched, since it may belong to another program.
      EXPECT_EQ(bytes_of(log), row.before);
    }
  }  // The console log's first line ends at its first CR, so what follows it is not compared.
  const std::string cr = path("cr-inside.csv");
  write_bytes(cr, kHeader + "\rnot read\n");
  EXPECT_EQ(logic_run({"--logging", cr}).rc, 0);
  console_logic_log_close();
  // The 10 is the length of "\rnot read\n": one CR, eight characters and one LF.
  EXPECT_EQ(bytes_of(cr).compare(0, kHeader.size() + 10, kHeader + "\rnot read\n"), 0);
  // lines_of splits at LF alone, so the header and the text after its CR count as one line here;
  // the two new rows make three.
  EXPECT_EQ(lines_of(cr).size(), 3u);  // no second header: the sample and shutdown rows

  // Uses the file the loop above wrote and the refusal left as it was. Its first line ends in CR
  // LF, and the message must quote it without the CR.
  const Result r = logic_run({"--logging", path("window.csv")});
  EXPECT_EQ(r.err, std::vector<std::string>{
                       "fillmeter: error: logging file " + path("window.csv") +
                       " exists with different header "
                       "'timestamp,app,event,disk_read_sectors,disk_write_sectors', expected '" +
                       kHeader + "'; refusing to append/truncate"});
}

TEST_F(Logic, UnopenableLogPathsAreUsageErrors) {
  write_bytes(path("file"), "x");
  // Two ways to fail: the path is a folder, or one of its parents is a regular file, so the
  // folders can't be made.
  for (const std::string& log : {dir_.generic_string(), path("file/sub/run.csv")}) {
    const Result r = logic_run({"--logging", log, "--width", "10"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, std::vector<std::string>{"fillmeter: error: cannot open logging file " + log});
  }
  EXPECT_EQ(bytes_of(path("file")), "x");
}

#ifndef _WIN32
TEST_F(Logic, LogWhoseHeaderCannotBeWrittenIsAUsageError) {
  const std::string log = path("full.csv");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Copies the old limits so that only the soft one changes; with the hard limit kept, the soft
  // one can be raised again afterwards.
  rlimit none = old;
  none.rlim_cur = 0;  // every write fails, as on a full disk
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the logger
  // can see.
  void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  const Result r = logic_run({"--logging", log, "--width", "10"});
  // The limit and the signal apply to the whole test process, so both are put back before any
  // check can fail or print.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, was);
  EXPECT_EQ(r.rc, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, std::vector<std::string>{"fillmeter: error: cannot open logging file " + log});
}
#endif

// A path that is not a regular file is refused at once: a FIFO would block the open for
// ever, and on Windows so would a device opened by its reserved name.
TEST_F(Logic, LogPathsThatAreNotRegularFilesAreRefusedAtOnce) {
  std::vector<std::string> logs;
#ifdef _WIN32
  fs::create_directories(dir_ / "dir");
  for (const char* name : {"aux.csv", "COM1", "dir\\nul.txt"}) logs.push_back(path(name));
  logs.push_back("NUL");
#else
  ASSERT_EQ(mkfifo(path("fifo.csv").c_str(), 0600), 0);
  // /dev/null would open and take writes without complaint, so it shows that the kind of file is
  // checked and not just whether it opens.
  logs = {path("fifo.csv"), "/dev/null"};
#endif
  for (const std::string& log : logs) {
    const Result r = within_seconds(10, log.c_str(), [&] { return logic_run({"--logging", log}); });
    EXPECT_EQ(r.rc, 2) << log;
    EXPECT_TRUE(r.out.empty()) << log;
    EXPECT_EQ(r.err, std::vector<std::string>{"fillmeter: error: cannot open logging file " + log});
  }
}

// Two starts of one new log at the same moment: one header. Natively they are two runs in
// processes of their own, let go together by the close of a pipe; on Windows the console's
// log and a second logger with its columns, in two threads.
TEST_F(Logic, NewLogStartedTwiceAtOnceGetsOneHeader) {
  // Two starts overlap only by chance, so there are many rounds, each with a new file, because the
  // header is written only to a log that is new or empty.
  for (int round = 0; round < 20; ++round) {
    const std::string log = path("race-" + std::to_string(round) + ".csv");
#ifndef _WIN32
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t runs[2];
    for (pid_t& pid : runs) {
      pid = fork();
      if (pid == 0) {
        // The child holds its own copy of the write end. Kept open, it would stop the read below
        // from ever seeing the end of the pipe.
        close(gate[1]);
        char byte;
        (void)!read(gate[0], &byte, 1);  // returns once the parent closes its end
        const int rc = logic_run({"--logging", log, "--selftest"}).rc;
        // Needed here because _exit runs no cleanup, and the parent counts this run's shutdown
        // row.
        console_logic_log_close();
        // Leaves without the exit handlers and stdio buffers inherited from the test program,
        // which would otherwise run and be flushed a second time in the child.
        _exit(rc);
      }
    }
    close(gate[0]);
    // This is the starting signal: with the last write end closed, both reads return at once.
    close(gate[1]);
    for (pid_t pid : runs) {
      int status = -1;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const size_t rows = 4;  // a sample and a shutdown row of each run
#else
    // A meeting point for two threads: each adds one and spins until the count is 2, so neither
    // starts much before the other.
    std::atomic<int> ready{0};
    auto wait_for_both = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    // Written by the console thread and read only after the join, so it needs no lock.
    Result r;
    std::thread console([&] {
      wait_for_both();
      r = logic_run({"--logging", log, "--selftest"});
      console_logic_log_close();
    });
    {
      // Lives in a block of its own, so that it is destroyed, and its shutdown row written, before
      // the lines are counted.
      BkCsvLogger other;
      // Ends the first line at a CR or an LF, the way the console's log does, so that both judge
      // an existing header alike.
      other.line_end = BkLineEnd::first_cr_or_lf;
      std::string err;
      wait_for_both();
      // After timestamp, app and event these names must spell kHeader exactly; otherwise whichever
      // logger came second would be refused for a different header.
      EXPECT_TRUE(other.open(
          log, "fillmeter",
          {"root_total_bytes", "root_used_bytes", "root_free_bytes", "root_used_pct"}, err))
          << err;
    }
    console.join();
    EXPECT_EQ(r.rc, 0);
    const size_t rows = 3;  // the console's sample and shutdown rows, the other's shutdown
#endif
    const std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), 1 + rows) << log;
    EXPECT_EQ(lines[0], kHeader) << log;
    // The rows of the two runs may interleave in any order, so only the header's place and number
    // are checked.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kHeader), 1) << log;
  }
}

#ifndef _WIN32
// A sample row that cannot be written (the file may grow no further, as on a full disk) is
// named once; the runs go on and end as they would.
TEST_F(Logic, FailedLogRowIsNamedOnceAndTheRunGoesOn) {
  const std::string log = path("no-room.csv");
  // Run without a limit, to get the log open with its header and one good sample before writes
  // begin to fail.
  ASSERT_EQ(logic_run({"--logging", log, "--selftest"}).rc, 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // With the limit at the file's present size, what is there stays valid and the first byte
  // appended fails.
  none.rlim_cur = static_cast<rlim_t>(fs::file_size(log));
  void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &none);
  // The complaint goes to the process's stderr and not into Result::err, so it has to be captured
  // there.
  testing::internal::CaptureStderr();
  const Result report = logic_run({"--logging", log, "--width", "10"});
  const Result selftest = logic_run({"--logging", log, "--selftest"});
  // The close tries one more row, so three writes fail in all, while the text compared below holds
  // a single message.
  console_logic_log_close();
  const std::string said = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, was);
  EXPECT_EQ(report.rc, 0);
  EXPECT_EQ(report.out.size(), 4u);
  EXPECT_TRUE(report.err.empty());
  EXPECT_EQ(selftest.rc, 0);
  EXPECT_EQ(said, "fillmeter: " + log + ": write error: " + std::strerror(EFBIG) +
                      "; rows are not being logged\n");
  const std::vector<std::string> lines = lines_of(log);
  // The header and the first sample are all that is left: the failed writes added no rows and no
  // partial line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(is_row(lines[1], "sample")) << lines[1];
}
#endif

TEST_F(Logic, LogCutOffMidLineIsEndedBeforeTheNextRow) {
  const std::string log = path("cut.csv");
  // The last row stops in the middle of a word with no line end. Without one added first, the new
  // sample would run on from "sam" and spoil both rows.
  write_bytes(log, std::string(kHeader) + "\n2024-05-01T09:30:00Z,fillmeter,sam");
  EXPECT_EQ(logic_run({"--logging", log, "--selftest"}).rc, 0);
  console_logic_log_close();
  const std::vector<std::string> lines = lines_of(log);
  ASSERT_EQ(lines.size(), 4u);
  // The cut row stays as it was; it is neither completed nor removed.
  EXPECT_EQ(lines[1], "2024-05-01T09:30:00Z,fillmeter,sam");
  EXPECT_TRUE(is_row(lines[2], "sample")) << lines[2];
  EXPECT_TRUE(is_row(lines[3], "shutdown")) << lines[3];
}

TEST_F(Logic, SampleRowHasEmptyFiguresWhenTheRootGivesNoAnswer) {
  const std::string log = path("noroot.csv");
  // A default FreeSpace stands for a query that failed. The run still ends with 0, as the self
  // test doesn't depend on the root's figures.
  mount_source().query = [](const char*) { return FreeSpace{}; };
  EXPECT_EQ(logic_run({"--logging", log, "--selftest"}).rc, 0);
  // Under the watch, a root that does not answer in time counts the same.
  mount_source().query = fake_query;
  // The fake query, which can answer for the root, is back in place, so empty figures in the
  // second row can only come from the watch.
  mount_source().watched = [](FreeSpaceQuery, WatchedQuery* batch, size_t n) {
    for (size_t i = 0; i < n; ++i) batch[i].answered = false;
  };
  EXPECT_EQ(logic_run({"--logging", log, "--selftest"}).rc, 0);
  console_logic_log_close();
  const std::vector<std::string> lines = lines_of(log);
  ASSERT_EQ(lines.size(), 4u);
  // The empty fields are passed explicitly, because is_row expects the root's figures for a sample
  // by default.
  EXPECT_TRUE(is_row(lines[1], "sample", ",,,")) << lines[1];
  EXPECT_TRUE(is_row(lines[2], "sample", ",,,")) << lines[2];
}

}  // namespace
