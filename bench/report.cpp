// Scan and report of a 256-entry mount list with a fake free-space query, in process.
// Prints the time of one report in microseconds; the whole program's time against the
// other tools' is bench/df_compare.sh's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "app/report/report.h"

namespace {

// Sizes vary with the path so that every sort key has work to do; cheap, so that the
// figure is fillmeter's own time.
FreeSpace fake_query(const char* path) {
  const size_t n = std::strlen(path);
  const uint64_t h = n < 8 ? n : uint64_t(path[n - 6]) * 7919 + uint64_t(path[n - 7]) * 104729 + n;
  FreeSpace fs;
  fs.ok = true;
  fs.total_bytes = (h % 4000 + 1) << 30;
  fs.total_free_bytes = fs.total_bytes / 100 * (h % 101);
  fs.avail_bytes = fs.total_free_bytes;
  return fs;
}

}  // namespace

int main() {
  const char* list = "bench_report_mounts.tmp";
  FILE* f = std::fopen(list, "w");
  if (!f) {
    std::perror(list);
    return 1;
  }
  for (int i = 0; i < 256; ++i) {
    std::fprintf(f, "/dev/disk%d /srv/volumes/v%03d/data ext4 rw,relatime,errors=remount-ro 0 %d\n",
                 i, i, i % 3);
  }
  std::fclose(f);

  const SortKey keys[] = {SortKey::used, SortKey::free, SortKey::name};
  // Batches of reports, each timed on its own: the median batch is the figure, since a
  // shared machine slows some batches down by half and a mean over all would show that.
  const int batches = 31, rounds = 200;
  size_t lines = 0;
  std::string err;
  for (int warm = 0; warm < 100; ++warm) scan_mounts_from({list, fake_query}, false, err);
  std::vector<double> per_report;
  for (int b = 0; b < batches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      if (!scan_mounts_from({list, fake_query}, false, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
      }
      std::vector<std::string> out;
      report_lines(40, keys[i % 3], out);
      lines = out.size();
    }
    const auto stop = std::chrono::steady_clock::now();
    per_report.push_back(std::chrono::duration<double, std::micro>(stop - start).count() / rounds);
  }
  std::remove(list);
  std::sort(per_report.begin(), per_report.end());
  std::printf(
      "report of %d mounts (%zu lines per report): %.1f us per scan and report (median of %d "
      "batches of %d; fastest batch %.1f us, slowest %.1f us)\n",
      nmounts, lines, per_report[per_report.size() / 2], batches, rounds, per_report.front(),
      per_report.back());
  return 0;
}
