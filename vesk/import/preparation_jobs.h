#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/prepare_options.h"
#include "vesk/preparation/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::preparation {
class PreparationQueue;
}

namespace vesk::import {

// Where import and folder monitoring hand the preparation of a book: the preparation queue in
// the application, job rows alone where nothing should run (benchmarks, tests).
class PreparationJobs {
 public:
  virtual ~PreparationJobs() = default;
  // Queues a copy of `source` (the book's current source when none) at priority 0 in one
  // write transaction and wakes the queue. Answers the job id, or none when that copy exists
  // already or the book doesn't. Throws the catalog's error.
  virtual std::optional<QString> queue(const QString& book, const std::optional<QString>& source,
                                       const library::PrepareOptions& options, const QString& title) = 0;
  // Tells the queue that jobs were written in the caller's own transaction.
  virtual void wake() = 0;
  // Returns when none of the jobs is queued or running any more, whatever their end, or soon
  // after `stop` is cancelled, leaving the jobs to the queue.
  virtual void wait(const std::vector<QString>& jobIds, const preparation::CancelToken& stop) = 0;
  virtual QCoro::Task<> waitAsync(std::vector<QString> jobIds) = 0;
  // The font set and build that the queue's keys are made with.
  virtual const library::EngineIdentity& engine() const = 0;
};

// Writes the prepare job rows the queue takes up when it next runs; waiting returns at once,
// since nothing here runs the jobs.
class JobRowPreparation : public PreparationJobs {
 public:
  JobRowPreparation(AppDatabase database, Clock& clock,
                    library::EngineIdentity engine = library::EngineIdentity::current());
  std::optional<QString> queue(const QString& book, const std::optional<QString>& source,
                               const library::PrepareOptions& options, const QString& title) override;
  void wake() override;
  void wait(const std::vector<QString>& jobIds, const preparation::CancelToken& stop) override;
  QCoro::Task<> waitAsync(std::vector<QString> jobIds) override;
  const library::EngineIdentity& engine() const override { return engine_; }

 private:
  AppDatabase database_;
  Clock& clock_;
  library::EngineIdentity engine_;
};

// The preparation queue itself, called from any thread: requests run on the queue's thread
// (the actor's), and waiting blocks or suspends the caller until the queue reports the end.
class QueuePreparation : public PreparationJobs {
 public:
  explicit QueuePreparation(preparation::PreparationQueue& queue,
                            library::EngineIdentity engine = library::EngineIdentity::current());
  std::optional<QString> queue(const QString& book, const std::optional<QString>& source,
                               const library::PrepareOptions& options, const QString& title) override;
  void wake() override;
  void wait(const std::vector<QString>& jobIds, const preparation::CancelToken& stop) override;
  QCoro::Task<> waitAsync(std::vector<QString> jobIds) override;
  const library::EngineIdentity& engine() const override { return engine_; }

 private:
  preparation::PreparationQueue& queue_;
  library::EngineIdentity engine_;
};

}  // namespace vesk::import
