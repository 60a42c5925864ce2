// Free-space queries that never answer: the scan gives each one 2 seconds, skips it, and
// reports the rest. Fake queries that block stand in for hung mounts here; with
// FILLMETER_HUNG_MOUNT set (by fuse_test.sh, inside a mount namespace of its own) the
// real query is also run against a FUSE mount whose statfs never answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/fillmeter.h"
#include "app/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scan that ends within this time did not hang; the 2-second waits it may contain are
// far below it.
constexpr std::chrono::seconds kNoHang{20};

std::string write_list(const std::string& name, const std::string& text) {
  // The process id keeps copies of this program that run side by side apart.
  std::string path = "hang_" + name + "." + std::to_string(getpid()) + ".mounts.tmp";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

std::vector<std::string> table() {
  std::vector<std::string> got;
  for (int i = 0; i < nmounts; ++i) got.emplace_back(mounts[i].mount_point);
  return got;
}

// The fake query's behaviour per path: answer, fail, answer after a pause, or block
// until released. Every call is recorded; the calls run on the scan's worker threads.
struct Fake {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> asked;
  std::map<std::string, std::thread::id> asker;  // the thread that asked each path last
  bool released = false;
  int blocked_now = 0;  // calls inside a blocking path at the moment
};

Fake& fake() {
  static Fake* f = new Fake;  // blocked calls may outlive the test program's statics
  return *f;
}

FreeSpace answer(uint64_t total, uint64_t free_bytes) {
  FreeSpace fs;
  fs.ok = true;
  fs.total_bytes = total;
  fs.total_free_bytes = free_bytes;
  fs.avail_bytes = free_bytes;
  return fs;
}

constexpr uint64_t G = 1ull << 30;

// /hang... block until released, /never... blocks for good (the program must still end
// normally), /slow... answers after 300 ms, /fail... fails, any other path has 1 GiB with
// a quarter free.
FreeSpace fake_query(const char* path) {
  Fake& f = fake();
  const std::string p = path;
  {
    std::lock_guard<std::mutex> lock(f.mu);
    f.asked.push_back(p);
    f.asker[p] = std::this_thread::get_id();
  }
  if (p.rfind("/never", 0) == 0) {
    std::unique_lock<std::mutex> lock(f.mu);
    f.cv.wait(lock, [] { return false; });
  }
  if (p.rfind("/hang", 0) == 0) {
    std::unique_lock<std::mutex> lock(f.mu);
    ++f.blocked_now;
    f.cv.wait(lock, [&] { return f.released; });
    --f.blocked_now;
    f.cv.notify_all();
    return answer(2 * G, G);  // the late answer, which nobody may read any more
  }
  if (p.rfind("/slow", 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return answer(G, G / 2);
  }
  if (p.rfind("/fail", 0) == 0) return FreeSpace{};
  return answer(G, G / 4);
}

int times_asked(const std::string& path) {
  Fake& f = fake();
  std::lock_guard<std::mutex> lock(f.mu);
  int n = 0;
  for (const std::string& a : f.asked) n += a == path;
  return n;
}

// Lets every blocked call return and waits until they have.
void release_and_wait() {
  Fake& f = fake();
  std::unique_lock<std::mutex> lock(f.mu);
  f.released = true;
  f.cv.notify_all();
  ASSERT_TRUE(f.cv.wait_for(lock, kNoHang, [&] { return f.blocked_now == 0; }));
}

struct Timed {
  bool ok;
  double seconds;
};

Timed scan_timed(const std::string& list, bool all, FreeSpaceQuery query) {
  std::string err;
  const Clock::time_point t0 = Clock::now();
  const bool ok = scan_mounts_from(list.c_str(), all, query, err);
  const std::chrono::duration<double> took = Clock::now() - t0;
  EXPECT_TRUE(ok) << err;
  return {ok, took.count()};
}

TEST(HungQuery, IsSkippedAfterItsWaitAndTheRestIsReported) {
  // The tmpfs record is a pseudo file system: it would block if it were asked at all.
  const std::string list = write_list("hung",
                                      "tmpfs /hang-pseudo tmpfs rw 0 0\n"
                                      "/dev/a /a ext4 rw 0 0\n"
                                      "/dev/h /hang-1 nfs rw 0 0\n"
                                      "/dev/b /b ext4 rw 0 0\n"
                                      "/dev/h /hang-2 fuse rw 0 0\n"
                                      "/dev/s /slow nfs4 rw 0 0\n"
                                      "/dev/f /fail ext4 rw 0 0\n"
                                      "/dev/c /c ext4 rw 0 0\n");
  const std::vector<std::string> want = {"/a", "/b", "/slow", "/c"};

  // Each hung query costs its own wait; a query that answers in 300 ms is kept.
  Timed first = scan_timed(list, false, fake_query);
  EXPECT_LT(first.seconds, std::chrono::duration<double>(kNoHang).count());
  EXPECT_EQ(table(), want);
  EXPECT_EQ(times_asked("/hang-pseudo"), 0);
  EXPECT_EQ(times_asked("/hang-1"), 1);
  EXPECT_EQ(times_asked("/hang-2"), 1);
  EXPECT_EQ(times_asked("/c"), 1);
  ASSERT_EQ(nmounts, 4);
  EXPECT_EQ(mounts[2].total_bytes, G);
  EXPECT_EQ(mounts[2].used_pct, 50);

  // While their first queries still hang, the two mounts are not asked again.
  Timed second = scan_timed(list, false, fake_query);
  EXPECT_EQ(table(), want);
  EXPECT_EQ(times_asked("/hang-1"), 1);
  EXPECT_EQ(times_asked("/hang-2"), 1);
  EXPECT_EQ(times_asked("/a"), 2);
  // With --all the pseudo record is asked, and it hangs like the others.
  Timed all = scan_timed(list, true, fake_query);
  EXPECT_EQ(table(), want);
  EXPECT_EQ(times_asked("/hang-pseudo"), 1);

  // The late answers land in memory the scans gave up on (the sanitizers watch this);
  // afterwards the mounts are asked again and, answering now, are reported.
  release_and_wait();
  // Each worker that was given up on unmarks its path right after its call returns, so
  // the three paths come back one by one.
  const std::vector<std::string> every = {"/hang-pseudo", "/a",    "/hang-1", "/b",
                                          "/hang-2",      "/slow", "/c"};
  Timed later{};
  const Clock::time_point until = Clock::now() + kNoHang;
  do {
    later = scan_timed(list, true, fake_query);
  } while (table() != every && Clock::now() < until);
  EXPECT_EQ(table(), every);
  EXPECT_GE(times_asked("/hang-1"), 2);
  std::printf(
      "scan times: %.2f s with two hung queries, %.2f s and %.2f s while they hang, "
      "%.2f s after they returned\n",
      first.seconds, second.seconds, all.seconds, later.seconds);
  std::remove(list.c_str());
}

TEST(HungQuery, ThatNeverReturnsDoesNotKeepTheProgramFromEnding) {
  // The worker stuck here is still stuck when the test program exits; ctest's timeout
  // would catch an exit that waits for it.
  const std::string list =
      write_list("never", "/dev/n /never fuse.sshfs rw 0 0\n/dev/d /d ext4 rw 0 0\n");
  scan_timed(list, false, fake_query);
  EXPECT_EQ(table(), std::vector<std::string>{"/d"});
  std::remove(list.c_str());
}

// The records of a generated list and what the fake says of each: a record-by-record
// scan of this list would ask every record that is not pseudo, in order, until the
// table is full.
struct Case {
  const char* name;
  int records;
  int fail_every;    // every n-th record's query fails (0: none)
  int pseudo_every;  // every n-th record is tmpfs (0: none)
};

TEST(Rounds, AskExactlyWhatARecordByRecordScanAsks) {
  const Case cases[] = {
      {"empty", 0, 0, 0},       {"one", 1, 0, 0},      {"chunk-1", 31, 0, 0},
      {"chunk", 32, 0, 0},      {"chunk+1", 33, 0, 0}, {"full-1", 255, 0, 0},
      {"full", 256, 0, 0},      {"full+1", 257, 0, 0}, {"fails", 300, 7, 0},
      {"all-fail", 300, 1, 0},  {"pseudo", 400, 0, 3}, {"mixed", 600, 5, 4},
      {"fail-tail", 260, 0, 0},
  };
  for (int repeat = 0; repeat < 20; ++repeat) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string text;
      std::vector<std::string> want_asked, want_table;
      for (int i = 1; i <= c.records; ++i) {
        const bool pseudo = c.pseudo_every && i % c.pseudo_every == 0;
        const bool fails = c.fail_every && i % c.fail_every == 0;
        const std::string mp = (fails ? "/fail" : "/m") + std::to_string(i);
        // Local and network types side by side: the answers asked on the scanning
        // thread and those of the worker must still land in list order.
        text += "dev " + mp + (pseudo ? " tmpfs" : i % 3 == 0 ? " ext4" : " nfs") + " rw 0 0\n";
        if (pseudo || want_table.size() == 256) continue;
        want_asked.push_back(mp);
        if (!fails) want_table.push_back(mp);
      }
      const std::string list = write_list("rounds", text);
      {
        std::lock_guard<std::mutex> lock(fake().mu);
        fake().asked.clear();
      }
      Timed t = scan_timed(list, false, fake_query);
      // A lost hand-over between the scan and its worker would show as a 2-second wait
      // and a missing entry.
      EXPECT_LT(t.seconds, 1.5);
      EXPECT_EQ(table(), want_table);
      // The two threads ask side by side, so only what was asked is compared, not when.
      std::lock_guard<std::mutex> lock(fake().mu);
      std::vector<std::string> asked = fake().asked;
      std::sort(asked.begin(), asked.end());
      std::sort(want_asked.begin(), want_asked.end());
      EXPECT_EQ(asked, want_asked);
      std::remove(list.c_str());
    }
  }
}

// Local file systems of the kernel answer from memory and are asked on the scanning
// thread; anything that may wait on a daemon or a network goes to the watched worker.
TEST(Rounds, LocalFileSystemsAreAskedHereAndTheRestOnTheWorker) {
  const struct {
    const char* type;
    bool here;
  } kCases[] = {
      {"ext4", true},  {"ext2", true},  {"xfs", true},         {"btrfs", true},
      {"nfs", false},  {"cifs", false}, {"fuse.sshfs", false}, {"9p", false},
      {"vfat", false}, {"Ext4", false}, {"ext4x", false},      {"tmpfs", false},
  };
  std::string text;
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    text += "dev /t" + std::to_string(i) + " " + kCases[i].type + " rw 0 0\n";
  }
  const std::string list = write_list("askers", text);
  // The local ones go to their own query, which the program points at the direct one.
  static std::vector<std::string> prompt_asked;
  prompt_asked.clear();
  const FreeSpaceQuery prompt = [](const char* path) {
    prompt_asked.emplace_back(path);
    return fake_query(path);
  };
  std::string err;
  ASSERT_TRUE(scan_mounts_from(list.c_str(), true, fake_query, prompt, err)) << err;
  ASSERT_EQ(nmounts, int(sizeof kCases / sizeof kCases[0]));
  std::lock_guard<std::mutex> lock(fake().mu);
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const std::string path = "/t" + std::to_string(i);
    EXPECT_EQ(fake().asker[path] == std::this_thread::get_id(), kCases[i].here) << kCases[i].type;
    EXPECT_EQ(std::count(prompt_asked.begin(), prompt_asked.end(), path), kCases[i].here ? 1 : 0)
        << kCases[i].type;
  }
  EXPECT_EQ(mount_source().prompt_query, platform_free_space_direct);
  std::remove(list.c_str());
}

// The real query against a FUSE mount that never answers, set up by fuse_test.sh.
class HungMount : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mp = std::getenv("FILLMETER_HUNG_MOUNT");
    const char* log = std::getenv("FILLMETER_HUNG_LOG");
    if (!mp || !log) GTEST_SKIP() << "needs a hung mount: run by tests/hang/fuse_test.sh";
    mount_point = mp;
    log_path = log;
  }
  // How many statfs requests the hung file system has received so far.
  int requests() {
    std::ifstream in(log_path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("statfs ", 0) == 0;
    return n;
  }
  std::string mount_point, log_path;
};

TEST_F(HungMount, LeftOutAsPseudoItIsNeverAsked) {
  const std::string list = write_list(
      "pseudo-real", "hangfs " + mount_point + " tmpfs rw 0 0\n/dev/root / ext4 rw 0 0\n");
  const int before = requests();
  Timed t = scan_timed(list, false, platform_free_space);
  EXPECT_EQ(table(), std::vector<std::string>{"/"});
  EXPECT_EQ(requests(), before);
  std::printf("scan with the hung mount left out: %.3f s\n", t.seconds);
  std::remove(list.c_str());
}

TEST_F(HungMount, AskedOnceThenSkippedWhileItHangs) {
  const std::string list = write_list(
      "real", "/dev/root / ext4 rw 0 0\nhangfs " + mount_point + " fuse.hangfs rw 0 0\n");
  const int before = requests();
  Timed first = scan_timed(list, false, platform_free_space);
  EXPECT_EQ(table(), std::vector<std::string>{"/"});
  Timed second = scan_timed(list, false, platform_free_space);
  EXPECT_EQ(table(), std::vector<std::string>{"/"});
  EXPECT_EQ(requests(), before + 1);
  EXPECT_LT(first.seconds, std::chrono::duration<double>(kNoHang).count());
  std::printf("scan with the hung mount: %.2f s, again while it hangs: %.3f s\n", first.seconds,
              second.seconds);
  std::remove(list.c_str());
}

}  // namespace
