/*
 * Builds small real libraries and backups on disk, damages them by hand, and holds the check's
 * results and wording against what each kind of damage must give. A shared fixture opens a catalog
 * and an object store in one temporary folder and gives tests a path, a date column and a way to
 * spoil a file by index. Tests of whole scenarios make backups under a hand-set clock, so the
 * dates in the messages are known, then run the check or the lookup on the list, newest first.
 * Tests of the wording fill the result structs directly and touch no disk. The order of steps
 * matters in the scenarios: whether an original is deleted before or after a backup decides which
 * backup holds it.
 */
#include "vesk/shell/library_check.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <filesystem>
#include <functional>
#include <span>

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/core/clock.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/library_op_record.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/library_test_rows.h"

namespace vesk::shell {
namespace {

using library::ObjectStore;
namespace fs = std::filesystem;

// A fixed time for every check and backup date to be counted from: three days before it is told as
// 1 May 2026, five days before as 29 Apr 2026, and an hour before as the same day at 8:30.
const QDateTime kNow(QDate(2026, 5, 4), QTime(9, 30), QTimeZone::utc());

// A library with three originals in the store and their rows.
struct ThreeOriginals {
  // The store and the catalog share one folder, so a file put into the store and its row describe
  // the same library. The texts are 3, 3 and 5 bytes long, which the storage figures later add up.
  ThreeOriginals() : database(AppDatabase::open(dir.path())), objects(dir.path().toStdString()) {
    for (const char* text : {"one", "two", "three"}) {
      const QByteArray bytes(text);
      // A view onto `bytes`, not a copy of it: `bytes` has to stay alive and unchanged until `put`
      // has returned.
      const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      // The store answers the hash it filed the bytes under. Its place in `hashes` is the index
      // the helpers below take: 0 for "one", 1 for "two", 2 for "three".
      hashes.push_back(QString::fromStdString(objects.put(span, ObjectStore::Kind::originals)));
      database.writer->write([&](DatabaseConnection& c) {
        c.insert(library::testrows::original(hashes.back(), text));
        QString title = QString::fromLatin1(text);
        // Turns "one" into "One", so a title quoted in a message can't be mistaken for the text or
        // the id it came from.
        title[0] = title[0].toUpper();
        c.insert(library::testrows::book(QString::fromLatin1(text), title, hashes.back(), kNow.addDays(-30)));
      });
    }
  }
  fs::path file(int i) const { return objects.url(ObjectStore::Kind::originals, hashes[i].toStdString()); }
  // The column's name is spliced into the SQL because SQLite binds values, not names: pass a
  // literal column name of `original`. The hash is bound as a parameter.
  std::optional<QDateTime> column(const char* name, int i) {
    return database.writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<QDateTime>(std::string("SELECT ") + name + " FROM original WHERE sha256 = ?", hashes[i]);
    });
  }
  // Replaces the file's bytes while its name in the store stays the hash of the old ones, which is
  // what makes it damaged and not missing. The file must still be there. A failed ASSERT leaves
  // this function but not the test that called it.
  void alter(int i) {
    // Opening for writing would fail on a read-only file, so the owner's write permission is added
    // first. It stays on afterwards, which lets a test write the right bytes back.
    fs::permissions(file(i), fs::perms::owner_write, fs::perm_options::add);
    QFile f(QString::fromStdString(file(i).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Seven bytes, where the originals have three or five: both the length and the fingerprint
    // differ. They reach the disk when `f` is closed at the end of the function.
    f.write("changed");
  }

  // Keep this order. Members are made from top to bottom, and the catalog and the store both need
  // the folder's path; they are destroyed from bottom to top, so both are gone before the folder
  // is deleted.
  QTemporaryDir dir;
  AppDatabase database;
  ObjectStore objects;
  std::vector<QString> hashes;
};

// Each test gets a new library of its own. Tests that loop over cases make a further
// `ThreeOriginals` for each one, so damage done in one case can't reach the next.
class LibraryCheckTest : public ::testing::Test, public ThreeOriginals {};

// The first check is given no backups and its message speaks of the originals alone; the second is
// given one and adds a clause on it.
TEST_F(LibraryCheckTest, IntactOriginalsAreVerifiedAndABackupIsChecked) {
  const auto plain = checkLibraryFiles(database, objects, kNow);
  EXPECT_EQ(libraryCheckMessage(plain), "All 3 originals match their fingerprints.");
  // The date recorded is the `now` handed to the check, so it can be compared exactly.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(column("verified_at", i), kNow);

  QTemporaryDir destination;
  ManualClock clock(kNow);
  backup::FolderBackup writer(database, objects, clock);
  const auto made = writer.make(backup::FolderBackup::Scope::complete, destination.path());
  // The check doesn't search for backups itself: it knows those in the list it is given.
  const auto withBackup = checkLibraryFiles(database, objects, kNow, {made.snapshot});
  EXPECT_EQ(libraryCheckMessage(withBackup),
            "All 3 originals match their fingerprints, and the latest snapshot is whole.");
}

// Several checks run in turn on one library, a minute apart, so that the dates show which check
// wrote them and which left them alone.
TEST_F(LibraryCheckTest, MissingAndDamagedOriginalsAreReported) {
  fs::remove(file(0));
  const auto missing = checkLibraryFiles(database, objects, kNow);
  EXPECT_EQ(libraryCheckMessage(missing), "1 original is missing. No backup holds it: add its file again.");
  EXPECT_TRUE(libraryCheckWarns(missing));
  // The absent original gets its date of loss, while the ones beside it are still verified by the
  // same check: one bad file doesn't stop the rest.
  EXPECT_EQ(column("missing_at", 0), kNow);
  EXPECT_EQ(column("verified_at", 1), kNow);

  alter(1);
  const QDateTime later = kNow.addSecs(60);
  // Describes a backup whose folder was never made. Reading it has to end in `problem` and not in
  // counts of files, and it must not be offered as a place to restore from.
  const backup::FolderBackup::Snapshot gone{dir.path() + "/no-such-backup", kNow, backup::FolderBackup::Scope::complete,
                                            true, 0};
  const auto both = checkLibraryFiles(database, objects, later, {gone});
  // The original deleted before the first check is counted again here: a check reports what is
  // wrong now, not what is new since the last one.
  EXPECT_EQ(both.damaged, 1);
  EXPECT_EQ(both.missing, 1);
  ASSERT_TRUE(both.backup);
  EXPECT_TRUE(both.backup->problem) << "a backup folder gone can't be trusted";
  EXPECT_EQ(libraryCheckMessage(both),
            "1 original doesn’t match its fingerprint: “Two”. 1 original is missing. No backup holds them: add their files again.");
  // `verified_at` still holds the time of the first check, when the bytes last matched, and the
  // second check a minute later didn't move it.
  EXPECT_EQ(column("verified_at", 1), kNow) << "a damaged original keeps its dates";
  EXPECT_EQ(column("verified_at", 2), later);
  // Kept as damaged, from when first found, until a re-read finds it whole.
  EXPECT_EQ(column("damaged_at", 1), later);
  // A third check finds the same damage. The date stays at `later`, so `damaged_at` tells since
  // when an original is known to be damaged, not when that was last seen.
  EXPECT_EQ(checkLibraryFiles(database, objects, later.addSecs(60)).damaged, 1);
  EXPECT_EQ(column("damaged_at", 1), later);
  QFile whole(QString::fromStdString(file(1).string()));
  // Opening works without another change of permissions because `alter` left the file writable.
  // Truncating matters: "two" written over "changed" would otherwise leave "twonged".
  ASSERT_TRUE(whole.open(QIODevice::WriteOnly | QIODevice::Truncate));
  whole.write("two");
  // Closed before the check so that the three bytes are on disk when the file is read again.
  whole.close();
  EXPECT_EQ(checkLibraryFiles(database, objects, later.addSecs(120)).damaged, 0);
  // Asks SQL whether the date is NULL and expects 1, so a cleared column is told apart from a
  // query that found no row.
  EXPECT_EQ(database.writer->read([&](DatabaseConnection& c) {
    return c.fetchValue<qint64>("SELECT damaged_at IS NULL FROM original WHERE sha256 = ?", hashes[1]);
  }), 1);
  EXPECT_EQ(column("verified_at", 1), later.addSecs(120));
}

// Each case builds its backups and damage for real; the check then says what is wrong, offers a
// restore only from a backup that holds the original and is whole, and tells the backup's own
// missing and changed files apart.
TEST_F(LibraryCheckTest, TellsWhereAnOriginalCanBeHadAgainAndWhatTheBackupLacks) {
  using Snapshot = backup::FolderBackup::Snapshot;
  // One kind of damage with what the check must say of it. `build` gets a fresh library and an
  // empty destination and answers its backups newest first, the order the check requires. The
  // numbers in `foundDamaged` and `knownDamaged` are places in that list, so 0 is the newest and 1
  // the one before it.
  struct Case {
    const char* name;
    std::function<std::vector<Snapshot>(ThreeOriginals&, const QString& destination)> build;
    QString message;
    SnapshotCheck backup;  // `snapshot` left empty: the newest one made
    std::vector<int> foundDamaged = {};  // of the backups built, those found damaged by the look
    std::vector<int> knownDamaged = {};  // of the backups built, those a restore found damaged before
  };
  // Makes a complete backup dated `at`. Since each call has its own clock, a case can make backups
  // days apart in any order of steps.
  const auto backUp = [](ThreeOriginals& t, const QString& destination, const QDateTime& at) {
    ManualClock clock(at);
    return backup::FolderBackup(t.database, t.objects, clock).make(backup::FolderBackup::Scope::complete, destination).snapshot;
  };
  const auto backupFile = [](const Snapshot& s, const QString& sha) { return s.url + "/objects/originals/" + sha; };
  // As a version that didn't carry on what the library lacked made it.
  const auto leftOutOf = [&](const Snapshot& s, const QString& sha) {
    // The entry and the file go together and the manifest is signed anew, so the backup agrees
    // with its own list: the cases using this on the latest one still expect "The latest snapshot
    // is whole." Deleting the file alone would make it a damaged backup instead, a case tested
    // separately.
    auto manifest = *backup::FolderBackup::manifest(s.url);
    std::erase_if(manifest.objects, [&](const auto& entry) { return entry.sha256 == sha; });
    QFile::remove(backupFile(s, sha));
    backup::test::resign(s.url, QByteArray::fromStdString(manifest.encode()));
  };
  const Case cases[] = {
      {"missing after the backup",
       [&](ThreeOriginals& t, const QString& d) {
         // Backup first, deletion second: the backup copied the original while it was still in the
         // library, so the latest one holds it.
         auto s = backUp(t, d, kNow);
         fs::remove(t.file(0));
         return std::vector{s};
       },
       "1 original is missing. Restore it from the backup of 4 May 2026. The latest snapshot is whole.", {}},
      {"missing before the latest backup, which carries it on from an earlier one",
       [&](ThreeOriginals& t, const QString& d) {
         // The file is gone when the second backup is made, yet that one takes the copy over from
         // the first. The remedy therefore names 4 May and not 1 May.
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         return std::vector{latest, earlier};
       },
       "1 original is missing. Restore it from the backup of 4 May 2026. The latest snapshot is whole.", {}},
      {"missing before the latest backup, held by an earlier one",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         // Undoes the carrying on, leaving the original in the backup of 1 May alone. The latest
         // backup is still whole, as it doesn't list what it lacks.
         leftOutOf(latest, t.hashes[0]);
         return std::vector{latest, earlier};
       },
       "1 original is missing. Restore it from the backup of 1 May 2026. The latest snapshot is whole.", {}},
      {"carried into the latest backup, whose copy was deleted since",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         // The latest manifest still lists the copy, so this counts as one file missing from that
         // backup, and the remedy falls back to the one of 1 May. `foundDamaged` is expected
         // empty: the loss in the latest backup is told by its own re-read.
         QFile::remove(backupFile(latest, t.hashes[0]));
         return std::vector{latest, earlier};
       },
       "1 original is missing. Restore it from the backup of 1 May 2026.", {{}, 1, 0, std::nullopt}},
      {"two backups of one day",
       [&](ThreeOriginals& t, const QString& d) {
         // An hour earlier is still 4 May, so the day alone would fit both backups and the message
         // has to add 8:30.
         auto earlier = backUp(t, d, kNow.addSecs(-3600));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         return std::vector{latest, earlier};
       },
       "1 original is missing. Restore it from the backup of 4 May 2026 at " + library::timeText(QTime(8, 30)) +
           ". The latest snapshot is whole.",
       {}},
      {"missing before any backup",
       [&](ThreeOriginals& t, const QString& d) {
         fs::remove(t.file(0));
         return std::vector{backUp(t, d, kNow)};
       },
       "1 original is missing. No backup holds it: add its file again. The latest snapshot is whole.", {}},
      {"a file deleted from the latest backup",
       [&](ThreeOriginals& t, const QString& d) {
         auto s = backUp(t, d, kNow);
         // The library itself is in order, so the message praises the originals and leaves out
         // that the snapshot is whole. The loss shows in the counts, one missing and none changed.
         QFile::remove(backupFile(s, t.hashes[2]));
         return std::vector{s};
       },
       "All 3 originals match their fingerprints.", {{}, 1, 0, std::nullopt}},
      {"a file changed and one deleted in the latest backup",
       [&](ThreeOriginals& t, const QString& d) {
         auto s = backUp(t, d, kNow);
         QFile::remove(backupFile(s, t.hashes[2]));
         QFile f(backupFile(s, t.hashes[1]));
         // As in the store, the copy may be read-only. Should the write not happen, the count of
         // changed files would be 0 and the case would fail.
         f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
         if (f.open(QIODevice::WriteOnly)) f.write("other bytes");
         return std::vector{s};
       },
       "All 3 originals match their fingerprints.", {{}, 1, 1, std::nullopt}},
      // A backup that lost one file still gives back its whole copies of the others by a merge.
      {"an original missing whose copy is whole in a backup that lost another file",
       [&](ThreeOriginals& t, const QString& d) {
         auto s = backUp(t, d, kNow);
         QFile::remove(backupFile(s, t.hashes[2]));
         fs::remove(t.file(0));
         return std::vector{s};
       },
       "1 original is missing. Restore it from the backup of 4 May 2026.", {{}, 1, 0, std::nullopt}},
      {"an original missing whose copy is the one the only backup lost",
       [&](ThreeOriginals& t, const QString& d) {
         auto s = backUp(t, d, kNow);
         // The original is lost in both places, so the backup's listing of it counts for nothing:
         // the remedy is to add the file again.
         QFile::remove(backupFile(s, t.hashes[0]));
         fs::remove(t.file(0));
         return std::vector{s};
       },
       "1 original is missing. No backup holds it: add its file again.", {{}, 1, 0, std::nullopt}},
      {"held by an earlier backup whose copy was deleted since",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         // Here the damaged backup isn't the latest, so the loss is told through `foundDamaged`,
         // at place 1, and the latest is still called whole.
         QFile::remove(backupFile(earlier, t.hashes[0]));
         return std::vector{latest, earlier};
       },
       "1 original is missing. No backup holds it: add its file again. The latest snapshot is whole.", {}, {1}},
      {"held by an earlier backup whose copy changed since",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         QFile f(backupFile(earlier, t.hashes[0]));
         f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
         // ReadWrite doesn't truncate, so "one" becomes "One" and is still three bytes. A look at
         // the size can't tell, and the copy has to be read to be found changed.
         if (f.open(QIODevice::ReadWrite)) f.write("O");  // same size, other bytes
         return std::vector{latest, earlier};
       },
       "1 original is missing. No backup holds it: add its file again. The latest snapshot is whole.", {}, {1}},
      {"held whole by an earlier backup a restore found damaged",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         // Another original's copy is removed, not the one asked about. Being known as damaged
         // makes the backup doubtful but doesn't rule it out: the copy of the first original is
         // whole, so 1 May is named and nothing is added to `foundDamaged`.
         QFile::remove(backupFile(earlier, t.hashes[1]));
         return std::vector{latest, earlier};
       },
       "1 original is missing. Restore it from the backup of 1 May 2026. The latest snapshot is whole.", {}, {}, {1}},
      // Without its catalog a backup can't be merged: its copies give nothing back.
      {"held whole by an earlier backup a restore found without its catalog",
       [&](ThreeOriginals& t, const QString& d) {
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         // The copy of the original is untouched here. What rules the backup out is the loss of
         // its catalog, so it is both known damaged before and found damaged by this look.
         QFile::remove(earlier.url + "/library.sqlite");
         return std::vector{latest, earlier};
       },
       "1 original is missing. No backup holds it: add its file again. The latest snapshot is whole.", {}, {1}, {1}},
      {"held by the older of two earlier backups, the newer one damaged",
       [&](ThreeOriginals& t, const QString& d) {
         auto oldest = backUp(t, d, kNow.addDays(-5));
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         // The newer of the two earlier backups is passed over and the search goes on to the next
         // older one, so a damaged backup doesn't end it.
         QFile::remove(backupFile(earlier, t.hashes[0]));
         return std::vector{latest, earlier, oldest};
       },
       "1 original is missing. Restore it from the backup of 29 Apr 2026. The latest snapshot is whole.", {}, {1}},
      {"one held by an earlier backup, one lost before it",
       [&](ThreeOriginals& t, const QString& d) {
         // "Two" is deleted before any backup and so is in none; "One" is deleted between the two
         // and is in the earlier. With two remedies in one message, each book is named beside its
         // own.
         fs::remove(t.file(1));
         auto earlier = backUp(t, d, kNow.addDays(-3));
         fs::remove(t.file(0));
         auto latest = backUp(t, d, kNow);
         leftOutOf(latest, t.hashes[0]);
         return std::vector{latest, earlier};
       },
       "2 originals are missing. Restore “One” from the backup of 1 May 2026; add “Two” again. The latest snapshot "
       "is whole.",
       {}},
  };
  for (const Case& c : cases) {
    ThreeOriginals t;
    QTemporaryDir destination;
    // `build` alters the library as well as making the backups, so it has to run before the check.
    const std::vector<Snapshot> backups = c.build(t, destination.path());
    BackupTrust trust;
    for (int i : c.knownDamaged) trust.damaged.insert(backups[i].url);
    const auto result = checkLibraryFiles(t.database, t.objects, kNow, backups, {}, trust);
    EXPECT_EQ(libraryCheckMessage(result).toStdString(), c.message.toStdString()) << c.name;
    SnapshotCheck expected = c.backup;
    // The folder's path isn't known until the backup is made, so it is filled in here. Every case
    // makes at least one backup, which `front` depends on.
    expected.snapshot = backups.front().url;
    // Which files: told by the read of each, tested on its own.
    if (result.backup) expected.files = result.backup->files;
    // `backup` is about the newest backup alone; damage found in older ones is compared through
    // `foundDamaged` below.
    EXPECT_EQ(result.backup, expected) << c.name;
    QSet<QString> foundDamaged;
    for (int i : c.foundDamaged) foundDamaged.insert(backups[i].url);
    EXPECT_EQ(result.held.foundDamaged, foundDamaged) << c.name;
  }
}

// Backups every two hours, each pruned to twelve as the automatic backup does: whatever became of
// an original here, the newest backup still holds it whole once any backup did, and the remedy
// names that newest backup; one lost before every backup stays in none. On a drive that links
// and on one that refuses every link (exFAT, FAT, many network shares) alike.
TEST_F(LibraryCheckTest, PruningNeverDropsTheLastCopyOfAnOriginalTheLibraryLists) {
  using Backup = backup::FolderBackup;
  // When the first original is lost, counted against the backups: before the first, after the
  // first by deletion, after the first by changed bytes, or after eleven more backups that don't
  // hold it.
  enum class Fate { missingBeforeAny, missingAfterFirst, damagedAfterFirst, onlyInTheOldest };
  struct Case {
    const char* name;
    Fate fate;
  };
  const Case cases[] = {{"missing since before any backup", Fate::missingBeforeAny},
                        {"missing after the first backup", Fate::missingAfterFirst},
                        {"damaged after the first backup", Fate::damagedAfterFirst},
                        {"a whole copy only in the oldest of twelve", Fate::onlyInTheOldest}};
  for (const bool links : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(links ? "a drive that links" : "a drive that refuses every link");
    // Made only for the rounds where links are refused and kept to the end of the round, so it is
    // in force for every backup made in it.
    std::optional<backup::test::RefusedLinks> refused;
    if (!links) refused.emplace();
    ThreeOriginals t;
    QTemporaryDir destination;
    // The clock starts at 9:30 on 3 May and moves two hours before each backup. The first is dated
    // 11:30 that day, the twelfth 9:30 on 4 May and the thirteenth 11:30.
    ManualClock clock(kNow.addDays(-1));
    const Backup writer(t.database, t.objects, clock);
    const QString rel = "objects/originals/" + t.hashes[0];
    const auto backUp = [&] {
      clock.advance(std::chrono::hours(2));
      const Backup::Made made = writer.make(Backup::Scope::complete, destination.path());
      // Pruning comes after the new backup is made. With twelve there, a thirteenth is made while
      // the oldest still exists and can carry its copy on, and then the oldest goes. Pruned first,
      // the last copy could be gone before anything had taken it over.
      writer.prune(destination.path(), 12);
      return made;
    };
    if (c.fate == Fate::missingBeforeAny) fs::remove(t.file(0));
    backUp();
    if (c.fate == Fate::missingAfterFirst) fs::remove(t.file(0));
    if (c.fate == Fate::damagedAfterFirst) t.alter(0);
    if (c.fate == Fate::onlyInTheOldest) {
      // Eleven more made by a version that left out what the library lacked.
      for (int i = 0; i < 11; ++i) {
        // The original is still in the store during this loop, so each new backup gets it and then
        // has it taken out again. Just the first backup, made before the loop, keeps a copy.
        const QString folder = backUp().snapshot.url;
        auto manifest = *Backup::manifest(folder);
        std::erase_if(manifest.objects, [&](const auto& entry) { return entry.path == rel; });
        QFile::remove(folder + "/" + rel);
        backup::test::resign(folder, QByteArray::fromStdString(manifest.encode()));
      }
      // Deleted now that all twelve exist: from here on the oldest backup has the only whole copy,
      // and the next `backUp` must save it.
      fs::remove(t.file(0));
      ASSERT_EQ(Backup::snapshots(destination.path()).size(), 12u);
    }
    if (c.fate != Fate::onlyInTheOldest) {
      while (Backup::snapshots(destination.path()).size() < 12) backUp();
    }
    // The backup under test. It is the thirteenth, so its own pruning removes the first one, which
    // in every case but the first had copied the original while it was whole.
    const Backup::Made newest = backUp();
    const std::vector<Backup::Snapshot> backups = Backup::snapshots(destination.path());
    ASSERT_EQ(backups.size(), 12u);
    ASSERT_EQ(backups.front().url, newest.snapshot.url);
    const Backup::Manifest manifest = Backup::verify(newest.snapshot.url);
    // Both path and hash must match. An entry at the right path that recorded the altered bytes
    // would not count as holding the original.
    const bool held = std::any_of(manifest.objects.begin(), manifest.objects.end(),
                                  [&](const auto& entry) { return entry.path == rel && entry.sha256 == t.hashes[0]; });
    const auto result = checkLibraryFiles(t.database, t.objects, kNow, backups);
    if (c.fate == Fate::missingBeforeAny) {
      EXPECT_FALSE(held);
      // No backup had a copy, so there was nothing to take over.
      EXPECT_TRUE(newest.carried.empty());
      EXPECT_EQ(result.held.lost, QSet<QString>{t.hashes[0]});
      EXPECT_EQ(libraryCheckMessage(result),
                "1 original is missing. No backup holds it: add its file again. The latest snapshot is whole.");
      continue;
    }
    EXPECT_TRUE(held) << "the newest backup holds the original";
    // A damaged one is linked from the previous backup as any unchanged object is.
    if (c.fate != Fate::damagedAfterFirst) {
      // Paths in `carried` are relative to the backup's `objects` folder, while those in the
      // manifest begin with it.
      EXPECT_EQ(newest.carried, std::vector<QString>{"originals/" + t.hashes[0]});
    }
    EXPECT_EQ(result.held.latest, QSet<QString>{t.hashes[0]});
    const QString found = c.fate == Fate::damagedAfterFirst ? "1 original doesn’t match its fingerprint: “One”."
                                                            : "1 original is missing.";
    // The time is part of the message because six of the twelve backups left are of 4 May, from
    // 1:30 to 11:30.
    EXPECT_EQ(libraryCheckMessage(result),
              found + " Restore it from the backup of 4 May 2026 at " + library::timeText(newest.snapshot.created.time()) +
                  ". The latest snapshot is whole.");
  }
}

// Between checks, the latest backup is named only while its copy is there as it was: one deleted
// or changed since sends the person to the earlier backup that still holds it whole.
TEST_F(LibraryCheckTest, TheLatestBackupIsNamedOnlyWhileItsCopyIsAsItWas) {
  using Backup = backup::FolderBackup;
  // Both rounds have the same two backups, of 1 May and 4 May, each with a whole copy at first;
  // they differ in what then happens to the newer copy.
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "changed");
    ThreeOriginals t;
    QTemporaryDir destination;
    ManualClock clock(kNow.addDays(-3));
    const Backup writer(t.database, t.objects, clock);
    const Backup::Snapshot earlier = writer.make(Backup::Scope::complete, destination.path()).snapshot;
    fs::remove(t.file(0));
    clock.setNow(kNow);
    const Backup::Snapshot latest = writer.make(Backup::Scope::complete, destination.path()).snapshot;
    const std::vector<Backup::Snapshot> backups{latest, earlier};
    // Shared across looks, as the model shares it: a copy found whole once isn't read again.
    const BackupTrust trust{{}, std::make_shared<BackupCopies>(), false};
    const QSet<QString> missing{t.hashes[0]};
    // Without a list for `latest`, what the newest backup holds is read from its manifest. This
    // first look also fills the shared `copies`, which the second look then has to distrust.
    const OriginalsHeld before = originalsHeld(missing, backups, std::nullopt, trust);
    EXPECT_EQ(before.latest, missing);
    EXPECT_EQ(originalsRemedy(before), "restore it from the backup of 4 May 2026");

    const QString copy = latest.url + "/objects/originals/" + t.hashes[0];
    // Removed even when it is to be written again. Where two backups share one file through a hard
    // link, writing into it would change the earlier backup's copy too; a new file leaves that one
    // alone.
    QFile::remove(copy);
    if (!deleted) backup::test::writeFile(copy, "one, but not as it was");
    // The same `trust` is used again. The copy was found whole a moment ago, but it is now gone,
    // or 22 bytes long instead of 3, so the earlier finding must not be used for it.
    const OriginalsHeld after = originalsHeld(missing, backups, std::nullopt, trust);
    EXPECT_TRUE(after.latest.isEmpty());
    EXPECT_EQ(after.foundDamaged, QSet<QString>{latest.url});
    EXPECT_EQ(originalsRemedy(after), "restore it from the backup of 1 May 2026");
  }
}

// Each backup a remedy names is told apart from the others looked through: by its day, its
// time where two share a day, its seconds where two share a minute.
// What is known of the newest backup once a look reads some of its files again: each file keeps
// only what its last read found, whatever an earlier read found of it; the others keep theirs.
TEST(SnapshotCheckAfterRead, EachFileKeepsItsLastFinding) {
  using Damage = backup::FolderBackup::Damage;
  const QString a = "objects/originals/aa", b = "objects/originals/bb";
  // Takes the counts from the sizes of the two sets, so a check built here can't have counts that
  // disagree with its files.
  const auto known = [](QString snapshot, Damage files) {
    return SnapshotCheck{snapshot, qint64(files.missing.size()), qint64(files.changed.size()), std::nullopt, files};
  };
  // `before` is what was known, `read` the files the look read, `lost` those of them it found bad,
  // given as missing and then changed. The backup looked at is "/n" in every case; a finding of
  // "/old" is about another backup and is dropped.
  struct Case {
    const char* name;
    std::optional<SnapshotCheck> before;
    QSet<QString> read;
    Damage lost;
    SnapshotCheck after;
  };
  // Each file read loses its old finding before the new one is added. With `a` missing and `b`
  // changed, a read of `a` that finds it whole leaves 0 missing and 1 changed. With counts alone
  // nothing can be taken away: 1 and 0 before, 0 and 1 now, give the larger of each, 1 and 1, and
  // no files.
  const Case cases[] = {
      {"found missing, then changed: put back changed", known("/n", {{a}, {}}), {a}, {{}, {a}}, known("/n", {{}, {a}})},
      {"found changed, then missing", known("/n", {{}, {a}}), {a}, {{a}, {}}, known("/n", {{a}, {}})},
      {"found missing, then whole", known("/n", {{a}, {}}), {a}, {}, known("/n", {})},
      {"one read again whole, the other's finding stands", known("/n", {{a}, {b}}), {a}, {}, known("/n", {{}, {b}})},
      {"another one read, the first's finding stands", known("/n", {{a}, {}}), {b}, {{}, {b}}, known("/n", {{a}, {b}})},
      {"found of another backup", known("/old", {{a}, {}}), {b}, {{b}, {}}, known("/n", {{b}, {}})},
      {"nothing known before", std::nullopt, {a}, {{a}, {}}, known("/n", {{a}, {}})},
      // An earlier version kept only the counts: no file can be told apart.
      {"only counts known", SnapshotCheck{"/n", 1, 0, std::nullopt}, {a}, {{}, {a}}, SnapshotCheck{"/n", 1, 1, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshotCheckAfterRead(c.before, "/n", c.read, c.lost), c.after) << c.name;
  // A finding that can't be read as a backup stays with what the look found.
  const SnapshotCheck unreadable{"/n", 0, 0, QString("not a backup"), Damage{}};
  // The look did read a file and found it missing, but that doesn't make the folder a finished
  // backup, so the problem has to outlast it.
  EXPECT_EQ(snapshotCheckAfterRead(unreadable, "/n", {a}, {{a}, {}}).problem, unreadable.problem);
  // Kept with the destination as it was found.
  const Damage files{{a}, {b}};
  EXPECT_EQ(checkedFilesFromJson(checkedFilesJson(files)), files);
  // A text that isn't JSON answers none, which differs from an empty finding: the files are
  // unknown, not all whole.
  EXPECT_EQ(checkedFilesFromJson("1 file missing"), std::nullopt);
}

TEST(LibraryCheckNames, ARemedyNamesOneBackupApartFromTheOthers) {
  // Seven seconds past the minute, so that taking seven away lands on 13:52:00, still the same
  // minute, and adding 53 lands on 13:53:00, the next one.
  const QDateTime at(QDate(2026, 12, 17), QTime(13, 52, 7), QTimeZone::utc());
  // `others` are the times of the other backups looked through; the one to be named is added to
  // them in the loop.
  struct Case {
    const char* what;
    std::vector<QDateTime> others;
    const char* remedy;
  };
  // The wording grows by what is needed and no further. A backup 53 seconds later is closer than a
  // minute but reads 13:53, so hours and minutes are enough; one seven seconds earlier also reads
  // 13:52, so the seconds are told.
  const Case cases[] = {
      {"alone", {}, "restore it from the backup of 17 Dec 2026"},
      {"another day", {at.addDays(-1)}, "restore it from the backup of 17 Dec 2026"},
      {"another hour", {at.addSecs(-3600)}, "restore it from the backup of 17 Dec 2026 at 13:52"},
      {"same minute", {at.addSecs(-7)}, "restore it from the backup of 17 Dec 2026 at 13:52:07"},
      {"five in a minute", {at.addSecs(-2), at.addSecs(-4), at.addSecs(-5), at.addSecs(-7)},
       "restore it from the backup of 17 Dec 2026 at 13:52:07"},
      {"next minute", {at.addSecs(53)}, "restore it from the backup of 17 Dec 2026 at 13:52"},
  };
  for (const auto& c : cases) {
    OriginalsHeld held;
    held.latest = {"a"};
    held.latestAt = at;
    held.madeAt = c.others;
    // The named backup's own time belongs in the list, first as the newest. It must not count as a
    // clash with itself: the case without others still gives the day alone.
    held.madeAt.insert(held.madeAt.begin(), at);
    EXPECT_EQ(originalsRemedy(held), c.remedy) << c.what;
  }
}

// Each way an original can be had again is told with what brings it back: a copy on a drive away
// names the drive, one in an unfinished backup says the next backup carries it; several ways are
// told each for its own originals, and nothing held anywhere is told as lost.
TEST(LibraryCheckNames, ARemedyTellsEachWayAnOriginalCanBeHadAgain) {
  // On the full minute, so a message that has to tell seconds shows them as 09:05:00.
  const QDateTime at(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc());
  // The two differ in whether the folder can be reached now, which decides between asking for the
  // drive to be connected and naming the folder to restore from.
  const HeldAway unplugged{"F1", "vesk-backups", at, true, false};
  const HeldAway connected{"F1", "old-backups", at, true, true};
  const QHash<QString, QString> titles{{"a", "Emma"}, {"b", "Persuasion"}, {"c", "Sanditon"}};
  // `held` fills in an empty result. `remedy` is the wording that counts originals and `sentence`
  // the one that names them; when a single remedy covers everything, both say "it" or "them"
  // instead.
  struct Case {
    const char* what;
    std::function<void(OriginalsHeld&)> held;
    QString remedy, sentence;
  };
  const Case cases[] = {
      {"on a drive that isn't connected", [&](OriginalsHeld& h) { h.away.insert("a", unplugged); },
       "its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore it from "
       "the backup of 1 Mar 2026 at 09:05",
       "Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore it from "
       "the backup of 1 Mar 2026 at 09:05."},
      {"on a drive that isn't connected, another backup known of that minute",
       [&](OriginalsHeld& h) {
         h.away.insert("a", unplugged);
         // Forty seconds later is the same minute, so a backup in the chosen folder makes the one
         // on the absent drive need its seconds, though they are in different folders.
         h.madeAt = {at.addSecs(40)};
       },
       "its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore it from "
       "the backup of 1 Mar 2026 at 09:05:00",
       "Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore it from "
       "the backup of 1 Mar 2026 at 09:05:00."},
      {"on two drives that aren't connected, their backups of one minute",
       [&](OriginalsHeld& h) {
         h.away.insert("a", unplugged);
         // Twelve seconds apart, so both need seconds. `away` is a hash without an order of its
         // own; the text has to put the drives in a fixed order, here "new1" before
         // "vesk-backups", or it would change from run to run.
         h.away.insert("b", HeldAway{"F2", "new1", at.addSecs(12), true, false});
       },
       "connect the drive holding “new1” to restore 1 from the backup of 1 Mar 2026 at 09:05:12, connect the drive "
       "holding “vesk-backups” to restore 1 from the backup of 1 Mar 2026 at 09:05:00",
       "Connect the drive holding “new1” to restore “Persuasion” from the backup of 1 Mar 2026 at 09:05:12; connect the "
       "drive holding “vesk-backups” to restore “Emma” from the backup of 1 Mar 2026 at 09:05:00."},
      {"in an unfinished backup, another backup known of that minute",
       [&](OriginalsHeld& h) {
         // An unfinished backup is told apart from the others by the same rule: it shares its
         // minute with the one on the drive away, so both get seconds.
         h.unfinished.insert("a", at);
         h.away.insert("b", HeldAway{"F2", "new1", at.addSecs(12), true, false});
       },
       "connect the drive holding “new1” to restore 1 from the backup of 1 Mar 2026 at 09:05:12, Back Up Now to carry 1 "
       "from the unfinished backup of 1 Mar 2026 at 09:05:00 into a complete one",
       "Connect the drive holding “new1” to restore “Persuasion” from the backup of 1 Mar 2026 at 09:05:12; Back Up Now "
       "to carry “Emma” from the unfinished backup of 1 Mar 2026 at 09:05:00 into a complete one."},
      {"two on a drive that isn't connected",
       [&](OriginalsHeld& h) {
         h.away.insert("a", unplugged);
         // Both originals are in one backup on one drive, so there is one thing to do and it is
         // told once, in the plural.
         h.away.insert("b", unplugged);
       },
       "their backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore them "
       "from the backup of 1 Mar 2026 at 09:05",
       "Their backups are on a drive that isn’t connected; connect the drive holding “vesk-backups”, then restore them "
       "from the backup of 1 Mar 2026 at 09:05."},
      {"in a folder not read since, on a drive that isn't connected",
       [&](OriginalsHeld& h) { h.away.insert("a", HeldAway{"F1", "vesk-backups", {}, true, false, true}); },
       "its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look for its copy "
       "there",
       "Its backups are on a drive that isn’t connected; connect the drive holding “vesk-backups” to look for its copy "
       "there."},
      {"one not read since and one lost",
       [&](OriginalsHeld& h) {
         // The last `true` marks the folder as not read since the loss. Its date is left empty and
         // the text names no backup: it offers a look for the copy, not a restore.
         h.away.insert("a", HeldAway{"F1", "vesk-backups", {}, true, false, true});
         h.lost = {"b"};
       },
       "connect the drive holding “vesk-backups” to look for 1 there, add 1 again",
       "Connect the drive holding “vesk-backups” to look for “Emma” there; add “Persuasion” again."},
      {"in a folder chosen before, connected", [&](OriginalsHeld& h) { h.away.insert("a", connected); },
       "restore it from the backup of 1 Mar 2026 at 09:05 in “old-backups”",
       "Restore it from the backup of 1 Mar 2026 at 09:05 in “old-backups”."},
      {"in an unfinished backup", [&](OriginalsHeld& h) { h.unfinished.insert("a", at); },
       "a whole copy is in the unfinished backup of 1 Mar 2026 at 09:05: Back Up Now carries it into a complete one",
       "A whole copy is in the unfinished backup of 1 Mar 2026 at 09:05: Back Up Now carries it into a complete one."},
      {"restorable, away and lost",
       [&](OriginalsHeld& h) {
         h.latest = {"a"};
         // A day later, 2 March, and the only time in `madeAt`, so the day is enough for it. The
         // three remedies then come in the order restore, connect, add again.
         h.latestAt = at.addDays(1);
         h.madeAt = {at.addDays(1)};
         h.away.insert("b", unplugged);
         h.lost = {"c"};
       },
       "restore 1 from the backup of 2 Mar 2026, connect the drive holding “vesk-backups” to restore 1 from the backup "
       "of 1 Mar 2026 at 09:05, add 1 again",
       "Restore “Emma” from the backup of 2 Mar 2026; connect the drive holding “vesk-backups” to restore “Persuasion” "
       "from the backup of 1 Mar 2026 at 09:05; add “Sanditon” again."},
      {"unfinished and lost",
       [&](OriginalsHeld& h) {
         // With one remedy the unfinished backup is told as a statement of its own; beside another
         // it becomes a clause with a count or a title.
         h.unfinished.insert("a", at);
         h.lost = {"b"};
       },
       "Back Up Now to carry 1 from the unfinished backup of 1 Mar 2026 at 09:05 into a complete one, add 1 again",
       "Back Up Now to carry “Emma” from the unfinished backup of 1 Mar 2026 at 09:05 into a complete one; add "
       "“Persuasion” again."},
  };
  // `c.held` is the function that fills the result and `held` the result itself, made anew for
  // each case so that nothing is left over from the one before.
  for (const auto& c : cases) {
    OriginalsHeld held;
    c.held(held);
    EXPECT_EQ(originalsRemedy(held), c.remedy) << c.what;
    EXPECT_EQ(originalsRemedySentence(held, titles), c.sentence) << c.what;
  }
}

TEST_F(LibraryCheckTest, AnUnreadableCatalogSaysTheCheckDidNotRun) {
  // Renaming the table makes any query on `original` fail, which stands for a catalog that can't
  // be read while the database itself is still open.
  database.writer->write([](DatabaseConnection& c) {
    c.execute("ALTER TABLE original RENAME TO original_elsewhere");
  });
  const auto result = checkLibraryFiles(database, objects, kNow);
  EXPECT_FALSE(result.catalogRead);
  // Nothing was checked, so the count is 0, and a message made from the counts alone would say
  // that all 0 originals match. The failure has to be told instead.
  EXPECT_FALSE(libraryCheckMessage(result).startsWith("All 0")) << libraryCheckMessage(result).toStdString();
}

TEST_F(LibraryCheckTest, StorageFiguresAndChangesSince) {
  const auto items = storageItems(dir.path());
  // Stops the test here if the list has another length, since the lines below reach into it by
  // index.
  ASSERT_EQ(items.size(), 4u);
  // The sizes of "one", "two" and "three": 11 bytes, so the figure counts what the files hold and
  // not the space they take on the disk.
  EXPECT_EQ(items[0], (std::pair<QString, qint64>{"Originals", 3 + 3 + 5}));
  EXPECT_EQ(items[1].first, "Reader copies");
  EXPECT_EQ(items[2].first, "History");
  EXPECT_GT(items[2].second, 0) << "the catalog counts as history";
  EXPECT_EQ(items[3], (std::pair<QString, qint64>{"Firmware recovery", 0}));

  database.writer->write([](DatabaseConnection& c) {
    // Clears whatever the journal holds from setting up the library, so that the two rows below
    // are all there is to count.
    c.execute("DELETE FROM library_op");
    c.insert(LibraryOpRecord{std::nullopt, "op-1", "book", "One", kNow});
    c.insert(LibraryOpRecord{std::nullopt, "op-2", "book", "Two", kNow.addSecs(1)});
  });
  EXPECT_EQ(changesSince(database, kNow), 1) << "a row at the very time isn't counted";
  // A second earlier both rows lie strictly after the time asked about: the one at `kNow` now
  // counts too.
  EXPECT_EQ(changesSince(database, kNow.addSecs(-1)), 2);
}

}  // namespace
}  // namespace vesk::shell
