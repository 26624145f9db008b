// A quit while an old backup is let go: the removal hears it between two files, what is left is
// an unfinished backup that claims nothing, and the next backup there removes it.

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/folder_backup.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <chrono>

namespace vesk::backup::test {
namespace {

using namespace std::chrono_literals;

int filesBelow(const QString& folder) {
  int files = 0;
  for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++files;
  return files;
}

TEST(BackupRemoval, AStopBetweenTwoFilesLeavesAnUnfinishedBackupTheNextOneRemoves) {
  TestLibrary library;
  library.addBooks(20);
  const QString destination = library.dir.filePath("backups");
  QDir().mkpath(destination);
  FolderBackup backups{library.db(), library.store, library.clock};
  const QString oldest = backups.make(FolderBackup::Scope::complete, destination).snapshot.url;
  library.clock.advance(60s);
  backups.make(FolderBackup::Scope::complete, destination);
  const int before = filesBelow(oldest);

  // The count keeps one: the oldest goes, and a quit comes at the fourth of its files.
  struct Quit {};
  int stepsOfTheRemoval = 0;
  const auto between = [&] {
    if (QFileInfo::exists(oldest + "/COMPLETE.json")) return;  // the look at the copies, before any removal
    if (++stepsOfTheRemoval > 3) throw Quit{};
  };
  EXPECT_TRUE(backups.prune(destination, 1, between).empty());
  EXPECT_EQ(stepsOfTheRemoval, 4);
  ASSERT_TRUE(QFileInfo::exists(oldest));
  EXPECT_EQ(filesBelow(oldest), before - 4) << "its COMPLETE.json and three more";
  EXPECT_FALSE(QFileInfo::exists(oldest + "/COMPLETE.json"));
  EXPECT_TRUE(QFileInfo::exists(oldest + "/manifest.json")) << "what says whose it is goes last";
  const auto listed = FolderBackup::snapshots(destination);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].complete);
  EXPECT_EQ(listed[1].url, oldest);
  EXPECT_FALSE(listed[1].complete);

  // The next backup there, and its prune, take what is left away.
  library.clock.advance(60s);
  const QString next = backups.make(FolderBackup::Scope::complete, destination, {}, {}, 1).snapshot.url;
  backups.prune(destination, 1);
  EXPECT_FALSE(QFileInfo::exists(oldest));
  ASSERT_EQ(FolderBackup::snapshots(destination).size(), 1u);
  EXPECT_EQ(FolderBackup::snapshots(destination)[0].url, next);
}

}  // namespace
}  // namespace vesk::backup::test
