#include "vesk/library/work_beside.h"

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace vesk::library {

struct WorkBeside::Running {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable endedChanged;
  bool ended = false;
  std::exception_ptr error;

  void run() {
    std::exception_ptr thrown;
    try {
      work();
    } catch (...) {
      thrown = std::current_exception();
    }
    work = nullptr;  // its captures go before the caller is told
    const std::lock_guard lock(mutex);
    error = thrown;
    ended = true;
    endedChanged.notify_all();
  }
};

void WorkBeside::begin(std::function<void()> work, QThreadPool& pool) {
  auto running = std::make_shared<Running>();
  running->work = std::move(work);
  if (pool.tryStart([running] { running->run(); })) {
    running_ = std::move(running);
    return;
  }
  running->work();
}

void WorkBeside::wait() {
  if (!running_) return;
  const std::shared_ptr<Running> running = std::exchange(running_, nullptr);
  std::unique_lock lock(running->mutex);
  running->endedChanged.wait(lock, [&] { return running->ended; });
  if (running->error) std::rethrow_exception(running->error);
}

WorkBeside::~WorkBeside() {
  try {
    wait();
  } catch (...) {
    // Thrown only to a caller that waits.
  }
}

}  // namespace vesk::library
