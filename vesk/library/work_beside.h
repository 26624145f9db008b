#pragma once

#include "vesk/core/work_threads.h"

#include <functional>
#include <memory>
#include <utility>

class QThreadPool;

namespace vesk::library {

// Work run beside the caller on a free thread of `pool` (our helper threads unless told), or at
// once here where none is free or it isn't worth a thread. It never waits for a thread to
// start, so a caller that is itself on the pool can't wait on itself. It is waited for however
// the caller's scope ends, since it writes into the caller's values.
class WorkBeside {
 public:
  template <class F>
  explicit WorkBeside(F&& work, bool worthAThread = true, QThreadPool* pool = WorkThreads::helpers()) {
    if (pool && worthAThread)
      begin(std::function<void()>(std::forward<F>(work)), *pool);
    else
      work();
  }
  ~WorkBeside();
  WorkBeside(const WorkBeside&) = delete;
  WorkBeside& operator=(const WorkBeside&) = delete;

  // Waits for the work; what it threw is thrown here.
  void wait();

 private:
  struct Running;
  void begin(std::function<void()> work, QThreadPool& pool);

  std::shared_ptr<Running> running_;  // none when it ran here
};

}  // namespace vesk::library
