#pragma once

#include "vesk/import/preparation_jobs.h"

namespace vesk::import::test {

// Stands for the program being killed where a new book's preparation is handed to the queue or
// the queue is woken: the call never returns.
class KilledAtQueueing : public PreparationJobs {
 public:
  struct Killed {};
  std::optional<QString> queue(const QString&, const std::optional<QString>&, const library::PrepareOptions&,
                               const QString&) override {
    throw Killed{};
  }
  void wake() override { throw Killed{}; }
  void wait(const std::vector<QString>&, const preparation::CancelToken&) override {}
  QCoro::Task<> waitAsync(std::vector<QString>) override { co_return; }
  const library::EngineIdentity& engine() const override { return engine_; }

 private:
  library::EngineIdentity engine_ = library::EngineIdentity::current();
};

}  // namespace vesk::import::test
