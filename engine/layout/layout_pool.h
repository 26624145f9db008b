#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vesk::engine {

// Threads kept for the layouts set ahead of the calling thread, started at the first need and
// kept for the process's life: a book's layouts find them with their heaps and rooms warm,
// rather than threads made for each book taking fresh pages for theirs. Jobs run in the order
// given; a job the caller may also do itself should be claimed by whichever comes first.
class LayoutPool {
 public:
  // The engine's pool of two threads; never destroyed, as a layout may still be running on it
  // while the process exits.
  static LayoutPool& shared();

  LayoutPool(const LayoutPool&) = delete;
  LayoutPool& operator=(const LayoutPool&) = delete;

  // How many threads could be started; with none, jobs given wait for good.
  std::size_t threads() const { return threads_; }
  void run(std::function<void()> job);

 private:
  explicit LayoutPool(std::size_t threads);  // only ever one, never destroyed: its threads use it
  void work();

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
};

}  // namespace vesk::engine
