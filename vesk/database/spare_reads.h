#pragma once

#include "vesk/database/database_pool.h"

#include <QRunnable>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk {

// Parts of one read run at once on the connection of a read block and on spare readers its pool
// lends, each spare reader on one of the pool's spare threads. A spare reader's transaction may see
// later commits than the block's: it runs parts only when `agrees` answers true inside its
// transaction. Whatever a spare reader didn't run, or failed at, runs on the block's connection,
// so the outcome is as if every part ran there. Each part writes only into a result of its own,
// and writes it whole (a part may run twice).
class SpareReads {
 public:
  using Part = std::function<void(DatabaseConnection&)>;

  // Borrows up to `wanted` spare readers from the pool whose read block runs `own` on this
  // thread; none when there is no such pool or no idle reader.
  SpareReads(DatabaseConnection& own, int wanted);
  ~SpareReads();
  SpareReads(const SpareReads&) = delete;
  SpareReads& operator=(const SpareReads&) = delete;

  int helpers() const { return static_cast<int>(helpers_.size()); }

  // Starts the spare readers on `parts`, taken in order. Call once.
  void start(std::vector<Part> parts, std::function<bool(DatabaseConnection&)> agrees);
  // Waits until every spare reader has agreed and taken its first part or given up (running
  // here one the spare threads haven't started yet), runs the parts still left on the own
  // connection, waits for the spare readers and runs again here each part they didn't finish.
  // Errors of the own connection are thrown.
  void finish();

 private:
  struct Helper {
    explicit Helper(DatabasePool::SpareReader r) : reader(std::move(r)) {}
    DatabasePool::SpareReader reader;
    std::unique_ptr<QRunnable> task;  // kept, so that it can be taken back until it starts
  };

  void help(DatabasePool::SpareReader& reader);
  // The next part not yet taken, if any.
  std::optional<std::size_t> take();
  void runOwn(std::size_t part);
  // Takes back the helpers not started yet and waits for the rest.
  void settle();

  DatabaseConnection& own_;
  DatabasePool* pool_ = nullptr;
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::vector<Part> parts_;
  std::function<bool(DatabaseConnection&)> agrees_;
  std::atomic<std::size_t> next_{0};
  // By part: set by whichever thread ran it, read once every helper is done.
  std::vector<char> done_;
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;   // helpers not ended
  int reported_ = 0;  // helpers that have agreed and taken a part, or given up
  bool settled_ = true;
};

}  // namespace vesk
