// Restoring the library from a backup folder: choose, check, review, apply.
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "vesk/backup/backup_files.h"
#include "vesk/backup/drive_gone.h"
#include "vesk/backup/not_back_text.h"
#include "vesk/backup/restore_service.h"
#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/problem_text.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/core/detached_task.h"

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {


QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backup::FolderBackup::Problem& problem) {
    return problem.text();
  } catch (const backup::Failure& failure) {
    return failure.description();
  } catch (const std::exception& e) {
    return library::problemText(e);
  } catch (...) {
    return QStringLiteral("an unknown error");
  }
}

// A sentence of its own, whatever the error's text ends with.
QString asSentence(const QString& text) {
  QString body = library::sentenceBody(text);
  if (!body.isEmpty()) body[0] = body[0].toUpper();
  return body.endsWith(u'…') ? body : body + u'.';
}

QString restoreFailureText(const std::exception_ptr& error, backup::RestoreService::How how) {
  try {
    std::rethrow_exception(error);
  } catch (const backup::FolderBackup::Problem& problem) {
    // Nothing of the backup was found wanting: the drive is what the person can do something about.
    if (problem.kind() == backup::FolderBackup::Problem::Kind::driveGone)
      return QStringLiteral("The restore didn’t finish: the drive holding “%1” went away while the backup was read. "
                            "Your library is as it was: connect the drive, then %2 again.")
          .arg(backup::backupsFolderName(problem.path()),
               how == backup::RestoreService::How::merge ? QStringLiteral("merge") : QStringLiteral("replace the library"));
  } catch (...) {
  }
  return QStringLiteral("The restore didn’t finish: %1. Your library is as it was.").arg(library::sentenceBody(describe(error)));
}

backup::RestoreService restorer(const AppEnvironment& environment) {
  return backup::RestoreService(environment.database(), environment.objects(), environment.revisions(),
                                *environment.clock());
}

}  // namespace

bool AppModel::simulatesRestore() const {
  return environment_ && environment_->mode() == AppEnvironment::Mode::prototype;
}

void AppModel::checkThisBackup() {
  if (simulatesRestore()) return simulateBackupCheck();
  // Only the prototype pretends: without a library nothing can be checked against it.
  if (!environment_) {
    setRestoreProblem(tr("The backup can’t be checked: no library is open."));
    return;
  }
  if (!services_.hooks.chooseDirectory) return;
  const std::optional<QString> chosen = services_.hooks.chooseDirectory(tr("Check This Backup"), backupFolder_);
  if (!chosen || chosen->isEmpty()) return;
  QString folder = *chosen;
  // A folder that holds backups: this library's own newest complete one where it has one there
  // (several libraries may back up into one folder), else the newest complete one.
  if (!QFileInfo(folder).fileName().startsWith(backup::FolderBackup::folderPrefix)) {
    std::optional<backup::LibraryIdentity> identity;
    try {
      identity = environment_->database().writer->read([](DatabaseConnection& c) { return backup::LibraryIdentity::read(c); });
    } catch (const std::exception&) {
    }
    const auto newestOf = [&](const std::optional<backup::LibraryIdentity>& of) -> std::optional<QString> {
      for (const backup::FolderBackup::Snapshot& snapshot : backup::FolderBackup::snapshots(folder, of))
        if (snapshot.complete) return snapshot.url;
      return std::nullopt;
    };
    if (const auto found = identity ? newestOf(identity) : std::nullopt) folder = *found;
    else if (const auto any = newestOf(std::nullopt)) folder = *any;
  }
  checkBackup(folder);
}

void AppModel::checkBackup(const QString& folder) {
  if (!environment_) {
    setRestoreProblem(tr("The backup can’t be checked: no library is open."));
    return;
  }
  if (restoreApplying_) return;
  // Whatever check ran before stops and is never heard from.
  restoreStop_->store(true);
  restoreStop_ = std::make_shared<std::atomic_bool>(false);
  restoreManifest_.reset();
  setRestorePreview(std::nullopt);
  setRestoreFolder(folder);
  setRestoreProblem(std::nullopt);
  // Each review begins at the choice that removes nothing, whatever a review closed before chose.
  setRestoreHow(RestoreHow::merge);
  setRestoreStep(RestoreStep::check);
  setRestorePercent(0);
  detach(checkInBackground(QPointer<AppModel>(this), environment_, folder, restoreStop_));
}

QCoro::Task<> AppModel::checkInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                          QString folder, std::shared_ptr<std::atomic_bool> stop) {
  using Result = std::pair<backup::FolderBackup::Manifest, backup::RestoreService::Preview>;
  struct Stopped {};
  // Closing the library stops the check at the next piece of the file in hand.
  QFuture<std::variant<Result, std::exception_ptr>> running = QtConcurrent::run(WorkThreads::runs(), [environment, folder, model, stop,
                                                                                 run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    const auto progress = [model, stop, &run](qint64 done, qint64 total) {
      if (stop->load() || run.stopped()) throw Stopped{};
      postToMain(model, [stop, done, total](AppModel& alive) {
        if (!stop->load()) alive.reportRestoreProgress(done, total);
      });
    };
    try {
      const auto between = [stop, &run] {
        if (stop->load() || run.stopped()) throw Stopped{};
      };
      return std::variant<Result, std::exception_ptr>(restorer(*environment).preview(folder, progress, between));
    } catch (...) {
      return std::variant<Result, std::exception_ptr>(std::current_exception());
    }
  });
  auto outcome = co_await running;
  // A result for a check that was closed, replaced or stopped with the library is dropped.
  if (!model || stop->load() || environment->runs().stopped() || model->restoreStep() != RestoreStep::check) co_return;
  if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
    model->setRestoreProblem(asSentence(describe(*error)));
    try {
      std::rethrow_exception(*error);
    } catch (const backup::FolderBackup::Problem& problem) {
      if (problem.kind() == backup::FolderBackup::Problem::Kind::damaged)
        model->noteBackupRead(folder, backup::FolderBackup::Damage{{}, {problem.path()}});
      if (problem.kind() == backup::FolderBackup::Problem::Kind::missing)
        model->noteBackupRead(folder, backup::FolderBackup::Damage{{problem.path()}, {}});
    } catch (...) {
    }
    co_return;
  }
  auto& [manifest, preview] = std::get<Result>(outcome);
  model->noteBackupRead(folder, preview.damage);
  model->restoreManifest_ = std::move(manifest);
  if (!preview.backupWhole()) model->setRestoreHow(RestoreHow::merge);
  model->setRestorePreview(preview);
  model->setRestoreStep(RestoreStep::review);
}

void AppModel::noteBackupRead(const QString& folder, const backup::FolderBackup::Damage& damage) {
  const bool latest = [&] {
    for (const backup::FolderBackup::Snapshot& snapshot : backupSnapshots_)
      if (snapshot.complete) return snapshot.url == folder;
    return false;
  }();
  if (!damage.whole()) {
    // Its whole copies can still be had again: each is read before a backup is named for it.
    recordDamagedBackups({folder});
    // The latest's row says what was found, as a check of every file would have it.
    if (latest && (!snapshotCheck_ || snapshotCheck_->snapshot != folder || snapshotCheck_->whole())) {
      keepSnapshotCheck(SnapshotCheck{folder, qint64(damage.missing.size()), qint64(damage.changed.size()), std::nullopt, damage});
    }
    return;
  }
  forgetDamagedBackup(folder);
  if (latest && snapshotCheck_ && snapshotCheck_->snapshot == folder && !snapshotCheck_->whole()) {
    keepSnapshotCheck(SnapshotCheck{folder, 0, 0, std::nullopt, backup::FolderBackup::Damage{}});
  }
}

void AppModel::reportRestoreProgress(qint64 done, qint64 total) {
  setRestorePercent(total == 0 ? 100 : int(done * 100 / total));
}

void AppModel::restore() {
  if (simulatesRestore() && (!restoreFolder_ || !restoreManifest_)) {
    setRestoreStep(RestoreStep::done);
    return;
  }
  if (!environment_ || !restoreFolder_ || !restoreManifest_) {
    setRestoreProblem(tr("The restore didn’t finish: no library is open. Your library is as it was."));
    return;
  }
  if (restoreApplying_) return;
  // A backup that lost files can only be merged: its review says why, by book.
  if (restoreHow_ == RestoreHow::replace && restorePreview_ && !restorePreview_->backupWhole()) {
    setRestoreProblem(backup::replaceRefusal(*restorePreview_));
    return;
  }
  setRestoreApplying(true);
  setRestoreProblem(std::nullopt);
  setRestorePercent(0);
  detach(applyInBackground(QPointer<AppModel>(this), environment_, *restoreFolder_, *restoreManifest_,
                               restoreHow_ == RestoreHow::replace ? backup::RestoreService::How::replace
                                                                  : backup::RestoreService::How::merge,
                               restorePreview_ ? restorePreview_->damage : backup::FolderBackup::Damage{}));
}

QCoro::Task<> AppModel::applyInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                          QString folder, backup::FolderBackup::Manifest manifest,
                                          backup::RestoreService::How how, backup::FolderBackup::Damage damage) {
  // The copy of a large backup takes minutes: the windows stay responsive meanwhile.
  // Closing the library stops it at the next piece of an object's copy or before its transaction: the
  // library stays as it was.
  struct Done {
    backup::RestoreService::Applied applied;
    OriginalTitles withoutFile;  // the originals of the books brought back without their file
  };
  using Outcome = std::variant<Done, std::exception_ptr>;
  QFuture<Outcome> running = QtConcurrent::run(WorkThreads::runs(), [environment, folder, manifest, how, damage,
                                                                                 run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    try {
      const auto between = [&run] { run.token().check(); };
      // Found before the restore reads the folder: its drive may go before the restore ends.
      const RestoredFolder restoredFrom = restoredFolderOf(environment->database(), folder, manifest.libraryID);
      Done done{restorer(*environment).apply(folder, manifest, how, between, damage), {}};
      // The backups beside the one restored may hold what it couldn't bring back.
      rememberRestoredFrom(environment->database(), restoredFrom, manifest.libraryID);
      // Their originals, for the done sheet to name where each can be had once the look has found it.
      try {
        if (!done.applied.withoutFile.empty())
          environment->database().writer->read([&](DatabaseConnection& c) {
            for (const QString& title : done.applied.withoutFile)
              for (const QString& sha : c.fetchValues<QString>(
                       "SELECT b.current_source FROM book b JOIN original o ON o.sha256 = b.current_source "
                       "WHERE b.title = ? AND b.removed_at IS NULL AND o.missing_at IS NOT NULL",
                       title))
                done.withoutFile.insert(sha, title);
          });
      } catch (const std::exception&) {
        // The sheet then gives its own remedy: the restore is done all the same.
      }
      return Outcome(std::move(done));
    } catch (...) {
      return Outcome(std::current_exception());
    }
  });
  auto outcome = co_await running;
  if (!model) co_return;
  model->setRestoreApplying(false);
  if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
    // Stopped with the library: nothing to say to a window that is going.
    if (environment->runs().stopped()) co_return;
    model->setRestoreProblem(restoreFailureText(*error, how));
    co_return;
  }
  const auto& applied = std::get<Done>(outcome).applied;
  model->setRestoredWithoutFileOriginals(std::get<Done>(outcome).withoutFile);
  const qint64 books = applied.books;
  model->setRestorePercent(100);
  model->setRestoredBooks(int(books));
  model->setRestoredFiles(applied.filesBack);
  model->setRestoreLeftBehind(backup::notBackSentence(applied.notBack, applied.otherFilesNotBack));
  model->setRestoredWithoutFile(applied.withoutFile);
  model->setRestoreStep(RestoreStep::done);
  // What the last check found was of the library a replace has put aside.
  if (how == backup::RestoreService::How::replace) model->setCheckFindings(std::nullopt);
  model->lookForOriginals();  // the restore may have brought originals back
  if (model->scenario() == library::Scenario::firstRun && books > 0) model->setScenario(library::Scenario::everyday);
}

void AppModel::closeRestore() {
  // A merge or replacement under way finishes first: it is never left half done.
  if (restoreApplying_) return;
  restoreStop_->store(true);
  restoreManifest_.reset();
  tasks_.cancel(QStringLiteral("restore"));
  setRestoreStep(std::nullopt);
  setRestorePercent(0);
  setRestorePreview(std::nullopt);
  setRestoreProblem(std::nullopt);
  setRestoreFolder(std::nullopt);
}

void AppModel::simulateBackupCheck() {
  setRestoreHow(RestoreHow::merge);
  setRestoreStep(RestoreStep::check);
  setRestorePercent(0);
  TaskToken token;
  tasks_.store(QStringLiteral("restore"), token);
  emit tasksChanged();
  detach(checkSlowly(QPointer<AppModel>(this), taskClock(), token));
}

QCoro::Task<> AppModel::checkSlowly(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                    TaskToken token) {
  while (model && model->restorePercent() <= 99 && model->restoreStep() == RestoreStep::check) {
    auto pausing = pause(clock, 140ms, token);
    const bool waited = co_await std::move(pausing);
    if (!waited || !model) co_return;
    model->setRestorePercent(std::min(model->restorePercent() + 9, 100));
  }
  if (model && model->restoreStep() == RestoreStep::check) model->setRestoreStep(RestoreStep::review);
}

}  // namespace vesk::shell
