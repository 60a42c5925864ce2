// A long mount list has its direct mounts asked while it is still being read: the results
// are those of a list read whole, and a query the rest of the list says not to ask never
// holds up the scan.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "tests/scratch_folder.h"
#include "tests/shared_log.h"

namespace {

// The fake query answers every path with 1 GiB, half of it free, and records each path it
// is asked, in whichever process asks it; a path that begins with /stuck waits at the gate.
FreeSpace fake_query(const char* path) {
  shared_log_add(path);
  if (std::string(path).rfind("/stuck", 0) == 0) shared_log_wait_at_gate();
  FreeSpace fs;
  fs.ok = true;
  fs.total_bytes = 1ull << 30;
  fs.total_free_bytes = 1ull << 29;
  fs.avail_bytes = 1ull << 29;
  return fs;
}

// The watch answers each path with a tenth of the fake's size, so that an entry shows
// which of the two asked it.
std::vector<std::string> g_watched;

void fake_watch(FreeSpaceQuery, WatchedQuery* batch, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    g_watched.emplace_back(batch[i].path);
    batch[i].answered = true;
    batch[i].answer.ok = true;
    batch[i].answer.total_bytes = 100ull << 20;
  }
}

// A list of count direct mounts /m0, /m1, ..., with the given lines put in before the
// mount of their number.
std::string long_list(int count, const std::map<int, std::string>& extra) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (auto it = extra.find(i); it != extra.end()) text += it->second;
    text += "/dev/d" + std::to_string(i) + " /m" + std::to_string(i) + " ext4 rw 0 0\n";
  }
  return text;
}

std::map<std::string, uint64_t> sizes_of_entries() {
  std::map<std::string, uint64_t> sizes;
  for (const ScanEntry& e : scan_entries()) sizes[e.mount_point] = e.figures.total_bytes;
  return sizes;
}

class EarlyQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_log_clear();
    g_watched.clear();
  }
  std::string err;
};

TEST_F(EarlyQueries, ALongListGivesWhatTheWholeListSays) {
  // /early is listed long before the NFS mount stacked on it, /deep long before the NFS
  // mount above it: both are asked directly as far as the list has told when they come,
  // and the list's end says otherwise.
  const std::string text = long_list(1000, {{5, "/dev/e /early ext4 rw 0 0\n"},
                                            {6, "/dev/f /deep/down ext4 rw 0 0\n"},
                                            {990, "srv:/a /early nfs rw 0 0\n"},
                                            {991, "srv:/b /deep nfs4 rw 0 0\n"}});
  const std::string path = scratch_path("early_long.tmp");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  ASSERT_TRUE(scan_mounts_from({path, fake_query, fake_watch}, false, err)) << err;
  std::map<std::string, uint64_t> want;
  for (int i = 0; i < 1000; ++i) want["/m" + std::to_string(i)] = 1ull << 30;
  want["/deep/down"] = 100ull << 20;  // below a mount that may hang: under the watch
  want["/early"] = 100ull << 20;      // the NFS mount on top, not the one it hides
  want["/deep"] = 100ull << 20;
  EXPECT_EQ(sizes_of_entries(), want);
  ASSERT_EQ(scan_entries().size(), 1003u);
  EXPECT_EQ(scan_entries()[6].mount_point, "/deep/down");
  EXPECT_EQ(scan_entries()[991].mount_point, "/early");
  EXPECT_EQ(g_watched, (std::vector<std::string>{"/deep/down", "/early", "/deep"}));
  // Each direct mount asked once.
  std::map<std::string, int> asked;
  for (const std::string& p : shared_log_paths()) {
    if (p != "/early" && p != "/deep/down") ++asked[p];
  }
  ASSERT_EQ(asked.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(asked["/m" + std::to_string(i)], 1) << i;
  std::remove(path.c_str());
}

#ifndef _WIN32
TEST_F(EarlyQueries, AQueryTheListsEndDropsIsNotWaitedFor) {
  // The list comes through a pipe, its last lines only once the early query of /stuck is
  // waiting: the scan learns that a hung NFS mount is stacked on it while it waits. The
  // first part is longer than one read of the list, so that the scan has begun on it.
  const std::string path = scratch_path("early_fifo.tmp");
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string head = long_list(1500, {{3, "/dev/s /stuck ext4 rw 0 0\n"}});
  shared_log_set_gate(false);
  bool asked_early = false;  // the query of /stuck waits before the list is whole
  std::thread writer([&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    std::fflush(f);
    for (int i = 0; i < 20000 && !shared_log_someone_waits(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    asked_early = shared_log_someone_waits();
    std::fputs("srv:/s /stuck nfs rw 0 0\n/dev/z /after ext4 rw 0 0\n", f);
    std::fclose(f);
  });
  const bool scanned = scan_mounts_from({path, fake_query, fake_watch}, false, err);
  const bool gave_up = shared_log_gave_up();
  shared_log_set_gate(true);
  writer.join();
  ASSERT_TRUE(scanned) << err;
  EXPECT_TRUE(asked_early);
  EXPECT_FALSE(gave_up);
  const std::map<std::string, uint64_t> sizes = sizes_of_entries();
  EXPECT_EQ(sizes.size(), 1502u);
  EXPECT_EQ(sizes.at("/stuck"), 100ull << 20);
  EXPECT_EQ(sizes.at("/m1499"), 1ull << 30);
  EXPECT_EQ(sizes.at("/after"), 1ull << 30);
  EXPECT_EQ(g_watched, (std::vector<std::string>{"/stuck"}));
  std::remove(path.c_str());
}
#endif

}  // namespace
