#include "vesk/shell/backup_holdings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "vesk/database/database_connection.h"
#include "vesk/database/database_pool.h"
#include "vesk/import/folder_monitor.h"

namespace vesk::shell {
namespace {

using Folder = BackupHoldings::Folder;
using Holding = BackupHoldings::Holding;

Folder folderAt(const QString& id, const QString& path) {
  return {id, import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(path.toStdString())), path, std::nullopt};
}

// Two folders a backup could carry an original from, one of them gone while it ran: only the one
// still there, read by the carry, is known to hold no copy; the gone one keeps what was known of
// it and is named; another folder's copy going never forgets this one's.
TEST(BackupHoldings, AFolderGoneDuringTheCarryKeepsItsCopyAndIsNamed) {
  QTemporaryDir dir, drives;
  const AppDatabase database = AppDatabase::open(dir.path());
  const QString kept = drives.filePath("kept"), pulled = drives.filePath("vesk-backups"), chosen = drives.filePath("new");
  ASSERT_TRUE(QDir().mkpath(kept) && QDir().mkpath(pulled) && QDir().mkpath(chosen));
  const Folder a = folderAt("A", kept), b = folderAt("B", pulled), c = folderAt("C", chosen);
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1772355600);
  database.writer->write([&](DatabaseConnection& db) {
    for (const Folder& f : {a, b, c}) BackupHoldings::remember(db, f);
    BackupHoldings::recordLook(db, "A", {{"s1", Holding{"A", kept + "/b1", at, true}}}, {});
    BackupHoldings::recordLook(db, "B", {{"s1", Holding{"B", pulled + "/b1", at, true}}}, {});
  });
  ASSERT_TRUE(QDir().rename(pulled, pulled + ".away"));  // as a drive pulled leaves its mount point
  ASSERT_TRUE(QDir().mkpath(pulled));
  const std::vector<GoneDuringBackup> gone =
      recordUncarried(database, "C", {{"A", a}, {"B", b}}, "LIB", {"s1"});
  EXPECT_EQ(gone, (std::vector<GoneDuringBackup>{{"vesk-backups", {"s1"}}}));
  const BackupHoldings holdings = database.writer->read([](DatabaseConnection& db) { return BackupHoldings::read(db, {"s1"}); });
  ASSERT_TRUE(holdings.in("s1", "A") && holdings.in("s1", "B") && holdings.in("s1", "C"));
  EXPECT_FALSE(holdings.in("s1", "A")->holds());  // read by the carry: none there
  EXPECT_FALSE(holdings.in("s1", "C")->holds());
  EXPECT_EQ(*holdings.in("s1", "B"), (Holding{"B", pulled + "/b1", at, true}));
  EXPECT_EQ(holdings.folders.size(), 3u);
}

}  // namespace
}  // namespace vesk::shell
