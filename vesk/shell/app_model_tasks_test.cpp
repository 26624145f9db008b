#include "vesk/shell/app_model.h"

#include "vesk/import/folder_monitor.h"
#include "vesk/shell/shell_test_library.h"

#include <QSignalSpy>

namespace vesk::shell::test {
namespace {

using namespace std::chrono_literals;

class Tasks : public ModelLibrary {
 protected:
  void SetUp() override {
    ModelLibrary::SetUp();
    ASSERT_TRUE(backups_.isValid());
    open();
    addBook(environment_->database(), QStringLiteral("emma"), QStringLiteral("Emma"), 1);
  }
  // Moves time on in steps, letting what falls due run.
  void pass(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (auto t = 0ms; t < total; t += step) {
      clock_->advance(step);
      processEvents();
    }
  }
  void useDestination(int keep = 12) {
    const QByteArray bookmark = import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(backups_.path().toStdString()));
    environment_->database().writer->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) "
                "VALUES ('d', ?, ?, 'complete', 1, ?)",
                bookmark, backups_.path(), qint64{keep});
    });
  }
  std::size_t revisions() const {
    return backup::CatalogRevisions::revisions(backup::CatalogRevisions::folderIn(environment_->location().root)).size();
  }
  QTemporaryDir backups_;
};

TEST_F(Tasks, BurstOfChangesAsksForCopiesOnceHalfASecondAfterTheLast) {
  AppModel& model = startModel();
  QSignalSpy requested(&model, &AppModel::preparationRequested);
  pass(1s);
  requested.clear();
  QSignalSpy snapshots(&model, &AppModel::snapshotChanged);
  for (int i = 0; i < 10; ++i) {
    const int before = snapshots.count();
    model.setReadingStatus(i % 2 ? library::ReadingStatus::reading : library::ReadingStatus::paused, QStringLiteral("emma"));
    ASSERT_TRUE(processEventsUntil([&] { return snapshots.count() > before; }));
    clock_->advance(30ms);
    processEvents();
  }
  EXPECT_EQ(requested.count(), 0);
  pass(400ms, 10ms);  // 0.47 s after the last change
  EXPECT_EQ(requested.count(), 0);
  // The burst asks once; the catalog writes of what that request prepares arrive from the
  // observation's own thread and may ask once more after their own pause.
  pass(2s, 10ms);
  EXPECT_GE(requested.count(), 1);
  EXPECT_LE(requested.count(), 2);
}

TEST_F(Tasks, HourlyRevisionAndBackupCheckComeTenMinutesAfterStart) {
  useDestination();
  AppModel& model = startModel();
  ASSERT_TRUE(model.backupFolder());
  EXPECT_TRUE(model.autoBackup());
  pass(599s, 1s);
  EXPECT_EQ(revisions(), 0u);
  EXPECT_FALSE(model.backupRunning() || model.backupDone());
  pass(1s, 1s);
  EXPECT_EQ(revisions(), 1u);
  ASSERT_TRUE(processEventsUntil([&] { return model.backupDone(); }));
  ASSERT_EQ(model.backupSnapshots().size(), 1u);
  EXPECT_TRUE(model.backupSnapshots().front().complete);
  EXPECT_TRUE(model.backupMessage()->startsWith(QStringLiteral("Snapshot saved and every file re-read: ")));
}

TEST(BackupDue, OnlyAfterMoreThanTwoHours) {
  const QDateTime now = ManualClock::defaultStart();
  EXPECT_TRUE(AppModel::backupDue(std::nullopt, now));
  EXPECT_FALSE(AppModel::backupDue(now.addSecs(-7200), now));
  EXPECT_TRUE(AppModel::backupDue(now.addSecs(-7201), now));
}

TEST_F(Tasks, ThirteenthBackupPrunesTheOldest) {
  useDestination(12);
  AppModel& model = startModel();
  std::optional<QString> oldest;
  for (int i = 0; i < 13; ++i) {
    model.backUp(AppModel::BackupScope::complete);
    ASSERT_TRUE(processEventsUntil([&] { return !model.backupRunning(); }));
    ASSERT_TRUE(model.backupDone()) << model.lastBackupError().value_or(QString()).toStdString();
    if (!oldest) oldest = model.backupSnapshots().back().url;
    clock_->advance(1s);
  }
  const auto& kept = model.backupSnapshots();
  EXPECT_EQ(kept.size(), 12u);
  EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [&](const auto& s) { return s.url == *oldest; }));
}

TEST(NoLibrary, BackUpWritesNothingAndSaysSo) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  AppModel model(LaunchProblem::inUse());
  model.backUp(AppModel::BackupScope::complete);
  EXPECT_FALSE(model.backupRunning());
  EXPECT_FALSE(model.backupDone());
  EXPECT_EQ(model.problemAlert(), QStringLiteral("No library is open, so nothing was backed up."));
}

}  // namespace
}  // namespace vesk::shell::test
