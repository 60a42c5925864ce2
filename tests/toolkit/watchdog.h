// A watchdog for calls that must return at once, such as the open of a FIFO named as a log:
// a call that blocks fails its test and ends the test program instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

// The result of body(), run on a thread of its own. When it has not returned within
// seconds, the test fails and the program ends there, since a blocked thread cannot be
// stopped. body must return a value; assertions belong to the caller, on its result.
template <class F>
auto within_seconds(int seconds, const char* what, F body) -> decltype(body()) {
  using Result = decltype(body());
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> result = done->get_future();
  std::thread([done, body]() mutable { done->set_value(body()); }).detach();
  if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::timeout) {
    ADD_FAILURE() << what << ": still blocked after " << seconds << " s";
    std::fprintf(stderr, "%s: still blocked after %d s; ending the test program\n", what, seconds);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return result.get();
}
