#include "vesk/shell/app_environment.h"

#include "vesk/import/folder_monitor.h"
#include "vesk/import/import_service.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/import/preparation_jobs.h"
#include "vesk/platform/system_events.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/pack_provider.h"
#include "vesk/preparation/preparation_queue.h"

#include <QDir>
#include <QThread>

namespace vesk::shell {

namespace {

QThread* startThread(const QString& name) {
  auto* thread = new QThread;
  thread->setObjectName(name);
  thread->start();
  return thread;
}

// Runs `release` on the thread `object` lives on and waits: an actor is destroyed where its
// timers and coroutines run.
template <class Release>
void releaseOn(QObject* object, Release release) {
  if (!object) return;
  QThread* thread = object->thread();
  if (thread == QThread::currentThread() || !thread || !thread->isRunning()) {
    release();
    return;
  }
  QMetaObject::invokeMethod(object, [&] { release(); }, Qt::BlockingQueuedConnection);
}

}  // namespace

// One thread per actor; each ends after its actor is gone.
struct AppEnvironment::Threads {
  QThread* preparation = startThread(QStringLiteral("vesk.preparation"));
  QThread* packs = startThread(QStringLiteral("vesk.packs"));
  QThread* monitor = startThread(QStringLiteral("vesk.monitor"));

  ~Threads() {
    for (QThread* thread : {monitor, packs, preparation}) {
      thread->quit();
      thread->wait();
      delete thread;
    }
  }
};

AppEnvironment::AppEnvironment(Mode mode, library::LibraryLocation location, std::unique_ptr<library::LibraryLock> lock,
                               std::shared_ptr<Clock> clock, Options options)
    : mode_(mode),
      location_(std::move(location)),
      lock_(std::move(lock)),
      clock_(std::move(clock)),
      fileStep_(std::move(options.fileStep)) {
  objects_ = std::make_unique<library::ObjectStore>(location_.root.toStdString());
  const QString snapshots = backup::CatalogRevisions::folderIn(location_.root);
  backup::CatalogRevisions::removeUnfinished(snapshots);
  // Another program reading or writing the catalog is waited for a while.
  database_ = AppDatabase::open(
      location_.root,
      [&](AppDatabase& opened) {
        backup::CatalogRevisions::take(*opened.writer, snapshots, QString(backup::CatalogRevisions::beforeUpdating),
                                       clock_->now(), backup::CatalogRevisions::defaultKeep);
      },
      clock_);

  threads_ = std::make_unique<Threads>();
  preparation_ = std::make_unique<preparation::PreparationQueue>(database_, *objects_,
                                                                 preparation::Compiler::background(), *clock_);
  preparation_->moveToThread(threads_->preparation);
  jobs_ = std::make_unique<import::QueuePreparation>(*preparation_);
  importer_ = std::make_unique<import::ImportService>(database_, *objects_, *jobs_, *clock_);
  sources_ = std::make_unique<import::MonitoredSourceService>(database_, *objects_, *jobs_, *clock_);
  systemEvents_ = options.watchSystem ? SystemEvents::watch() : std::make_unique<SystemEvents>();
  monitor_ = import::FolderMonitor::create(database_, *sources_, location_.root.toStdString(), *clock_,
                                           import::FolderMonitor::Tuning{}, systemEvents_.get());
  monitor_->moveToThread(threads_->monitor);
  packs_ = std::make_unique<preparation::PackProvider>(database_, *objects_, *preparation_,
                                                       preparation::Compiler::interactive(), *clock_);
  packs_->moveToThread(threads_->packs);
  revisions_ = std::make_unique<backup::CatalogRevisions>(database_, snapshots, *clock_);
  backups_ = std::make_unique<backup::FolderBackup>(database_, *objects_, *clock_);
  restorer_ = std::make_unique<backup::RestoreService>(database_, *objects_, *revisions_, *clock_);
}

std::function<void()> AppEnvironment::betweenFiles(LibraryRuns::Run run) const {
  return [step = fileStep_, run = std::move(run)] {
    if (step) step();
    run.token().check();
  };
}

void AppEnvironment::stopRuns() const {
  // The library goes once its runs have ended: a copy started meanwhile waits rather than be
  // sent away.
  if (lock_) lock_->markClosing();
  runs_->stop();
  // The folder monitor writes the books it finds: it starts nothing more, and its scans and work
  // count as a run, so that the close waits for their last write rather than see it come later.
  auto monitoring = std::make_shared<std::optional<LibraryRuns::Run>>(runs_->begin());
  monitor_->stopReading();
  QMetaObject::invokeMethod(
      monitor_.get(), [monitor = monitor_.get(), monitoring] { monitor->halt([monitoring] { monitoring->reset(); }); },
      Qt::QueuedConnection);
  // The queue stops its job, which it takes up again at the next opening, and ends the waits on
  // it: an import waits for its books' preparation.
  QMetaObject::invokeMethod(preparation_.get(), [queue = preparation_.get()] { queue->close(); },
                            Qt::QueuedConnection);
}

AppEnvironment::~AppEnvironment() {
  releaseOn(packs_.get(), [&] { packs_.reset(); });
  releaseOn(monitor_.get(), [&] {
    monitor_->stop();
    monitor_.reset();
  });
  // The system's watchers belong to the main thread; a last owner elsewhere leaves them to it.
  if (systemEvents_ && systemEvents_->thread() != QThread::currentThread())
    systemEvents_.release()->deleteLater();
  systemEvents_.reset();
  releaseOn(preparation_.get(), [&] { preparation_.reset(); });
  threads_.reset();
  // The rest (sources, importer, the catalog, the store) goes in reverse order of building, the lock last.
}

}  // namespace vesk::shell
