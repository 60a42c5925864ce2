// Free-space queries that never answer: the watch gives a whole batch one deadline, leaves
// out what has not answered by then, and answers the rest, however many hang. Fake queries
// that block stand in for hung mounts here; they run where the platform runs its watched
// queries (helper processes on Linux, threads on Windows), so they keep their records in
// files and call only what is safe after a fork. With FILLMETER_HUNG_MOUNT set (by
// fuse_test.sh, inside a mount namespace of its own) the real query is also run against
// FUSE mounts whose statfs or lookup never answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "tests/scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The watch of this program, shortened so that its waits take a fraction of a second;
// watch_ms reads it on its first call, after this.
constexpr double kWatch = 0.3;
const bool g_watch_set = [] { return putenv(const_cast<char*>("FILLMETER_WATCH_MS=300")) == 0; }();

// A batch or scan that ends within this time did not hang.
constexpr double kNoHang = 20;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The files live in the program's scratch folder, named in full: the helpers that ask the
// fake work in "/". The process id keeps the fake paths of copies of this program that run
// side by side apart, since their stuck queries are known to every run of the user.
std::string scratch(const std::string& name) { return scratch_path("hang_" + name + ".tmp"); }
std::string tagged(const std::string& path) { return path + "~" + std::to_string(getpid()); }

void make_dir(const std::string& path) {
#ifdef _WIN32
  mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0755);
#endif
}

std::string write_list(const std::string& name, const std::string& text) {
  std::string path = scratch(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Where the fake writes one line per query it is asked, the file whose existence releases
// the /hang queries, and the files by which a /brief query and a /trigger query meet. Set
// before the first query, so helpers see them too.
std::string g_asked_log;
std::string g_release_file;
std::string g_brief_inside, g_brief_go, g_brief_done;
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

// True in a helper whose test program has ended: its blocked queries give up then, so that
// a test that fails before it releases them leaves nothing behind. A thread ends with the
// program anyway.
// Set when the tests are over, so that fake hung queries on the watch's threads give up.
std::atomic<bool> g_tests_over{false};

bool orphaned() {
#ifdef _WIN32
  return g_tests_over.load();
#else
  return getppid() != g_parent;
#endif
}

void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

// Waits until the file exists, for 10 s at most.
void wait_for(const std::string& path) {
  for (int i = 0; i < 10000 && access(path.c_str(), F_OK) != 0; ++i) usleep(1000);
}

// /hang... blocks until the release file exists and then has 2 GiB; /never... blocks as
// long as this test program lives, and so does /hang at most; /die... ends the helper that asks it
// (Linux); /slow... answers after 50 ms; /brief... waits inside its query until a /trigger... query
// has started, which waits until the /brief one is done; /fail... fails; /n<k> has k GiB with a
// quarter free; any other path 1 GiB with a quarter free. Every query but the many /n and /fail
// ones is written to the log.
FreeSpace fake_query(const char* path) {
  if (std::strncmp(path, "/n", 2) != 0 && std::strncmp(path, "/fail", 5) != 0) {
    const int fd = open(g_asked_log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) {
      const std::string line = std::string(path) + "\n";
      (void)!write(fd, line.data(), line.size());
      close(fd);
    }
  }
  if (std::strncmp(path, "/never", 6) == 0) {
    while (!orphaned()) usleep(20000);
  }
  if (std::strncmp(path, "/brief", 6) == 0) {
    touch(g_brief_inside);
    wait_for(g_brief_go);
    touch(g_brief_done);
  }
  if (std::strncmp(path, "/trigger", 8) == 0) {
    touch(g_brief_go);
    wait_for(g_brief_done);
  }
  if (std::strncmp(path, "/hang", 5) == 0) {
    while (access(g_release_file.c_str(), F_OK) != 0 && !orphaned()) usleep(10000);
    return answer(2 * G, G);
  }
#ifndef _WIN32
  if (std::strncmp(path, "/die", 4) == 0) kill(getpid(), SIGKILL);
#endif
  if (std::strncmp(path, "/slow", 5) == 0) {
    usleep(50000);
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
    ASSERT_TRUE(g_watch_set);
    ASSERT_EQ(watch_ms(), 300);
    g_asked_log = scratch("asked");
    g_release_file = scratch("release");
    g_brief_inside = scratch("brief-inside");
    g_brief_go = scratch("brief-go");
    g_brief_done = scratch("brief-done");
    for (const std::string* f :
         {&g_asked_log, &g_release_file, &g_brief_inside, &g_brief_go, &g_brief_done}) {
      std::remove(f->c_str());
    }
#ifndef _WIN32
    g_parent = getpid();
#endif
  }
  static void TearDownTestSuite() {
    g_tests_over = true;
    for (const std::string* f :
         {&g_asked_log, &g_release_file, &g_brief_inside, &g_brief_go, &g_brief_done}) {
      std::remove(f->c_str());
    }
  }
};

struct Asked {
  std::vector<std::string> paths;
  std::vector<WatchedQuery> batch;
  double seconds = 0;
};

Asked ask(const std::vector<std::string>& paths, FreeSpaceQuery query = fake_query) {
  Asked a;
  a.paths = paths;
  for (const std::string& p : a.paths) a.batch.push_back(WatchedQuery{p.c_str(), {}, false, {}});
  const Clock::time_point t0 = Clock::now();
  platform_free_space_watched(query, a.batch.data(), a.batch.size());
  a.seconds = seconds_since(t0);
  return a;
}

std::vector<bool> answered(const Asked& a) {
  std::vector<bool> got;
  for (const WatchedQuery& q : a.batch) got.push_back(q.answered);
  return got;
}

// 300 paths with ten hung ones among them, some side by side and two at the end, a slow
// one and a failing one.
std::vector<std::string> crowd() {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    switch (i) {
      case 3:
      case 4:
      case 50:
      case 51:
      case 52:
      case 120:
      case 180:
      case 240:
      case 298:
      case 299:
        paths.push_back(tagged("/hang-" + std::to_string(i)));
        break;
      case 10:
        paths.push_back(tagged("/slow"));
        break;
      case 20:
        paths.push_back(tagged("/fail"));
        break;
      default:
        paths.push_back(tagged("/n" + std::to_string(i + 1)));
    }
  }
  return paths;
}

bool is_hung(const std::string& path) { return path.compare(0, 5, "/hang") == 0; }

TEST_F(Watch, TenHungAmongThreeHundredCostOneWatchAndTheRestIsAnswered) {
  const std::vector<std::string> paths = crowd();
  std::vector<bool> want;
  for (const std::string& p : paths) want.push_back(!is_hung(p));

  // The hung queries share one deadline; one that answers after 50 ms is kept.
  const Asked first = ask(paths);
  EXPECT_EQ(answered(first), want);
  EXPECT_GE(first.seconds, kWatch - 0.05);
  EXPECT_LT(first.seconds, 2 * kWatch);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(first.batch[i].not_asked, "");
    if (i != 10 && i != 20 && !is_hung(paths[i])) {
      EXPECT_EQ(first.batch[i].answer.total_bytes, (i + 1) * G);
    }
  }
  EXPECT_EQ(first.batch[10].answer.total_bytes, G);
  EXPECT_TRUE(first.batch[10].answer.ok);
  EXPECT_FALSE(first.batch[20].answer.ok);

  // While their first queries still hang, the hung paths are not asked again and cost no
  // wait; the others are asked again.
  const Asked second = ask(paths);
  EXPECT_EQ(answered(second), want);
  EXPECT_LT(second.seconds, kWatch / 2);
  EXPECT_EQ(times_asked(paths[3]), 1);
  EXPECT_EQ(times_asked(paths[51]), 1);
  EXPECT_EQ(times_asked(paths[299]), 1);
  EXPECT_EQ(times_asked(paths[10]), 2);
  EXPECT_EQ(second.batch[299].not_asked, "");

  // Once the hung queries have returned, the paths are asked again and answer.
  std::fclose(std::fopen(g_release_file.c_str(), "w"));
  Asked later;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(int(kNoHang));
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = ask(paths);
  } while (answered(later) != std::vector<bool>(paths.size(), true) && Clock::now() < until);
  EXPECT_EQ(answered(later), std::vector<bool>(paths.size(), true));
  EXPECT_EQ(later.batch[3].answer.total_bytes, 2 * G);
  EXPECT_EQ(later.batch[299].answer.total_bytes, 2 * G);
  EXPECT_GE(times_asked(paths[3]), 2);
  std::printf("watched batch of 300: %.3f s with ten hung queries, %.3f s while they hang\n",
              first.seconds, second.seconds);
}

// A long row of hung paths ahead of the rest: they are passed over a few at a time, not
// one after another, so the paths after them are still asked within the watch.
TEST_F(Watch, RowOfHungPathsDoesNotKeepThePathsAfterItFromBeingAsked) {
  std::vector<std::string> paths;
  std::vector<bool> want;
  for (int i = 0; i < 160; ++i) {
    paths.push_back(i < 60 ? tagged("/never-row-" + std::to_string(i))
                           : tagged("/n" + std::to_string(i + 1)));
    want.push_back(i >= 60);
  }
  const Asked a = ask(paths);
  EXPECT_EQ(answered(a), want);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(a.batch[i].not_asked, "");
    if (i >= 60) {
      EXPECT_EQ(a.batch[i].answer.total_bytes, (i + 1) * G);
    }
  }
  int got = 0;
  for (bool b : answered(a)) got += b;
  std::printf("watched batch of 160 behind a row of 60 hung: %d answered in %.3f s\n", got,
              a.seconds);
}

TEST_F(Watch, QueryThatNeverReturnsDoesNotKeepTheProgramFromEnding) {
  // The query stuck here is still stuck when the test program exits; ctest's timeout
  // would catch an exit that waits for it.
  const Asked a = ask({tagged("/never"), "/d"});
  EXPECT_EQ(answered(a), (std::vector<bool>{false, true}));
}

// The system's volumes where there is no mount list, as the Windows build lists them: a
// network drive whose query never answers is left out after the watch, and the local and
// the other network volumes are reported with the type their query named.
FreeSpace named_query(const char* path) {
  FreeSpace fs = fake_query(path);
  if (fs.ok) std::memcpy(fs.fs_type, "NTFS", 5);
  return fs;
}

TEST_F(Watch, VolumeWhoseQueryNeverAnswersIsLeftOutAndTheRestIsReported) {
  static const std::vector<Volume> kVolumes = {{"/n3-local", false, {}},
                                               {tagged("/never-remote"), true, {}},
                                               {tagged("/n5-remote"), true, {}}};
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
  EXPECT_GE(seconds, kWatch - 0.05);
  EXPECT_LT(seconds, kNoHang);
  ASSERT_EQ(nmounts, 2);
  EXPECT_STREQ(mounts[0].mount_point, "/n3-local");
  EXPECT_EQ(mounts[0].total_bytes, 3 * G);
  EXPECT_EQ(mounts[1].mount_point, tagged("/n5-remote"));
  EXPECT_STREQ(mounts[1].fs_type, "NTFS");
  std::vector<std::string> lines;
  gap_lines(lines);
  EXPECT_EQ(lines, std::vector<std::string>{"fillmeter: " + tagged("/never-remote") +
                                            ": no answer in 0.3 s, left out"});
}

// Batches around the sizes at which the paths are sent and the replies read in several
// goes: every path answered, each with its own answer, in order.
TEST_F(Watch, EveryPathOfABatchGetsItsOwnAnswer) {
  for (size_t n : {0, 1, 63, 64, 65, 300, 2000}) {
    SCOPED_TRACE(n);
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) {
      // Long paths fill the socket's buffer sooner.
      paths.push_back(i % 7 == 3
                          ? tagged("/fail" + std::to_string(i))
                          : tagged("/n" + std::to_string(i + 1) + "/" + std::string(i % 500, 'p')));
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

// The helpers work in "/": a relative path is asked where this program works, here the
// scratch folder for the length of the question.
TEST_F(Watch, RelativePathIsAskedWhereThisProgramWorks) {
  const std::string name = "hang_relative.tmp";
  char was[4096];
  ASSERT_NE(getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(chdir(scratch_folder().c_str()), 0);
  make_dir(name);
  const Asked a = ask({name}, platform_free_space);
  rmdir(name.c_str());
  ASSERT_EQ(chdir(was), 0);
  ASSERT_TRUE(a.batch[0].answered);
  EXPECT_TRUE(a.batch[0].answer.ok);
}

#ifndef _WIN32
// A path longer than the system resolves at once (a mount point may be) is asked a level at
// a time; one that is not there fails with the system's error instead of being dropped.
TEST_F(Watch, PathLongerThanTheSystemResolvesAtOnceIsAsked) {
  const std::string name(250, 'd');
  std::string path = scratch_folder();
  std::vector<std::string> made;
  char was[4096];
  ASSERT_NE(getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(chdir(path.c_str()), 0);
  while (path.size() <= 5000) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
    path += "/" + name;
    made.push_back(path);
  }
  const Asked a = ask({path, path + "/gone"}, platform_free_space);
  for (size_t i = made.size(); i-- > 0;) {
    ASSERT_EQ(chdir(".."), 0);
    rmdir(name.c_str());
  }
  ASSERT_EQ(chdir(was), 0);
  EXPECT_EQ(answered(a), (std::vector<bool>{true, true}));
  EXPECT_TRUE(a.batch[0].answer.ok);
  EXPECT_GT(a.batch[0].answer.total_bytes, 0u);
  EXPECT_FALSE(a.batch[1].answer.ok);
  EXPECT_EQ(a.batch[1].answer.error, ENOENT);
}
#endif

#ifdef _WIN32
TEST_F(Watch, PathsThatCannotBeAskedAreToldWhyWithoutAWait) {
  GTEST_SKIP() << "a thread cannot be made to fail to start here";
}
#else
// A helper that dies inside a query is replaced for the paths after it; one that dies
// again at the same path has failed that query.
TEST_F(Watch, HelperThatDiesIsReplacedAndItsPathFails) {
  const Asked a = ask({tagged("/n1"), tagged("/die"), tagged("/n3"), tagged("/n4")});
  EXPECT_EQ(answered(a), std::vector<bool>(4, true));
  EXPECT_FALSE(a.batch[1].answer.ok);
  EXPECT_EQ(a.batch[3].answer.total_bytes, 4 * G);
  EXPECT_LT(a.seconds, kWatch / 2);
}

FreeSpace other_run_query(const char* path) { return fake_query(path); }

// A path that another run is asking at the same moment comes back busy at first; asked
// again after the stall time, once that query is over, it is answered, not presumed stuck.
TEST_F(Watch, PathThatAnotherRunIsAskingAtTheSameMomentIsAnswered) {
  const std::string path = tagged("/brief");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another query function: the child does not share this process's idle helper.
    ask({path}, other_run_query);
    _exit(0);
  }
  wait_for(g_brief_inside);
  const Asked a = ask({path, tagged("/trigger")});
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(answered(a), (std::vector<bool>{true, true}));
  EXPECT_TRUE(a.batch[0].answer.ok);
  EXPECT_EQ(times_asked(path), 2);
  EXPECT_LT(a.seconds, kWatch / 2);
}

bool g_asked_in_process = false;

FreeSpace noting_query(const char* path) {
  g_asked_in_process = true;
  return fake_query(path);
}

// Where no helper can be started (here: no descriptor is left for its socket), the paths
// are not asked at all, and each says why; the query is never run in this process, where a
// hung one would hang it. Checked in a child, whose descriptors may run out.
TEST_F(Watch, PathsThatCannotBeAskedAreToldWhyWithoutAWait) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit few{64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    while (dup(0) >= 0) {
    }
    const Asked a = ask({tagged("/hang-alone"), tagged("/n1")}, noting_query);
    int bad = 0;
    for (const WatchedQuery& q : a.batch) {
      if (q.answered || q.not_asked != std::strerror(EMFILE)) bad |= 1;
    }
    if (g_asked_in_process) bad |= 2;
    if (a.seconds >= kWatch / 2) bad |= 4;
    _exit(bad);
  }
  int status = 0;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(int(kNoHang));
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < until) usleep(10000);
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the batch without a helper hung";
  }
  ASSERT_TRUE(WIFEXITED(status));
  // 1: a path answered or without the reason; 2: asked in process; 4: it waited.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The real query against FUSE mounts that never answer, set up by fuse_test.sh; every
// case runs in a process of its own, with the mounts' earlier queries released.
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
  // How many statfs requests the first hung file system has received so far.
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
    return "fillmeter: " + mp + ": no answer in 0.3 s, left out";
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
  EXPECT_GE(first.seconds, kWatch - 0.05);
  EXPECT_LT(first.seconds, kNoHang);
  EXPECT_LT(second.seconds, kWatch / 2);
  std::printf("scan with the hung mount: %.3f s, again while it hangs: %.3f s\n", first.seconds,
              second.seconds);
  std::remove(list.c_str());
}

// Watched mounts that answer around two hung ones: the two share one wait, and every other
// mount is reported.
TEST_F(HungMount, TwoHungAmongFiftyWatchedMountsCostOneWait) {
  const std::string dir = scratch("fifty-dirs");
  make_dir(dir);
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; i < 50; ++i) {
    if (i == 25) text += "hangfs " + mount_point + " fuse.hangfs rw 0 0\n";
    if (i == 40) text += "hangfs " + mount_point2 + " fuse.hangfs rw 0 0\n";
    // A directory of this machine under a network type: watched, and it answers.
    const std::string mp = dir + "/" + std::to_string(i);
    make_dir(mp);
    text += "server:/export/" + std::to_string(i) + " " + mp + " nfs4 rw 0 0\n";
    want.push_back(mp);
  }
  const std::string list = write_list("fifty", text);
  const Scan s = scan(list, false);
  EXPECT_EQ(s.table, want);
  EXPECT_EQ(s.gaps, (std::vector<std::string>{gap(mount_point), gap(mount_point2)}));
  EXPECT_GE(s.seconds, kWatch - 0.05);
  EXPECT_LT(s.seconds, 2 * kWatch);
  std::printf("scan of 50 watched mounts with two hung: %.3f s\n", s.seconds);
  std::remove(list.c_str());
  for (const std::string& mp : want) rmdir(mp.c_str());
  rmdir(dir.c_str());
}

// A mount below a FUSE mount whose lookups hang: the walk to it hangs before its own file
// system is reached, and the watch leaves it out like any other.
TEST_F(HungMount, PathWhoseLookupHangsIsLeftOut) {
  const char* sub = std::getenv("FILLMETER_HUNG_SUB");
  if (sub == nullptr) GTEST_SKIP() << "needs a mount below a hung lookup (fuse_test.sh)";
  WatchedQuery q{sub, {}, false, {}};
  const Clock::time_point t0 = Clock::now();
  platform_free_space_watched(platform_free_space, &q, 1);
  const double seconds = seconds_since(t0);
  EXPECT_FALSE(q.answered);
  EXPECT_EQ(q.not_asked, "");
  EXPECT_LT(seconds, 2 * kWatch);
  std::printf("query below a hung lookup: %.3f s\n", seconds);
}

}  // namespace
