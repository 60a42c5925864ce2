// The sampler thread of the window front end: timed "sample" rows, the delayed screenshot,
// and the orderly ends of the process on signals, after the screenshot and at exit.
#include "toolkit/sampler.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

std::atomic<int> g_bk_stop{0};
int g_bk_wait[2] = {-1, -1};

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSettleSeconds = 2.0;

// The shortest interval between samples: one so short that adding it does not move the
// time (1e-300) would otherwise write rows as fast as the disk takes them.
constexpr double kMinIntervalSeconds = 0.001;

// Where the sampler thread stands. These are atomics with trivial destructors, so they stay
// usable while exit handlers and static destructors run.
enum SamplerState { kNoThread = 0, kRunning = 1, kParked = 2 };
std::atomic<int> g_sampler_state{kNoThread};
std::atomic<int> g_sampler_quit{0};

double seconds_since(Clock::time_point t0) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  return static_cast<double>(ms) / 1000.0;
}

// Waits at most w seconds (w > 0), or until the wake pipe has a byte. A wait beyond what
// the clock's duration holds (an interval of 1e300 seconds) is a wait of the longest
// timeout, after which the caller finds its time not yet come and waits again.
void wait_seconds(double w) {
  const int timeout_ms = w > 2147483.0 ? 2147483647 : static_cast<int>(w * 1000.0) + 1;
  if (g_bk_wait[0] >= 0) {
    bk_wake_pipe_wait(g_bk_wait[0], timeout_ms);
    return;
  }
  // Without a pipe only a stop request could end the sleep early, so sleep in slices and
  // look for one in between; a signal is still seen when the whole wait is over.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end && g_sampler_quit.load() == 0) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - Clock::now(), std::chrono::milliseconds(20)));
  }
}

void write_sample() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(bk_log_values(), "sample");
}

[[noreturn]] void end_now(int code) {
  bk_close_logger();
  bk_signal_thread_join();
  std::_Exit(code);
}

[[noreturn]] void take_screenshot(Display* display, Window window) {
  std::string error;
  XLockDisplay(display);
  bool ok = bk_screenshot_window(display, window, 0, 0, g_opts.screenshot, error);
  XUnlockDisplay(display);
  if (ok) {
    if (g_opts.verbosity >= 0) {
      std::fprintf(stderr, "screenshot written to %s\n",
                   bk_escape_controls(g_opts.screenshot).c_str());
    }
    end_now(0);
  }
  std::fprintf(stderr, "error: %s\n", bk_escape_controls(error).c_str());
  end_now(1);
}

// The first exit handler that touches the log: the thread must be out of the way before
// the log's last row, and before the log and its mutex are destroyed after main.
void sampler_at_exit() {
  bk_stop_common();
  bk_close_logger();
}

}  // namespace

BkLogIdentity& bk_log_identity() {
  static BkLogIdentity identity;
  return identity;
}

// Both handlers first put themselves back: the Windows C runtime resets a handler to the
// default action before it runs it, and a second Ctrl+C would then end the process
// without its "shutdown" row. Where handlers stay installed this changes nothing.
void bk_on_sigterm(int) {
  std::signal(SIGTERM, bk_on_sigterm);
  bk_signal_thread_note();
  bk_request_stop();
}

void bk_on_sigint(int) {
  std::signal(SIGINT, bk_on_sigint);
  bk_signal_thread_note();
  bk_request_stop();
}

void bk_request_stop() {
  g_bk_stop.store(1);
  if (g_bk_wait[1] >= 0) bk_wake_pipe_signal(g_bk_wait[1]);
}

std::vector<std::string> bk_diskstats_totals(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return {"0", "0"};
  unsigned long long read_total = 0;
  unsigned long long write_total = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long major, minor, reads, reads_merged, sectors_read, ms_reading, writes,
        writes_merged, sectors_written;
    char name[64];
    int n = std::sscanf(line, "%llu %llu %63s %llu %llu %llu %llu %llu %llu %llu", &major, &minor,
                        name, &reads, &reads_merged, &sectors_read, &ms_reading, &writes,
                        &writes_merged, &sectors_written);
    if (n != 10) continue;
    read_total += sectors_read;
    write_total += sectors_written;
  }
  std::fclose(f);
  return {std::to_string(read_total), std::to_string(write_total)};
}

std::vector<std::string> bk_log_values() { return bk_diskstats_totals("/proc/diskstats"); }

void bk_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
}

namespace {

// The screenshot is read from the back buffer, which a full redraw fills by copying the
// window; the server is asked to keep what the window draws where it is covered or off the
// screen, so that the copy is the whole window. Asked before the window is first mapped
// and drawn.
void keep_whole_window(Display* display, Window window) {
  XSetWindowAttributes a = {};
  a.backing_store = Always;
  XChangeWindowAttributes(display, window, CWBackingStore, &a);
}

}  // namespace

void bk_start_common(Display* display, Window window) {
  if (g_opts.logging.empty() && g_opts.screenshot.empty()) return;
  if (!g_opts.screenshot.empty()) keep_whole_window(display, window);

  int fds[2] = {-1, -1};
  if (bk_wake_pipe_create(fds)) {
    g_bk_wait[0] = fds[0];
    g_bk_wait[1] = fds[1];
  }

  if (!g_opts.logging.empty()) {
    const BkLogIdentity& id = bk_log_identity();
    std::string error;
    if (!g_logger.open(g_opts.logging, id.app, id.columns, error)) {
      std::fprintf(stderr, "error: %s\n", bk_escape_controls(error).c_str());
      std::exit(2);
    }
  }
  std::atexit(sampler_at_exit);

  std::signal(SIGTERM, bk_on_sigterm);
  std::signal(SIGINT, bk_on_sigint);
  bk_console_events_take();

  // Running before the thread exists, so that a stop request always waits for it; a stop
  // request of an earlier thread is done with.
  g_sampler_quit.store(0);
  g_sampler_state.store(kRunning);
  try {
    std::thread(bk_common_thread, display, window).detach();
  } catch (const std::system_error& e) {
    g_sampler_state.store(kNoThread);
    std::fprintf(stderr, "error: cannot start the sampler thread: %s\n", e.what());
    std::exit(1);
  }
}

void bk_stop_common() {
  if (g_sampler_state.load() != kRunning) return;
  g_sampler_quit.store(1);
  if (g_bk_wait[1] >= 0) bk_wake_pipe_signal(g_bk_wait[1]);
  while (g_sampler_state.load() == kRunning)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void bk_common_thread(Display* display, Window window) {
  const bool shot = !g_opts.screenshot.empty();
  const bool logging = !g_opts.logging.empty();
  const double interval = std::max(g_opts.interval, kMinIntervalSeconds);
  const Clock::time_point t0 = Clock::now();
  double next = 0;

  if (logging) {
    write_sample();
    next = interval;
  }
  if (g_bk_stop.load() != 0) end_now(0);

  for (;;) {
    // Between two steps the thread holds nothing, so this is where it can let go for good.
    if (g_sampler_quit.load() != 0) {
      g_sampler_state.store(kParked);
      return;
    }
    const double e = seconds_since(t0);
    if (shot && e >= kSettleSeconds) take_screenshot(display, window);
    if (logging && e >= next) {
      write_sample();
      next += interval;
      // A late sample sets the pace anew instead of a burst of catch-up rows.
      if (e >= next) next = e + interval;
    }
    const double w = shot && (!logging || next >= kSettleSeconds) ? kSettleSeconds - e : next - e;
    if (w > 0) wait_seconds(w);
    if (g_bk_stop.load() != 0) end_now(0);
  }
}
