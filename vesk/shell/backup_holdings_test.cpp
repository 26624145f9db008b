#include "vesk/shell/backup_holdings.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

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
      recordUncarried(database, "C", {{"A", a}, {"B", b}}, QString("LIB"), {"s1"});
  EXPECT_EQ(gone, (std::vector<GoneDuringBackup>{{"vesk-backups", {"s1"}}}));
  const BackupHoldings holdings = database.writer->read([](DatabaseConnection& db) { return BackupHoldings::read(db, {"s1"}); });
  ASSERT_TRUE(holdings.in("s1", "A") && holdings.in("s1", "B") && holdings.in("s1", "C"));
  EXPECT_FALSE(holdings.in("s1", "A")->holds());  // read by the carry: none there
  EXPECT_FALSE(holdings.in("s1", "C")->holds());
  EXPECT_EQ(*holdings.in("s1", "B"), (Holding{"B", pulled + "/b1", at, true}));
  EXPECT_EQ(holdings.folders.size(), 3u);
}

// Until the chosen folder holds a complete backup of its own, the newest complete one recorded
// in another folder vesk wrote to tells the library's backup; its drive needn't be there.
TEST(BackupHoldings, TheNewestCompleteBackupElsewhereIsReadFromTheRecord) {
  const QDateTime nine = QDateTime::fromSecsSinceEpoch(1772355600, QTimeZone::utc()), ten = nine.addSecs(3600);
  struct Recorded {
    QString folder;
    QString backup;  // the one the folder's record names as its newest complete
    QDateTime created;
    bool complete = true;
  };
  struct Case {
    const char* name;
    std::vector<Recorded> recorded;
    QString chosen;
    std::optional<BackupHoldings::Newest> newest;
  };
  const Case cases[] = {
      {"the folder left holds one", {{"A", "/d/vesk-backups/b1", nine}}, "B", BackupHoldings::Newest{"vesk-backups", nine}},
      {"the newest of two folders", {{"A", "/d/vesk-backups/b1", nine}, {"C", "/e/third/b2", ten}}, "B",
       BackupHoldings::Newest{"third", ten}},
      {"the chosen folder's own is no other folder's", {{"A", "/d/vesk-backups/b1", nine}}, "A", std::nullopt},
      {"a backup seen unfinished is none", {{"A", "/d/vesk-backups/b1", nine, false}}, "B", std::nullopt},
      {"nothing recorded", {}, "B", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([&](DatabaseConnection& db) {
      for (const QString id : {"A", "B", "C"}) {
        const QString path = id == "A" ? "/d/vesk-backups" : id == "C" ? "/e/third" : "/f/new";
        BackupHoldings::remember(db, {id, QByteArray("mark-") + id.toUtf8(), path, std::nullopt});
      }
      for (const Recorded& r : c.recorded) {
        db.execute("UPDATE backup_folder SET recorded_backup = ? WHERE id = ?", r.backup, r.folder);
        BackupHoldings::recordLook(db, r.folder, {{"s1", Holding{r.folder, r.backup, r.created, r.complete}}}, {});
      }
    });
    EXPECT_EQ(database.writer->read([&](DatabaseConnection& db) { return BackupHoldings::newestElsewhere(db, c.chosen); }),
              c.newest);
  }
}

// A folder vesk wrote to is known wherever its drive is mounted now: at another path it is the
// recorded folder whose mark it holds. Its identity alone, without a backup of this library,
// isn't enough there, and another recorded folder's mark, or another library's, is no mark of it.
TEST(BackupHoldings, ARecordedFolderIsKnownAtAnotherMountPathByItsMark) {
  struct Case {
    const char* name;
    // Given the folder A was recorded at, answers the folder asked about.
    std::function<QString(const QString& recorded)> act;
    std::optional<QString> found;  // the id of the recorded folder it is
  };
  const auto remount = [](const QString& recorded) {
    const QString moved = QFileInfo(recorded).absolutePath() + "1/vesk-backups";
    EXPECT_TRUE(QDir().mkpath(QFileInfo(moved).absolutePath()));
    EXPECT_TRUE(QDir().rename(recorded, moved));
    return moved;
  };
  const auto markOf = [](const QString& id, const QString& library, const QString& folder) {
    BackupDestination{{}, id, library}.mark(folder);
  };
  const Case cases[] = {
      {"at the path recorded", [](const QString& recorded) { return recorded; }, "A"},
      {"mounted at another path, holding its mark",
       [&](const QString& recorded) {
         markOf("A", "LIB", recorded);
         return remount(recorded);
       },
       "A"},
      {"mounted at another path, holding another recorded folder's mark",
       [&](const QString& recorded) {
         markOf("B", "LIB", recorded);
         return remount(recorded);
       },
       "B"},
      {"mounted at another path, holding another library's mark",
       [&](const QString& recorded) {
         markOf("A", "OTHER", recorded);
         return remount(recorded);
       },
       std::nullopt},
      {"mounted at another path, holding neither mark nor backup", [&](const QString& recorded) { return remount(recorded); },
       std::nullopt},
      {"another folder",
       [](const QString& recorded) {
         const QString other = QFileInfo(recorded).absolutePath() + "/other";
         EXPECT_TRUE(QDir().mkpath(other));
         return other;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir drives;
    const QString recorded = drives.filePath("DRIVE/vesk-backups");
    ASSERT_TRUE(QDir().mkpath(recorded));
    const std::vector<Folder> folders{folderAt("A", recorded), folderAt("B", drives.filePath("ELSEWHERE/vesk-backups"))};
    const QString asked = c.act(recorded);
    const std::optional<Folder> found = recordedFolderAt(folders, asked, QString("LIB"));
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found);
  }
}

// A restore finds the folder it restores from before it reads it: the drive gone by the time the
// restore ends, the folder is known all the same, by the name and the mark it was found with, and
// the library's next look asks for its drive. Another library's backups leave it unknown.
TEST(BackupHoldings, TheFolderRestoredFromIsKnownThoughItsDriveWentDuringTheRestore) {
  const struct {
    const char* name;
    QString madeOf;  // the library the backup restored was made of
    bool marked;     // the library's backups left their mark there
    bool known;
  } cases[] = {
      {"a backup of this library", "LIB", false, true},
      {"its mark names the folder", "LIB", true, true},
      {"another library's backup", "OTHER", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir, drive;
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([](DatabaseConnection& db) {
      db.execute("INSERT OR REPLACE INTO library_meta (key, value) VALUES ('library_id', 'LIB')");
    });
    const QString folder = drive.filePath("vesk-backups"), backup = folder + "/vesk-backup-2026-12-25 22.13.05";
    ASSERT_TRUE(QDir().mkpath(backup));
    if (c.marked) {
      QFile mark(folder + "/.vesk-destination-" + c.madeOf);
      ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
      mark.write("MARKED");
    }
    const RestoredFolder found = restoredFolderOf(database, backup, c.madeOf);
    ASSERT_TRUE(QDir(folder).removeRecursively());  // the drive pulled while the restore reads
    rememberRestoredFrom(database, found, c.madeOf);
    const BackupHoldings holdings = database.writer->read([](DatabaseConnection& db) { return BackupHoldings::read(db, {}); });
    if (!c.known) {
      EXPECT_TRUE(holdings.folders.empty());
      continue;
    }
    ASSERT_EQ(holdings.folders.size(), 1u);
    EXPECT_EQ(holdings.folders.front().displayPath, folder);
    EXPECT_FALSE(holdings.folders.front().bookmark.isEmpty());
    EXPECT_EQ(holdings.folders.front().id == "MARKED", c.marked);
  }
}

}  // namespace
}  // namespace vesk::shell
