#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vesk::library {

// Work run on a thread pool beside the caller (Qt's shared one unless told), or at once where
// there is no pool (after the application is gone). It is waited for however the caller's scope
// ends, since it writes into the caller's values.
class WorkBeside {
 public:
  template <class F>
  explicit WorkBeside(F&& work, bool worthAThread = true, QThreadPool* pool = QThreadPool::globalInstance()) {
    if (pool && worthAThread)
      done_ = QtConcurrent::run(pool, std::forward<F>(work));
    else
      work();
  }
  ~WorkBeside() { done_.waitForFinished(); }
  WorkBeside(const WorkBeside&) = delete;
  WorkBeside& operator=(const WorkBeside&) = delete;

  void wait() { done_.waitForFinished(); }

 private:
  QFuture<void> done_;
};

}  // namespace vesk::library
