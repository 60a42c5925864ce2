// Shared by the xwin32 tests: a fixture with a freshly opened display, and readers of back
// buffer memory. The tests are the layer's own, so they read DrawableImpl directly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "xwin32/win32/internal.h"

// Every test starts with a display just opened (root id 1) and ends by closing it.
class XTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    gc = BKXDefaultGC(dpy, 0);
  }
  void TearDown() override { XCloseDisplay(dpy); }

  Display* dpy = nullptr;
  GC gc = nullptr;
};

// The record behind an id, read under the lock.
inline DrawableImpl* impl(XID id) {
  XLock lock(g_mu);
  return find_drawable(id);
}

// The back buffer word at (x, y); 0xDEADBEEF outside or without pixels.
inline uint32_t pixel_at(XID id, int x, int y) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(id);
  if (!d || !d->bits || x < 0 || y < 0 || x >= d->width || y >= d->height) return 0xDEADBEEF;
  return d->bits[size_t(y) * d->width + x];
}

// The back buffer as rows of characters: '.' for `blank`, '#' for `ink`, '?' for others.
inline std::vector<std::string> picture(XID id, uint32_t ink, uint32_t blank = 0) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(id);
  std::vector<std::string> rows;
  if (!d || !d->bits) return rows;
  for (int y = 0; y < d->height; y++) {
    std::string row;
    for (int x = 0; x < d->width; x++) {
      uint32_t p = d->bits[size_t(y) * d->width + x];
      row += p == ink ? '#' : p == blank ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Number of pixels of the buffer equal to `value`.
inline int count_pixels(XID id, uint32_t value) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(id);
  if (!d || !d->bits) return -1;
  int n = 0;
  for (size_t i = 0; i < size_t(d->width) * d->height; i++) n += d->bits[i] == value;
  return n;
}

// Ends the process with a message when it is not disarmed within its time.
class Watchdog {
 public:
  Watchdog(const char* what, int seconds) : what_(what) {
    thread_ = std::thread([this, seconds] {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (!done_) {
        if (std::chrono::steady_clock::now() > end) {
          fprintf(stderr, "watchdog: %s did not complete within its time\n", what_.c_str());
          fflush(stderr);
          _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::string what_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
