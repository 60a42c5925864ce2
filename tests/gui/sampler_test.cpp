// The sampler: sector totals summed over a file in the /proc/diskstats format, its signal
// handlers, its stop, and its pace.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/brisk.h"

namespace {

std::string write_temp(const std::string& content) {
  char path[] = "/tmp/fm_diskstats_XXXXXX";
  FILE* f = nullptr;
#ifdef _WIN32
  f = std::fopen(_mktemp(path), "wb");
#else
  int fd = mkstemp(path);
  if (fd >= 0) f = fdopen(fd, "wb");
#endif
  if (f == nullptr) return std::string();
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

TEST(DiskstatsTotals, SumsSectorsOfEveryCompleteLine) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"disk and partition both count",
       "   8       0 sda 100 5 2000 30 40 6 7000 80 0 90 110 0 0 0 0 0 0\n"
       "   8       1 sda1 10 1 300 3 4 1 500 8 0 9 11 0 0 0 0 0 0\n",
       {"2300", "7500"}},
      {"an old disk line counts, its four-field partition line does not",
       "   3    0 hda 1 2 3 4 5 6 7 8 9 10 11\n   3    1 hda1 1 2 3 4\n",
       {"3", "7"}},
      {"short and broken lines are skipped",
       "   8 0 sdb 1 2 3\nnot a line\n\n   8 16 sdc 0 0 40 0 0 0 60 0 0 0 0\n",
       {"40", "60"}},
      {"totals beyond 32 bits",
       "8 0 a 0 0 4294967296 0 0 0 1 0\n8 1 b 0 0 4294967296 0 0 0 18446744073709551614 0\n",
       {"8589934592", "18446744073709551615"}},
      {"an empty file", "", {"0", "0"}},
  };
  for (const Case& c : cases) {
    const std::string path = write_temp(c.content);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(bk_diskstats_totals(path.c_str()), c.want) << c.what;
    std::remove(path.c_str());
  }
}

TEST(DiskstatsTotals, MissingFileGivesZeros) {
  EXPECT_EQ(bk_diskstats_totals("/nonexistent/diskstats"), (std::vector<std::string>{"0", "0"}));
}

TEST(DiskstatsTotals, LogValuesAreTwoDecimalNumbers) {
  const std::vector<std::string> v = bk_log_values();
  ASSERT_EQ(v.size(), 2u);
  for (const std::string& s : v) {
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
  }
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The Windows C runtime resets a handler to the default action before running it; each
// handler must put itself back, or a second Ctrl+C ends the process without its last row.
TEST(SignalHandlers, PutThemselvesBack) {
  using Handler = void (*)(int);
  const struct {
    int signo;
    Handler handler;
  } cases[] = {{SIGINT, bk_on_sigint}, {SIGTERM, bk_on_sigterm}};
  for (const auto& c : cases) {
    std::signal(c.signo, SIG_DFL);  // as the runtime leaves it when the handler runs
    c.handler(c.signo);
    EXPECT_EQ(g_bk_stop.load(), 1) << c.signo;
    EXPECT_EQ(std::signal(c.signo, SIG_DFL), c.handler) << c.signo;
    g_bk_stop.store(0);
  }
}

// After bk_stop_common the thread leaves the log alone for good, so the exit handlers can
// write the last row and the log and its mutex can be destroyed safely.
TEST(Sampler, StopParksTheThreadBeforeTheLastRow) {
  const std::string path = write_temp("");
  ASSERT_FALSE(path.empty());
  g_opts.logging = path;
  g_opts.interval = 0.001;
  bk_log_identity() = {"app", {"r", "w"}};
  bk_start_common(nullptr, 0);  // a log alone never touches the display
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bk_stop_common();
  const std::vector<std::string> stopped = lines_of(path);
  ASSERT_GE(stopped.size(), 3u) << "a few samples were written";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lines_of(path), stopped) << "no row after the stop";

  bk_close_logger();
  bk_close_logger();
  const std::vector<std::string> rows = lines_of(path);
  ASSERT_EQ(rows.size(), stopped.size() + 1);
  EXPECT_EQ(rows[0], "timestamp,app,event,r,w");
  for (size_t i = 1; i + 1 < rows.size(); ++i) {
    EXPECT_NE(rows[i].find(",app,sample,"), std::string::npos) << rows[i];
  }
  EXPECT_EQ(rows.back().substr(rows.back().find(',')), ",app,shutdown,,");
  bk_stop_common();  // a second stop finds nothing to wait for
  std::remove(path.c_str());
  g_opts.logging.clear();
}

// An interval so short that adding it does not move the time still leaves a millisecond
// between samples, instead of rows as fast as the disk takes them.
TEST(Sampler, TinyIntervalSamplesAtMostOnceAMillisecond) {
  const std::string path = write_temp("");
  ASSERT_FALSE(path.empty());
  g_opts.logging = path;
  g_opts.interval = 1e-300;
  bk_log_identity() = {"app", {"r", "w"}};
  const auto started = std::chrono::steady_clock::now();
  bk_start_common(nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bk_stop_common();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  bk_close_logger();
  const std::vector<std::string> rows = lines_of(path);
  ASSERT_GE(rows.size(), 3u);  // the header, a sample at least, the shutdown row
  EXPECT_LE(rows.size() - 2, static_cast<size_t>(ms) + 1) << "samples in " << ms << " ms";
  std::remove(path.c_str());
  g_opts.logging.clear();
  g_opts.interval = 5.0;
}

}  // namespace
