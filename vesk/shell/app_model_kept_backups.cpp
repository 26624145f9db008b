#include "vesk/shell/app_model.h"

#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"

#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk::shell {

using backup::FolderBackup;

void AppModel::lookForKeptBackups() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  const std::vector<FolderBackup::Snapshot> listed = backupSnapshots_;
  if (listed == keptLookedAt_) return;
  // Only where the count would remove a listed backup can one be kept beyond it.
  qint64 complete = 0;
  std::optional<QDateTime> newest;
  bool beyond = false;
  for (const FolderBackup::Snapshot& s : backupSnapshots_) {
    if (s.complete && !newest) newest = s.created;
    if (s.complete ? ++complete > keepSnapshots_ : newest && s.created < *newest) beyond = true;
  }
  keptLookedAt_ = listed;
  if (!beyond || !backupFolder_) {
    setKeptBackups({});
    return;
  }
  // Reads files (the library's and the backups'), so off the main thread.
  QPointer<AppModel> self(this);
  [[maybe_unused]] auto looking =
      QtConcurrent::run(WorkThreads::runs(), [self, environment = environment_, folder = *backupFolder_,
                                              keep = qint64(keepSnapshots_), listed, run = environment_->runs().begin()]() mutable {
        const auto letGo = qScopeGuard([&] { environment.reset(); });
        // A quit stops the reads, and then nothing is told.
        std::vector<FolderBackup::Kept> kept =
            environment->backups().keptBeyond(folder, keep, [&run] { run.token().check(); });
        if (run.stopped()) return;
        postToMain(self, [kept = std::move(kept), listed](AppModel& model) {
          // A list changed meanwhile is looked at again by whoever changed it.
          if (model.keptLookedAt_ == listed) model.setKeptBackups(kept);
        });
      });
}

}  // namespace vesk::shell
