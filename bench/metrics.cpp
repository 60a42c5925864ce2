// The metrics document of 10,000 file systems shaped like a machine with many tmpfs mounts,
// written in process into a sink that only counts its bytes. Prints the time of one
// document in microseconds; the whole program's time is measured with hyperfine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/report/report.h"

namespace {

constexpr int kEntries = 10000;

// Mount points as a test's temporary folder holds them, every hundredth without figures (no
// answer within the watch), so that both kinds of sample are written.
std::vector<ScanEntry> bench_entries() {
  std::vector<ScanEntry> entries;
  entries.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    ScanEntry e;
    e.mount_point = "/tmp/fillmeter-bench.AbC123/t" + std::to_string(i);
    e.device = "tmpfs";
    e.fs_type = "tmpfs";
    e.identity = "0:" + std::to_string(100 + i);
    if (i % 100 == 99) {
      e.error = "no answer in 2 s";
    } else {
      e.answered = true;
      e.figures.total_bytes = 1048576;
      e.figures.free_bytes = 1048576 - 4096 * uint64_t(i % 50);
      e.figures.avail_bytes = e.figures.free_bytes;
      e.figures.used_bytes = e.figures.total_bytes - e.figures.free_bytes;
      e.figures.has_inodes = true;
      e.figures.inodes_total = 252509;
      e.figures.inodes_free = 252509 - uint64_t(i % 7);
    }
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

int main() {
  const std::vector<ScanEntry> entries = bench_entries();
  size_t bytes = 0;
  const TextSink count = [&bytes](std::string_view piece) { bytes += piece.size(); };
  // Batches of documents, each timed on its own: the median batch is the figure, since a
  // shared machine slows some batches down by half and a mean over all would show that.
  const int batches = 31, rounds = 20;
  // The first document on its own too: a fresh process's heap, as the program's one run.
  const auto first_start = std::chrono::steady_clock::now();
  report_metrics(entries, count);
  const auto first_stop = std::chrono::steady_clock::now();
  const double first = std::chrono::duration<double, std::micro>(first_stop - first_start).count();
  for (int warm = 0; warm < 5; ++warm) report_metrics(entries, count);
  std::vector<double> per_document;
  for (int b = 0; b < batches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      bytes = 0;
      report_metrics(entries, count);
    }
    const auto stop = std::chrono::steady_clock::now();
    per_document.push_back(std::chrono::duration<double, std::micro>(stop - start).count() /
                           rounds);
  }
  std::sort(per_document.begin(), per_document.end());
  std::printf(
      "metrics of %d file systems (%zu bytes per document): %.1f us per document (median of %d "
      "batches of %d; fastest batch %.1f us, slowest %.1f us; the first document %.1f us)\n",
      kEntries, bytes, per_document[per_document.size() / 2], batches, rounds, per_document.front(),
      per_document.back(), first);
  return 0;
}
