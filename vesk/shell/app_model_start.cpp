#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/import/monitoring_operations.h"
#include "vesk/library/let_go.h"
#include "vesk/library/library_assembler.h"
#include "vesk/library/reader_forecast.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/shell/actor_call.h"
#include "vesk/platform/system_events.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/reader_store.h"
#include "vesk/core/detached_task.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <mutex>

namespace vesk::shell {

using namespace std::chrono_literals;

// Calls into actors are named before they are awaited: GCC 12 destroys the captures of a
// temporary lambda inside a co_await expression twice.

namespace {

// Starts a task of the main thread and lets it run to its end.

// Book id and current source of every book readers are to hold: when this changes, readers sync.
QSet<QString> readerBookKeys(const library::LibrarySnapshot& snapshot) {
  QSet<QString> keys;
  for (const BookRecord* book : library::booksForReaders(snapshot))
    keys.insert(book->id + u':' + book->currentSource);
  return keys;
}

// Loads the snapshots of one observation, each over the one before, so that a commit costs the
// rows it changed rather than the whole catalog.
class SnapshotChain {
 public:
  std::shared_ptr<const library::LibrarySnapshot> load(DatabaseConnection& c) {
    const std::lock_guard lock(mutex_);
    last_ = std::make_shared<const library::LibrarySnapshot>(
        last_ ? library::LibrarySnapshot::load(c, *last_) : library::LibrarySnapshot::load(c));
    return last_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const library::LibrarySnapshot> last_;
};

}  // namespace

void AppModel::start(std::shared_ptr<AppEnvironment> environment) {
  observation_.reset();
  emit observationChanged();
  tasks_.cancelAll();
  emit tasksChanged();
  liveBooks_ = -1;
  revisionPending_ = false;
  arrivedSnapshot_.reset();
  assembleAgain_ = false;
  for (const auto& connection : std::exchange(queueConnections_, {})) disconnect(connection);
  for (const auto& connection : std::exchange(mountConnections_, {})) disconnect(connection);
  if (environment_ && environment_ != environment) {
    // The library this one replaces stops its runs: each lets it go as it ends.
    environment_->stopRuns();
    detach(stopMonitor(environment_));
  }
  setEnvironment(environment);
  const AppEnvironment& e = *environment;

  try {
    e.database().writer->write([](DatabaseConnection& c) { sync::ReaderStore::tidyNames(c); });
  } catch (...) {
  }
  cachedReplica_.reset();
  try {
    cachedReplica_ = e.database().writer->read([](DatabaseConnection& c) {
      return c.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'replica_id'");
    });
  } catch (...) {
  }

  // The observation's first value arrives later; the first snapshot is read here, so the
  // scenario and the first selection come from the library as it is.
  QPointer<AppModel> self(this);
  auto chain = std::make_shared<SnapshotChain>();
  observation_.emplace(e.database().writer->observe<std::shared_ptr<const library::LibrarySnapshot>>(
      this, [chain](DatabaseConnection& c) { return chain->load(c); },
      [self](std::shared_ptr<const library::LibrarySnapshot> s) {
        if (self) self->snapshotArrived(std::move(s));
      }));
  emit observationChanged();
  try {
    receiveSnapshot(e.database().writer->read([&](DatabaseConnection& c) { return chain->load(c); }));
  } catch (...) {
  }
  openedAt_ = e.now();
  packsHere_.clear();

  if (e.mode() != AppEnvironment::Mode::library) return;

  if (!isTestHost()) {
    if (services_.hub) {
      auto hub = services_.hub(environment);
      hub->onChange = [self] {
        if (self) self->hubStateChanged();
      };
      hub->onMerged = [self](const QString& old, const QString& kept) {
        if (self) self->readerMerged(old, kept);
      };
      hub->onSynced = [self](const QString&) {
        if (self) self->readerSynced();
      };
      hub_ = std::move(hub);
      emit hubChanged();
      hub_->start();
    }
    detach(startMonitor(environment));
  }
  observeMonitoring();
  setScenario(snapshot_->books.empty() ? library::Scenario::firstRun : library::Scenario::everyday);
  openBackupDestination();
  // A drive that comes or goes may take the backup folder with it: what is shown follows at
  // once, not at the automatic backup's next turn.
  for (auto notice : {&SystemEvents::mountAdded, &SystemEvents::mountRemoved})
    mountConnections_.push_back(connect(&e.systemEvents(), notice, this, [this] { lookAgainForBackupFolder(); }));
  lookForOriginals();
  {
    TaskToken token;
    tasks_.store(QStringLiteral("auto-backup"), token);
    detach(autoBackupLoop(self, environment, token));
  }
  setSelection(books_.empty() ? QSet<QString>() : QSet<QString>{books_.front().id});
  {
    TaskToken token;
    tasks_.store(QStringLiteral("preparation"), token);
    detach(followPreparation(self, environment, token));
  }
  emit tasksChanged();
}

QCoro::Task<> AppModel::stopMonitor(std::shared_ptr<AppEnvironment> environment) {
  auto monitor = environment->monitor();
  callActorBlocking(*monitor, [monitor] { monitor->stop(); });
  co_return;
}

QCoro::Task<> AppModel::startMonitor(std::shared_ptr<AppEnvironment> environment) {
  auto monitor = environment->monitor();
  try {
    auto call1 = callActor(*monitor, [monitor] { return monitor->start(); });
    co_await std::move(call1);
  } catch (...) {
  }
}

void AppModel::observeMonitoring() {
  import::MonitoringOperations::Hooks hooks;
  hooks.chooseFolder = services_.hooks.chooseFolder;
  hooks.confirm = services_.hooks.confirm;
  if (services_.hooks.reveal) hooks.reveal = services_.hooks.reveal;
  QPointer<AppModel> self(this);
  hooks.problem = [self](const QString& text) {
    if (!self) return;
    self->setProblemAlert(text);
    self->announce(text);
  };
  monitoring_ = std::make_unique<import::MonitoringOperations>(
      environment_->database(), environment_->monitor(), environment_->mode() == AppEnvironment::Mode::library,
      std::move(hooks));
  connect(monitoring_.get(), &import::MonitoringOperations::monitoringChanged, this, &AppModel::monitoringChanged);
  monitoring_->observeMonitoring();
  emit monitoringChanged();
}

void AppModel::receiveSnapshot(std::shared_ptr<const library::LibrarySnapshot> snapshot) {
  setSnapshot(std::move(snapshot));
  rebuild();
  snapshotTaken();
}

void AppModel::snapshotTaken() {
  ensurePreparation();
  coverNewBooks();
  const QSet<QString> keys = readerBookKeys(*snapshot_);
  if (keys != onReaders_) {
    onReaders_ = keys;
    if (hub_) hub_->syncSoon(connectedReaderIDs(), 5s, true);
  }
}

void AppModel::snapshotArrived(std::shared_ptr<const library::LibrarySnapshot> snapshot) {
  arrivedSnapshot_ = std::move(snapshot);
  assembleOffThread();
}

void AppModel::rebuild() {
  Assembly assembly = assemblyWork(snapshot_)();
  assembly.epoch = ++epoch_;
  takeAssembly(std::move(assembly));
}

void AppModel::rebuildSoon() { assembleOffThread(); }

std::function<AppModel::Assembly()> AppModel::assemblyWork(
    std::shared_ptr<const library::LibrarySnapshot> snapshot) const {
  QHash<QString, ReaderCapabilities> caps;
  if (hub_) {
    for (const QString& id : hub_->connectionIds())
      if (auto c = hub_->capabilities(id)) caps.insert(id, *c);
  }
  // Every fact of the moment is copied here, so the work reads nothing of the model's. It holds
  // no environment either: the environment's last owner lets it go on the main thread.
  const bool everyPack = !environment_ || environment_->mode() == AppEnvironment::Mode::prototype;
  std::optional<library::ObjectStore> objects;
  if (!everyPack) objects.emplace(environment_->objects());
  return [snapshot = std::move(snapshot), now = now(), focus = focusedReaderID(), progress = preparationProgress_,
          connected = connectedReaderIDs(), caps = std::move(caps), packs = packsHere_, everyPack,
          objects = std::move(objects), calendar = library::Calendar::current(),
          engine = library::EngineIdentity::current(), waiting = preparationWaiting_, replica = cachedReplica_,
          absent = absentOriginals_, absentSince = absentSince_, stop = assemblyStop_] {
    Assembly assembly;
    const auto hasPack = [&](const QString& sha) {
      if (everyPack || packs.contains(sha) || assembly.packsFound.contains(sha)) return true;
      if (!objects->contains(library::ObjectStore::Kind::packs, sha.toStdString())) return false;
      assembly.packsFound.insert(sha);
      return true;
    };
    const sync::ReaderSetForecaster forecaster;
    const library::LibraryAssembler assembler{*snapshot, now,    focus,  progress,   connected, caps,
                                              hasPack,   calendar, engine, forecaster, waiting, absent,
                                              absentSince};
    // A model that goes stops it between its steps, and waits for no more than one.
    assembly.readers = assembler.readers();
    if (stop->load()) return assembly;
    assembly.books = assembler.books();
    if (stop->load()) return assembly;
    assembly.collections = assembler.collections();
    assembly.savedItems = assembler.savedItems(assembly.books, replica);
    return assembly;
  };
}

void AppModel::assembleOffThread() {
  if (assembling_) {
    assembleAgain_ = true;
    return;
  }
  assembling_ = true;
  assembleAgain_ = false;
  // The assembly grows with the library: the model's own thread does it, and it is taken whole.
  // The model waits for that thread as it goes, so the call posted here meets the model or is
  // dropped with it.
  auto work = assemblyWork(arrivedSnapshot_ ? arrivedSnapshot_ : snapshot_);
  const std::uint64_t epoch = ++epoch_;
  assemblyThread_.start([this, work = std::move(work), epoch, brings = arrivedSnapshot_, stop = assemblyStop_] {
    auto assembly = std::make_shared<Assembly>(work());
    if (stop->load()) return;
    assembly->epoch = epoch;
    assembly->snapshot = brings;
    QMetaObject::invokeMethod(this, [this, assembly] { assembled(std::move(*assembly)); }, Qt::QueuedConnection);
  });
}

void AppModel::assembled(Assembly assembly) {
  assembling_ = false;
  // One begun before a rebuild shown since is older than what the model holds.
  if (assembly.epoch > shownEpoch_) {
    auto snapshot = std::move(assembly.snapshot);
    // The snapshot is in place before the books are told, and told after: whoever hears of
    // either reads both of the same moment.
    std::shared_ptr<const library::LibrarySnapshot> previous;
    if (snapshot) {
      if (arrivedSnapshot_ == snapshot) arrivedSnapshot_.reset();
      previous = std::exchange(snapshot_, snapshot);
    }
    takeAssembly(std::move(assembly));
    if (snapshot) {
      emit snapshotChanged();
      library::letGoOffThread(std::move(previous));
      snapshotTaken();
    }
  }
  if (assembleAgain_ || arrivedSnapshot_) assembleOffThread();
}

void AppModel::takeAssembly(Assembly assembly) {
  shownEpoch_ = assembly.epoch;
  packsHere_.unite(assembly.packsFound);
  setReaders(std::move(assembly.readers));
  setBooks(std::move(assembly.books));
  setCollections(std::move(assembly.collections));
  setSavedItems(std::move(assembly.savedItems));
  settleWrittenNotes();

  if (findBook(appearanceBookID_)) return;
  QString first;
  for (const auto& b : books_) {
    if (!b.trashed && !b.problem) {
      first = b.id;
      break;
    }
  }
  setAppearanceBookID(first);
}

void AppModel::ensurePreparation() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  tasks_.cancel(QStringLiteral("ensure"));
  TaskToken token;
  tasks_.store(QStringLiteral("ensure"), token);
  detach(ensureAfterPause(QPointer<AppModel>(this), environment_, token));
}

QCoro::Task<> AppModel::ensureAfterPause(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                         TaskToken token) {
  auto pausing = pause(environment->clock(), 500ms, token);
  const bool waited = co_await std::move(pausing);
  if (!waited || !model) co_return;
  const QSet<QString> readers = model->connectedReaderIDs();
  const QDateTime since = model->openedAt_;
  emit model->preparationRequested();
  auto* queue = &environment->preparation();
  try {
    auto call2 = callActor(*queue, [queue, readers, since] { return queue->enqueueNeeded(readers, since); });
    co_await std::move(call2);
  } catch (...) {
  }
}

QSet<QString> AppModel::connectedReaderIDs() const {
  if (hub_) return hub_->connectionIds() | hub_->cardIds();
  if (connected_) return {sampleReaderID()};
  return {};
}

// The hub's live state (sync phases, prompts, cards) is read through `hub`: its observers
// hear of a change by `hubChanged`, as they do when the hub itself is replaced.
void AppModel::hubStateChanged() {
  rebuild();
  emit hubChanged();
}

void AppModel::readerMerged(const QString& old, const QString& kept) {
  if (sidebar_ && sidebar_->kind == library::SidebarItem::Case::reader && sidebar_->text == old)
    setSidebar(library::SidebarItem::ofReader(kept));
}

void AppModel::readerSynced() {
  if (environment_ && environment_->mode() == AppEnvironment::Mode::library) detach(replanAfterSync(environment_));
}

QCoro::Task<> AppModel::replanAfterSync(std::shared_ptr<AppEnvironment> environment) {
  auto* queue = &environment->preparation();
  const QDateTime now = environment->now();
  try {
    auto call3 = callActor(*queue, [queue, now] { return queue->replan(now); });
    co_await std::move(call3);
  } catch (...) {
  }
}

// --- Background tasks ---

QCoro::Task<> AppModel::followPreparation(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                          TaskToken token) {
  auto* queue = &environment->preparation();
  // The queue retries a failed reset of interrupted jobs by itself; its message is shown once.
  auto shown = std::make_shared<bool>(false);
  model->queueConnections_.push_back(
      connect(queue, &preparation::PreparationQueue::failure, model, [model, shown](const QString& message) {
        if (!model || *shown) return;
        *shown = true;
        model->setProblemAlert(message);
        model->announce(message);
      }));
  // Another program's hold is no failure: the jobs wait for it, and their rows say why.
  model->queueConnections_.push_back(connect(queue, &preparation::PreparationQueue::catalogHeldChanged, model,
                                             [model](bool held) {
                                               if (model) model->setPreparationCatalogHeld(held);
                                             }));
  model->queueConnections_.push_back(connect(queue, &preparation::PreparationQueue::updatesAvailable, model,
                                             [model, queue, token] {
                                               if (model && !token.isCancelled()) model->takeUpdates(*queue);
                                             }));
  try {
    auto call4 = callActor(*queue, [queue] { return queue->start(); });
    co_await std::move(call4);
  } catch (...) {
  }
  detach(refreshPreparedCopies(environment));
  if (!model || token.isCancelled()) co_return;
  model->ensurePreparation();
  model->takeUpdates(*queue);
}

QCoro::Task<> AppModel::refreshPreparedCopies(std::shared_ptr<AppEnvironment> environment) {
  auto* queue = &environment->preparation();
  try {
    auto call5 = callActor(*queue, [queue] { return queue->backfillContentHashes(); });
    co_await std::move(call5);
    auto filling = callActor(*queue, [queue] { return queue->backfillHyphenation(); });
    co_await std::move(filling);
    const QDateTime now = environment->now();
    auto call6 = callActor(*queue, [queue, now] { return queue->replan(now); });
    co_await std::move(call6);
  } catch (...) {
  }
}

void AppModel::takeUpdates(preparation::PreparationQueue& queue) {
  const auto updates = queue.takeUpdates();
  if (updates.empty()) return;
  // However many arrived together, the books are assembled once.
  auto progress = preparationProgress_;
  auto waiting = preparationWaiting_;
  bool finished = false;
  QSet<QString> ended;
  for (const auto& update : updates) {
    if (update.waitingForSpace) {
      waiting.insert(update.jobId);
    } else if (update.fraction) {
      waiting.remove(update.jobId);
      progress.insert(update.jobId, *update.fraction);
    } else {
      waiting.remove(update.jobId);
      progress.remove(update.jobId);
      finished = true;
      if (update.bookId) ended.insert(*update.bookId);
    }
  }
  settleImportRows(ended);
  if (finished && hub_) hub_->syncSoon(connectedReaderIDs(), 5s, false);
  setPreparationWaiting(std::move(waiting));
  setPreparationProgress(std::move(progress));
  rebuildSoon();
}

void AppModel::coverNewBooks() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  const qint64 live = std::count_if(snapshot_->books.begin(), snapshot_->books.end(),
                                    [](const BookRecord& book) { return !book.removedAt; });
  if (live <= std::exchange(liveBooks_, live)) return;
  if (revisionPending_) return;
  revisionPending_ = true;
  TaskToken token;
  tasks_.store(QStringLiteral("revision"), token);
  emit tasksChanged();
  detach(reviseAfterPause(QPointer<AppModel>(this), environment_, token));
}

QCoro::Task<> AppModel::reviseAfterPause(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                         TaskToken token) {
  auto pausing = pause(environment->clock(), 5s, token);
  const bool waited = co_await std::move(pausing);
  if (!model) co_return;
  model->revisionPending_ = false;
  if (!waited) co_return;
  const qint64 live = model->liveBooks_;
  const QDateTime at = environment->now();
  // A whole copy of the catalog: it grows with the library, so it is taken on another thread.
  try {
    auto taking = preparation::offThread([environment, live, at] {
      const auto revisions = environment->revisions().revisions();
      // Without this a library's first books wait up to an hour for any earlier version to hold them.
      const bool covered = revisions.empty() ? live == 0 : revisions.front().books >= live;
      if (!covered) environment->revisions().take(QString(backup::CatalogRevisions::afterAdding), at);
      return !covered;
    });
    co_await std::move(taking);
  } catch (...) {
    // The hourly wake and the next quit try again.
  }
}

QCoro::Task<> AppModel::autoBackupLoop(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                       TaskToken token) {
  while (!token.isCancelled()) {
    auto pausing = pause(environment->clock(), 600s, token);
    const bool waited = co_await std::move(pausing);
    if (!waited || !model) co_return;
    auto taking = preparation::offThread([environment] {
      environment->revisions().takeIfDue(QString(backup::CatalogRevisions::hourly), 3600);
      return true;
    });
    co_await std::move(taking);
    if (!model || token.isCancelled()) co_return;
    // Copies that found the disk full are prepared once there is space again.
    auto* queue = &environment->preparation();
    QMetaObject::invokeMethod(queue, [queue] { queue->retryIfSpaceReturned(); }, Qt::QueuedConnection);
    model->autoBackupCheck();
  }
}

}  // namespace vesk::shell
