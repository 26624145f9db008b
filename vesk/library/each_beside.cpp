#include "vesk/library/each_beside.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace vesk::library::detail {

namespace {

// What the caller and its helpers share. A helper that starts after every item is taken finds
// nothing to do and touches nothing of the caller's, which may be gone by then.
struct Shared {
  Shared(std::size_t count, std::size_t chunk, const std::function<void(std::size_t)>& run)
      : count(count), chunk(chunk), run(run) {}

  // Takes chunks of items until none is left, and counts those it ended.
  void take() {
    std::size_t ended = 0;
    for (std::size_t first = next.fetch_add(chunk); first < count; first = next.fetch_add(chunk)) {
      const std::size_t last = std::min(first + chunk, count);
      for (std::size_t i = first; i < last; ++i) {
        if (failed.load(std::memory_order_relaxed)) continue;
        try {
          run(i);
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      ended += last - first;
    }
    if (ended == 0) return;
    const std::lock_guard lock(mutex);
    done += ended;
    if (done == count) allDone.notify_all();
  }

  const std::size_t count;
  const std::size_t chunk;
  const std::function<void(std::size_t)>& run;  // used only while an item is undone
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable allDone;
  std::size_t done = 0;
  std::exception_ptr error;
};

}  // namespace

void eachIndexBeside(std::size_t count, const std::function<void(std::size_t)>& run, QThreadPool* pool) {
  const std::size_t helpers =
      pool && count > 1 ? std::min(count - 1, static_cast<std::size_t>(std::max(0, pool->maxThreadCount()))) : 0;
  if (helpers == 0) {
    for (std::size_t i = 0; i < count; ++i) run(i);
    return;
  }
  // A few chunks a thread: the last ones taken are short, and each take is one shared count.
  const std::size_t chunk = std::max<std::size_t>(1, count / ((helpers + 1) * 4));
  auto shared = std::make_shared<Shared>(count, chunk, run);
  // Only threads free now: a helper queued behind other work would be of no use.
  for (std::size_t h = 0; h < helpers; ++h)
    if (!pool->tryStart([shared] { shared->take(); })) break;
  shared->take();
  std::unique_lock lock(shared->mutex);
  shared->allDone.wait(lock, [&] { return shared->done == count; });
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace vesk::library::detail
