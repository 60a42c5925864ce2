// Standard streams closed at start: each is filled, so that no file or socket opened later
// (a log, a helper's socket) takes its number, and a write to it fails as it would have.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/platform/platform.h"
#include "tests/scratch_folder.h"

namespace {

TEST(StdStreams, AClosedOneIsFilledSoThatNothingOpenedLaterTakesIt) {
  const std::string later_path = scratch_path("hang_streams.tmp");
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE(fd);
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    const DWORD kStd[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const HANDLE std_handle = GetStdHandle(kStd[fd]);
#endif
    const int saved = dup(fd);
    ASSERT_GE(saved, 0);
    close(fd);
    platform_guard_std_streams();
    const int later = open(later_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    errno = 0;
    const int wrote = static_cast<int>(write(fd, "x", 1));
    const int error = errno;
    close(later);
    dup2(saved, fd);
    close(saved);
#ifdef _WIN32
    SetStdHandle(kStd[fd], std_handle);
#endif
    EXPECT_GE(later, 3);
    EXPECT_EQ(wrote, -1);
    EXPECT_EQ(error, EBADF);
  }
  std::remove(later_path.c_str());
}

}  // namespace
