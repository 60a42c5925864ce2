// The mount table: one entry per mounted file system with storage, read from the kernel's
// mount list and sized by the free-space query.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/fillmeter.h"
#include "app/platform.h"

Mount mounts[kMountCapacity];
int32_t nmounts = 0;

namespace {

// File systems without storage of their own, left out unless all are asked for.
const char* const kPseudoTypes[] = {
    "proc",   "sysfs",  "devpts",  "cgroup",  "cgroup2",  "debugfs",  "securityfs", "pstore",
    "autofs", "mqueue", "tracefs", "fusectl", "configfs", "devtmpfs", "tmpfs",      "overlay",
};

constexpr uint64_t kBlock = 4096;

// A mount point is kept for the query up to this many characters as written; longer ones
// exceed every platform's path limit even after decoding, so they could not be queried.
constexpr size_t kRawMax = 4 * 4096;

// Local file systems of the kernel that answer a free-space query from counters kept in
// memory, without waiting on a device, a daemon or a network. Their queries are asked on
// the scanning thread itself, through the source's direct query; every other type
// (network, FUSE, anything unknown) is asked on the watched worker, whose queries time out.
const char* const kPromptTypes[] = {
    "ext4", "xfs", "btrfs", "ext3", "ext2", "f2fs", "squashfs", "erofs",  // the most used first
};

bool in_list(const char* type, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (list[i][0] == type[0] && std::strcmp(list[i], type) == 0) return true;
  }
  return false;
}

bool is_pseudo(const char* type) {
  return in_list(type, kPseudoTypes, sizeof kPseudoTypes / sizeof kPseudoTypes[0]);
}

bool answers_at_once(const char* type) {
  return in_list(type, kPromptTypes, sizeof kPromptTypes / sizeof kPromptTypes[0]);
}

// How a byte of the mount list is read: part of a word, a blank between words (as
// formatted input counts them), or the line end that closes a record.
enum CharClass : unsigned char { kWord, kBlank, kLineEnd };

struct CharTable {
  CharClass cls[256];
};

constexpr CharTable make_char_table() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) t.cls[c] = kWord;
  for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) t.cls[c] = kBlank;
  t.cls[int('\n')] = kLineEnd;
  return t;
}

constexpr CharTable kChars = make_char_table();

CharClass class_of(const char* p) { return kChars.cls[static_cast<unsigned char>(*p)]; }

// The first byte from p on that is not part of a word, or end. Eight bytes at a time:
// blanks and line ends are all below 0x21, and a word of the mount list is mostly bytes
// above, so only where a byte below 0x21 turns up is the table asked.
const char* skip_word(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    // The lowest flagged byte is exactly the first one below 0x21 (bytes above it in the
    // word may be flagged by the borrow, but they are not looked at).
    const uint64_t low = (x - kOnes * 0x21) & ~x & kHigh;
    if (low == 0) {
      p += 8;
      continue;
    }
    p += __builtin_ctzll(low) / 8;  // little-endian: the first byte is the lowest
    if (class_of(p) != kWord) return p;
    ++p;
  }
  while (p < end && class_of(p) == kWord) ++p;
  return p;
}

// The mount list, read in large chunks.
struct ListReader {
  FILE* file = nullptr;
  size_t pos = 0;
  size_t len = 0;
  int error = 0;  // the error number of a failed read, else 0
  char buf[16384];
};

// One line of the mount list: the number of words, the mount point as written (whole,
// up to kRawMax) and the type cut to its field. The device, the options and the rest of
// the line are only counted.
struct Record {
  int words = 0;
  bool raw_too_long = false;
  size_t raw_len = 0;
  size_t type_len = 0;
  char raw[kRawMax + 1];
  char fs_type[64];
};

// Appends the bytes [from, to) to a field of cap bytes holding len; the part that does not
// fit is dropped. True when something was dropped.
bool append_cut(char* field, size_t cap, size_t& len, const char* from, const char* to) {
  size_t n = static_cast<size_t>(to - from);
  const bool cut = n > cap - len;
  if (cut) n = cap - len;
  std::memcpy(field + len, from, n);
  len += n;
  return cut;
}

// Reads the next line into rec; false at the end of the list.
bool read_record(ListReader& in, Record& rec) {
  int words = 0;
  bool in_word = false;
  size_t raw_len = 0;
  size_t type_len = 0;
  bool too_long = false;
  bool line_end = false;
  while (!line_end) {
    if (in.pos == in.len) {
      in.pos = 0;
      in.len = std::fread(in.buf, 1, sizeof in.buf, in.file);
      if (in.len == 0) {
        if (std::ferror(in.file)) in.error = errno ? errno : EIO;
        break;
      }
    }
    const char* p = in.buf + in.pos;
    const char* const end = in.buf + in.len;
    while (p < end) {
      const CharClass cls = class_of(p);
      if (cls == kLineEnd) {
        ++p;
        line_end = true;
        break;
      }
      if (cls == kBlank) {
        in_word = false;
        ++p;
        continue;
      }
      // A run of word bytes; a word cut by the end of the buffer goes on after the refill.
      const char* from = p;
      p = skip_word(p, end);
      if (!in_word) ++words;
      in_word = true;
      if (words == 2) {
        too_long |= append_cut(rec.raw, kRawMax, raw_len, from, p);
      } else if (words == 3) {
        append_cut(rec.fs_type, sizeof rec.fs_type - 1, type_len, from, p);
      } else if (words >= 4) {
        // The options and whatever follows are not used: on to the line end.
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        p = nl ? static_cast<const char*>(nl) : end;
      }
    }
    in.pos = static_cast<size_t>(p - in.buf);
  }
  rec.words = words;
  rec.raw_too_long = too_long;
  rec.raw[raw_len] = '\0';
  rec.fs_type[type_len] = '\0';
  rec.raw_len = raw_len;
  rec.type_len = type_len;
  return line_end || words > 0;
}

// The mount list writes a blank, tab, newline and backslash in a path as a backslash and
// three octal digits; the query needs the path itself. Writes the terminated path into
// out (len + 1 bytes at most) and returns its length.
size_t decode_escapes(const char* raw, size_t len, char* out) {
  const char* const end = raw + len;
  char* const start = out;
  for (;;) {
    const char* esc = static_cast<const char*>(std::memchr(raw, '\\', size_t(end - raw)));
    const char* upto = esc ? esc : end;
    std::memcpy(out, raw, size_t(upto - raw));
    out += upto - raw;
    raw = upto;
    if (!esc) break;
    char c = 0;
    if (end - raw >= 4) {
      if (std::memcmp(raw + 1, "040", 3) == 0) {
        c = ' ';
      } else if (std::memcmp(raw + 1, "011", 3) == 0) {
        c = '\t';
      } else if (std::memcmp(raw + 1, "012", 3) == 0) {
        c = '\n';
      } else if (std::memcmp(raw + 1, "134", 3) == 0) {
        c = '\\';
      }
    }
    if (c) {
      *out++ = c;
      raw += 4;
    } else {
      *out++ = *raw++;
    }
  }
  *out = '\0';
  return size_t(out - start);
}

// The directory to query for a mount point: "." for none, the drive root for a drive
// name (D: and D:/data are both asked about D:\), else the decoded path. Writes at most
// len + 4 bytes into out; returns the path's length.
size_t query_path(const char* raw, size_t len, char* out) {
  if (len == 0) {
    std::memcpy(out, ".", 2);
    return 1;
  }
  if (raw[1] == ':') {
    std::memcpy(out, "?:\\", 4);
    out[0] = raw[0];
    return 3;
  }
  return decode_escapes(raw, len, out);
}

// Copies len bytes of src into a field of cap bytes, cut to fit, and terminates it.
void copy_cut(char* dst, size_t cap, const char* src, size_t len) {
  if (len > cap - 1) len = cap - 1;
  std::memcpy(dst, src, len);
  dst[len] = '\0';
}

// A free-space query that has not answered within this time counts as failed: a network
// or FUSE mount that stopped answering must not hold up the report of the others.
constexpr std::chrono::milliseconds kQueryTimeout{2000};

// While a round is out, the scan looks at the worker's progress this often once it has
// stopped spinning; an overrun is thus seen at most this late.
constexpr std::chrono::milliseconds kWatchStep{10};

// How long a side spins before it sleeps. The scan waits for the last answers of a round,
// which usually come within microseconds. The worker spins only while a round is open
// and the scan is still reading the list; between rounds it sleeps, since a spinning
// thread slows the one beside it on the same core.
constexpr std::chrono::microseconds kSpinScan{200};
constexpr std::chrono::microseconds kSpinWorker{200};

using Clock = std::chrono::steady_clock;

// One step of a busy wait that leaves the core's other hardware thread alone.
void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() holds or the time has passed; returns done().
template <typename Done>
bool spin_until(std::chrono::microseconds time, Done done) {
  const Clock::time_point end = Clock::now() + time;
  for (int i = 1;; ++i) {
    if (done()) return true;
    spin_pause();
    // Looking at the clock costs more than a pause; every 64 pauses is often enough.
    if (i % 64 == 0 && Clock::now() >= end) return done();
  }
}

// What a scan keeps of an answer: the capacity and the total free space in bytes. A
// failed query is kept as capacity 0, which the scan skips exactly as it skips a
// file system without storage.
struct Answer {
  uint64_t total_bytes;
  uint64_t free_bytes;
};

Answer answer_of(const FreeSpace& fs) {
  return fs.ok ? Answer{fs.total_bytes, fs.total_free_bytes} : Answer{0, 0};
}

// Paths are posted to the worker in chunks of this many, so that it queries while the
// scan reads on, without a hand-over per record.
constexpr size_t kChunk = 64;

// Paths are stored in blocks of this size that never move while a round is out; a path
// is at most kRawMax + 1 bytes.
constexpr size_t kPathBlock = 64 * 1024;

constexpr uint64_t kClosed = uint64_t(1) << 31;
constexpr uint64_t kCountMask = kClosed - 1;

// One round of queries and their answers, shared by a scan and the worker thread that
// asks them. Both hold it by reference count, so a worker that was given up on can still
// write its late answer into memory that is alive; it then finds itself abandoned and
// ends.
struct QueryWork {
  FreeSpaceQuery query = nullptr;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t block = 0;  // the block and the offset where the next path goes
  size_t used = 0;
  const char* path[kMountCapacity] = {};
  size_t count = 0;    // paths added to the current round
  uint64_t round = 0;  // the current round, counted by the scan
  // Written by the worker only, so on cache lines of their own.
  alignas(64) Answer answers[kMountCapacity] = {};

  // Each counter on a cache line of its own, so that the side that only looks does not
  // slow down the side that writes.
  // Answers completed in the current round, or kAbandoned once the scan gave up on the
  // worker. Both sides move it by compare-and-swap, so exactly one of "answered" and
  // "given up" wins for each query.
  alignas(64) std::atomic<uint64_t> progress{0};
  // round << 32, kClosed once the round has all its paths, and the paths posted so far.
  alignas(64) std::atomic<uint64_t> posted{0};
  alignas(64) std::atomic<uint64_t> finished{0};  // the last round the worker completed
  alignas(64) std::atomic<bool> scan_sleeping{false};
  std::atomic<bool> worker_sleeping{false};
  std::mutex mu;
  std::condition_variable wake_worker;
  std::condition_variable wake_scan;
};

constexpr uint64_t kAbandoned = ~uint64_t(0);

// Paths whose query was given up on and has not returned yet: they are not asked again
// until it does, so a hung mount costs one wait and one stuck thread, not one per scan.
struct StuckPaths {
  std::mutex mu;
  std::vector<std::string> paths;
  std::atomic<size_t> count{0};
};

StuckPaths& stuck_paths() {
  static StuckPaths* stuck = new StuckPaths;  // never destroyed: stuck workers outlive exit
  return *stuck;
}

bool is_stuck(const char* path) {
  StuckPaths& s = stuck_paths();
  if (s.count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(s.mu);
  for (const std::string& p : s.paths) {
    if (p == path) return true;
  }
  return false;
}

void set_stuck(const char* path, bool stuck) {
  StuckPaths& s = stuck_paths();
  std::lock_guard<std::mutex> lock(s.mu);
  if (stuck) {
    s.paths.emplace_back(path);
  } else {
    for (size_t i = 0; i < s.paths.size(); ++i) {
      if (s.paths[i] == path) {
        s.paths.erase(s.paths.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  s.count.store(s.paths.size(), std::memory_order_release);
}

// Waits until the round has a path at index i, or has been closed before it; returns the
// posted word.
uint64_t wait_posted(QueryWork& w, uint64_t round, size_t i) {
  auto ready = [&](uint64_t p) {
    return (p >> 32) == round && ((p & kCountMask) > i || (p & kClosed));
  };
  uint64_t p = 0;
  if (spin_until(kSpinWorker,
                 [&] { return ready(p = w.posted.load(std::memory_order_acquire)); })) {
    return p;
  }
  std::unique_lock<std::mutex> lock(w.mu);
  w.worker_sleeping.store(true);
  while (!ready(p = w.posted.load())) w.wake_worker.wait(lock);
  w.worker_sleeping.store(false);
  return p;
}

// The worker: asks each round's queries in order as they are posted, publishes each
// answer, and says when the round is done. It holds its own reference to the record, so
// that the record outlives a scan that has given up on it.
void worker_main(std::shared_ptr<QueryWork> w,  // NOLINT(performance-unnecessary-value-param)
                 uint64_t first_round) {
  for (uint64_t round = first_round;; ++round) {
    size_t i = 0;
    for (;;) {
      const uint64_t p = wait_posted(*w, round, i);
      const size_t n = p & kCountMask;
      for (; i < n; ++i) {
        w->answers[i] = answer_of(w->query(w->path[i]));
        uint64_t expect = i;
        if (!w->progress.compare_exchange_strong(expect, i + 1)) {
          // Given up on while this query hung: the scan has moved on to another worker.
          set_stuck(w->path[i], false);
          return;
        }
      }
      if (p & kClosed) break;
    }
    w->finished.store(round);
    if (w->scan_sleeping.load()) {
      std::lock_guard<std::mutex> lock(w->mu);
      w->wake_scan.notify_one();
    }
  }
}

// The worker of the scans: one thread, kept between scans, replaced when a query overruns.
// It is started by the first query that needs it, so a scan of local file systems only
// starts no thread at all.
struct QueryRunner {
  std::shared_ptr<QueryWork> work;
  bool started = false;   // whether the worker of work was asked for
  bool threaded = false;  // false when no thread could be started: queries run inline
};

QueryRunner& query_runner() {
  static QueryRunner* runner = new QueryRunner;  // its worker outlives static destruction
  return *runner;
}

// Publishes the paths added so far, and with closed that the round has no more.
void post(QueryWork& w, bool closed) {
  w.posted.store((w.round << 32) | (closed ? kClosed : 0) | w.count);
  if (w.worker_sleeping.load()) {
    std::lock_guard<std::mutex> lock(w.mu);
    w.wake_worker.notify_one();
  }
}

// Starts the worker of r, which takes up the round that is open.
void start_worker(QueryRunner& r) {
  r.started = true;
  try {
    std::thread(worker_main, r.work, r.work->round).detach();
    r.threaded = true;
  } catch (const std::system_error&) {
    r.threaded = false;
  }
}

// Opens a new round of queries through query on the runner's worker.
void begin_round(QueryRunner& r, FreeSpaceQuery query) {
  if (!r.work) {
    r.work = std::make_shared<QueryWork>();
    r.started = false;
  }
  QueryWork& w = *r.work;
  w.query = query;
  w.count = 0;
  w.block = 0;
  w.used = 0;
  ++w.round;
  w.progress.store(0, std::memory_order_relaxed);
  post(w, false);
}

// Room for a path of up to cap bytes, terminator included, at the end of the round's
// paths; add_query then takes it into the round.
char* path_room(QueryRunner& r, size_t cap) {
  QueryWork& w = *r.work;
  if (w.used + cap > kPathBlock) {
    ++w.block;
    w.used = 0;
  }
  if (w.block == w.blocks.size()) w.blocks.emplace_back(new char[kPathBlock]);
  return w.blocks[w.block].get() + w.used;
}

// Adds the path of len bytes written at path_room's answer to the round; every kChunk
// paths are posted to the worker.
void add_query(QueryRunner& r, const char* path, size_t len) {
  if (!r.started) start_worker(r);
  QueryWork& w = *r.work;
  w.used += len + 1;
  w.path[w.count++] = path;
  if (w.count % kChunk == 0 && r.threaded) post(w, false);
}

// Waits until the round of w is answered or its current query overran; returns the
// number of answers, which is below w.count when the query at that index overran. A
// query's time is counted from when the scan first sees it in progress.
size_t wait_round(QueryWork& w) {
  auto round_done = [&] { return w.finished.load(std::memory_order_acquire) == w.round; };
  if (spin_until(kSpinScan, round_done)) return w.count;
  uint64_t watched = w.progress.load(std::memory_order_acquire);
  Clock::time_point since = Clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(w.mu);
      w.scan_sleeping.store(true);
      if (!round_done()) w.wake_scan.wait_for(lock, kWatchStep);
      w.scan_sleeping.store(false);
    }
    if (round_done()) return w.count;
    uint64_t done = w.progress.load(std::memory_order_acquire);
    const Clock::time_point now = Clock::now();
    if (done != watched) {
      watched = done;
      since = now;
      continue;
    }
    // All answered but not yet reported as finished: the worker is about to say so.
    if (done >= w.count || now - since < kQueryTimeout) continue;
    // The query at done overran, unless its answer arrives right now. Its path is marked
    // before the worker can see that it was given up on, so that the worker's unmarking
    // always comes after.
    const size_t hung = done;
    set_stuck(w.path[hung], true);
    if (w.progress.compare_exchange_strong(done, kAbandoned)) return hung;
    set_stuck(w.path[hung], false);
  }
}

// Closes the round and collects its answers into out[0, count), each query bounded by
// kQueryTimeout. An overrun query is a failed one; the worker that is stuck in it is left
// behind and the rest of the round goes to a new one.
void finish_round(QueryRunner& r, Answer* out) {
  for (;;) {
    QueryWork& w = *r.work;
    const size_t n = w.count;
    if (!r.started || !r.threaded) {
      for (size_t i = 0; i < n; ++i) out[i] = answer_of(w.query(w.path[i]));
      return;
    }
    // Even a round without paths is waited for, so that the worker is never a round
    // behind when the next one opens.
    post(w, true);
    const size_t done = wait_round(w);
    std::memcpy(out, w.answers, done * sizeof(Answer));
    if (done == n) return;
    out[done] = Answer{0, 0};
    const std::shared_ptr<QueryWork> stuck = r.work;
    r.work.reset();
    begin_round(r, stuck->query);
    for (size_t i = done + 1; i < n; ++i) {
      const size_t len = std::strlen(stuck->path[i]);
      char* room = path_room(r, len + 1);
      std::memcpy(room, stuck->path[i], len + 1);
      add_query(r, room, len);
    }
    out += done + 1;
  }
}

}  // namespace

// The default source: the kernel's mount list and the operating system's query.
MountSource& mount_source() {
  static MountSource source{"/proc/mounts", platform_free_space, platform_free_space_direct};
  return source;
}

// Scans the mount source into the table.
bool scan_mounts(bool include_pseudo, std::string& err) {
  const MountSource& src = mount_source();
  return scan_mounts_from(src.list_path.c_str(), include_pseudo, src.query,
                          src.prompt_query != nullptr ? src.prompt_query : src.query, err);
}

// Empties the table, then keeps every listed file system with storage, in list order.
// The records are read in rounds of as many candidates as the table has room for, and
// each round's queries are asked on the worker; a round therefore asks exactly what a
// record-by-record scan would ask.
bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      std::string& err) {
  return scan_mounts_from(list_path, include_pseudo, query, query, err);
}

bool scan_mounts_from(const char* list_path, bool include_pseudo, FreeSpaceQuery query,
                      FreeSpaceQuery prompt_query, std::string& err) {
  nmounts = 0;
  FILE* f = std::fopen(list_path, "r");
  if (!f) {
    err = fmt("%s: %s", list_path, std::strerror(errno));
    return false;
  }
  // Large buffers off the stack: the scan runs on one thread at a time.
  static ListReader in;
  static Record rec;
  static Answer answers[kMountCapacity];
  // How each candidate was asked: by the worker, here, or not at all.
  enum Asked : unsigned char { kByWorker, kHere, kNot };
  static Asked asked[kMountCapacity];
  static Answer here[kMountCapacity];
  in.file = f;
  in.pos = in.len = 0;
  in.error = 0;
  QueryRunner& runner = query_runner();
  bool list_end = false;
  while (nmounts < kMountCapacity && !list_end) {
    // Candidates go straight into the free slots of the table, in list order.
    begin_round(runner, query);
    int n = 0;
    while (nmounts + n < kMountCapacity) {
      if (!read_record(in, rec)) {
        list_end = true;
        break;
      }
      // A blank line is only white space between records; a record needs four words
      // (device, mount point, type, options) and anything shorter ends the list.
      if (rec.words == 0) continue;
      if (rec.words < 4) {
        list_end = true;
        break;
      }
      if (!include_pseudo && is_pseudo(rec.fs_type)) continue;
      if (rec.raw_too_long) continue;
      // The path is decoded straight into the round's own storage.
      char* path = path_room(runner, rec.raw_len + 4);
      const size_t path_len = query_path(rec.raw, rec.raw_len, path);
      Mount& m = mounts[nmounts + n];
      copy_cut(m.mount_point, sizeof m.mount_point, rec.raw, rec.raw_len);
      copy_cut(m.fs_type, sizeof m.fs_type, rec.fs_type, rec.type_len);
      if (answers_at_once(m.fs_type)) {
        // The path's room is not taken: the next candidate writes over it.
        asked[n] = kHere;
        here[n] = answer_of(prompt_query(path));
      } else if (is_stuck(path)) {
        // A path whose earlier query is still hanging counts as failed at once.
        asked[n] = kNot;
      } else {
        asked[n] = kByWorker;
        add_query(runner, path, path_len);
      }
      ++n;
    }
    finish_round(runner, answers);
    size_t next_answer = 0;
    const int first = nmounts;
    for (int j = 0; j < n; ++j) {
      // A failed query, or one given up on, has capacity 0.
      const Answer space = asked[j] == kByWorker ? answers[next_answer++]
                           : asked[j] == kHere   ? here[j]
                                                 : Answer{0, 0};
      const uint64_t blocks = space.total_bytes / kBlock;
      const uint64_t free_blocks = space.free_bytes / kBlock;
      if (blocks == 0) continue;
      Mount& m = mounts[nmounts];
      if (first + j != nmounts) {
        const Mount& from = mounts[first + j];
        std::memcpy(m.mount_point, from.mount_point, sizeof m.mount_point);
        std::memcpy(m.fs_type, from.fs_type, sizeof m.fs_type);
      }
      m.total_bytes = blocks * kBlock;
      m.free_bytes = free_blocks * kBlock;
      const uint64_t used_blocks = blocks > free_blocks ? blocks - free_blocks : 0;
      m.used_bytes = used_blocks * kBlock;
      // Counted in blocks, so that a capacity near 2^64 bytes cannot overflow the product;
      // the block size cancels out of the quotient exactly.
      m.used_pct = static_cast<int32_t>(used_blocks * 100 / blocks);
      ++nmounts;
    }
  }
  std::fclose(f);
  // A list that could be opened but not read (a directory, an I/O error) is not an empty
  // one: say so, rather than report no mounts as if that were the truth.
  if (in.error != 0) {
    nmounts = 0;
    err = fmt("%s: %s", list_path, std::strerror(in.error));
    return false;
  }
  return true;
}
