// The check of every original and of the newest complete backup, and the storage figures.
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "vesk/backup/folder_backup.h"
#include "vesk/core/work_threads.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/library_check.h"

namespace vesk::shell {

namespace {

void detachTask(QCoro::Task<> task) { [[maybe_unused]] auto dropped = std::move(task); }

}  // namespace

void AppModel::checkEveryFile() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  // A running backup keeps its flag: clearing it would let a second one start.
  if (backupRunning_) return;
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
  detachTask(checkFilesInBackground(QPointer<AppModel>(this), environment_, environment_->now(), newest));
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
  model->setBackupRunning(false);
  if (result.stopped) co_return;
  // A failed read found nothing: what an earlier check found damaged still stands.
  if (result.catalogRead)
    model->setDamagedOriginals(QSet<QString>(result.damagedOriginals.begin(), result.damagedOriginals.end()));
  model->setBackupMessage(libraryCheckMessage(result));
}

std::vector<std::pair<QString, qint64>> AppModel::storageItems() const {
  if (!environment_) return {};
  return shell::storageItems(environment_->location().root);
}

qint64 AppModel::changesSinceBackup(const QDateTime& since) const {
  return environment_ ? changesSince(environment_->database(), since) : 0;
}

}  // namespace vesk::shell
