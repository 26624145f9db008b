// The recovery screen's operations: earlier catalog versions, opening again, saving the
// originals, and the prototype's simulated recovery.
#include <QFileInfo>

#include "vesk/backup/backup_files.h"
#include "vesk/backup/unlisted_originals.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/library_lock.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/recovery_files.h"
#include "vesk/core/detached_task.h"
#include "vesk/core/work_threads.h"

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk::shell {

using namespace std::chrono_literals;

namespace {


// After an earlier version opened: asks whether the originals it doesn't list (books added after
// it) come back as books, and imports them when the person agrees.
void offerUnlistedOriginals(AppModel& model) {
  const auto environment = model.environment();
  if (!environment || environment->mode() != AppEnvironment::Mode::library || !model.hooks().confirm) return;
  const QString root = environment->location().root;
  std::vector<QString> unlisted;
  try {
    unlisted = environment->database().writer->read(
        [&](DatabaseConnection& c) { return backup::unlistedOriginals(root, c); });
  } catch (const DatabaseError&) {
    return;
  }
  if (unlisted.empty()) return;
  if (!model.hooks().confirm(
          AppModel::tr("Add back %1 books added after this version?").arg(unlisted.size()),
          AppModel::tr("Their original files stayed in the library, but this version doesn’t list them.")))
    return;
  model.importFiles(originalsToImport(environment->objects(), unlisted));
}

}  // namespace

library::LibraryLocation AppModel::libraryLocation() const {
  return environment_ ? environment_->location() : library::LibraryLocation::defaultLocation();
}

std::vector<backup::CatalogRevisions::Revision> AppModel::earlierVersions() const {
  return backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(libraryLocation().root));
}

void AppModel::openEarlierVersion(const backup::CatalogRevisions::Revision& revision) {
  setRecoveryPhase(RecoveryPhase::working);
  const auto refuse = [this](const QString& reason) {
    setRecoveryProblem(tr("That version couldn’t be opened: %1. Nothing was changed.").arg(library::sentenceBody(reason)));
    setRecoveryPhase(RecoveryPhase::waiting);
  };
  // The open library's own catalog is never moved aside under it.
  if (environment_) return refuse(tr("the library is open"));
  const library::LibraryLocation location = library::LibraryLocation::defaultLocation();
  try {
    // A running copy of vesk keeps its catalog where it is.
    library::LibraryLock probe(location.root);
  } catch (const library::LibraryLock::Problem& problem) {
    if (problem.kind == library::LibraryLock::Problem::Kind::inUse)
      return refuse(tr("another copy of vesk has the library open"));
  }
  try {
    // Takes the library's lock itself while the version is put in place.
    backup::CatalogRevisions::restore(revision.url, location, now());
  } catch (const backup::Failure& failure) {
    return refuse(failure.description());
  } catch (const std::exception& e) {
    return refuse(QString::fromUtf8(e.what()));
  }
  reopenLibrary();
  setRecoveryPhase(launchProblem_ ? RecoveryPhase::waiting : RecoveryPhase::done);
  if (!launchProblem_) offerUnlistedOriginals(*this);
}

void AppModel::reopenLibrary() {
  LaunchResult result = services_.launch ? services_.launch() : launch();
  if (auto* problem = std::get_if<LaunchProblem>(&result)) {
    setLaunchProblem(*problem);
    waitForLibrary();
    return;
  }
  for (const QString& task : {QStringLiteral("library-lock"), QStringLiteral("busy-catalog")}) {
    tasks_.cancel(task);
    tasks_.remove(task);
  }
  setLaunchProblem(std::nullopt);
  start(std::get<std::shared_ptr<AppEnvironment>>(std::move(result)));
  if (scenario_ == library::Scenario::recovery) setScenario(library::Scenario::everyday);
}

void AppModel::saveOriginalsHere() {
  if (!services_.hooks.chooseDirectory) return;
  const std::optional<QString> folder = services_.hooks.chooseDirectory(tr("Save Originals Here"), std::nullopt);
  if (!folder || folder->isEmpty()) return;
  const int saved = saveOriginals(library::LibraryLocation::defaultLocation().root, *folder);
  setRecoveryProblem(
      saved == 1 ? tr("Saved 1 original (named by its SHA-256) to %1.").arg(QFileInfo(*folder).fileName())
                 : tr("Saved %1 originals (named by their SHA-256) to %2.")
                       .arg(QString::number(saved), QFileInfo(*folder).fileName()));
}

void AppModel::startRecovery() {
  setRecoveryPhase(RecoveryPhase::working);
  setRecoveryPercent(0);
  TaskToken token;
  tasks_.store(QStringLiteral("recover"), token);
  emit tasksChanged();
  detach(recoverSlowly(QPointer<AppModel>(this), taskClock(), token));
}

QCoro::Task<> AppModel::recoverSlowly(QPointer<AppModel> model, std::shared_ptr<Clock> clock,
                                      TaskToken token) {
  while (model && model->recoveryPercent() <= 99) {
    // Awaited into a variable: GCC 12 mishandles co_await inside a condition.
    auto pausing = pause(clock, 120ms, token);
    const bool waited = co_await std::move(pausing);
    if (!waited || !model) co_return;
    model->setRecoveryPercent(std::min(model->recoveryPercent() + 8, 100));
  }
  if (model) model->setRecoveryPhase(RecoveryPhase::done);
}

void AppModel::switchScenario(library::Scenario scenario) {
  setScenario(scenario);
  setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  setImportItems({});
  setRecoveryPhase(RecoveryPhase::waiting);
  setRecoveryPercent(0);
}

void AppModel::waitForLibrary() {
  if (launchProblem_ && launchProblem_->kind == LaunchProblem::Kind::busy) {
    // As with the lock: only a catalog seen held is waited for.
    if (tasks_.contains(QStringLiteral("busy-catalog")) || !AppDatabase::heldElsewhere(launchProblem_->file)) return;
    TaskToken token;
    tasks_.store(QStringLiteral("busy-catalog"), token);
    detach(watchBusyCatalog(QPointer<AppModel>(this), taskClock(), launchProblem_->file, token));
    return;
  }
  if (!launchProblem_ || launchProblem_->kind != LaunchProblem::Kind::inUse || tasks_.contains(QStringLiteral("library-lock")))
    return;
  // Only a lock seen held is waited for: with none there is nothing to hear end, and a model
  // told "in use" without one (as views are shown with no library) stays as it was told.
  if (!library::LibraryLock::heldAt(libraryLocation().root)) return;
  TaskToken token;
  tasks_.store(QStringLiteral("library-lock"), token);
  detach(watchLibraryLock(QPointer<AppModel>(this), taskClock(), libraryLocation().root, token));
}

QCoro::Task<> AppModel::watchLibraryLock(QPointer<AppModel> model, std::shared_ptr<Clock> clock, QString root,
                                         TaskToken token) {
  while (true) {
    auto pausing = pause(clock, 500ms, token);
    const bool waited = co_await std::move(pausing);
    if (!waited || !model) co_return;
    if (!model->launchProblem_ || model->launchProblem_->kind != LaunchProblem::Kind::inUse) break;
    // Opened only once free: a start that found the holder closing would wait for it here.
    if (library::LibraryLock::heldAt(root)) continue;
    model->tasks_.remove(QStringLiteral("library-lock"));
    model->reopenLibrary();
    co_return;
  }
  model->tasks_.remove(QStringLiteral("library-lock"));
}

QCoro::Task<> AppModel::watchBusyCatalog(QPointer<AppModel> model, std::shared_ptr<Clock> clock, QString catalog,
                                         TaskToken token) {
  while (true) {
    auto pausing = pause(clock, 250ms, token);
    const bool waited = co_await std::move(pausing);
    if (!waited || !model) co_return;
    if (!model->launchProblem_ || model->launchProblem_->kind != LaunchProblem::Kind::busy) break;
    // Looked at off the main thread: a look at a file on a slow disk may take a while.
    QFuture<bool> looking = QtConcurrent::run(WorkThreads::runs(), [catalog] { return AppDatabase::heldElsewhere(catalog); });
    const bool held = co_await std::move(looking);
    if (!model || token.isCancelled()) co_return;
    if (!model->launchProblem_ || model->launchProblem_->kind != LaunchProblem::Kind::busy) break;
    if (held) continue;
    model->tasks_.remove(QStringLiteral("busy-catalog"));
    // Held again by the time it opens: the page stays, and the watch begins anew.
    model->reopenLibrary();
    co_return;
  }
  model->tasks_.remove(QStringLiteral("busy-catalog"));
}

std::shared_ptr<Clock> AppModel::taskClock() const {
  return environment_ ? environment_->clock() : services_.clock;
}

}  // namespace vesk::shell
