// The mount table scan over fixture mount lists, with a fake free-space query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "tests/scratch_folder.h"
#include "tests/shared_log.h"
#include "toolkit/brisk.h"

namespace {

const std::string kData = FILLMETER_TEST_DATA;

// The fake query answers from a table of paths; every path it is asked about is recorded.
std::map<std::string, FreeSpace> g_space;
std::vector<std::string> g_asked;
bool g_answer_all = false;  // answer 1 GiB with half free for paths not in the table

FreeSpace fake_query(const char* path) {
  g_asked.push_back(path);
  shared_log_add(path);  // also where a long list's early queries are asked
  auto it = g_space.find(path);
  if (it != g_space.end()) return it->second;
  FreeSpace fs;
  if (g_answer_all) {
    fs.ok = true;
    fs.total_bytes = 1ull << 30;
    fs.total_free_bytes = 1ull << 29;
  }
  return fs;
}

// An error of the platform's query, and the system's text for it.
#ifdef _WIN32
constexpr int kError = 21;  // ERROR_NOT_READY: Windows says so, Wine in fewer words
bool is_error_text(const std::string& t) {
  return t == "The device is not ready" || t == "Not ready";
}
#else
constexpr int kError = EIO;
bool is_error_text(const std::string& t) { return t == "Input/output error"; }
#endif

FreeSpace space(uint64_t total, uint64_t free_bytes) {
  FreeSpace fs;
  fs.ok = true;
  fs.avail_bytes = free_bytes / 2;  // never used
  fs.total_bytes = total;
  fs.total_free_bytes = free_bytes;
  return fs;
}

struct Want {
  std::string mount_point;
  std::string fs_type;
  uint64_t total, free_bytes, used;
  int pct;
};

std::vector<Want> table() {
  std::vector<Want> got;
  for (int i = 0; i < nmounts; ++i) {
    const Mount& m = mounts[i];
    got.push_back(
        {m.mount_point, m.fs_type, m.total_bytes, m.free_bytes, m.used_bytes, m.used_pct});
  }
  return got;
}

void expect_table(const std::vector<Want>& want) {
  std::vector<Want> got = table();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i) + " " + want[i].mount_point);
    EXPECT_EQ(got[i].mount_point, want[i].mount_point);
    EXPECT_EQ(got[i].fs_type, want[i].fs_type);
    EXPECT_EQ(got[i].total, want[i].total);
    EXPECT_EQ(got[i].free_bytes, want[i].free_bytes);
    EXPECT_EQ(got[i].used, want[i].used);
    EXPECT_EQ(got[i].pct, want[i].pct);
  }
}

// A mount list of the test's own, in the program's scratch folder.
std::string write_list(const std::string& name, const std::string& text) {
  std::string path = scratch_path("app_mounts_" + name + ".tmp");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    g_space.clear();
    g_asked.clear();
    shared_log_clear();
    g_answer_all = false;
    nmounts = 7;  // a scan must start from an empty table
  }
  bool scan(const std::string& path, bool all = false) {
    err.clear();
    return scan_mounts_from({path, fake_query}, all, err);
  }
  std::string err;
};

constexpr uint64_t G = 1ull << 30;

TEST_F(Scan, BasicListInOrderWithSizeRules) {
  g_space["/"] = space(100 * G, 60 * G);
  g_space["/run"] = space(8 * G, 8 * G);
  g_space["/var/lib/docker/overlay2/merged"] = space(50 * G, 10 * G);
  g_space["/home"] = space(200 * G + 123, 0);  // no free block left: 100%
  g_space["/tiny"] = space(4095, 0);
  g_space["/exact"] = space(4096, 0);
  g_space["/odd"] = space(10000, 5000);
  g_space["/third"] = space(3 * 4096, 4096);
  g_space["/full"] = space(4096 * 10, 4096 * 20);  // free above total: nothing used
  g_space["D:\\"] = space(G, G / 4);
  g_space["e:\\data\\"] = space(2 * G, G);
  ASSERT_TRUE(scan(kData + "/basic.mounts"));
  expect_table({
      {"/", "ext4", 100 * G, 60 * G, 40 * G, 40},
      {"/home", "ext4", 200 * G, 0, 200 * G, 100},
      {"/exact", "ext4", 4096, 0, 4096, 100},
      {"/odd", "xfs", 8192, 4096, 4096, 50},
      {"/third", "xfs", 3 * 4096, 4096, 2 * 4096, 66},
      {"/full", "btrfs", 4096 * 10, 4096 * 20, 0, 0},
      {"D:", "ntfs", G, G / 4, 3 * G / 4, 75},
      {"e:/data", "ntfs", 2 * G, G, G, 50},
  });
  // Pseudo file systems are never asked about; drive paths are asked as Windows writes them.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"/", "/home", "/tiny", "/exact", "/odd", "/third",
                                               "/gone", "/full", "D:\\", "e:\\data\\"}));
}

TEST_F(Scan, AllIncludesPseudoFileSystemsWithStorage) {
  g_space["/proc"] = space(0, 0);  // no storage: skipped all the same
  g_space["/run"] = space(8 * G, 8 * G);
  g_space["/var/lib/docker/overlay2/merged"] = space(50 * G, 10 * G);
  ASSERT_TRUE(scan(kData + "/basic.mounts", true));
  std::vector<Want> got = table();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].mount_point, "/run");
  EXPECT_EQ(got[0].fs_type, "tmpfs");
  EXPECT_EQ(got[1].fs_type, "overlay");
  EXPECT_EQ(got[1].pct, 80);
}

TEST_F(Scan, PseudoNamesAreComparedExactly) {
  const std::vector<std::string> pseudo = {
      "proc",   "sysfs",  "devpts",  "cgroup",  "cgroup2",  "debugfs",  "securityfs", "pstore",
      "autofs", "mqueue", "tracefs", "fusectl", "configfs", "devtmpfs", "tmpfs",      "overlay"};
  const std::vector<std::string> kept = {"ext4", "Tmpfs", "tmpfs2", "cgroup3", "sysf"};
  std::string list;
  for (const std::string& t : pseudo) list += "none /p_" + t + " " + t + " rw 0 0\n";
  for (const std::string& t : kept) list += "none /k_" + t + " " + t + " rw 0 0\n";
  const std::string path = write_list("pseudo", list);
  g_answer_all = true;
  ASSERT_TRUE(scan(path, false));
  std::vector<std::string> types;
  for (const Want& w : table()) types.push_back(w.fs_type);
  EXPECT_EQ(types, (std::vector<std::string>{"ext4", "Tmpfs", "tmpfs2", "cgroup3", "sysf"}));
  ASSERT_TRUE(scan(path, true));
  EXPECT_EQ(nmounts, int(pseudo.size() + kept.size()));
  std::remove(path.c_str());
}

TEST_F(Scan, EscapesAreDecodedForTheQueryOnly) {
  g_answer_all = true;
  ASSERT_TRUE(scan(kData + "/escapes.mounts"));
  EXPECT_EQ(g_asked,
            (std::vector<std::string>{"/mnt/my disk", "/mnt/tab\there", "/mnt/nl\nx",
                                      "/mnt/back\\slash", "/mnt/odd\\101", "/mnt/cut\\04"}));
  std::vector<std::string> rows;
  for (const Want& w : table()) rows.push_back(w.mount_point);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"/mnt/my\\040disk", "/mnt/tab\\011here", "/mnt/nl\\012x",
                                      "/mnt/back\\134slash", "/mnt/odd\\101", "/mnt/cut\\04"}));
}

TEST_F(Scan, VanishedMountPointIsSkipped) {
  g_space["/"] = space(G, G / 2);
  // /home is listed but its query fails, as for a path that is gone.
  ASSERT_TRUE(scan(kData + "/truncated.mounts"));
  expect_table({{"/", "ext4", G, G / 2, G / 2, 50}});
}

TEST_F(Scan, OverLongWordsAreCutToTheirFieldAndTheRestIsReadAsBefore) {
  const std::string long_mp = "/" + std::string(299, 'm') + "\\040x";
  const std::string long_type(70, 't');
  const std::string huge_mp = "/" + std::string(20000, 'h');
  std::string list;
  list += std::string(300, 'd') + " " + long_mp + " ext4 rw 0 0\n";
  list += "/dev/b /b " + long_type + " " + std::string(600, 'o') + " 0 0\n";
  list += "/dev/c " + huge_mp + " ext4 rw 0 0\n";
  list += "/dev/d /d ext4 rw 0 0\n";
  const std::string path = write_list("long", list);
  g_answer_all = true;
  ASSERT_TRUE(scan(path));
  std::vector<Want> got = table();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].mount_point, long_mp.substr(0, 255));
  EXPECT_EQ(got[0].fs_type, "ext4");
  EXPECT_EQ(got[1].mount_point, "/b");
  EXPECT_EQ(got[1].fs_type, long_type.substr(0, 63));
  EXPECT_EQ(got[2].mount_point, huge_mp.substr(0, 255));
  EXPECT_EQ(got[3].mount_point, "/d");
  EXPECT_EQ(got[3].fs_type, "ext4");
  // The query gets the whole decoded path, never a cut one.
  ASSERT_EQ(g_asked.size(), 4u);
  EXPECT_EQ(g_asked[0], "/" + std::string(299, 'm') + " x");
  EXPECT_EQ(g_asked[2], huge_mp);
  std::remove(path.c_str());
}

TEST(MountLine, ParsesTheWordsOfOneLine) {
  struct Row {
    std::string line;
    LineKind kind;
    const char* device;
    const char* mount_point;
    const char* fs_type;
  };
  const Row rows[] = {
      {"/dev/a /a ext4 rw 0 0", LineKind::record, "/dev/a", "/a", "ext4"},
      {"srv:/export /mnt/nfs nfs4 rw 0 0", LineKind::record, "srv:/export", "/mnt/nfs", "nfs4"},
      {"/dev/a /a ext4 rw 0 0\r", LineKind::record, "/dev/a", "/a", "ext4"},  // CR LF line end
      // tab, two blanks, one number
      {"/dev/b\t/b  ext4 rw 0", LineKind::record, "/dev/b", "/b", "ext4"},
      {"/dev/c /c ext4 rw", LineKind::record, "/dev/c", "/c", "ext4"},  // no numbers
      {"  \v/dev/d /d\fxfs rw 0 0 trailing words", LineKind::record, "/dev/d", "/d", "xfs"},
      {"none /mnt/my\\040disk fuse.sshfs rw 0 0", LineKind::record, "none", "/mnt/my\\040disk",
       "fuse.sshfs"},
      {"", LineKind::blank, "", "", ""},
      {"   \t", LineKind::blank, "", "", ""},
      {"\r", LineKind::blank, "", "", ""},
      {"d /s2 ext4", LineKind::malformed, "", "", ""},
      {std::string("t /run tmpfs\0proc rw", 20), LineKind::record, "t", "/run", "tmpfs"},  // a NUL
      {"d", LineKind::malformed, "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    MountLine got;
    ASSERT_EQ(parse_mount_line(r.line, got), r.kind);
    if (r.kind != LineKind::record) continue;
    EXPECT_EQ(got.mount_point, r.mount_point);
    EXPECT_EQ(got.fs_type, r.fs_type);
    EXPECT_EQ(got.device, r.device);
  }
  // Words of any length are taken whole.
  const std::string long_line =
      "dev /" + std::string(5000, 'x') + " " + std::string(100, 't') + " rw";
  MountLine got;
  ASSERT_EQ(parse_mount_line(long_line, got), LineKind::record);
  EXPECT_EQ(got.mount_point.size(), 5001u);
  EXPECT_EQ(got.fs_type.size(), 100u);
}

TEST(MountLine, QueryPathDecodesEscapesAndAsksWindowsPathsAsWindowsWritesThem) {
  const std::pair<const char*, const char*> rows[] = {
      {"/", "/"},
      {"/home", "/home"},
      {"", "."},
      {"D:", "D:\\"},
      {"D:/", "D:\\"},
      {"e:/data", "e:\\data\\"},
      {"Y:/shm", "Y:\\shm\\"},
      {"D:\\134data\\134", "D:\\data\\"},
      {"D:/my\\040data/x", "D:\\my data\\x\\"},
      {"\\134\\134server\\134share", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"//server/share", "//server/share"},  // a Unix path: left as it is
      {"/media/Bilder-\xc3\xa4", "/media/Bilder-\xc3\xa4"},
      {"/mnt/my\\040disk", "/mnt/my disk"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/odd\\101", "/odd\\101"},  // not one of the four escapes: kept as written
      {"/cut\\04", "/cut\\04"},
  };
  for (const auto& r : rows) EXPECT_EQ(query_path(r.first), r.second) << r.first;
}

TEST_F(Scan, MalformedAndBlankLinesAreSkippedAndTheRestIsRead) {
  const std::string list =
      "/dev/a /a ext4 rw 0 0\r\n"
      "\n"
      "   \t\n"
      "d /s2 ext4\n"
      "/dev/b\t/b  ext4 rw 0\n"
      "/dev/c /c ext4 rw\n"
      "/dev/e /e ext4\n"
      "/dev/d /d ext4 rw 0 0";  // no line end after the last record
  const std::string path = write_list("forms", list);
  g_answer_all = true;
  ASSERT_TRUE(scan(path));
  std::vector<std::string> rows;
  for (const Want& w : table()) rows.push_back(w.mount_point + " " + w.fs_type);
  EXPECT_EQ(rows, (std::vector<std::string>{"/a ext4", "/b ext4", "/c ext4", "/d ext4"}));
  std::remove(path.c_str());
}

TEST_F(Scan, TableHoldsTheFirst256StorageMountsAndCountsTheRest) {
  std::string list = "proc /proc proc rw 0 0\n";
  for (int i = 0; i < 300; ++i) {
    // Every tenth one fails its query and is no mount with storage, before or after 256.
    list +=
        "/dev/x /" + std::string(i % 10 == 9 ? "fail" : "m") + std::to_string(i) + " ext4 rw 0 0\n";
  }
  const std::string path = write_list("300", list);
  g_answer_all = true;
  for (int i = 0; i < 300; ++i) g_space["/fail" + std::to_string(i)] = FreeSpace{};
  ASSERT_TRUE(scan(path));
  ASSERT_EQ(nmounts, 256);
  EXPECT_STREQ(mounts[0].mount_point, "/m0");
  EXPECT_STREQ(mounts[255].mount_point, "/m283");  // 256 of the first 284, 28 failed
  EXPECT_EQ(shared_log_paths().size(), 300u);
  EXPECT_EQ(scan_gaps().not_shown, 14);  // /m284 to /m298 but /fail289
  // The scan's own list is not bound by the table: every one with storage, in list order.
  ASSERT_EQ(scan_entries().size(), 270u);
  EXPECT_EQ(scan_entries()[256].mount_point, "/m284");
  EXPECT_EQ(scan_entries().back().mount_point, "/m298");
  std::vector<std::string> err;
  gap_lines(err);
  EXPECT_EQ(err,
            std::vector<std::string>{"fillmeter: 14 more mounts not shown (the table holds 256)"});
  // A list that fits says nothing.
  ASSERT_TRUE(scan(kData + "/truncated.mounts"));
  err.clear();
  gap_lines(err);
  EXPECT_TRUE(err.empty());
  std::remove(path.c_str());
}

TEST_F(Scan, UsedPercentHoldsForHugeFileSystems) {
  struct Row {
    uint64_t total, free_bytes;
    int pct;
  };
  const uint64_t top = ~0ull & ~4095ull;  // the largest whole number of blocks
  const Row rows[] = {
      {top, 0, 100},        {top, top / 2, 50},           {top, top / 3 * 2, 33},
      {top, top - 4096, 0}, {1ull << 62, 1ull << 60, 75}, {~0ull, 4096 * 3, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.total) + " / " + std::to_string(r.free_bytes));
    g_space["/"] = space(r.total, r.free_bytes);
    ASSERT_TRUE(scan(kData + "/truncated.mounts"));
    ASSERT_EQ(nmounts, 1);
    const unsigned __int128 used = mounts[0].used_bytes;
    EXPECT_EQ(mounts[0].used_pct, int(used * 100 / mounts[0].total_bytes));
    EXPECT_EQ(mounts[0].used_pct, r.pct);
  }
}

TEST_F(Scan, EmptyTruncatedAndBinaryListsEndCleanly) {
  g_answer_all = true;
  ASSERT_TRUE(scan(kData + "/empty.mounts"));
  EXPECT_EQ(nmounts, 0);
  ASSERT_TRUE(scan(kData + "/truncated.mounts"));
  EXPECT_EQ(nmounts, 2);

  // Pseudo-random bytes, NULs and line ends included: any table, but a sound one.
  uint32_t seed = 12345;
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1103515245u + 12345u;
      unsigned char c = static_cast<unsigned char>(seed >> 16);
      if (round % 2 && c % 5 == 0) c = ' ';
      if (round % 4 == 1 && c % 37 == 0) c = '\n';
      bytes.push_back(static_cast<char>(c));
    }
    const std::string path = write_list("binary", bytes);
    ASSERT_TRUE(scan(path, round % 3 == 0));
    ASSERT_LE(nmounts, 256);
    for (int i = 0; i < nmounts; ++i) {
      EXPECT_LT(std::strlen(mounts[i].mount_point), sizeof mounts[i].mount_point);
      EXPECT_LT(std::strlen(mounts[i].fs_type), sizeof mounts[i].fs_type);
    }
    std::remove(path.c_str());
  }
}

TEST_F(Scan, MissingListFailsWithTheSystemMessage) {
  const std::string path = kData + "/no-such.mounts";
  EXPECT_FALSE(scan(path));
  EXPECT_EQ(err, path + ": " + std::strerror(ENOENT));
  EXPECT_EQ(nmounts, 0);
  EXPECT_TRUE(g_asked.empty());
}

// The watch as the scan sees it: the fake records the paths it is given and leaves
// every path that begins with /hung unanswered, as the platform does for a hung query.
std::vector<std::string> g_watched;
// Paths that begin with /unasked are left unanswered as when no helper can be started.
std::vector<std::string> g_identities;  // the identity of each watched query, in order

void fake_watch(FreeSpaceQuery query, WatchedQuery* batch, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const std::string path = batch[i].path;
    g_watched.push_back(path);
    const bool unasked = path.rfind("/unasked", 0) == 0;
    batch[i].answered = path.rfind("/hung", 0) != 0 && !unasked;
    batch[i].answer = batch[i].answered ? query(batch[i].path) : FreeSpace{};
    if (unasked) batch[i].not_asked = "Resource temporarily unavailable";
    g_identities.push_back(batch[i].identity);
  }
}

TEST_F(Scan, FileSystemsThatMayHangAreAskedUnderTheWatchTheRestDirectly) {
  const struct {
    const char* type;
    bool watched;
  } kCases[] = {
      {"ext4", false},  {"xfs", false},      {"btrfs", false},     {"squashfs", false},
      {"tmpfs", false}, {"devtmpfs", false}, {"ramfs", false},     {"proc", false},
      {"sysfs", false}, {"cgroup2", false},  {"configfs", false},  {"nfs", true},
      {"nfs4", true},   {"cifs", true},      {"fuse.sshfs", true}, {"fuse", true},
      {"autofs", true}, {"overlay", true},   {"9p", true},         {"vfat", true},
      {"Ext4", true},   {"ext4x", true},
  };
  std::string text;
  std::vector<std::string> want_watched;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const std::string mp = "/t" + std::to_string(i);
    text += "dev " + mp + " " + kCases[i].type + " rw 0 0\n";
    if (kCases[i].watched) want_watched.push_back(mp);
  }
  const std::string path = write_list("watch", text);
  g_answer_all = true;
  g_watched.clear();
  ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, true, err));
  // One batch, in list order, and every entry in the table in list order.
  EXPECT_EQ(g_watched, want_watched);
  ASSERT_EQ(nmounts, int(sizeof kCases / sizeof kCases[0]));
  for (int i = 0; i < nmounts; ++i) EXPECT_EQ(mounts[i].mount_point, "/t" + std::to_string(i));
  EXPECT_EQ(mount_source().watched, &platform_free_space_watched);
  std::remove(path.c_str());
}

TEST_F(Scan, UnansweredMountsAreLeftOutWithALineEach) {
  const std::string path = write_list("hung",
                                      "dev /a nfs rw 0 0\n"
                                      "dev /hung\\040one nfs rw 0 0\n"
                                      "dev /b ext4 rw 0 0\n"
                                      "dev /hung2 fuse.sshfs rw 0 0\n"
                                      "dev /hung3 ext4 rw 0 0\n");  // asked directly: answers
  g_answer_all = true;
  ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, false, err));
  std::vector<std::string> rows;
  for (const Want& w : table()) rows.push_back(w.mount_point);
  EXPECT_EQ(rows, (std::vector<std::string>{"/a", "/b", "/hung3"}));
  std::vector<std::string> lines;
  gap_lines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"fillmeter: /hung\\040one: no answer in 2 s, left out",
                                             "fillmeter: /hung2: no answer in 2 s, left out"}));
  std::remove(path.c_str());
}

TEST_F(Scan, MountsBelowOneThatMayHangAreWatchedAndNoneIsAskedDirectlyThroughIt) {
  // The query's walk to /m/sub passes through the FUSE mount /m, whatever /m/sub's type,
  // and whether or not /m itself is shown.
  const std::string path = write_list("below",
                                      "dev / ext4 rw 0 0\n"
                                      "dev /m fuse.x rw 0 0\n"
                                      "dev /m/sub tmpfs rw 0 0\n"
                                      "dev /m/sub/deep ext4 rw 0 0\n"
                                      "dev /mother ext4 rw 0 0\n"
                                      "dev /o overlay rw 0 0\n"
                                      "dev /o/x ext4 rw 0 0\n"
                                      "dev /p ext4 rw 0 0\n");
  g_answer_all = true;
  const struct {
    std::vector<std::string> types;
    std::vector<std::string> watched;
    std::vector<std::string> direct;
  } kCases[] = {
      {{}, {"/m", "/m/sub", "/m/sub/deep", "/o", "/o/x"}, {"/", "/mother", "/p"}},
      {{"ext4"}, {"/m/sub/deep", "/o/x"}, {"/", "/mother", "/p"}},
  };
  for (const auto& c : kCases) {
    MountFilter filter;
    filter.include_pseudo = true;
    filter.types = c.types;
    g_watched.clear();
    g_asked.clear();
    ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, filter, err));
    EXPECT_EQ(g_watched, c.watched);
    // The fake watch runs the query too: what was asked directly is the rest.
    std::vector<std::string> direct;
    for (const std::string& p : g_asked) {
      if (std::find(c.watched.begin(), c.watched.end(), p) == c.watched.end()) direct.push_back(p);
    }
    EXPECT_EQ(direct, c.direct);
  }
  std::remove(path.c_str());
}

TEST_F(Scan, AMountHiddenByALaterOneAtTheSameMountPointIsLeftOut) {
  // The query of /mnt can only reach the file system on top; the covered one would show
  // its figures twice.
  const std::string path = write_list("covered",
                                      "/dev/a /mnt ext4 rw 0 0\n"
                                      "/dev/x / ext4 rw 0 0\n"
                                      "/dev/b /mnt ext4 rw 0 0\n"
                                      "/dev/c /mnt/in ext4 rw 0 0\n"
                                      "/dev/d /mnt/in ext4 rw 0 0\n"
                                      "/dev/e /mnt/in xfs rw 0 0\n");
  g_space["/mnt"] = space(64 << 20, 32 << 20);
  g_space["/"] = space(G, G / 2);
  g_space["/mnt/in"] = space(G, G / 4);
  ASSERT_TRUE(scan(path));
  expect_table({{"/", "ext4", G, G / 2, G / 2, 50},
                {"/mnt", "ext4", 64 << 20, 32 << 20, 32 << 20, 50},
                {"/mnt/in", "xfs", G, G / 4, 3 * G / 4, 75}});
  EXPECT_EQ(g_asked, (std::vector<std::string>{"/", "/mnt", "/mnt/in"}));
  EXPECT_EQ(scan_entries().size(), 3u);
  std::remove(path.c_str());
}

// Paths named on the command line have been asked before the scan: the mount that holds one
// takes its answer instead of being asked again, a failure only at the mount point itself.
TEST_F(Scan, AMountHoldingAPathAskedAlreadyTakesItsAnswer) {
  const std::string path = write_list("asked",
                                      "dev / ext4 rw 0 0\n"
                                      "dev /slow fuse.x rw 0 0\n"
                                      "dev /bad fuse.x rw 0 0\n"
                                      "dev /below fuse.x rw 0 0\n"
                                      "dev /other nfs rw 0 0\n");
  FreeSpace failed;
  failed.error = kError;
  const std::vector<std::string> named = {"/", "/slow/f", "/bad", "/below/f", "/other"};
  MountFilter filter;
  filter.select_paths = true;
  for (const std::string& p : named) filter.paths.push_back(platform_mount_key(p));
  const std::vector<FreeSpace> answers = {space(100 * G, 50 * G), space(4 * G, G), failed, failed};
  std::vector<WatchedQuery> asked;
  for (size_t k = 0; k < answers.size(); ++k) {
    asked.push_back(WatchedQuery{filter.paths[k].c_str(), answers[k], true, {}});
  }
  g_space["/below"] = space(G, G);
  g_space["/other"] = space(2 * G, G);
  g_watched.clear();
  ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, filter, asked, err));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"/below", "/other"}));
  expect_table({{"/", "ext4", 100 * G, 50 * G, 50 * G, 50},
                {"/slow", "fuse.x", 4 * G, G, 3 * G, 75},
                {"/below", "fuse.x", G, G, 0, 0},
                {"/other", "nfs", 2 * G, G, G, 50}});
  ASSERT_EQ(scan_gaps().failed.size(), 1u);
  EXPECT_EQ(scan_gaps().failed[0].first, "/bad");
  EXPECT_TRUE(is_error_text(scan_gaps().failed[0].second)) << scan_gaps().failed[0].second;
  std::remove(path.c_str());
}

TEST_F(Scan, EntriesKeepWholeNamesAndTheMountsWithoutAnAnswer) {
  const std::string long_mp = "/" + std::string(150, 'a') + "\\040" + std::string(150, 'b');
  const std::string path = write_list("entries", "dev " + long_mp +
                                                     " ext4 rw 0 0\n"
                                                     "dev /hung nfs rw 0 0\n"
                                                     "dev /unasked fuse.sshfs rw 0 0\n"
                                                     "dev /fail ext4 rw 0 0\n"
                                                     "dev /eio ext4 rw 0 0\n"
                                                     "dev /b ext4 rw 0 0\n");
  g_answer_all = true;
  g_space["/fail"] = FreeSpace{};
  g_space["/eio"].error = kError;
  g_space[decode_escapes(long_mp)] = space(2 * G, G);
  ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, false, err));
  const std::vector<ScanEntry>& e = scan_entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].mount_point, long_mp);  // 306 bytes, escapes kept
  EXPECT_TRUE(e[0].answered);
  EXPECT_EQ(e[0].error, "");
  EXPECT_EQ(e[0].figures.total_bytes, 2 * G);
  EXPECT_EQ(std::string(mounts[0].mount_point), long_mp.substr(0, 255));
  EXPECT_EQ(e[1].mount_point, "/hung");
  EXPECT_FALSE(e[1].answered);
  EXPECT_EQ(e[1].fs_type, "nfs");
  EXPECT_EQ(e[1].error, "no answer in 2 s");
  EXPECT_EQ(e[2].mount_point, "/unasked");
  EXPECT_FALSE(e[2].answered);
  EXPECT_EQ(e[2].error, "not asked (Resource temporarily unavailable)");
  // A query that failed with an error answered, without figures; one without is no mount.
  EXPECT_EQ(e[3].mount_point, "/eio");
  EXPECT_TRUE(e[3].answered);
  EXPECT_TRUE(is_error_text(e[3].error)) << e[3].error;
  EXPECT_FALSE(has_figures(e[3]));
  EXPECT_EQ(e[4].mount_point, "/b");
  EXPECT_EQ(nmounts, 2);
  std::vector<std::string> lines;
  gap_lines(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "fillmeter: /hung: no answer in 2 s, left out");
  EXPECT_EQ(lines[1],
            "fillmeter: /unasked: not asked (Resource temporarily unavailable), left out");
  EXPECT_EQ(lines[2], "fillmeter: /eio: " + e[3].error + ", left out");
  std::remove(path.c_str());
}

// Each record's mount and device from the detailed list, matched in order by mount point: a
// record the detailed list lacks (mounted between the two reads) has none, and the rest
// keep theirs; two mounts at one path are told apart. The watched queries carry the mount.
TEST_F(Scan, EachRecordHasItsMountAndDeviceFromTheDetailedList) {
  const std::string list = write_list("ids",
                                      "/dev/vda / ext4 rw 0 0\n"
                                      "srv:/a /mnt/a nfs4 rw 0 0\n"
                                      "tmpfs /mnt/new\\040t tmpfs rw 0 0\n"
                                      "/dev/vda /mnt/bind ext4 rw 0 0\n"
                                      "srv:/a /mnt/a nfs4 rw 0 0\n");
  const std::string info = write_list("ids-info",
                                      "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                      "30 21 0:52 / /mnt/a rw - nfs4 srv:/a rw\n"
                                      "31 21 254:0 /srv /mnt/bind rw - ext4 /dev/vda rw\n"
                                      "32 30 0:53 / /mnt/a rw - nfs4 srv:/a rw\n");
  g_answer_all = true;
  g_identities.clear();
  MountSource source{list, fake_query, fake_watch};
  source.info_path = info;
  ASSERT_TRUE(scan_mounts_from(source, true, err));
  std::vector<std::string> devices;
  for (const ScanEntry& e : scan_entries()) devices.push_back(e.mount_point + " " + e.identity);
  // The first /mnt/a is covered by the second and not shown.
  EXPECT_EQ(devices, (std::vector<std::string>{"/ 254:0", "/mnt/new\\040t ", "/mnt/bind 254:0",
                                               "/mnt/a 0:53"}));
  EXPECT_EQ(g_identities, std::vector<std::string>{"32"});
#ifndef _WIN32
  EXPECT_EQ(mount_ids_holding(info, {"/mnt/a/x", "/mnt/bind", "/mnt/b", "/"}),
            (std::vector<std::string>{"32", "31", "21", "21"}));
#endif
  std::remove(list.c_str());
  std::remove(info.c_str());
}

// Each file system once, by its device number: of its mounts the shortest mount point,
// the first of equal ones, and the others not asked; distinct tmpfs of one source stay
// apart, and a mount the detailed list does not know is kept.
TEST_F(Scan, OnePerFileSystemKeepsTheShortestMountPointOfEach) {
  const std::string list = write_list("once",
                                      "/dev/vda / ext4 rw 0 0\n"
                                      "tmpfs /srv/long/tmp tmpfs rw 0 0\n"
                                      "/dev/vda /mnt/b ext4 rw 0 0\n"
                                      "tmpfs /t tmpfs rw 0 0\n"
                                      "tmpfs /u tmpfs rw 0 0\n"
                                      "tmpfs /v tmpfs rw 0 0\n"
                                      "tmpfs /w tmpfs rw 0 0\n"
                                      "srv:/a /mnt/nfs nfs4 rw 0 0\n"
                                      "/dev/vdb /mnt/x ext4 rw 0 0\n"
                                      "/dev/vdb /x ext4 rw 0 0\n");
  const std::string info = write_list("once-info",
                                      "21 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                      "22 21 0:40 / /srv/long/tmp rw - tmpfs tmpfs rw\n"
                                      "23 21 254:0 /srv /mnt/b rw - ext4 /dev/vda rw\n"
                                      "24 21 0:40 / /t rw - tmpfs tmpfs rw\n"
                                      "25 21 0:41 / /u rw - tmpfs tmpfs rw\n"
                                      "26 21 0:42 / /v rw - tmpfs tmpfs rw\n"
                                      "27 21 0:42 / /w rw - tmpfs tmpfs rw\n"
                                      "29 21 254:16 / /mnt/x rw - ext4 /dev/vdb rw\n"
                                      "30 21 254:16 / /x rw - ext4 /dev/vdb rw\n");
  g_answer_all = true;
  MountSource source{list, fake_query};
  source.info_path = info;
  const struct {
    bool once;
    std::vector<std::string> shown;
  } rows[] = {
      {true, {"/", "/t", "/u", "/v", "/mnt/nfs", "/x"}},
      {false, {"/", "/srv/long/tmp", "/mnt/b", "/t", "/u", "/v", "/w", "/mnt/nfs", "/mnt/x", "/x"}},
  };
  for (const auto& row : rows) {
    MountFilter filter;
    filter.include_pseudo = true;
    filter.one_per_file_system = row.once;
    g_asked.clear();
    ASSERT_TRUE(scan_mounts_from(source, filter, err));
    std::vector<std::string> shown;
    for (const ScanEntry& e : scan_entries()) shown.push_back(e.mount_point);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(g_asked, row.shown);
    EXPECT_EQ(nmounts, static_cast<int32_t>(row.shown.size()));
  }
  std::remove(list.c_str());
  std::remove(info.c_str());
}

TEST(MountHolds, AtASeparatorOrTheEnd) {
  const struct {
    const char* key;
    const char* path;
    bool holds;
  } rows[] = {
#ifdef _WIN32
      // Windows paths, compared without regard to case.
      {"C:\\", "C:\\", true},
      {"C:\\", "c:\\Users\\a", true},
      {"D:\\data", "d:\\DATA\\x", true},
      {"D:\\data", "D:\\database", false},
      {"D:\\data\\", "D:\\data\\x", true},
      {"D:\\data\\x", "D:\\data", false},
      {"C:\\", "D:\\", false},
#else
      {"/", "/", true},           {"/", "/home/a", true},        {"/home", "/home", true},
      {"/home", "/home/a", true}, {"/home", "/homework", false}, {"/home/a", "/home", false},
      {"/Home", "/home", false},
#endif
      {"", "x", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(mount_holds(r.key, r.path), r.holds) << r.key << " " << r.path;
  }
}

TEST(MountLine, NetworkFileSystemsByTypeOrSource) {
  const struct {
    const char* device;
    const char* fs_type;
    bool network;
  } rows[] = {
      {"srv:/export", "nfs4", true},
      {"srv:/export", "nfs", true},
      {"//srv/share", "cifs", true},
      {"//srv/share", "smb3", true},
      {"user@host:/home", "fuse.sshfs", true},
      {"remote:", "fuse.rclone", true},
      {"srv:/export", "tmpfs", true},  // a source on another machine, whatever the type
      {"//srv/share", "tmpfs", true},
      {"/dev/sda1", "ext4", false},
      {"/dev/disk/by-path/pci-0000:00:1f.2-ata-1", "ext4", false},
      {"tmpfs", "tmpfs", false},
      {"pool/data", "zfs", false},
      {"sshfs", "fuse", false},  // a FUSE file system that does not say what serves it
      {"", "ext4", false},
      {"nfsd", "nfsd", false},  // the NFS server's own control file system
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.fs_type);
    EXPECT_EQ(is_network_mount(r.device, r.fs_type), r.network);
  }
}

TEST_F(Scan, FiltersByTypeAndByThePathsNamed) {
  const std::string path = write_list("filters",
                                      "/dev/a / ext4 rw 0 0\n"
                                      "tmpfs /run tmpfs rw 0 0\n"
                                      "/dev/b /home ext4 rw 0 0\n"
                                      "/dev/c /home/x\\040y xfs rw 0 0\n"
                                      "/dev/d /home xfs rw 0 0\n"  // hides the first /home
                                      "/dev/e /srv btrfs rw 0 0\n"
                                      "srv:/export /net nfs4 rw 0 0\n"
                                      "//srv/share /share cifs rw 0 0\n");
  g_answer_all = true;
  struct Row {
    const char* what;
    MountFilter filter;
    std::vector<std::string> want;  // mount point and type
  };
  auto types = [](std::vector<std::string> t, std::vector<std::string> x, bool all = false) {
    MountFilter f;
    f.types = std::move(t);
    f.exclude_types = std::move(x);
    f.include_pseudo = all;
    return f;
  };
  // The paths in the platform's full form, as the command line's are given to the scan.
  auto paths = [](const std::vector<std::string>& p) {
    MountFilter f;
    f.select_paths = true;
    for (const std::string& path : p) f.paths.push_back(platform_mount_key(path));
    return f;
  };
  auto local = [](MountFilter f) {
    f.local_only = true;
    return f;
  };
  const Row rows[] = {
      {"everything",
       MountFilter{},
       {"/ ext4", "/home/x\\040y xfs", "/home xfs", "/srv btrfs", "/net nfs4", "/share cifs"}},
      {"local", local(MountFilter{}), {"/ ext4", "/home/x\\040y xfs", "/home xfs", "/srv btrfs"}},
      {"local and a network type named", local(types({"nfs4", "ext4"}, {})), {"/ ext4"}},
      {"local and a network path named", local(paths({"/net/a"})), {}},
      {"ext4 only", types({"ext4"}, {}), {"/ ext4"}},
      {"a pseudo type named", types({"tmpfs"}, {}), {"/run tmpfs"}},
      {"all but ext4",
       types({}, {"ext4"}, true),
       {"/run tmpfs", "/home/x\\040y xfs", "/home xfs", "/srv btrfs", "/net nfs4", "/share cifs"}},
      {"named and excluded", types({"xfs"}, {"xfs"}), {}},
      {"paths",
       paths({"/srv/data", "/home/x y/z", "/etc", "/net/a"}),
       {"/ ext4", "/home/x\\040y xfs", "/srv btrfs", "/net nfs4"}},
      {"the top mount of two", paths({"/home/user"}), {"/home xfs"}},
      {"a pseudo file system", paths({"/run/lock"}), {"/run tmpfs"}},
      {"twice", paths({"/srv", "/srv/a"}), {"/srv btrfs"}},
      {"none resolved", paths({}), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(scan_mounts_from({path, fake_query}, r.filter, err));
    std::vector<std::string> got;
    for (const Want& w : table()) got.push_back(w.mount_point + " " + w.fs_type);
    EXPECT_EQ(got, r.want);
  }
  // The network file systems are not even asked, so that one that hangs costs nothing.
  g_asked.clear();
  ASSERT_TRUE(scan_mounts_from({path, fake_query}, local(MountFilter{}), err));
  EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "/net"), 0);
  EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), "/share"), 0);
  EXPECT_EQ(g_asked.size(), 4u);
  std::remove(path.c_str());
}

// Mount points of Wine's list that are Windows paths, or outside the ANSI code page: the
// query gets each at its own path, the row keeps it as written.
TEST_F(Scan, WindowsPathsAreAskedAtTheirOwnPath) {
  g_answer_all = true;
  ASSERT_TRUE(scan(kData + "/windows.mounts", true));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"Y:\\shm\\", "/media/Bilder-\xc3\xa4",
                                               "\\\\server\\share\\", "C:\\"}));
  std::vector<std::string> rows;
  for (const Want& w : table()) rows.push_back(w.mount_point);
  EXPECT_EQ(rows, (std::vector<std::string>{"Y:/shm", "/media/Bilder-\xc3\xa4",
                                            "\\134\\134server\\134share", "C:"}));
}

// The system's volumes, for a source whose list cannot be opened: the fake query gives the
// numbers of the table's paths and names each file system; E:\ has no media.
std::vector<Volume> g_volumes;
bool g_volumes_listed = false;
int g_volume_lists = 0;

bool fake_volumes(std::vector<Volume>& out) {
  ++g_volume_lists;
  out = g_volumes;
  return g_volumes_listed;
}

FreeSpace fake_volume_query(const char* path) {
  FreeSpace fs = fake_query(path);
  const std::string type = std::string(path).rfind("N:", 0) == 0 ? "NTFS" : "ReFS";
  if (fs.ok) std::memcpy(fs.fs_type, type.c_str(), type.size() + 1);
  return fs;
}

TEST_F(Scan, WithoutAListTheVolumesAreListedAndAskedAtTheirMountPoints) {
  g_volumes = {{"C:\\", false, "\\\\?\\Volume{c}\\"},
               {"D:\\data\\", false, "\\\\?\\Volume{d}\\"},
               {"E:\\", false, "\\\\?\\Volume{e}\\"},
               {"N:\\", true, {}},
               {"\\\\?\\Volume{1}\\", false, "\\\\?\\Volume{1}\\"}};
  g_volumes_listed = true;
  g_volume_lists = 0;
  g_space["C:\\"] = space(100 * G, 25 * G);
  g_space["D:\\data\\"] = space(10 * G, 5 * G);
  g_space["N:\\"] = space(4 * G, G);
  g_space["\\\\?\\Volume{1}\\"] = space(4095, 0);  // below one block
  const std::string missing = kData + "/no-such.mounts";
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "default");
    g_asked.clear();
    g_watched.clear();
    ASSERT_TRUE(scan_mounts_from({missing, fake_query, fake_watch, fake_volumes, fake_volume_query},
                                 all, err));
    EXPECT_EQ(err, "");
    expect_table({
        {"C:\\", "ReFS", 100 * G, 25 * G, 75 * G, 75},
        {"D:\\data\\", "ReFS", 10 * G, 5 * G, 5 * G, 50},
        {"N:\\", "NTFS", 4 * G, G, 3 * G, 75},
    });
    // Only the remote volume under the watch; every volume asked once.
    EXPECT_EQ(g_watched, std::vector<std::string>{"N:\\"});
    EXPECT_EQ(g_asked.size(), g_volumes.size());
    // The volumes' own names travel with them, for the metrics and the JSON.
    std::vector<std::string> devices;
    for (const ScanEntry& e : scan_entries()) devices.push_back(e.device);
    EXPECT_EQ(devices, (std::vector<std::string>{"\\\\?\\Volume{c}\\", "\\\\?\\Volume{d}\\", ""}));
  }

  // Only the volumes on this machine: the remote one is neither asked nor shown.
  g_asked.clear();
  g_watched.clear();
  MountFilter local;
  local.local_only = true;
  ASSERT_TRUE(scan_mounts_from({missing, fake_query, fake_watch, fake_volumes, fake_volume_query},
                               local, err));
  expect_table({
      {"C:\\", "ReFS", 100 * G, 25 * G, 75 * G, 75},
      {"D:\\data\\", "ReFS", 10 * G, 5 * G, 5 * G, 50},
  });
  EXPECT_TRUE(g_watched.empty());
  EXPECT_EQ(g_asked.size(), g_volumes.size() - 1);

  // A type named in another case: Windows names its file systems without regard to case,
  // the kernel exactly.
  MountFilter ntfs;
  ntfs.types = {"ntfs"};
  ASSERT_TRUE(scan_mounts_from({missing, fake_query, fake_watch, fake_volumes, fake_volume_query},
                               ntfs, err));
#ifdef _WIN32
  expect_table({{"N:\\", "NTFS", 4 * G, G, 3 * G, 75}});
#else
  expect_table({});
#endif

  // A list that opens is read even where there are volumes; one that opens and cannot be
  // read, or a system without a volume list, fails as before.
  g_volume_lists = 0;
  g_space["/"] = space(G, G);
  ASSERT_TRUE(
      scan_mounts_from({kData + "/basic.mounts", fake_query, nullptr, fake_volumes}, false, err));
  EXPECT_EQ(g_volume_lists, 0);
#ifndef _WIN32  // Windows cannot open a directory as a file at all
  EXPECT_FALSE(scan_mounts_from({kData, fake_query, nullptr, fake_volumes}, false, err));
  EXPECT_EQ(g_volume_lists, 0);
#endif
  g_volumes_listed = false;
  EXPECT_FALSE(scan_mounts_from({missing, fake_query, nullptr, fake_volumes}, false, err));
  EXPECT_EQ(err, missing + ": " + std::strerror(ENOENT));
  EXPECT_EQ(nmounts, 0);
}

#ifdef _WIN32
// A drive or a share named through the system's namespaces (\\?\, \\.\) compares in the form
// the volume list writes; a device that is no folder of a drive stays as it is.
TEST(Platform, NamespacePathsTakeTheirPlainForm) {
  const struct {
    const char* path;
    const char* key;
  } rows[] = {
      {"\\\\?\\C:\\Users\\a", "C:\\Users\\a"},
      {"\\\\?\\d:\\", "d:\\"},
      {"\\\\.\\D:\\", "D:\\"},
      {"\\\\.\\D:\\data\\x", "D:\\data\\x"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\unc\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\.\\UNC\\server\\share", "\\\\server\\share"},
      {"C:\\Users", "C:\\Users"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\.\\NoSuchDevice", "\\\\.\\NoSuchDevice"},
      {"\\\\.\\D:", "\\\\.\\D:"},
      {"\\\\?\\Volume{c}\\", "\\\\?\\Volume{c}\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(platform_mount_key(r.path), r.key) << r.path;
}

// Words in those forms select the volume that holds them, the longest mount point first;
// the volume's own device (\\.\D:) is no folder and selects none.
TEST_F(Scan, NamespacePathsSelectTheVolumeThatHoldsThem) {
  g_volumes = {{"C:\\", false, {}}, {"D:\\", false, {}}, {"D:\\data\\", false, {}}};
  g_volumes_listed = true;
  g_answer_all = true;
  const struct {
    const char* word;
    std::vector<std::string> want;
  } rows[] = {
      {"\\\\?\\C:\\Users", {"C:\\"}},
      {"\\\\?\\d:\\DATA\\x", {"D:\\data\\"}},
      {"\\\\.\\D:\\", {"D:\\"}},
      {"\\\\.\\D:\\database", {"D:\\"}},
      {"\\\\.\\D:", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.word);
    MountFilter filter;
    filter.select_paths = true;
    filter.paths.push_back(platform_mount_key(r.word));
    ASSERT_TRUE(scan_mounts_from(
        {kData + "/no-such.mounts", fake_query, nullptr, fake_volumes, fake_volume_query}, filter,
        err));
    std::vector<std::string> got;
    for (const Want& w : table()) got.push_back(w.mount_point);
    EXPECT_EQ(got, r.want);
  }
}
#endif

// The platform's own calls with a name outside the ANSI code page, made as the scan and the
// console log make them: the directories, the file and the query.
TEST(Platform, PathsOutsideTheAnsiCodePageCanBeNamed) {
  const std::string dir = scratch_path("app_Bilder-\xc3\xa4.tmp");
  const std::string file = dir + "/\xe6\x97\xa5\xe6\x9c\xac.csv";
  bk_make_parent_dirs(file);
  FILE* f = bk_fopen(file, "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(platform_free_space(dir.c_str()).ok);
  EXPECT_FALSE(platform_free_space((dir + "/missing").c_str()).ok);
  EXPECT_EQ(bk_remove(file), 0);
#ifdef _WIN32
  // A backslash separates levels as '/' does.
  bk_make_parent_dirs(dir + "\\sub\\x.csv");
  EXPECT_TRUE(platform_free_space((dir + "\\sub\\").c_str()).ok);
#endif
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::u8path(dir), ec);
  EXPECT_FALSE(bk_is_directory(dir));
}

TEST(MountSource, DefaultsToTheKernelList) {
#ifdef _WIN32
  // Only Wine's, through the drive that maps the Unix root; never a file of the current drive.
  const std::string& list = mount_source().list_path;
  EXPECT_TRUE(list.empty() || (list.size() == 14 && list.compare(1, 13, ":\\proc\\mounts") == 0))
      << list;
#else
  EXPECT_EQ(mount_source().list_path, "/proc/mounts");
#endif
  // Wherever the list exists, the table it gives is well formed.
  std::string err;
  if (scan_mounts(false, err)) {
    for (int i = 0; i < nmounts; ++i) {
      EXPECT_EQ(mounts[i].total_bytes % 4096, 0u);
      EXPECT_GE(mounts[i].total_bytes, 4096u);
      EXPECT_LE(mounts[i].used_pct, 100);
    }
  } else {
    EXPECT_EQ(err.rfind(mount_source().list_path + ": ", 0), 0u) << err;
    EXPECT_EQ(nmounts, 0);
  }
}

}  // namespace
