// Early queries on Windows: asked on a thread of our own, as the watch asks there (Wine's
// own server stops on a hung Unix mount anyway, see doc/windows.md). A thread caught in a
// query that the caller drops is left to it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/platform/early_answer.h"
#include "app/platform/platform.h"

namespace {

enum class QueryState : uint8_t { queued, asking, done, dropped };

struct Query {
  const char* path;
  EarlyAnswer answer{};
  QueryState state = QueryState::queued;
};

// Threads left in a query that the end of the list said not to ask. While one is, no scan
// asks early, so that a mount that hangs holds one thread, not one a scan.
std::atomic<int> g_left_threads{0};

}  // namespace

// Shared by the scan and its thread; the thread holds it too, so that a thread left in a
// query still has it when the query returns.
struct EarlyQueries {
  FreeSpaceQuery query = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Query> queries;  // grows at the back only, so that its elements never move
  size_t next = 0;            // the first query the thread has not taken
  bool closed = false;        // no more queries come
  bool ended = false;         // the thread has taken its last query
  bool left = false;          // the scan went on without the thread
  std::thread thread;
};

namespace {

// Takes the queries in order and asks those still wanted. The path is copied first: a
// query the scan has gone on without may return after its path is gone.
void ask_in_order(const std::shared_ptr<EarlyQueries>& q) {
  std::string path;
  std::unique_lock<std::mutex> hold(q->lock);
  for (;;) {
    q->changed.wait(hold, [&] { return q->next < q->queries.size() || q->closed; });
    if (q->next == q->queries.size()) break;
    Query& query = q->queries[q->next++];
    if (query.state != QueryState::queued) continue;
    query.state = QueryState::asking;
    path = query.path;
    hold.unlock();
    const EarlyAnswer answer = early_answer_of(q->query(path.c_str()));
    hold.lock();
    if (q->left) {
      g_left_threads.fetch_sub(1);
      return;
    }
    query.answer = answer;
    query.state = QueryState::done;
  }
  q->ended = true;
  q->changed.notify_all();
}

}  // namespace

std::shared_ptr<EarlyQueries> platform_early_start(FreeSpaceQuery query) {
  if (g_left_threads.load() > 0) return nullptr;
  auto q = std::make_shared<EarlyQueries>();
  q->query = query;
  try {
    q->thread = std::thread(ask_in_order, q);
  } catch (const std::system_error&) {
    return nullptr;
  }
  return q;
}

size_t platform_early_query(EarlyQueries& q, const char* path) {
  std::lock_guard<std::mutex> hold(q.lock);
  q.queries.push_back(Query{path});
  q.changed.notify_all();
  return q.queries.size() - 1;
}

void platform_early_finish(EarlyQueries& q, const std::vector<bool>& wanted) {
  std::unique_lock<std::mutex> hold(q.lock);
  q.closed = true;
  bool caught = false;  // the thread is in a query that is not wanted, which may never return
  for (size_t k = 0; k < q.queries.size(); ++k) {
    if (wanted[k] || q.queries[k].state == QueryState::done) continue;
    caught = caught || q.queries[k].state == QueryState::asking;
    q.queries[k].state = QueryState::dropped;
  }
  q.changed.notify_all();
  if (!caught) {
    // From here the thread asks only wanted queries, each as a direct query would be asked.
    q.changed.wait(hold, [&] { return q.ended; });
    hold.unlock();
    q.thread.join();
    return;
  }
  // The wanted ones the thread has not come to are asked here, in order; the thread will
  // touch nothing but its own count when its query returns.
  q.left = true;
  g_left_threads.fetch_add(1);
  const size_t from = q.next;
  hold.unlock();
  q.thread.detach();
  for (size_t k = from; k < q.queries.size(); ++k) {
    Query& query = q.queries[k];
    if (query.state != QueryState::queued) continue;
    query.answer = early_answer_of(q.query(query.path));
    query.state = QueryState::done;
  }
}

FreeSpace platform_early_answer(const EarlyQueries& q, size_t k) {
  return free_space_of(q.queries[k].answer);
}
