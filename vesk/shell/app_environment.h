#pragma once

#include "vesk/backup/catalog_revisions.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/backup/restore_service.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/library_location.h"
#include "vesk/library/library_lock.h"
#include "vesk/library/object_store.h"
#include "vesk/shell/library_runs.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vesk {
class SystemEvents;
}

namespace vesk::preparation {
class PackProvider;
class PreparationQueue;
}  // namespace vesk::preparation

namespace vesk::import {
class FolderMonitor;
class ImportService;
class MonitoredSourceService;
class QueuePreparation;
}  // namespace vesk::import

namespace vesk::shell {

using LaunchProblem = vesk::LaunchProblem;

// Every service of the one open library, built together in a fixed order and released
// together: services first, in reverse order of building, the lock last. Immutable once
// built; shared by the model and the tasks that work on this library.
//
// The preparation queue, the pack provider and the folder monitor are actors, each on a
// thread of its own; call them there (actor_call.h).
class AppEnvironment {
 public:
  enum class Mode { library, prototype };

  struct Options {
    // Wake and mount notices for the folder monitor and the backup folder; tests leave the
    // system alone and emit the notices themselves.
    bool watchSystem = true;
    // Called on their threads before each file of the walk behind the storage figures and of a
    // backup's writing and removals, and before each piece of an exported file; tests stand a
    // slow disk in with it.
    std::function<void()> fileStep = {};
  };

  // Opens the object store and the catalog, refuses a catalog of a newer version with
  // AppDatabase::Newer, takes the "Before updating the catalog" revision when an existing
  // catalog needs migrating, migrates, and builds the services. Throws the first failure;
  // the lock is then released with everything else. Blocks while the catalog opens.
  AppEnvironment(Mode mode, library::LibraryLocation location, std::unique_ptr<library::LibraryLock> lock,
                 std::shared_ptr<Clock> clock, Options options);
  ~AppEnvironment();
  AppEnvironment(const AppEnvironment&) = delete;
  AppEnvironment& operator=(const AppEnvironment&) = delete;

  Mode mode() const { return mode_; }
  const library::LibraryLocation& location() const { return location_; }
  const AppDatabase& database() const { return database_; }
  const library::ObjectStore& objects() const { return *objects_; }
  QDateTime now() const { return clock_->now(); }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  preparation::PreparationQueue& preparation() const { return *preparation_; }
  import::ImportService& importer() const { return *importer_; }
  import::MonitoredSourceService& sources() const { return *sources_; }
  const std::shared_ptr<import::FolderMonitor>& monitor() const { return monitor_; }
  SystemEvents& systemEvents() const { return *systemEvents_; }
  preparation::PackProvider& packs() const { return *packs_; }
  const backup::CatalogRevisions& revisions() const { return *revisions_; }
  const backup::FolderBackup& backups() const { return *backups_; }
  const backup::RestoreService& restorer() const { return *restorer_; }
  bool holdsLock() const { return lock_ != nullptr; }
  // The long runs on this library, each holding it while it runs.
  LibraryRuns& runs() const { return *runs_; }
  // Stops every run as the library closes: their tokens are cancelled, the preparation queue
  // stops and its waits end. Returns at once; the runs end on their threads.
  void stopRuns() const;
  // What a run's walk over files calls between two of them: the options' step, then the run's
  // stop, thrown as preparation::Cancelled. Holds `run` while it lives.
  std::function<void()> betweenFiles(LibraryRuns::Run run) const;

 private:
  struct Threads;

  Mode mode_;
  library::LibraryLocation location_;
  std::unique_ptr<library::LibraryLock> lock_;  // released last
  std::shared_ptr<Clock> clock_;
  std::function<void()> fileStep_;
  std::unique_ptr<LibraryRuns> runs_ = std::make_unique<LibraryRuns>();
  std::unique_ptr<library::ObjectStore> objects_;
  AppDatabase database_;
  std::unique_ptr<Threads> threads_;
  std::unique_ptr<preparation::PreparationQueue> preparation_;
  std::unique_ptr<import::QueuePreparation> jobs_;
  std::unique_ptr<import::ImportService> importer_;
  std::unique_ptr<import::MonitoredSourceService> sources_;
  std::unique_ptr<SystemEvents> systemEvents_;
  std::shared_ptr<import::FolderMonitor> monitor_;
  std::unique_ptr<preparation::PackProvider> packs_;
  std::unique_ptr<backup::CatalogRevisions> revisions_;
  std::unique_ptr<backup::FolderBackup> backups_;
  std::unique_ptr<backup::RestoreService> restorer_;
};

}  // namespace vesk::shell
