// The check of every original and of the newest complete backup, and the storage figures.
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "vesk/backup/folder_backup.h"
#include "vesk/core/work_threads.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/library_check.h"
#include "vesk/core/detached_task.h"

namespace vesk::shell {

namespace {


}  // namespace

void AppModel::checkEveryFile() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  // A running backup keeps its flag: clearing it would let a second one start.
  if (backupRunning_) return;
  setCheckingFiles(true);
  setBackupRunning(true);
  setBackupMessage(tr("Checking every file…"));
  std::optional<QString> newest;
  if (backupFolder_)
    for (const backup::FolderBackup::Snapshot& snapshot : backupSnapshots_)
      if (snapshot.complete) {
        newest = snapshot.url;
        break;
      }
  TaskToken token;
  tasks_.store(QStringLiteral("check"), token);
  emit tasksChanged();
  detach(checkFilesInBackground(QPointer<AppModel>(this), environment_, environment_->now(), newest));
}

QCoro::Task<> AppModel::checkFilesInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                               QDateTime at, std::optional<QString> newestBackup) {
  // Closing the library stops the check at its next file.
  QFuture<LibraryCheckResult> running = QtConcurrent::run(WorkThreads::runs(), [environment, at, newestBackup,
                                                            run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    return checkLibraryFiles(environment->database(), environment->objects(), at, newestBackup, run.token());
  });
  const LibraryCheckResult result = co_await running;
  if (!model) co_return;
  model->setCheckingFiles(false);
  model->setBackupRunning(false);
  if (result.stopped) co_return;
  // A failed read found nothing: what an earlier check found damaged still stands.
  if (result.catalogRead)
    model->setDamagedOriginals(QSet<QString>(result.damagedOriginals.begin(), result.damagedOriginals.end()));
  // The check recorded what is missing; what the look at opening found is read again.
  model->lookForOriginals();
  model->setBackupMessage(libraryCheckMessage(result));
}

void AppModel::lookForOriginals() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  detach(lookForOriginalsInBackground(QPointer<AppModel>(this), environment_));
}

QCoro::Task<> AppModel::lookForOriginalsInBackground(QPointer<AppModel> model,
                                                     std::shared_ptr<AppEnvironment> environment) {
  // Closing the library stops the look at its next file.
  QFuture<std::optional<std::vector<QString>>> looking =
      QtConcurrent::run(WorkThreads::runs(),
                        [environment, run = environment->runs().begin()]() mutable -> std::optional<std::vector<QString>> {
                          const auto letGo = qScopeGuard([&] { environment.reset(); });
                          return shell::absentOriginals(environment->database(), environment->objects(), run.token());
                        });
  const std::optional<std::vector<QString>> absent = co_await looking;
  // A look cut short, or a library replaced meanwhile, tells nothing of the one shown.
  if (!model || !absent || model->environment_ != environment) co_return;
  model->setAbsentOriginals(QSet<QString>(absent->begin(), absent->end()));
}

std::vector<std::pair<QString, qint64>> AppModel::storageItems() const {
  if (!environment_) return {};
  return shell::storageItems(environment_->location().root);
}

qint64 AppModel::changesSinceBackup(const QDateTime& since) const {
  return environment_ ? changesSince(environment_->database(), since) : 0;
}

}  // namespace vesk::shell
