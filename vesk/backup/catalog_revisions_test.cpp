/*
 * Checks taking, listing, thinning and restoring catalog revisions against real files and SQLite
 * databases. Tests of the first fixture work through a CatalogRevisions value on an open library;
 * those of the second close the library first, because restoring takes the library lock itself.
 * Dates come from `at(day, hour, minute)` in March 2025, so file names, sidecar text and the
 * set-aside folder can be compared exactly.
 */
#include "vesk/backup/catalog_revisions.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/stamp_formatter.h"
#include "vesk/library/library_lock.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace vesk::backup {
namespace {
using namespace test;
using library::testrows::at;

struct Revisions : ::testing::Test {
  TestLibrary library;
  // Declared after `library`, whose database, root and clock it is built from, since members are
  // initialised in order of declaration.
  CatalogRevisions revisions{library.db(), CatalogRevisions::folderIn(library.root), library.clock};

  // Sorted by name and with hidden files included, so a leftover file would show in an exact
  // comparison.
  QStringList files() const {
    return QDir(revisions.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
};

TEST_F(Revisions, TakeWritesACheckpointedCopyAndItsSidecar) {
  library.addBooks(3);
  // The row stays and only gets a removal date: the revision then reports 2 books while its table
  // still has 3 rows.
  library.db().writer->write([](DatabaseConnection& c) { c.execute("UPDATE book SET removed_at = ? WHERE id = 'B2'", QStringLiteral("2025-03-02 00:00:00.000")); });

  const CatalogRevisions::Revision taken = revisions.take(QStringLiteral("Hourly"), at(1, 9, 30));

  EXPECT_EQ(files(), QStringList({"2025-03-01 09.30.00.json", "2025-03-01 09.30.00.sqlite"}));
  // The JSON library keeps object keys in sorted order, so the text can be compared as a whole.
  EXPECT_EQ(readAll(revisions.folder() + "/2025-03-01 09.30.00.json"),
            R"({"books":2,"reason":"Hourly","taken":"2025-03-01T09:30:00Z"})");
  EXPECT_EQ(taken, (CatalogRevisions::Revision{revisions.folder() + "/2025-03-01 09.30.00.sqlite", at(1, 9, 30),
                                               "Hourly", 2}));
  ASSERT_EQ(revisions.revisions(), std::vector{taken});

  // A whole, sound copy in rollback-journal mode: no log files appear beside it.
  DatabaseConnection copy(taken.url, DatabaseConnection::Access::readOnly, 0);
  EXPECT_EQ(copy.fetchValue<QString>("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(copy.fetchValue<QString>("PRAGMA quick_check"), "ok");
  EXPECT_EQ(copy.fetchValue<qint64>("SELECT COUNT(*) FROM book"), 3);
  EXPECT_EQ(files().size(), 2);
}

TEST_F(Revisions, TwoInOneSecondAreBothKept) {
  library.addBooks(1);
  revisions.take("first", at(1, 9, 30));
  library.addBooks(1, 1);
  const auto second = revisions.take("second", at(1, 9, 30));
  // “-” sorts before “.”, so the second revision's files come first by name.
  EXPECT_EQ(files(), QStringList({"2025-03-01 09.30.00-2.json", "2025-03-01 09.30.00-2.sqlite",
                                  "2025-03-01 09.30.00.json", "2025-03-01 09.30.00.sqlite"}));
  EXPECT_EQ(second.url, revisions.folder() + "/2025-03-01 09.30.00-2.sqlite");
  std::vector<std::pair<QString, qint64>> listed;
  for (const auto& revision : revisions.revisions()) listed.emplace_back(revision.reason, revision.books);
  EXPECT_EQ(listed, (std::vector<std::pair<QString, qint64>>{{"second", 2}, {"first", 1}}));
}

TEST_F(Revisions, ListingFallsBackForMissingOrBrokenSidecars) {
  const QString folder = revisions.folder();
  QDir().mkpath(folder);
  revisions.take("Hourly", at(3));
  writeFile(folder + "/lone.sqlite", "x");
  writeFile(folder + "/broken.sqlite", "x");
  // Each value is of a kind the reader can't use: the date text doesn't parse, the reason is a
  // number and the count a string. The count then falls back to opening the copy, which is no
  // database, so it ends at 0.
  writeFile(folder + "/broken.json", R"({"taken":"yesterday","reason":7,"books":"many"})");
  writeFile(folder + "/only.json", R"({"taken":"2025-03-09T00:00:00Z"})");
  writeFile(folder + "/lone.sqlite-journal", "x");
  const QDateTime modified = QFileInfo(folder + "/lone.sqlite").lastModified().toUTC();

  const auto list = revisions.revisions();
  // The taken one and the two “.sqlite” files: neither the lone sidecar nor the journal counts as
  // a revision.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].reason, "");  // both undated ones carry their modification date, newer than 3 March
  EXPECT_EQ(list[0].books, 0);
  // “lone” was written before “broken”, and for equal times its shorter path also puts it second.
  // The division drops the seconds.
  EXPECT_EQ(list[1].taken.toSecsSinceEpoch() / 60, modified.toSecsSinceEpoch() / 60);
  EXPECT_EQ(list[2].reason, "Hourly");
  EXPECT_TRUE(CatalogRevisions::revisions(library.path("missing")).empty());
}

TEST_F(Revisions, ACopyWithoutItsSidecarCountsItsOwnBooks) {
  library.addBooks(3);
  // Stopped after the copy was renamed in, before its sidecar was written.
  const auto taken = revisions.take("Hourly", at(1, 9, 30));
  QFile::remove(revisions.folder() + "/2025-03-01 09.30.00.json");
  const auto list = revisions.revisions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].url, taken.url);
  // Counted from the copy's own rows; the reason was only in the sidecar and is lost.
  EXPECT_EQ(list[0].books, 3);
  EXPECT_EQ(list[0].reason, "");
  EXPECT_EQ(files(), QStringList({"2025-03-01 09.30.00.sqlite"}));  // read without leaving anything beside it
}

TEST_F(Revisions, TakeIfDueCountsOnlyRevisionsWithinTheIntervalAndNotAhead) {
  struct Case {
    const char* name;
    std::optional<qint64> newestAgoSeconds;  // none: no revision yet; negative: dated ahead of now
    bool takes;
  };
  const Case cases[] = {
      {"none yet", std::nullopt, true},
      {"3599 s ago", 3599, false},
      {"3600 s ago", 3600, true},
      {"just now", 0, false},
      {"a day ahead", -86400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, or the revisions of the case before would count too.
    QDir(revisions.folder()).removeRecursively();
    library.clock.setNow(at(10, 12));
    // The sign is turned: 3599 dates the revision 3599 seconds before now, -86400 a day after it.
    if (c.newestAgoSeconds) revisions.take("earlier", at(10, 12).addSecs(-*c.newestAgoSeconds));
    revisions.takeIfDue("Hourly", 3600);
    const auto list = revisions.revisions();
    const bool took = std::any_of(list.begin(), list.end(), [](const auto& r) { return r.reason == "Hourly"; });
    EXPECT_EQ(took, c.takes);
  }
}

TEST_F(Revisions, PruneKeepsTheNewestAndOnePerDayBeyondThem) {
  // 50 on one day with keep 48: the 48 newest and the newest of the rest stay.
  for (int i = 0; i < 50; ++i) CatalogRevisions::take(*library.db().writer, revisions.folder(), "r", at(5, 8).addSecs(i * 60), 1000);
  revisions.prune(48);
  auto list = revisions.revisions();
  ASSERT_EQ(list.size(), 49u);
  // They run from 08:00 to 08:49. The 48 newest reach back to 08:02, 08:01 stays as the newest of
  // the rest, and 08:00 goes.
  EXPECT_EQ(list.back().taken, at(5, 8).addSecs(60));
  EXPECT_FALSE(QFile::exists(revisions.folder() + "/2025-03-05 08.00.00.json"));

  // Older days keep their newest; a keep below 1 still keeps the newest.
  for (int day : {1, 2}) for (int hour : {9, 10}) CatalogRevisions::take(*library.db().writer, revisions.folder(), "d", at(day, hour), 1000);
  revisions.prune(0);
  list = revisions.revisions();
  std::vector<QDateTime> kept;
  for (const auto& r : list) kept.push_back(r.taken);
  // A keep of 0 counts as 1, which holds 08:49. Of the older ones, 08:48 is the newest of 5 March,
  // and each earlier day keeps its 10:00 and loses its 09:00.
  EXPECT_EQ(kept, (std::vector<QDateTime>{at(5, 8).addSecs(49 * 60), at(5, 8).addSecs(48 * 60), at(2, 10), at(1, 10)}));
}

TEST(RevisionBeforeMigrating, OpeningAnOlderCatalogTakesOneRevisionFirst) {
  TestLibrary library;
  library.addBooks(2);
  library.close();
  const QString file = library.path(AppDatabase::fileName);
  {
    // Back to a catalog at "v8": drop what "v9" added and forget that it ran.
    DatabaseConnection c(file, DatabaseConnection::Access::readWrite, 0);
    // With the migration's row gone, opening finds it still to run, and so the hook is called.
    c.executeScript("DROP TABLE reader_removal; DELETE FROM schema_migrations WHERE identifier = 'v9-reader-removals'");
  }
  const QString folder = CatalogRevisions::folderIn(library.root);
  int calls = 0;
  const AppDatabase reopened = AppDatabase::open(library.root, [&](AppDatabase& database) {
    ++calls;
    CatalogRevisions::take(*database.writer, folder, QString(CatalogRevisions::beforeUpdating), at(4), CatalogRevisions::defaultKeep);
  });
  EXPECT_EQ(calls, 1);
  const auto list = CatalogRevisions::revisions(folder);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].reason, "Before updating the catalog");
  EXPECT_EQ(list[0].books, 2);
  DatabaseConnection copy(list[0].url, DatabaseConnection::Access::readOnly, 0);
  EXPECT_FALSE(copy.tableExists("reader_removal"));  // as it was before the migration
}

struct RevisionRestore : ::testing::Test {
  TestLibrary library;

  QString aside() const { return library.path("damaged-2025-03-07 10.00.00"); }

  // Leaves the library closed, as the recovery screen finds it.
  QString takeRevisionWithPendingRemoval() {
    library.addBooks(2);
    library.db().writer->write([](DatabaseConnection& c) {
      c.insert(library::testrows::reader("r1", "Desk", "x4", at(1)));
      // The first removal is still open, the second was cleared on 2 March.
      c.insert(ReaderRemovalRecord{"rm1", "r1", "aaaaaaaaaaaaaaaa", "p", 1, false, at(1), std::nullopt});
      c.insert(ReaderRemovalRecord{"rm2", "r1", "bbbbbbbbbbbbbbbb", "p", 1, false, at(1), at(2)});
    });
    const QString url = CatalogRevisions::take(*library.db().writer, CatalogRevisions::folderIn(library.root),
                                               "Hourly", at(1, 9, 30), 48).url;
    // Added after the revision: the live catalog holds 3 books and the revision 2, which tells
    // them apart later.
    library.addBooks(1, 5);
    library.close();
    return url;
  }
};

TEST_F(RevisionRestore, PutsTheRevisionInPlaceAndKeepsTheCatalogAside) {
  const QString url = takeRevisionWithPendingRemoval();
  const QByteArray revisionBytes = readAll(url);
  const QByteArray liveBytes = readAll(library.path(AppDatabase::fileName));
  // Closing left no log, so the one set aside below can only be the empty file written next.
  ASSERT_FALSE(QFile::exists(library.path("library.sqlite-wal")));
  writeFile(library.path("library.sqlite-wal"), "");  // a log left by a crash: set aside too

  CatalogRevisions::restore(url, {library.root}, at(7, 10));

  EXPECT_EQ(readAll(url), revisionBytes);
  EXPECT_EQ(readAll(aside() + "/library.sqlite"), liveBytes);
  EXPECT_TRUE(QFile::exists(aside() + "/library.sqlite-wal"));
  EXPECT_FALSE(QFile::exists(aside() + "/library.sqlite-shm"));
  EXPECT_FALSE(QFile::exists(library.path("library.sqlite-wal")));
  library.reopen();
  EXPECT_EQ(library.db().quickCheck(), std::vector<QString>{"ok"});
  EXPECT_EQ(library.count("SELECT COUNT(*) FROM book"), 2);
  EXPECT_EQ(library.count("SELECT COUNT(*) FROM reader_removal WHERE cleared_at IS NULL"), 0);
  // The removal cleared before keeps its own date; only the open one was given the restore's.
  EXPECT_EQ(library.count("SELECT COUNT(*) FROM reader_removal WHERE cleared_at = '2025-03-02 12:00:00.000'"), 1);
}

TEST_F(RevisionRestore, FailuresLeaveTheCatalogWhereItWas) {
  const QString url = takeRevisionWithPendingRemoval();
  const QByteArray liveBytes = readAll(library.path(AppDatabase::fileName));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString revision;
    QString message;
  };
  std::optional<library::LibraryLock> held;
  // The order matters: the last case creates the set-aside folder, which stays, while the first
  // two fail before restore gets that far.
  const Case cases[] = {
      {"library in use", [&] { held.emplace(library.root); }, url, "Another copy of vesk has the library open"},
      {"revision missing", [] {}, library.path("snapshots/none.sqlite"), "Couldn’t copy the earlier version “none.sqlite”"},
      {"set-aside folder already there", [&] { QDir().mkpath(aside()); writeFile(aside() + "/library.sqlite", "older"); }, url,
       "Couldn’t set the catalog aside in “damaged-2025-03-07 10.00.00” (File exists)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    try {
      CatalogRevisions::restore(c.revision, {library.root}, at(7, 10));
      ADD_FAILURE() << "restored";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), c.message);
    }
    // Releases the lock of the first case, or the next would fail as in use.
    held.reset();
    EXPECT_EQ(readAll(library.path(AppDatabase::fileName)), liveBytes);
    // The pattern also matches logs and the “.restoring” copy, so none of them may be left behind.
    EXPECT_EQ(QDir(library.root).entryList({"library.sqlite*"}, QDir::Files), QStringList{"library.sqlite"});
  }
  // The folder from before was refused, not written into.
  EXPECT_EQ(readAll(aside() + "/library.sqlite"), "older");
}

TEST_F(RevisionRestore, AKilledRestoreLeavesOneWholeCatalog) {
  const QString url = takeRevisionWithPendingRemoval();
  const QString live = library.path(AppDatabase::fileName);
  killDuring(
      12, 200'000, [&] { CatalogRevisions::restore(url, {library.root}, at(7, 10)); },
      [&](int round) {
        SCOPED_TRACE(round);
        {
          DatabaseConnection c(live, DatabaseConnection::Access::readOnly, 0);
          EXPECT_EQ(c.fetchValue<QString>("PRAGMA quick_check"), "ok");
          const qint64 books = c.fetchValue<qint64>("SELECT COUNT(*) FROM book").value_or(-1);
          // 2 books is the revision, 3 the catalog before the restore: either may be there,
          // depending on when the kill came.
          EXPECT_TRUE(books == 2 || books == 3) << books;
        }
        // Every round restores with the same date, so a folder left from one would make the next
        // fail at creating it.
        QDir(aside()).removeRecursively();
      });
}

}  // namespace
}  // namespace vesk::backup
