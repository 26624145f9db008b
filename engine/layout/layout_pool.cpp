/*
 * Runs queued jobs on detached threads that share one deque under a mutex: run() appends a job and
 * wakes one thread, and work() loops for good, taking the front job each time.
 */
#include "engine/layout/layout_pool.h"

#include <system_error>
#include <thread>

#include "engine/layout/heap_pages.h"

namespace vesk::engine {

LayoutPool& LayoutPool::shared() {
  static LayoutPool& pool = *new LayoutPool(2);
  return pool;
}

LayoutPool::LayoutPool(std::size_t threads) {
  for (; threads_ < threads; ++threads_) {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer, or none
    }
  }
}

void LayoutPool::run(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  waiting_.notify_one();
}

void LayoutPool::work() {
  preferLargeHeapPages();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      waiting_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The lock is released by now, so the other threads can take jobs meanwhile and a job may
    // itself call run().
    job();
  }
}

}  // namespace vesk::engine
