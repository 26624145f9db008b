// Quitting on a slow disk: the walk behind the storage figures and the listing of the backup
// folder hear the stop at the next file, and a start that found the library held by a copy
// that was quitting opens it once that copy has let it go.

#include "vesk/import/folder_monitor.h"
#include "vesk/library/library_lock.h"
#include "vesk/shell/app_launch.h"
#include "vesk/shell/shell_test_library.h"

#include <condition_variable>
#include <mutex>

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

class QuitOnASlowDisk : public ShellLibrary {
 protected:
  void TearDown() override {
    model_.reset();
    processEvents();
    ShellLibrary::TearDown();
  }
  std::unique_ptr<AppModel> model_;
};

// Each file of the walk takes as long as the test holds it: the first is held until the quit
// has begun.
TEST_F(QuitOnASlowDisk, TheStorageWalkEndsAtTheNextFile) {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false;
  int steps = 0;
  LaunchSettings settings{clock_, {.watchSystem = false, .fileStep = [&] {
                                     std::unique_lock lock(mutex);
                                     ++steps;
                                     if (holding) return;
                                     holding = true;
                                     changed.notify_all();
                                     changed.wait(lock, [&] { return released; });
                                   }},
                          {}};
  auto launched = launchLibrary(settings);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AppEnvironment>>(launched));
  const QString originals = std::get<std::shared_ptr<AppEnvironment>>(launched)->location().root + "/originals";
  QDir().mkpath(originals + "/ab");
  for (int i = 0; i < 40; ++i) {
    QFile file(originals + QStringLiteral("/ab/file-%1").arg(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
  }
  AppModel::Services services;
  services.clock = clock_;
  model_ = std::make_unique<AppModel>(std::move(launched), services);
  processEvents();

  model_->measureStorage();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return holding; }));
  }
  bool closed = false;
  model_->closeLibrary([&] { closed = true; });
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(processEventsUntil([&] { return closed; }));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(steps, 1) << "the walk went on past the stop";
  EXPECT_TRUE(model_->storageItems().empty());
}

// The backup folder's listing, as after a backup, a restore or at the opening, reads one backup
// after another: a quit stops it at the next, and nothing of it is told.
TEST_F(QuitOnASlowDisk, TheBackupFolderListingEndsAtTheNextBackup) {
  std::mutex mutex;
  std::condition_variable changed;
  bool slow = false, holding = false, released = false;
  int steps = 0;
  LaunchSettings settings{clock_, {.watchSystem = false, .fileStep = [&] {
                                     std::unique_lock lock(mutex);
                                     if (!slow) return;
                                     ++steps;
                                     if (holding) return;
                                     holding = true;
                                     changed.notify_all();
                                     changed.wait(lock, [&] { return released; });
                                   }},
                          {}};
  auto launched = launchLibrary(settings);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<AppEnvironment>>(launched));
  const auto environment = std::get<std::shared_ptr<AppEnvironment>>(launched);
  addBook(environment->database(), QStringLiteral("emma"), QStringLiteral("Emma"), 1);
  QTemporaryDir backups;
  ASSERT_TRUE(backups.isValid());
  const QByteArray bookmark =
      import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(backups.path().toStdString()));
  environment->database().writer->write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) "
              "VALUES ('d', ?, ?, 'complete', 0, 12)",
              bookmark, backups.path());
  });
  for (int i = 0; i < 4; ++i) {
    clock_->advance(1min);
    environment->backups().make(backup::FolderBackup::Scope::complete, backups.path());
  }
  ASSERT_EQ(backup::FolderBackup::snapshots(backups.path()).size(), 4u);

  {
    const std::lock_guard lock(mutex);
    slow = true;
  }
  AppModel::Services services;
  services.clock = clock_;
  model_ = std::make_unique<AppModel>(std::move(launched), services);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return holding; })) << "the listing never paused between backups";
  }
  bool closed = false;
  model_->closeLibrary([&] { closed = true; });
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(processEventsUntil([&] { return closed; }));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(steps, 1) << "the listing went on past the stop";
  EXPECT_TRUE(model_->backupSnapshots().empty());
}

// Another copy holds the library, and the start says so; once that copy ends, the library opens
// at the next look, without Try Again.
TEST_F(QuitOnASlowDisk, ALibraryHeldByAnotherCopyOpensOnceThatCopyEnds) {
  const LaunchSettings settings{clock_, {.watchSystem = false}, {}};
  auto other = std::make_unique<library::LibraryLock>(root());
  AppModel::Services services;
  services.clock = clock_;
  services.launch = [settings] { return launchLibrary(settings); };
  model_ = std::make_unique<AppModel>(launchLibrary(settings), services);
  ASSERT_TRUE(model_->launchProblem());
  EXPECT_EQ(model_->launchProblem()->kind, LaunchProblem::Kind::inUse);
  for (int i = 0; i < 3; ++i) {
    clock_->advance(500ms);
    processEvents();
  }
  EXPECT_TRUE(model_->launchProblem()) << "opened while the other copy held it";
  EXPECT_FALSE(model_->environment());

  other.reset();
  clock_->advance(500ms);
  EXPECT_TRUE(processEventsUntil([&] { return !model_->launchProblem() && model_->environment(); }));
  std::shared_ptr<AppEnvironment> environment = model_->environment();
  close(model_, environment);
}

}  // namespace
}  // namespace vesk::shell::test
