// Mount lists that open but cannot be read: the scan fails with the list's name and the
// system's message, as for a missing list, instead of reporting no mounts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform/platform.h"
#include "app/report/report.h"
#include "tests/scratch_folder.h"

namespace {

#ifdef _WIN32
TEST(UnreadableList, FailsWithTheSystemMessageAndAnEmptyTable) {
  // Windows refuses to open a directory at all; the open failure is tested elsewhere.
  GTEST_SKIP() << "a directory cannot be opened as a file here";
}
#else
FreeSpace any_query(const char*) {
  FreeSpace fs;
  fs.ok = true;
  fs.total_bytes = 1ull << 30;
  return fs;
}

TEST(UnreadableList, FailsWithTheSystemMessageAndAnEmptyTable) {
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  const std::string dir = scratch_path("fault_list_dir.tmp");
  mkdir(dir.c_str(), 0755);
  const Case cases[] = {
      {"a directory", dir, EISDIR},
      {"missing", scratch_path("fault_no_such_list.tmp"), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nmounts = 3;
    std::string err;
    EXPECT_FALSE(scan_mounts_from({c.path, any_query}, false, err));
    EXPECT_EQ(err, c.path + ": " + std::strerror(c.error));
    EXPECT_EQ(nmounts, 0);
  }
  // The report command turns it into its error line and exit code 1.
  MountSource saved = mount_source();
  mount_source() = {dir, any_query};
  const Result r = logic_run({});
  mount_source() = saved;
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(r.out.empty());
  ASSERT_EQ(r.err.size(), 1u);
  EXPECT_EQ(r.err[0], dir + ": " + std::strerror(EISDIR));
  rmdir(dir.c_str());
}
#endif

}  // namespace
