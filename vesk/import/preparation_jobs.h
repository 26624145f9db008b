#pragma once

#include "vesk/database/app_database.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/prepare_options.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vesk::import {

// Where import hands the first preparation of a new book: the preparation queue in the
// application, a recording fake in tests.
class PreparationJobs {
 public:
  virtual ~PreparationJobs() = default;
  // Queues a copy of the book's current source in one write transaction and wakes the queue.
  // Answers the job id, or none when that copy exists already. Throws the catalog's error.
  virtual std::optional<QString> queue(const QString& book, const library::PrepareOptions& options,
                                       const QString& title) = 0;
  // Returns when none of the jobs is queued or running any more.
  virtual void wait(const std::vector<QString>& jobIds) = 0;
};

// Writes the prepare job rows the queue takes up when it next runs; waiting returns at once,
// since nothing here runs the jobs.
class JobRowPreparation : public PreparationJobs {
 public:
  JobRowPreparation(AppDatabase database, std::function<QDateTime()> now,
                    library::EngineIdentity engine = library::EngineIdentity::current());
  std::optional<QString> queue(const QString& book, const library::PrepareOptions& options,
                               const QString& title) override;
  void wait(const std::vector<QString>& jobIds) override;

  // The job row for one copy, inside the caller's write; an active job for the same copy is
  // reused. None when the book is missing or the copy exists.
  static std::optional<QString> enqueue(const QString& book, const QString& key,
                                        const library::PrepareOptions& options, const QString& title,
                                        const QDateTime& now, DatabaseConnection& connection);

 private:
  AppDatabase database_;
  std::function<QDateTime()> now_;
  library::EngineIdentity engine_;
};

}  // namespace vesk::import
