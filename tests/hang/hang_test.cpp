// Free-space queries that never answer: the watch gives each one 2 seconds, leaves it out,
// and answers the rest. Fake queries that block stand in for hung mounts here; they run
// where the platform runs its watched queries (a helper process on Linux, a thread on
// Windows), so they keep their records in files and call only what is safe after a fork.
// With FILLMETER_HUNG_MOUNT set (by fuse_test.sh, inside a mount namespace of its own)
// the real query is also run against FUSE mounts whose statfs never answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fillmeter.h"
#include "app/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A batch or scan that ends within this time did not hang; the 2-second waits it may
// contain are far below it.
constexpr double kNoHang = 20;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The process id keeps copies of this program that run side by side apart.
std::string scratch(const std::string& name) {
  return "hang_" + name + "." + std::to_string(getpid()) + ".tmp";
}

std::string write_list(const std::string& name, const std::string& text) {
  std::string path = scratch(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Where the fake writes one line per query it is asked, and the file whose existence
// releases the /hang queries. Set before the first query, so helpers see them too.
std::string g_asked_log;
std::string g_release_file;
#ifndef _WIN32
pid_t g_parent = 0;
#endif

constexpr uint64_t G = 1ull << 30;

FreeSpace answer(uint64_t total, uint64_t free_bytes) {
  FreeSpace fs;
  fs.ok = true;
  fs.total_bytes = total;
  fs.total_free_bytes = free_bytes;
  fs.avail_bytes = free_bytes;
  return fs;
}

// /hang... blocks until the release file exists; /never... blocks as long as this test
// program lives; /slow... answers after 300 ms; /fail... fails; /n<k> has k GiB with a
// quarter free; any other path 1 GiB with a quarter free.
FreeSpace fake_query(const char* path) {
  const int fd = open(g_asked_log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    const std::string line = std::string(path) + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
  if (std::strncmp(path, "/never", 6) == 0) {
#ifdef _WIN32
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#else
    while (getppid() == g_parent) usleep(20000);
#endif
  }
  if (std::strncmp(path, "/hang", 5) == 0) {
    while (access(g_release_file.c_str(), F_OK) != 0) usleep(10000);
    return answer(2 * G, G);
  }
  if (std::strncmp(path, "/slow", 5) == 0) {
    usleep(300000);
    return answer(G, G / 2);
  }
  if (std::strncmp(path, "/fail", 5) == 0) return FreeSpace{};
  if (path[0] == '/' && path[1] == 'n') {
    const uint64_t k = std::strtoull(path + 2, nullptr, 10);
    return answer(k * G, k * G / 4);
  }
  return answer(G, G / 4);
}

int times_asked(const std::string& path) {
  std::ifstream in(g_asked_log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line == path;
  return n;
}

class Watch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_asked_log = scratch("asked");
    g_release_file = scratch("release");
    std::remove(g_asked_log.c_str());
    std::remove(g_release_file.c_str());
#ifndef _WIN32
    g_parent = getpid();
#endif
  }
  static void TearDownTestSuite() {
    std::remove(g_asked_log.c_str());
    std::remove(g_release_file.c_str());
  }
};

struct Asked {
  std::vector<std::string> paths;
  std::vector<WatchedQuery> batch;
  double seconds = 0;
};

Asked ask(const std::vector<std::string>& paths) {
  Asked a;
  a.paths = paths;
  for (const std::string& p : a.paths) a.batch.push_back(WatchedQuery{p.c_str(), {}, false});
  const Clock::time_point t0 = Clock::now();
  platform_free_space_watched(fake_query, a.batch.data(), a.batch.size());
  a.seconds = seconds_since(t0);
  return a;
}

std::vector<bool> answered(const Asked& a) {
  std::vector<bool> got;
  for (const WatchedQuery& q : a.batch) got.push_back(q.answered);
  return got;
}

TEST_F(Watch, HungQueriesAreLeftOutAfterTheirWaitAndTheRestIsAnswered) {
  const std::vector<std::string> paths = {"/a", "/hang-1", "/b", "/hang-2", "/slow", "/fail", "/c"};
  const std::vector<bool> want = {true, false, true, false, true, true, true};

  // Each hung query costs its own wait; one that answers in 300 ms is kept.
  const Asked first = ask(paths);
  EXPECT_EQ(answered(first), want);
  EXPECT_GE(first.seconds, 2 * kWatchSeconds - 0.1);
  EXPECT_LT(first.seconds, kNoHang);
  EXPECT_TRUE(first.batch[0].answer.ok);
  EXPECT_EQ(first.batch[4].answer.total_bytes, G);
  EXPECT_FALSE(first.batch[5].answer.ok);
  EXPECT_EQ(first.batch[6].answer.total_free_bytes, G / 4);

  // While their first queries still hang, the two are not asked again and cost no wait.
  const Asked second = ask(paths);
  EXPECT_EQ(answered(second), want);
  EXPECT_LT(second.seconds, kWatchSeconds - 0.5);
  EXPECT_EQ(times_asked("/hang-1"), 1);
  EXPECT_EQ(times_asked("/hang-2"), 1);
  EXPECT_EQ(times_asked("/c"), 2);

  // Once the hung queries have returned, the paths are asked again and answer.
  std::fclose(std::fopen(g_release_file.c_str(), "w"));
  Asked later;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(int(kNoHang));
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later = ask(paths);
  } while (answered(later) != std::vector<bool>(paths.size(), true) && Clock::now() < until);
  EXPECT_EQ(answered(later), std::vector<bool>(paths.size(), true));
  EXPECT_EQ(later.batch[1].answer.total_bytes, 2 * G);
  EXPECT_GE(times_asked("/hang-1"), 2);
  std::printf("watched batch: %.2f s with two hung queries, %.3f s while they hang\n",
              first.seconds, second.seconds);
}

TEST_F(Watch, QueryThatNeverReturnsDoesNotKeepTheProgramFromEnding) {
  // The query stuck here is still stuck when the test program exits; ctest's timeout
  // would catch an exit that waits for it.
  const Asked a = ask({"/never", "/d"});
  EXPECT_EQ(answered(a), (std::vector<bool>{false, true}));
}

// The system's volumes where there is no mount list, as the Windows build lists them: a
// network drive whose query never answers is left out after its wait, and the local and
// the other network volumes are reported with the type their query named.
FreeSpace named_query(const char* path) {
  FreeSpace fs = fake_query(path);
  if (fs.ok) std::memcpy(fs.fs_type, "NTFS", 5);
  return fs;
}

TEST_F(Watch, VolumeWhoseQueryNeverAnswersIsLeftOutAndTheRestIsReported) {
  static const std::vector<Volume> kVolumes = {
      {"/n3-local", false}, {"/never-remote", true}, {"/n5-remote", true}};
  const MountSource source{scratch("no-list"), fake_query, platform_free_space_watched,
                           [](std::vector<Volume>& out) {
                             out = kVolumes;
                             return true;
                           },
                           named_query};
  std::string err;
  const Clock::time_point t0 = Clock::now();
  ASSERT_TRUE(scan_mounts_from(source, false, err)) << err;
  const double seconds = seconds_since(t0);
  EXPECT_GE(seconds, kWatchSeconds - 0.1);
  EXPECT_LT(seconds, kNoHang);
  ASSERT_EQ(nmounts, 2);
  EXPECT_STREQ(mounts[0].mount_point, "/n3-local");
  EXPECT_EQ(mounts[0].total_bytes, 3 * G);
  EXPECT_STREQ(mounts[1].mount_point, "/n5-remote");
  EXPECT_STREQ(mounts[1].fs_type, "NTFS");
  std::vector<std::string> lines;
  gap_lines(lines);
  EXPECT_EQ(lines,
            std::vector<std::string>{"fillmeter: /never-remote: no answer in 2 s, left out"});
}

// Batches around the sizes at which the paths are sent and the replies read in several
// goes: every path answered, each with its own answer, in order.
TEST_F(Watch, EveryPathOfABatchGetsItsOwnAnswer) {
  for (size_t n : {0, 1, 63, 64, 65, 300, 2000}) {
    SCOPED_TRACE(n);
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) {
      // Long paths fill the socket's buffer sooner.
      paths.push_back(i % 7 == 3 ? "/fail" + std::to_string(i)
                                 : "/n" + std::to_string(i + 1) + "/" + std::string(i % 500, 'p'));
    }
    const Asked a = ask(paths);
    // A lost reply leaves its path unanswered once the watch has waited for it.
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(a.batch[i].answered) << i;
      EXPECT_EQ(a.batch[i].answer.ok, i % 7 != 3) << i;
      if (i % 7 != 3) {
        EXPECT_EQ(a.batch[i].answer.total_bytes, (i + 1) * G) << i;
      }
    }
  }
}

// The real query against FUSE mounts that never answer, set up by fuse_test.sh.
class HungMount : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mp = std::getenv("FILLMETER_HUNG_MOUNT");
    const char* mp2 = std::getenv("FILLMETER_HUNG_MOUNT2");
    const char* log = std::getenv("FILLMETER_HUNG_LOG");
    if (!mp || !mp2 || !log) GTEST_SKIP() << "needs hung mounts: run by tests/hang/fuse_test.sh";
    mount_point = mp;
    mount_point2 = mp2;
    log_path = log;
  }
  // How many statfs requests the hung file systems have received so far.
  int requests() {
    std::ifstream in(log_path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("statfs ", 0) == 0;
    return n;
  }
  struct Scan {
    std::vector<std::string> table;
    std::vector<std::string> gaps;
    double seconds;
  };
  Scan scan(const std::string& list, bool all) {
    std::string err;
    const Clock::time_point t0 = Clock::now();
    const MountSource source{list, platform_free_space, platform_free_space_watched};
    EXPECT_TRUE(scan_mounts_from(source, all, err)) << err;
    Scan s;
    s.seconds = seconds_since(t0);
    for (int i = 0; i < nmounts; ++i) s.table.emplace_back(mounts[i].mount_point);
    gap_lines(s.gaps);
    return s;
  }
  std::string gap(const std::string& mp) {
    return "fillmeter: " + mp + ": no answer in 2 s, left out";
  }
  std::string mount_point, mount_point2, log_path;
};

TEST_F(HungMount, LeftOutAsPseudoItIsNeverAsked) {
  const std::string list = write_list(
      "pseudo-real", "hangfs " + mount_point + " tmpfs rw 0 0\n/dev/root / ext4 rw 0 0\n");
  const int before = requests();
  const Scan s = scan(list, false);
  EXPECT_EQ(s.table, std::vector<std::string>{"/"});
  EXPECT_TRUE(s.gaps.empty());
  EXPECT_EQ(requests(), before);
  std::printf("scan with the hung mount left out: %.3f s\n", s.seconds);
  std::remove(list.c_str());
}

TEST_F(HungMount, AskedOnceThenSkippedWhileItHangs) {
  const std::string list = write_list(
      "real", "/dev/root / ext4 rw 0 0\nhangfs " + mount_point + " fuse.hangfs rw 0 0\n");
  const int before = requests();
  const Scan first = scan(list, false);
  EXPECT_EQ(first.table, std::vector<std::string>{"/"});
  EXPECT_EQ(first.gaps, std::vector<std::string>{gap(mount_point)});
  const Scan second = scan(list, false);
  EXPECT_EQ(second.table, std::vector<std::string>{"/"});
  EXPECT_EQ(second.gaps, std::vector<std::string>{gap(mount_point)});
  EXPECT_EQ(requests(), before + 1);
  EXPECT_GE(first.seconds, kWatchSeconds - 0.1);
  EXPECT_LT(first.seconds, kNoHang);
  std::printf("scan with the hung mount: %.2f s, again while it hangs: %.3f s\n", first.seconds,
              second.seconds);
  std::remove(list.c_str());
}

// Watched mounts that answer around hung ones: each hung mount costs one wait, and every
// other mount is reported. Each case runs in a process of its own (fuse_test.sh), so that
// no earlier query is still stuck in the mounts.
TEST_F(HungMount, AmongFiftyWatchedMountsOneWaitPerHungMount) {
  for (int hung : {1, 2}) {
    if (std::getenv("FILLMETER_HUNG_CASE") != std::to_string(hung)) continue;
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 50; ++i) {
      if (i == 25) text += "hangfs " + mount_point + " fuse.hangfs rw 0 0\n";
      if (i == 40 && hung == 2) text += "hangfs " + mount_point2 + " fuse.hangfs rw 0 0\n";
      // The root directory under a network type: watched, and it answers.
      text += "server:/export/" + std::to_string(i) + " / nfs4 rw 0 0\n";
      want.emplace_back("/");
    }
    const std::string list = write_list("fifty", text);
    const Scan s = scan(list, false);
    EXPECT_EQ(s.table, want);
    std::vector<std::string> gaps = {gap(mount_point)};
    if (hung == 2) gaps.push_back(gap(mount_point2));
    EXPECT_EQ(s.gaps, gaps);
    EXPECT_GE(s.seconds, hung * kWatchSeconds - 0.1);
    EXPECT_LT(s.seconds, hung * kWatchSeconds + 3);
    std::printf("scan of 50 watched mounts with %d hung: %.2f s\n", hung, s.seconds);
    std::remove(list.c_str());
  }
}

}  // namespace
