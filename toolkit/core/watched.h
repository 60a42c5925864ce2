// Steps on a path that may never answer (below a hung network or FUSE mount), run where
// such a wait cannot hold up this process: what core's file openers share on Linux.
#pragma once

#include <cstddef>
#include <string>

// What became of a step.
enum class BkStepEnd {
  done,         // it ran; its record and descriptors are filled in
  no_answer,    // it did not end within the wait; it is left to end on its own
  not_started,  // no process could be started for it; errno says why
};

// A step: system calls and plain memory only, since it may run in a child of a process
// with threads. It reads in, fills the record out and puts what it opened in fds. undo,
// where given, runs when the caller has stopped waiting: it takes back what the step
// made (a file it created), since nobody will use it.
struct BkStep {
  void (*run)(const void* in, void* out, int fds[2]) = nullptr;
  void (*undo)(const void* in, const void* out, const int fds[2]) = nullptr;
};

// Runs step with in and the record out of out_size bytes; fds receives up to two
// descriptors (-1 where none). With wait_ms > 0 the step runs in a process of its own that
// holds nothing but a socket to us and works from "/", so in must name absolute paths
// (bk_step_path); we wait for it at most wait_ms milliseconds, and a process stuck in the
// kernel is left behind, never waited for, so that it holds up neither our exit nor a
// reader of our standard streams. With wait_ms <= 0 the step runs here.
BkStepEnd bk_run_step(int wait_ms, const BkStep& step, const void* in, void* out, size_t out_size,
                      int fds[2]);

// bk_run_step with the wait of bk_open_watch; false, with the reason in reason (the
// watch's no_answer, or the system's text of why no process could be started), when the
// step did not run to its end.
bool bk_run_open_step(const BkStep& step, const void* in, void* out, size_t out_size, int fds[2],
                      std::string& reason);

// path as a step's process, which works from "/", must be given it: a relative path
// completed with our working directory or, where that cannot be had, our process's own
// link to it.
std::string bk_step_path(const std::string& path);
