#include "vesk/database/spare_reads.h"

#include <QThreadPool>

#include <utility>

namespace vesk {

SpareReads::SpareReads(DatabaseConnection& own, int wanted) : own_(own) {
  pool_ = DatabasePool::lending(own);
  if (!pool_) return;
  while (helpers() < wanted) {
    std::optional<DatabasePool::SpareReader> reader = pool_->trySpareReader();
    if (!reader) break;
    helpers_.push_back(std::make_unique<Helper>(std::move(*reader)));
  }
}

SpareReads::~SpareReads() {
  // The helpers write into the caller's results: they end before those go.
  next_.store(parts_.size());
  settle();
}

void SpareReads::start(std::vector<Part> parts, std::function<bool(DatabaseConnection&)> agrees) {
  parts_ = std::move(parts);
  agrees_ = std::move(agrees);
  done_.assign(parts_.size(), 0);
  if (parts_.empty()) return;
  settled_ = false;
  running_ = helpers();
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    helper->task.reset(QRunnable::create([this, helper = helper.get()] {
      help(helper->reader);
      const std::lock_guard lock(mutex_);
      --running_;
      ended_.notify_all();
    }));
    helper->task->setAutoDelete(false);
    pool_->spareThreads().start(helper->task.get());
  }
}

std::optional<std::size_t> SpareReads::take() {
  const std::size_t i = next_.fetch_add(1);
  if (i >= parts_.size()) return std::nullopt;
  return i;
}

void SpareReads::help(DatabasePool::SpareReader& reader) {
  bool reported = false;
  auto report = [&] {
    if (std::exchange(reported, true)) return;
    const std::lock_guard lock(mutex_);
    ++reported_;
    ended_.notify_all();
  };
  try {
    reader.read([&](DatabaseConnection& connection) {
      if (!agrees_(connection)) return report();
      // A helper that agrees holds its first part before the own connection takes any.
      std::optional<std::size_t> part = take();
      report();
      for (; part; part = take()) {
        parts_[*part](connection);
        done_[*part] = 1;
      }
    });
  } catch (...) {
    // The part it was running stays undone and runs on the own connection.
  }
  report();
}

void SpareReads::runOwn(std::size_t part) {
  parts_[part](own_);
  done_[part] = 1;
}

void SpareReads::settle() {
  if (settled_) return;
  settled_ = true;
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    if (!pool_->spareThreads().tryTake(helper->task.get())) continue;
    const std::lock_guard lock(mutex_);
    --running_;
  }
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return running_ == 0; });
}

void SpareReads::finish() {
  if (settled_) return;  // nothing started
  // Every helper lent takes its turn first (one the spare threads haven't started runs here, on its
  // own connection): the own connection takes what they leave.
  for (const std::unique_ptr<Helper>& helper : helpers_)
    if (helper->task && pool_->spareThreads().tryTake(helper->task.get())) helper->task->run();
  {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return reported_ == helpers(); });
  }
  try {
    while (const std::optional<std::size_t> part = take()) runOwn(*part);
  } catch (...) {
    next_.store(parts_.size());
    settle();
    throw;
  }
  settle();
  for (std::size_t i = 0; i < parts_.size(); ++i)
    if (!done_[i]) runOwn(i);
}

}  // namespace vesk
