// What the two halves of the Linux watch share: a helper's share of a batch, made before
// the helper is forked, the replies it sends back, and how a helper process is left alone,
// which the early queries' helper shares. Nothing outside app/platform/ includes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/platform.h"

namespace watch_helper {

// What a helper sends: first that it runs, then one reply per path, naming it: the query's
// answer; word that the query of that mount has been stuck in another helper for longer
// than the watch; or that no thread could be started for it (with the error number). The
// record travels as it is: both ends are this program.
enum class ReplyKind : int32_t { ready, answer, stuck, not_asked };
struct Reply {
  ReplyKind kind;
  uint32_t index;
  int32_t error;
  FreeSpace answer;
};

// One path of a helper's share and where its thread is with it.
enum class Phase : int { waiting, inside, done };
struct Job {
  uint32_t index = 0;            // the path's place in the batch
  Phase phase = Phase::waiting;  // guarded by the share's mu
};

// A helper's share of a batch, made before the helper is forked, so that the helper finds
// its paths in its own copy of memory and needs no message to learn them.
struct Share {
  const std::vector<std::string>* paths = nullptr;
  const std::vector<uint64_t>* keys = nullptr;  // the name of each path's mount
  FreeSpaceQuery query = nullptr;
  std::unique_ptr<Job[]> jobs;
  size_t count = 0;
  std::atomic<size_t> next{0};  // the next job that no thread has taken
  int fd = -1;                  // the helper's end of the socket
  std::mutex mu;                // guards what follows, and the jobs' phase
  std::condition_variable cv;
  int inside = 0;  // queries under way
  std::atomic<bool> closing{false};
};

// Makes a helper process, after the fork, hold nothing of ours but fd, which becomes
// descriptor 3 and is returned: a stuck helper must not hold our standard output, the X
// connection or a log file, nor, by its working directory, a file system that someone wants
// to unmount. Signals get their default action again.
int helper_alone(int fd);

// The helper process after the fork: its threads ask the share's paths and answer on fd
// until the caller closes its end; it never returns.
[[noreturn]] void helper_main(Share& s, int fd);

}  // namespace watch_helper
