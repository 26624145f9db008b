#include "vesk/backup/restore_service.h"

#include "vesk/backup/backup_test_library.h"
#include "vesk/backup/drive_gone.h"
#include "vesk/backup/not_back_text.h"
#include "vesk/backup/restore_leftovers.h"
#include "vesk/database/database_error.h"
#include "vesk/database/date_text.h"
#include "vesk/library/durable_file.h"
#include "vesk/library/pending_object.h"
#include "vesk/preparation/cancel_token.h"

#include <QDirIterator>

#include <cstring>

#include <fcntl.h>

#include <QSysInfo>

#include <gtest/gtest.h>


namespace vesk::backup {
namespace {
using namespace test;
using library::testrows::at;
using Problem = FolderBackup::Problem;
using How = RestoreService::How;

// Every row an SQL text selects, each as its columns' texts joined by "|" ("∅" for null).
std::vector<QString> rows(AppDatabase& db, const std::string& sql) {
  return db.writer->read([&](DatabaseConnection& c) {
    std::vector<QString> out;
    SqlStatement statement = c.query(sql, {});
    while (statement.step()) {
      QStringList columns;
      for (int i = 0; i < statement.columnCount(); ++i)
        columns << (statement.isNull(i) ? QStringLiteral("∅") : statement.text(i));
      out.push_back(columns.join(u'|'));
    }
    return out;
  });
}

// What comes back: the rows a restore brings, as the restored library should hold them. What the
// backup's library read of its originals stays behind: an original's state is what was read here.
const std::vector<std::string> broughtBack = {
    "SELECT sha256, size, file_name, format, imported_at FROM original ORDER BY sha256",
    "SELECT * FROM book WHERE removed_at IS NULL ORDER BY id",
    "SELECT * FROM book_source WHERE book_id IN (SELECT id FROM book WHERE removed_at IS NULL) ORDER BY source_sha256",
    "SELECT * FROM edition ORDER BY id",
    "SELECT * FROM collection ORDER BY id",
    "SELECT * FROM collection_member ORDER BY collection_id, book_id",
    "SELECT * FROM book_place ORDER BY book_id",
    "SELECT id, origin_key, book_id, quote, saved_at, removed_at FROM saved_item ORDER BY id",
    "SELECT * FROM note_revision ORDER BY id",
    "SELECT id, chip, sha256, captured_at FROM firmware_backup ORDER BY id",
};

// Each stored object's path with the fingerprint of what the file holds.
std::vector<QString> storeFiles(const QString& root) {
  std::vector<QString> files;
  for (const char* kind : {"originals", "packs", "firmware"}) {
    for (const QString& name : QDir(root + "/" + kind).entryList(QDir::Files))
      files.push_back(QString(kind) + "/" + name + " " +
                      QString::fromStdString(sha256Hex(readAll(root + "/" + kind + "/" + name).toStdString())));
  }
  return files;
}

struct Restore : ::testing::Test {
  TestLibrary source;
  QString destination = source.dir.filePath("backups");
  QTemporaryDir temporary;  // this test's own temporary folder
  QByteArray previousTmp = qgetenv("TMPDIR");

  void SetUp() override {
    qputenv("TMPDIR", temporary.path().toUtf8());
    QDir().mkpath(destination);
  }
  void TearDown() override { qputenv("TMPDIR", previousTmp); }

  QString backUp() {
    FolderBackup backups(source.db(), source.store, source.clock);
    return backups.make(FolderBackup::Scope::complete, destination).snapshot.url;
  }

  static RestoreService service(TestLibrary& library) {
    CatalogRevisions revisions(library.db(), CatalogRevisions::folderIn(library.root), library.clock);
    return RestoreService(library.db(), library.store, revisions, library.clock);
  }

  // The working copies of backups' catalogs left in the temporary folder or beside `library`.
  QStringList leftInTemporary(const TestLibrary& library) const {
    return QDir(temporary.path()).entryList({"vesk-restore-*"}, QDir::AllEntries | QDir::Hidden) +
           QDir(library.path("incoming")).entryList({"vesk-restore-*"}, QDir::AllEntries | QDir::Hidden);
  }
};

TEST_F(Restore, AnEmptyLibraryGetsBackExactlyTheRowsAndObjectsByMergeOrReplace) {
  source.fill();
  const QString folder = backUp();
  for (How how : {How::merge, How::replace}) {
    SCOPED_TRACE(how == How::merge ? "merge" : "replace");
    TestLibrary target;
    target.db().writer->write([](DatabaseConnection& c) { c.insert(MetaRecord{"library_id", "lib-B"}, OnConflict::replace); });
    const RestoreService restore = service(target);
    std::vector<std::pair<qint64, qint64>> progress;
    const auto [manifest, preview] = restore.preview(folder, [&](qint64 i, qint64 n) { progress.emplace_back(i, n); });
    // Another library's backup, named by the computer it was made on.
    RestoreService::Preview expected{at(1, 9, 30), FolderBackup::Scope::complete, 2, 0, 1, 1, 2, 0, 6, {}, {}, {}, {}, 0};
    expected.host = QSysInfo::machineHostName();
    expected.folderMoments = {at(1, 9, 30)};
    EXPECT_EQ(preview, expected);
    EXPECT_EQ(progress.back(), std::make_pair(qint64(7), qint64(7)));
    EXPECT_TRUE(leftInTemporary(target).isEmpty());

    EXPECT_EQ(restore.apply(folder, manifest, how).books, preview.booksToBringBack);
    for (const std::string& sql : broughtBack) EXPECT_EQ(rows(target.db(), sql), rows(source.db(), sql)) << sql;
    EXPECT_EQ(rows(target.db(), "SELECT DISTINCT missing_at, damaged_at, verified_at FROM original"),
              std::vector<QString>{"∅|∅|" + dateText(target.clock.now())})
        << "each read whole as it was stored";
    // Reader links stay behind, and so does everything of readers and this computer.
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM saved_item WHERE reader_id IS NOT NULL"), 0);
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM firmware_backup WHERE reader_id IS NOT NULL"), 0);
    for (const char* sql : {"SELECT COUNT(*) FROM reader", "SELECT COUNT(*) FROM reader_removal",
                            "SELECT COUNT(*) FROM monitored_folder", "SELECT COUNT(*) FROM book WHERE id = 'B2'"})
      EXPECT_EQ(target.count(sql), 0) << sql;
    // Empty before, it goes on as the library the backup was made of: that one's past, under its own id.
    EXPECT_EQ(rows(target.db(), "SELECT value FROM library_meta WHERE key = 'library_id'"), std::vector<QString>{"lib-B"});
    const LibraryIdentity identity = target.db().writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
    EXPECT_EQ(identity.past, (std::vector<LibraryIdentity::Past>{{"lib-A", manifest.created, manifest.catalog.sha256, LibraryIdentity::Answer::none, manifest.host}}));
    EXPECT_EQ(rows(target.db(), "SELECT kind, summary FROM library_op"),
              std::vector<QString>{how == How::merge ? "restore|Merged 2 books from a backup"
                                                     : "restore|Replaced the library from a backup"});
    EXPECT_EQ(storeFiles(target.root), storeFiles(source.root));
    EXPECT_EQ(CatalogRevisions::revisions(CatalogRevisions::folderIn(target.root)).size(), how == How::replace ? 1u : 0u);
    EXPECT_TRUE(leftInTemporary(target).isEmpty());
  }
}

TEST_F(Restore, MergingIntoTheSameLibraryAddsNothingButItsJournalRow) {
  source.fill();
  const QString folder = backUp();
  const RestoreService restore = service(source);
  const auto [manifest, preview] = restore.preview(folder);
  RestoreService::Preview expected{at(1, 9, 30), FolderBackup::Scope::complete, 0, 2, 0, 0, 2, 0, 0, {}, {}, {}, {}, 0};
  expected.host = QSysInfo::machineHostName();
  expected.ofThisLibrary = true;
  expected.folderMoments = {at(1, 9, 30)};
  EXPECT_EQ(preview, expected);
  const auto before = rows(source.db(), "SELECT * FROM book ORDER BY id");
  EXPECT_EQ(restore.apply(folder, manifest, How::merge).books, 0);
  EXPECT_EQ(rows(source.db(), "SELECT * FROM book ORDER BY id"), before);
  EXPECT_EQ(rows(source.db(), "SELECT summary FROM library_op"), std::vector<QString>{"Merged 0 books from a backup"});
  EXPECT_EQ(source.count("SELECT enabled FROM monitored_folder"), 1);
}

// An original found gone after the backup is back once restored, whichever way, and no longer
// counted missing; one the backup couldn't hold stays missing.
TEST_F(Restore, AnOriginalRestoredIsNoLongerMissing) {
  for (const How how : {How::merge, How::replace}) {
    SCOPED_TRACE(how == How::merge ? "merge" : "replace");
    TestLibrary library;
    library.addBooks(2);
    const auto shas = rows(library.db(), "SELECT sha256 FROM original ORDER BY sha256");
    ASSERT_EQ(shas.size(), 2u);
    FolderBackup backups(library.db(), library.store, library.clock);
    QDir().mkpath(library.dir.filePath("backups"));
    const QString folder = backups.make(FolderBackup::Scope::complete, library.dir.filePath("backups")).snapshot.url;
    for (const QString& sha : shas) QFile::remove(library.path("originals/" + sha));
    library.db().writer->write([&](DatabaseConnection& c) {
      c.execute("UPDATE original SET missing_at = ?", QStringLiteral("2025-03-02 00:00:00.000"));
    });
    // No book to bring back, but a merge puts back both files: the preview counts them.
    const auto preview = service(library).preview(folder).second;
    EXPECT_EQ(std::pair(preview.booksToBringBack, preview.filesToBringBack), std::pair(qint64(0), qint64(2)));
    // The backup holds the first original only.
    FolderBackup::Manifest manifest = FolderBackup::verify(folder);
    std::erase_if(manifest.objects, [&](const auto& entry) { return entry.sha256 == shas[1]; });

    service(library).apply(folder, manifest, how);
    EXPECT_EQ(rows(library.db(), "SELECT sha256, missing_at IS NOT NULL FROM original ORDER BY sha256"),
              (std::vector<QString>{shas[0] + "|0", shas[1] + "|1"}));
  }
}

// An original here whose file doesn't match its fingerprint comes back whole by merge or replace:
// one a check found damaged (same size), one of another size than the backup's copy. The preview
// names them; the apply says which came back, counts no book as brought back, and clears the finding.
TEST_F(Restore, ADamagedOriginalHereIsReplacedByTheBackupsWholeCopy) {
  for (const How how : {How::merge, How::replace}) {
    SCOPED_TRACE(how == How::merge ? "merge" : "replace");
    TestLibrary library;
    library.addBooks(3);
    const auto shas = rows(library.db(), "SELECT current_source FROM book ORDER BY id");
    FolderBackup backups(library.db(), library.store, library.clock);
    QDir().mkpath(library.dir.filePath("backups"));
    const QString folder = backups.make(FolderBackup::Scope::complete, library.dir.filePath("backups")).snapshot.url;
    const auto harm = [&](const QString& sha, const QByteArray& bytes) {
      QFile::setPermissions(library.path("originals/" + sha), QFile::ReadOwner | QFile::WriteOwner);
      writeFile(library.path("originals/" + sha), bytes);
    };
    harm(shas[0], "book 9");  // the size kept: known only from the check's finding
    harm(shas[1], "book");
    library.db().writer->write([&](DatabaseConnection& c) {
      c.execute("UPDATE original SET damaged_at = ? WHERE sha256 = ?", QStringLiteral("2025-03-02 00:00:00.000"), shas[0]);
    });

    const auto [manifest, preview] = service(library).preview(folder);
    EXPECT_EQ(preview.booksToBringBack, 0);
    EXPECT_EQ(preview.filesToBringBack, 2);
    EXPECT_EQ(preview.damagedHere, (std::vector<QString>{"book 0", "book 1"}));
    EXPECT_TRUE(preview.missingHere.empty());

    const RestoreService::Applied applied = service(library).apply(folder, manifest, how);
    EXPECT_EQ(applied, (RestoreService::Applied{0, {"book 0", "book 1"}, {}, 0}));
    for (const QString& sha : shas) EXPECT_NO_THROW(library.store.verify(ObjectStore::Kind::originals, sha.toStdString()));
    EXPECT_EQ(library.count("SELECT COUNT(*) FROM original WHERE damaged_at IS NOT NULL"), 0);
    EXPECT_EQ(service(library).preview(folder).second.filesToBringBack, 0);
  }
}

// A backup that lost one book's file still gives back another book's whole copy by merge: the
// preview names what can't come back and why, by title, the merge brings back only whole copies
// and changes nothing else, and a replace from it is refused. The backup's copy of "book 1" is
// harmed after the backup, the original of "book 0" is gone here.
TEST_F(Restore, AMergeFromABackupThatLostAFileBringsBackItsWholeCopies) {
  struct Case {
    const char* name;
    std::function<void(const QString& copy)> harm;
    bool missing;
  };
  const std::vector<Case> cases = {
      {"removed", [](const QString& copy) { QFile::remove(copy); }, true},
      {"changed, same size",
       [](const QString& copy) {
         QByteArray bytes = readAll(copy);
         bytes[0] = char(bytes[0] ^ 1);
         QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
         writeFile(copy, bytes);
       },
       false},
      {"truncated",
       [](const QString& copy) {
         QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
         QFile(copy).resize(2);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary library;
    library.addBooks(3);
    const auto shas = rows(library.db(), "SELECT current_source FROM book ORDER BY id");
    FolderBackup backups(library.db(), library.store, library.clock);
    QDir().mkpath(library.dir.filePath("backups"));
    const QString folder = backups.make(FolderBackup::Scope::complete, library.dir.filePath("backups")).snapshot.url;
    QFile::remove(library.path("originals/" + shas[0]));
    library.db().writer->write([&](DatabaseConnection& cn) {
      cn.execute("UPDATE original SET missing_at = ? WHERE sha256 = ?", QStringLiteral("2025-03-02 00:00:00.000"), shas[0]);
    });
    c.harm(folder + "/objects/originals/" + shas[1]);
    const std::vector<QString> booksBefore = rows(library.db(), "SELECT * FROM book ORDER BY id");

    const auto [manifest, preview] = service(library).preview(folder);
    EXPECT_FALSE(preview.backupWhole());
    EXPECT_EQ(preview.missingHere, std::vector<QString>{"book 0"});
    EXPECT_EQ(preview.filesToBringBack, 1);
    // "book 1" is here whole: a merge needs nothing of it, a replace would need the backup's copy.
    EXPECT_EQ(preview.notBack, (std::vector<RestoreService::NotBack>{{"book 1", c.missing, true}}));
    EXPECT_EQ(preview.otherFilesNotBack, 0);
    EXPECT_EQ(notBackSentence(preview.notBack, preview.otherFilesNotBack), "");
    EXPECT_TRUE(replaceRefusal(preview).contains("“book 1”"));

    // A replace would put in place a catalog whose book has no whole file: refused, nothing changed.
    EXPECT_THROW(service(library).apply(folder, manifest, How::replace, {}, preview.damage), Problem);
    EXPECT_FALSE(library.store.contains(ObjectStore::Kind::originals, shas[0].toStdString()));
    EXPECT_TRUE(CatalogRevisions::revisions(CatalogRevisions::folderIn(library.root)).empty());

    const RestoreService::Applied applied = service(library).apply(folder, manifest, How::merge, {}, preview.damage);
    EXPECT_EQ(applied, (RestoreService::Applied{0, {"book 0"}, {}, 0}));
    for (const QString& sha : shas) EXPECT_NO_THROW(library.store.verify(ObjectStore::Kind::originals, sha.toStdString()));
    EXPECT_EQ(library.count("SELECT COUNT(*) FROM original WHERE missing_at IS NOT NULL OR damaged_at IS NOT NULL"), 0);
    EXPECT_EQ(rows(library.db(), "SELECT * FROM book ORDER BY id"), booksBefore);
  }
}

// Into another library, a book whose file the backup lost is neither counted as coming back nor
// brought back as a row without its file; the other book comes back.
TEST_F(Restore, ABookWhoseFileTheBackupLostIsNotCountedAsComingBack) {
  source.addBooks(2);
  const QString folder = backUp();
  const QString lost = rows(source.db(), "SELECT current_source FROM book WHERE id = 'B1'").at(0);
  QFile::remove(folder + "/objects/originals/" + lost);
  TestLibrary target;
  const auto [manifest, preview] = service(target).preview(folder);
  EXPECT_EQ(std::tuple(preview.books, preview.booksToBringBack, preview.alreadyHere), std::tuple(qint64(2), qint64(1), qint64(0)));
  EXPECT_EQ(preview.notBack, (std::vector<RestoreService::NotBack>{{"book 1", true}}));
  const RestoreService::Applied applied = service(target).apply(folder, manifest, How::merge, {}, preview.damage);
  EXPECT_EQ(applied.books, 1);
  EXPECT_EQ(rows(target.db(), "SELECT id FROM book"), std::vector<QString>{"B0"});
}

// A backup made while a book's file was missing here holds the book but not its file. Into a new
// library, by merge or replace, the book comes back with its notes, saved passages, collection and
// place, its file told missing: the preview counts it among the books to bring back and names it.
TEST_F(Restore, ABookWhoseFileTheBackupNeverHeldComesBackWithItsNotesItsFileMissing) {
  source.fill();
  const QString gone = rows(source.db(), "SELECT current_source FROM book WHERE id = 'B0'").at(0);
  ASSERT_TRUE(QFile::remove(source.path("originals/" + gone)));
  source.db().writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE original SET missing_at = ? WHERE sha256 = ?", QStringLiteral("2025-03-02 00:00:00.000"), gone);
  });
  const QString folder = backUp();
  ASSERT_FALSE(QFileInfo::exists(folder + "/objects/originals/" + gone));
  for (How how : {How::merge, How::replace}) {
    SCOPED_TRACE(how == How::merge ? "merge" : "replace");
    TestLibrary target;
    target.clock.setNow(at(9));
    const auto [manifest, preview] = service(target).preview(folder);
    EXPECT_EQ(std::tuple(preview.books, preview.booksToBringBack, preview.alreadyHere), std::tuple(qint64(2), qint64(2), qint64(0)));
    EXPECT_TRUE(preview.backupWhole());
    EXPECT_EQ(preview.withoutFile, std::vector<QString>{"book 0"});

    const RestoreService::Applied applied = service(target).apply(folder, manifest, how, {}, preview.damage);
    EXPECT_EQ(applied.books, 2);
    EXPECT_EQ(applied.withoutFile, std::vector<QString>{"book 0"});
    EXPECT_EQ(rows(target.db(), "SELECT sha256, missing_at, verified_at FROM original WHERE sha256 = '" + gone.toStdString() + "'"),
              std::vector<QString>{gone + "|" + dateText(at(9)) + "|∅"});
    EXPECT_FALSE(target.store.contains(ObjectStore::Kind::originals, gone.toStdString()));
    for (const std::string sql :
         {"SELECT id, title, current_source FROM book WHERE removed_at IS NULL ORDER BY id",
          "SELECT * FROM book_source WHERE book_id <> 'B2' ORDER BY source_sha256",
          "SELECT collection_id, book_id FROM collection_member ORDER BY book_id",
          "SELECT book_id, anchor FROM book_place", "SELECT id, book_id FROM saved_item",
          "SELECT id, saved_item_id, text FROM note_revision ORDER BY id"})
      EXPECT_EQ(rows(target.db(), sql), rows(source.db(), sql + std::string())) << sql;
  }
}

// A copy lost between the check and the merge is left behind and named too; the rest comes back.
TEST_F(Restore, ACopyLostAfterTheCheckIsLeftBehindByAMerge) {
  TestLibrary library;
  library.addBooks(2);
  const auto shas = rows(library.db(), "SELECT current_source FROM book ORDER BY id");
  FolderBackup backups(library.db(), library.store, library.clock);
  QDir().mkpath(library.dir.filePath("backups"));
  const QString folder = backups.make(FolderBackup::Scope::complete, library.dir.filePath("backups")).snapshot.url;
  for (const QString& sha : shas) QFile::remove(library.path("originals/" + sha));
  const auto [manifest, preview] = service(library).preview(folder);
  EXPECT_TRUE(preview.backupWhole());
  EXPECT_EQ(preview.filesToBringBack, 2);
  writeFile(folder + "/objects/originals/" + shas[1] + ".new", "book X");  // same size, other bytes
  QFile::remove(folder + "/objects/originals/" + shas[1]);
  QFile::rename(folder + "/objects/originals/" + shas[1] + ".new", folder + "/objects/originals/" + shas[1]);

  const RestoreService::Applied applied = service(library).apply(folder, manifest, How::merge);
  EXPECT_EQ(applied, (RestoreService::Applied{0, {"book 0"}, {{"book 1", false}}, 0}));
  EXPECT_TRUE(library.store.contains(ObjectStore::Kind::originals, shas[0].toStdString()));
  EXPECT_FALSE(library.store.contains(ObjectStore::Kind::originals, shas[1].toStdString()));
  // What the changed copy held isn't kept in the store under its own name.
  EXPECT_FALSE(library.store.contains(ObjectStore::Kind::originals, sha256Hex("book X")));
}

// A byte changed here that no check has seen: the restore reads each original the backup holds
// before its review says what the library has, records what it found and mends it, and the row
// then tells the mend's reading, not an earlier check's. The read hears a stop between pieces.
// One cut short or grown is damaged as well, found by its size without a read.
TEST_F(Restore, AChangeNoCheckHasSeenIsFoundByTheRestoreAndMended) {
  struct Case {
    const char* name;
    QByteArray bytes;
    qint64 read;  // originals here read against their fingerprints
    qint64 stopAfter;  // originals read before the stop
  };
  const Case cases[] = {
      {"same size", "book 7", 2, 1}, {"truncated", "book", 1, 0}, {"grown", "book 0, and more", 1, 0}};
  for (const Case& c : cases)
    for (const How how : {How::merge, How::replace}) {
      SCOPED_TRACE(std::string(c.name) + (how == How::merge ? " merge" : " replace"));
      TestLibrary library;
      library.addBooks(2);
      const auto shas = rows(library.db(), "SELECT current_source FROM book ORDER BY id");
      FolderBackup backups(library.db(), library.store, library.clock);
      QDir().mkpath(library.dir.filePath("backups"));
      const QString folder = backups.make(FolderBackup::Scope::complete, library.dir.filePath("backups")).snapshot.url;
      const QString file = library.path("originals/" + shas[0]);
      QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
      writeFile(file, c.bytes);

      // Stopped while it reads the library's originals, after the backup's own files.
      qint64 backupFiles = -1;
      struct Stop {};
      bool stopNow = false;
      EXPECT_THROW(service(library).preview(
                       folder,
                       [&](qint64 done, qint64 total) {
                         if (backupFiles < 0) backupFiles = total - c.read;
                         stopNow = done >= backupFiles + c.stopAfter;
                       },
                       [&] {
                         if (stopNow) throw Stop{};
                       }),
                   Stop);
      EXPECT_EQ(library.count("SELECT COUNT(*) FROM original WHERE damaged_at IS NOT NULL"), 0);

      std::vector<std::pair<qint64, qint64>> progress;
      const auto [manifest, preview] =
          service(library).preview(folder, [&](qint64 i, qint64 n) { progress.emplace_back(i, n); });
      EXPECT_EQ(progress.back().first, progress.back().second);
      EXPECT_EQ(progress.back().second, backupFiles + c.read);
      EXPECT_EQ(preview.damagedHere, std::vector<QString>{"book 0"});
      EXPECT_EQ(preview.filesToBringBack, 1);
      EXPECT_EQ(rows(library.db(), "SELECT sha256 FROM original WHERE damaged_at IS NOT NULL"),
                std::vector<QString>{shas[0]});

      library.clock.advance(std::chrono::hours(1));
      const RestoreService::Applied applied = service(library).apply(folder, manifest, how, {}, preview.damage);
      EXPECT_EQ(applied.filesBack, std::vector<QString>{"book 0"});
      EXPECT_NO_THROW(library.store.verify(ObjectStore::Kind::originals, shas[0].toStdString()));
      EXPECT_EQ(rows(library.db(), "SELECT damaged_at IS NULL, verified_at FROM original WHERE sha256 = '" +
                                       shas[0].toStdString() + "'"),
                std::vector<QString>{"1|" + dateText(library.clock.now())});
    }
}

TEST_F(Restore, ABookEmptiedFromTheTrashSinceIsToBringBackAndMergeBringsItBack) {
  source.fill();
  const QString folder = backUp();
  source.db().writer->write([](DatabaseConnection& c) {
    c.execute("UPDATE book SET trashed_at = ?, removed_at = ? WHERE id = 'B1'", QStringLiteral("2025-03-05 00:00:00.000"),
              QStringLiteral("2025-03-06 00:00:00.000"));
  });
  const RestoreService restore = service(source);
  const auto [manifest, preview] = restore.preview(folder);
  EXPECT_EQ(preview.booksToBringBack, 1);
  EXPECT_EQ(preview.alreadyHere, 1);  // of the two books, only B0 is still in the library
  EXPECT_EQ(restore.apply(folder, manifest, How::merge).books, 1);
  EXPECT_EQ(rows(source.db(), "SELECT id, trashed_at, removed_at FROM book WHERE id = 'B1'"),
            std::vector<QString>{"B1|∅|∅"});
  EXPECT_EQ(source.count("SELECT COUNT(*) FROM book"), 3);  // itself again, no copy beside it
  EXPECT_EQ(rows(source.db(), "SELECT summary FROM library_op"), std::vector<QString>{"Merged 1 book from a backup"});
  // A second merge finds it here.
  EXPECT_EQ(restore.preview(folder).second.booksToBringBack, 0);
}

TEST_F(Restore, ReplaceClearsTheBooksPausesMonitoringAndKeepsReadersAndObjects) {
  source.fill();
  const QString folder = backUp();
  // After the backup: a book of its own with an edition.
  source.addBooks(1, 9);
  const QString pack = source.put(ObjectStore::Kind::packs, "pack of book 9");
  source.db().writer->write([&](DatabaseConnection& c) {
    const QString sha = *c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B9'");
    c.insert(library::testrows::edition("E9", sha, "k", pack, at(3)));
  });
  const RestoreService restore = service(source);
  const auto [manifest, preview] = restore.preview(folder);
  EXPECT_EQ(preview.booksOnlyHere, 1);
  // Both were here: a replace writes them anew, but brings back none.
  EXPECT_EQ(restore.apply(folder, manifest, How::replace).books, 0);

  EXPECT_EQ(rows(source.db(), "SELECT id FROM book ORDER BY id"), (std::vector<QString>{"B0", "B1"}));
  EXPECT_EQ(source.count("SELECT COUNT(*) FROM edition WHERE id = 'E9'"), 1);
  EXPECT_EQ(source.count("SELECT COUNT(*) FROM original"), 4);
  EXPECT_TRUE(source.store.contains(ObjectStore::Kind::packs, pack.toStdString()));
  EXPECT_EQ(source.count("SELECT COUNT(*) FROM reader"), 1);
  EXPECT_EQ(rows(source.db(), "SELECT enabled, generation, last_error FROM monitored_folder"),
            std::vector<QString>{"0|2|" + QString(RestoreService::pauseText)});
  EXPECT_EQ(rows(source.db(), "SELECT book_id, accepted_sha256 FROM monitored_file"), std::vector<QString>{"∅|∅"});
  const auto revisions = CatalogRevisions::revisions(CatalogRevisions::folderIn(source.root));
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].reason, "Before replacing the library from a backup");
  EXPECT_EQ(revisions[0].books, 3);
}

TEST_F(Restore, MergeRulesForRowsThatMeetLiveOnes) {
  source.fill();
  source.db().writer->write([](DatabaseConnection& c) {
    c.insert(CollectionRecord{"C2", "Second", 1, at(1), {}});
    c.insert(CollectionMemberRecord{"C2", "B1", at(1), {}});
  });
  const QString folder = backUp();

  TestLibrary target;
  // A different book under the backup's id B0, the original of B1 known through another book,
  // a live shelf of the same name, the live library's own place and saved item.
  const QString other = target.put(ObjectStore::Kind::originals, "another book");
  const QString b1 = *source.db().writer->read(
      [](DatabaseConnection& c) { return c.fetchValue<QString>("SELECT current_source FROM book WHERE id = 'B1'"); });
  target.db().writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::original(other, "other.epub"));
    c.insert(library::testrows::book("B0", "Another", other, at(1)));
    c.insert(library::testrows::source(other, "B0", at(1)));
    c.insert(library::testrows::original(b1, "b1.epub"));
    BookRecord mine = library::testrows::book("L1", "Mine", b1, at(1));
    mine.removedAt = at(2);  // emptied from the Trash: it claims its source and comes back as itself
    c.insert(mine);
    c.insert(library::testrows::source(b1, "L1", at(1)));
    c.insert(CollectionRecord{"LC", "Shelf", 0, at(1), {}});
    c.insert(CollectionMemberRecord{"LC", "L1", at(1), at(2)});  // removed here: stays removed
    SavedItemRecord item = library::testrows::savedItem("LS", std::nullopt, at(1));
    item.originKey = "mac:S1";
    c.insert(item);
  });
  const RestoreService restore = service(target);
  const auto [manifest, preview] = restore.preview(folder);
  EXPECT_EQ(preview.booksToBringBack, 2);
  EXPECT_EQ(preview.alreadyHere, 0);
  EXPECT_EQ(preview.collectionsToAdd, 1);
  EXPECT_EQ(preview.savedToAdd, 0);
  ASSERT_EQ(restore.apply(folder, manifest, How::merge).books, 2);
  EXPECT_EQ(rows(target.db(), "SELECT removed_at FROM book WHERE id = 'L1'"), std::vector<QString>{"∅"});

  // The backup's B0 came back under a new id and everything of it followed.
  const QString newB0 = rows(target.db(), "SELECT id FROM book WHERE title = 'book 0'").at(0);
  EXPECT_NE(newB0, "B0");
  EXPECT_EQ(rows(target.db(), "SELECT book_id FROM book_place"), std::vector<QString>{newB0});
  // Shelf merged into the live one: B0 joins it, B1's membership meets the removed one and stays removed.
  EXPECT_EQ(rows(target.db(), "SELECT collection_id, book_id, removed_at IS NULL FROM collection_member "
                              "WHERE collection_id = 'LC' ORDER BY book_id"),
            (std::vector<QString>{"LC|" + newB0 + "|1", "LC|L1|0"}));
  EXPECT_EQ(rows(target.db(), "SELECT id FROM collection ORDER BY id"), (std::vector<QString>{"C2", "LC"}));
  EXPECT_EQ(rows(target.db(), "SELECT collection_id, book_id FROM collection_member WHERE collection_id = 'C2'"),
            std::vector<QString>{"C2|L1"});
  // The saved item was live already; its note versions join it.
  EXPECT_EQ(rows(target.db(), "SELECT id, saved_item_id FROM note_revision ORDER BY id"),
            (std::vector<QString>{"N1|LS", "N2|LS"}));
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM edition"), 2);
}

// A book whose file the backup never held comes back with its prepared copy, which the backup
// holds; an edition whose original no restored book brings is left out, never fatal.
TEST_F(Restore, AnEditionComesBackWithItsBookThoughTheBackupLacksTheOriginal) {
  source.fill();
  // B1's original goes missing from the store before the backup: its edition's pack is still there.
  const QString b1 = rows(source.db(), "SELECT current_source FROM book WHERE id = 'B1'").at(0);
  QFile::remove(source.path("originals/" + b1));
  const QString orphan = source.put(ObjectStore::Kind::packs, "pack of nothing");
  // An original no book uses, its file gone too: its edition has nothing to come back with.
  source.db().writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::original(QString(64, u'9'), "gone.epub"));
    c.insert(library::testrows::edition("E9", QString(64, u'9'), "k", orphan, at(2)));
  });
  const QString folder = backUp();
  for (How how : {How::merge, How::replace}) {
    SCOPED_TRACE(how == How::merge ? "merge" : "replace");
    TestLibrary target;
    const RestoreService restore = service(target);
    const auto [manifest, preview] = restore.preview(folder);
    EXPECT_NO_THROW(restore.apply(folder, manifest, how));
    EXPECT_EQ(rows(target.db(), "SELECT id FROM edition ORDER BY id"), (std::vector<QString>{"E0", "E1"}));
    EXPECT_EQ(rows(target.db(), "SELECT id, source_sha256, pack_sha256 FROM edition WHERE id = 'E1'"),
              rows(source.db(), "SELECT id, source_sha256, pack_sha256 FROM edition WHERE id = 'E1'"));
    // B1 itself comes back, its file missing.
    EXPECT_EQ(rows(target.db(), "SELECT id FROM book ORDER BY id"), (std::vector<QString>{"B0", "B1"}));
  }
}

// Restored into a library with nothing of its own (a first run's), by merge or replace, the
// library goes on as the one the backup was made of, so that the backups it came from are its
// own past; one with a history of its own has no such past. Either keeps its own id.
TEST_F(Restore, ALibraryWithNoHistoryOfItsOwnContinuesTheOneTheBackupWasMadeOf) {
  source.fill();
  const QString folder = backUp();
  struct Case {
    const char* name;
    std::function<void(TestLibrary&)> before;
    bool continues;
  };
  const Case cases[] = {
      {"an empty library", [](TestLibrary&) {}, true},
      {"one with a book", [](TestLibrary& t) { t.addBooks(1, 7); }, false},
      {"one whose only book was emptied from the Trash",
       [](TestLibrary& t) {
         t.addBooks(1, 7);
         t.db().writer->write([](DatabaseConnection& c) { c.execute("UPDATE book SET trashed_at = ?, removed_at = ?", at(2), at(3)); });
       },
       false},
      {"one with a collection of its own",
       [](TestLibrary& t) {
         t.db().writer->write([](DatabaseConnection& c) { c.insert(CollectionRecord{"C7", "Mine", 0, at(1), {}}); });
       },
       false},
      {"one that chose a backup folder",
       [](TestLibrary& t) {
         t.db().writer->write([](DatabaseConnection& c) {
           c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope) VALUES ('D', x'00', '/b', 'complete')");
         });
       },
       false},
      {"one that wrote a one-off backup",
       [](TestLibrary& t) {
         t.db().writer->write([](DatabaseConnection& c) {
           c.execute("INSERT INTO backup_folder (id, bookmark, display_path) VALUES ('D', x'00', '/b')");
         });
       },
       false},
  };
  for (const Case& c : cases)
    for (How how : {How::merge, How::replace}) {
      SCOPED_TRACE(std::string(c.name) + (how == How::merge ? ", merge" : ", replace"));
      TestLibrary target;
      c.before(target);
      const QString own = rows(target.db(), "SELECT value FROM library_meta WHERE key = 'library_id'").at(0);
      const auto [manifest, preview] = service(target).preview(folder);
      service(target).apply(folder, manifest, how, {}, preview.damage);
      const LibraryIdentity identity = target.db().writer->read([](DatabaseConnection& c) { return LibraryIdentity::read(c); });
      EXPECT_EQ(identity.id, own);
      // The folder's backups are then its own.
      EXPECT_EQ(FolderBackup::snapshots(destination, identity).size(), c.continues ? 1u : 0u);
    }
}

TEST_F(Restore, WhatIsRestoredIsWhatWasVerified) {
  source.fill();
  const QString folder = backUp();
  const QByteArray manifestBytes = readAll(folder + "/manifest.json");
  const QByteArray catalogBytes = readAll(folder + "/library.sqlite");
  TestLibrary target;
  target.addBooks(1, 7);
  const RestoreService restore = service(target);
  const auto [manifest, preview] = restore.preview(folder);
  const QString liveCatalog = target.path(AppDatabase::fileName);

  auto unchanged = [&, before = storeFiles(target.root), rowsBefore = rows(target.db(), "SELECT * FROM book")] {
    EXPECT_EQ(storeFiles(target.root), before);
    EXPECT_EQ(rows(target.db(), "SELECT * FROM book"), rowsBefore);
    EXPECT_EQ(target.count("SELECT COUNT(*) FROM library_op"), 0);
    EXPECT_TRUE(leftInTemporary(target).isEmpty());
  };

  // The catalog swapped after the preview: the apply refuses it.
  QFile::copy(liveCatalog, folder + "/swapped.sqlite");
  QFile::remove(folder + "/library.sqlite");
  QFile::rename(folder + "/swapped.sqlite", folder + "/library.sqlite");
  try {
    restore.apply(folder, manifest, How::merge);
    ADD_FAILURE() << "applied";
  } catch (const Problem& problem) {
    EXPECT_EQ(problem, Problem(Problem::Kind::damaged, "library.sqlite"));
  }
  unchanged();

  // A truncated catalog whose manifest and marker were signed again: verified, then refused by SQLite.
  QFile::remove(folder + "/library.sqlite");
  writeFile(folder + "/library.sqlite", catalogBytes.left(catalogBytes.size() / 2));
  FolderBackup::Manifest forged = manifest;
  forged.catalog.sha256 = FolderBackup::sha256(folder + "/library.sqlite");
  forged.catalog.size = catalogBytes.size() / 2;
  const QByteArray forgedBytes = QByteArray::fromStdString(forged.encode());
  resign(folder, forgedBytes);
  EXPECT_NO_THROW(FolderBackup::verify(folder));
  EXPECT_THROW(restore.preview(folder), DatabaseError);
  unchanged();
  EXPECT_NE(manifestBytes, forgedBytes);
}

TEST_F(Restore, ACatalogFromANewerVersionIsRefusedAfterTheWholeCheck) {
  source.fill();
  source.db().writer->write([](DatabaseConnection& c) { c.execute("INSERT INTO schema_migrations VALUES ('v99-future')"); });
  const QString folder = backUp();
  TestLibrary target;
  qint64 checked = 0;
  try {
    service(target).preview(folder, [&](qint64 i, qint64) { checked = i; });
    ADD_FAILURE() << "previewed";
  } catch (const Problem& problem) {
    EXPECT_EQ(problem.text(), "This backup was made by a newer vesk. Update vesk to restore it.");
  }
  EXPECT_EQ(checked, 7);
  EXPECT_TRUE(leftInTemporary(target).isEmpty());
}

TEST_F(Restore, WhatStoppedRunsStoredGoesAtTheNextOpeningUnlessARowNamesIt) {
  TestLibrary library;
  library.addBooks(1);
  const QString named = library.put(ObjectStore::Kind::originals, "book 0");
  const QString strayOriginal = library.put(ObjectStore::Kind::originals, "stored by a restore that stopped");
  const QString strayPack = library.put(ObjectStore::Kind::packs, "pack stored by a restore that stopped");
  const QString other = library.put(ObjectStore::Kind::originals, "not the restore's to remove");
  writeFile(library.path(unfinishedRestoreName),
            ("originals/" + named + "\noriginals/" + strayOriginal + "\npacks/" + strayPack + "\n../../x\n").toUtf8());
  // Objects an import or a preparation stored for rows a stop kept out are noted the same way.
  const QString notedPack = library.put(ObjectStore::Kind::packs, "pack whose edition a stop kept out");
  library::PendingObject(library.store, ObjectStore::Kind::packs, notedPack.toStdString());
  library::PendingObject(library.store, ObjectStore::Kind::originals, named.toStdString());
  library::PendingObject settled(library.store, ObjectStore::Kind::originals, other.toStdString());
  settled.settle();
  ASSERT_EQ(library::PendingObject::notes(library.root).size(), 2u);
  EXPECT_EQ(unfinishedRestoreObjects(library.root),
            (std::vector<QString>{"originals/" + named, "originals/" + strayOriginal, "packs/" + strayPack}));

  removeStrayObjects(library.db(), library.store);
  EXPECT_TRUE(library.store.contains(ObjectStore::Kind::originals, named.toStdString()));
  EXPECT_TRUE(library.store.contains(ObjectStore::Kind::originals, other.toStdString()));
  EXPECT_FALSE(library.store.contains(ObjectStore::Kind::originals, strayOriginal.toStdString()));
  EXPECT_FALSE(library.store.contains(ObjectStore::Kind::packs, strayPack.toStdString()));
  EXPECT_FALSE(library.store.contains(ObjectStore::Kind::packs, notedPack.toStdString()));
  EXPECT_TRUE(library::PendingObject::notes(library.root).empty());
  EXPECT_FALSE(QFile::exists(library.path(unfinishedRestoreName)));
  EXPECT_TRUE(unfinishedRestoreObjects(library.root).empty());
}

// Stopped as closing the library stops it: the run's token is cancelled on another thread and
// the apply's next check throws. What it stored stays listed, with what an earlier stopped restore
// left, until the next opening removes what no row names.
TEST_F(Restore, AStoppedApplyLeavesWhatItStoredForTheNextOpeningToRemove) {
  source.fill();
  const QString folder = backUp();
  const auto manifest = FolderBackup::verify(folder);
  TestLibrary target;
  target.addBooks(1, 7);
  const std::vector<QString> before = storeFiles(target.root);
  const QString earlier = target.put(ObjectStore::Kind::packs, "stored by an earlier restore that stopped");
  writeFile(target.path(unfinishedRestoreName), ("packs/" + earlier + "\n").toUtf8());

  for (const int storedBeforeTheStop : {0, 2}) {
    SCOPED_TRACE(storedBeforeTheStop);
    preparation::CancelToken run;
    const std::size_t storedBefore = storeFiles(target.root).size();
    const auto between = [&] {
      if (storeFiles(target.root).size() == storedBefore + std::size_t(storedBeforeTheStop))
        std::thread([&] { run.cancel(); }).join();
      run.check();
    };
    EXPECT_THROW(service(target).apply(folder, manifest, How::merge, between), preparation::Cancelled);
    EXPECT_EQ(rows(target.db(), "SELECT id FROM book ORDER BY id"), (std::vector<QString>{"B7"}));
    EXPECT_EQ(storeFiles(target.root).size(), before.size() + 1 + std::size_t(storedBeforeTheStop));
    const std::vector<QString> listed = unfinishedRestoreObjects(target.root);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "packs/" + earlier), 1);
    for (const QString& file : storeFiles(target.root)) {
      if (std::count(before.begin(), before.end(), file)) continue;
      EXPECT_TRUE(std::count(listed.begin(), listed.end(), file.section(u' ', 0, 0))) << file.toStdString();
    }
  }

  removeStrayObjects(target.db(), target.store);
  EXPECT_EQ(storeFiles(target.root), before);
  EXPECT_FALSE(QFile::exists(target.path(unfinishedRestoreName)));

  // One that ends keeps nothing listed, and what it stored is named.
  EXPECT_GT(service(target).apply(folder, manifest, How::merge).books, 0);
  EXPECT_FALSE(QFile::exists(target.path(unfinishedRestoreName)));
  EXPECT_GT(storeFiles(target.root).size(), before.size());
  const std::size_t whole = storeFiles(target.root).size();
  removeStrayObjects(target.db(), target.store);
  EXPECT_EQ(storeFiles(target.root).size(), whole);
}

// A large original read from a slow disk takes seconds: a stop that comes while it is on its way
// ends its copy at the next piece, and no part of it stays in the library, which is as it was.
// The backup still holds it: the restore run to its end brings it back whole.
TEST_F(Restore, AStopWhileALargeOriginalIsCopiedEndsTheCopyAndLeavesNoPartOfIt) {
  std::string large(9 * (1 << 20) + 123, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 2654435761u) >> 24);
  const QString sha = source.put(ObjectStore::Kind::originals, large);
  source.db().writer->write([&](DatabaseConnection& c) {
    c.insert(library::testrows::original(sha, "large.epub", qint64(large.size())));
    c.insert(library::testrows::book("L", "Large", sha, at(1)));
    c.insert(library::testrows::source(sha, "L", at(1)));
  });
  const QString folder = backUp();
  const auto manifest = FolderBackup::verify(folder);
  TestLibrary target;
  target.addBooks(1, 7);
  const QDir incoming(target.path("incoming"));
  // The bytes of the original written so far; -1 while none is on its way.
  const auto inFlight = [&]() -> qint64 {
    const QFileInfoList files = incoming.entryInfoList(QDir::Files | QDir::Hidden);
    return files.isEmpty() ? -1 : files.front().size();
  };

  struct Case {
    const char* name;
    qint64 stopAt;  // bytes of the original written when the stop comes
  };
  const qint64 whole = qint64(large.size());
  for (const Case& c : {Case{"after its first piece", 1}, Case{"half way", whole / 2}, Case{"every piece read", whole}}) {
    SCOPED_TRACE(c.name);
    preparation::CancelToken run;
    qint64 stoppedAt = -1;
    // Called as the copy goes, the way the disk hands over each piece.
    const auto slowDisk = [&] {
      if (const qint64 written = inFlight(); stoppedAt < 0 && written >= c.stopAt) {
        stoppedAt = written;
        run.cancel();
      }
      run.check();
    };
    EXPECT_THROW(service(target).apply(folder, manifest, How::merge, slowDisk), preparation::Cancelled);
    EXPECT_GE(stoppedAt, c.stopAt) << "the stop came while the original was on its way";
    EXPECT_LT(stoppedAt, c.stopAt + (1 << 20)) << "the copy ended at the next piece";
    EXPECT_TRUE(incoming.isEmpty()) << "no part of the original is left";
    EXPECT_FALSE(target.store.contains(ObjectStore::Kind::originals, sha.toStdString()));
    EXPECT_EQ(rows(target.db(), "SELECT id FROM book ORDER BY id"), (std::vector<QString>{"B7"}));
  }

  EXPECT_EQ(service(target).apply(folder, manifest, How::merge).books, 1);
  EXPECT_NO_THROW(target.store.verify(ObjectStore::Kind::originals, sha.toStdString()));
  EXPECT_EQ(rows(target.db(), "SELECT id FROM book ORDER BY id"), (std::vector<QString>{"B7", "L"}));
}

TEST_F(Restore, AKilledApplyLeavesTheLibraryWholeWithAllOrNone) {
  source.fill();
  const QString folder = backUp();
  const auto manifest = FolderBackup::verify(folder);
  std::optional<TestLibrary> target;
  auto prepare = [&] {
    target.emplace();
    target->addBooks(1, 7);
  };
  prepare();
  killDuring(
      8, 1'500'000,
      [&] {
        // The child opens the library for itself rather than use the parent's connections.
        AppDatabase database = AppDatabase::open(target->root);
        RestoreService(database, ObjectStore(target->root.toStdString()),
                       CatalogRevisions(database, CatalogRevisions::folderIn(target->root), target->clock),
                       target->clock)
            .apply(folder, manifest, How::replace);
      },
      [&](int round) {
        SCOPED_TRACE(round);
        target->close();
        target->reopen();
        EXPECT_EQ(target->db().quickCheck(), std::vector<QString>{"ok"});
        const auto books = rows(target->db(), "SELECT id FROM book ORDER BY id");
        EXPECT_TRUE(books == std::vector<QString>{"B7"} || books == (std::vector<QString>{"B0", "B1"}));
        // What a stopped restore stored and no row names goes at the next opening, and only that.
        removeStrayObjects(target->db(), target->store);
        EXPECT_FALSE(QFile::exists(target->root + "/" + unfinishedRestoreName));
        const auto named = rows(target->db(),
                                "SELECT 'originals/' || sha256 FROM original UNION SELECT 'packs/' || pack_sha256 "
                                "FROM edition UNION SELECT 'firmware/' || sha256 FROM firmware_backup");
        for (const QString& file : storeFiles(target->root))
          EXPECT_TRUE(std::count(named.begin(), named.end(), file.section(u' ', 0, 0))) << file.toStdString();
        prepare();
      });
}

}  // namespace
}  // namespace vesk::backup

namespace vesk::backup {
namespace {

bool copyFolder(const QString& from, const QString& to) {
  QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next();
    const QString copy = QDir(to).filePath(QDir(from).relativeFilePath(file));
    if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy)) return false;
  }
  return true;
}

// The drive holding the backups goes (as a pulled drive's folder does) at one step of a restore:
// what is said is that the drive went, never that the backup lost files or isn't one, and the
// library stays as it was, unless all was read before the drive went.
TEST_F(Restore, ADriveGoneAtAnyStepOfARestoreIsToldAsGoneAndChangesNothing) {
  source.fill();
  const QString folder = backUp();
  const Problem gone(Problem::Kind::driveGone, folder);
  EXPECT_EQ(gone.text(), "The drive holding “backups” went away while the backup was read: connect it, then try again.");
  const QString kept = source.dir.filePath("kept");
  ASSERT_TRUE(QDir().rename(destination, kept));
  // The apply's `between` calls: before each object it stores, between the pieces of its copy,
  // and once before the transaction.
  qint64 calls = 0;
  {
    QDir().mkpath(destination);
    ASSERT_TRUE(copyFolder(kept + "/" + QFileInfo(folder).fileName(), folder));
    TestLibrary target;
    const auto [manifest, preview] = service(target).preview(folder);
    service(target).apply(folder, manifest, How::merge, [&] { ++calls; });
    ASSERT_TRUE(QDir(destination).removeRecursively());
  }
  enum class Step { checking, beforeApply, copyingObjects, beforeTransaction };
  const struct {
    const char* name;
    Step step;
    qint64 call;  // the apply's `between` call at which the drive goes
  } cases[] = {
      {"while the check reads its files", Step::checking, 0},
      {"between the review and the restore", Step::beforeApply, 0},
      {"while the first object is copied", Step::copyingObjects, 2},
      {"before the transaction, all read", Step::beforeTransaction, calls},
  };
  for (const auto& c : cases)
    for (How how : {How::merge, How::replace}) {
      SCOPED_TRACE(std::string(c.name) + (how == How::merge ? ", merge" : ", replace"));
      QDir().mkpath(destination);
      ASSERT_TRUE(copyFolder(kept + "/" + QFileInfo(folder).fileName(), folder));
      const auto pull = [&] { ASSERT_TRUE(QDir(destination).removeRecursively()); };
      TestLibrary target;
      target.addBooks(1, 7);
      const RestoreService restore = service(target);
      const auto booksBefore = rows(target.db(), "SELECT * FROM book");
      const auto originalsBefore = rows(target.db(), "SELECT * FROM original");
      try {
        bool pulled = false;
        const auto pullOnce = [&] {
          if (!std::exchange(pulled, true)) pull();
        };
        auto [manifest, preview] = restore.preview(folder, {}, c.step == Step::checking ? pullOnce : FolderBackup::Between{});
        ASSERT_NE(c.step, Step::checking) << "checked with the drive gone";
        EXPECT_TRUE(preview.backupWhole());
        if (c.step == Step::beforeApply) pull();
        qint64 call = 0;
        const RestoreService::Applied applied = restore.apply(folder, manifest, how, [&] {
          if (++call == c.call) pull();
        });
        ASSERT_EQ(c.step, Step::beforeTransaction) << "applied with the drive gone";
        EXPECT_EQ(applied.books, 2);
        EXPECT_TRUE(applied.notBack.empty());
        EXPECT_EQ(applied.otherFilesNotBack, 0);
        continue;
      } catch (const Problem& problem) {
        EXPECT_EQ(problem, gone);
      }
      EXPECT_EQ(rows(target.db(), "SELECT * FROM book"), booksBefore);
      EXPECT_EQ(rows(target.db(), "SELECT * FROM original"), originalsBefore) << "nothing found damaged or gone";
      EXPECT_EQ(target.count("SELECT COUNT(*) FROM library_op"), 0);
      EXPECT_TRUE(leftInTemporary(target).isEmpty());
    }
}

// The drive goes while an object is copied in and the read of it fails as a drive gone does,
// though a look just after finds the folder (a page the system still holds): the drive is what
// went, never the library's own disk, and the library stays as it was.
TEST_F(Restore, ACopyWhoseReadFailsAsADriveGoneIsToldAsGone) {
  source.fill();
  const QString folder = backUp();
  TestLibrary checking;
  const FolderBackup::Manifest manifest = service(checking).preview(folder).first;
  ASSERT_FALSE(manifest.objects.empty());
  const Problem gone(Problem::Kind::driveGone, folder);
  const auto pathOf = [](int fd) {
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
  };
  for (const int error : {ENOTCONN, EIO})
    for (const FolderBackup::Manifest::Entry& failing : manifest.objects)
      for (How how : {How::merge, How::replace}) {
        SCOPED_TRACE(std::string(std::strerror(error)) + " reading " + failing.path.toStdString() +
                     (how == How::merge ? ", merge" : ", replace"));
        TestLibrary target;
        target.addBooks(1, 7);
        const auto booksBefore = rows(target.db(), "SELECT * FROM book");
        const auto originalsBefore = rows(target.db(), "SELECT * FROM original");
        library::setReadFault([&](int fd) { return pathOf(fd).endsWith(failing.path) ? error : 0; });
        try {
          service(target).apply(folder, manifest, how);
          ADD_FAILURE() << "applied with a read that failed";
        } catch (const Problem& problem) {
          EXPECT_EQ(problem, gone) << problem.text().toStdString();
        } catch (const std::exception& e) {
          ADD_FAILURE() << "told as: " << e.what();
        }
        library::setReadFault({});
        EXPECT_EQ(rows(target.db(), "SELECT * FROM book"), booksBefore);
        EXPECT_EQ(rows(target.db(), "SELECT * FROM original"), originalsBefore);
        EXPECT_EQ(target.count("SELECT COUNT(*) FROM library_op"), 0);
        EXPECT_TRUE(leftInTemporary(target).isEmpty());
      }
}

TEST(BackupDriveGone, ToldFromTheErrorOrFromTheFolderNoLongerThere) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("vesk-backup-1");
  const struct {
    const char* name;
    int error;
    bool removed;   // the folder is gone from its path
    bool replaced;  // another folder stands at its path
    bool gone;
  } cases[] = {
      {"a drive whose daemon ended", ENOTCONN, false, false, true},
      {"a drive that fails reads", EIO, false, false, true},
      {"a device gone", ENODEV, false, false, true},
      {"a file missing from a folder still there", ENOENT, false, false, false},
      {"a file refused in a folder still there", EACCES, false, false, false},
      {"the folder gone", ENOENT, true, false, true},
      {"the mount point under a drive that went", ENOENT, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(folder));
    const FileDescriptor held(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (c.removed || c.replaced) {
      ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    if (c.replaced) {
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    EXPECT_EQ(backupDriveGone(folder, held.get(), c.error), c.gone);
    EXPECT_EQ(backupDriveGone(folder, -1, 0), c.removed);
    QDir(folder).removeRecursively();
  }
}

// The backup's catalog is staged beside the library, where the restore needs room anyway: a
// computer's temporary folder that can't take it stops nothing.
TEST_F(Restore, ARestoreNeedsNothingOfTheComputersTemporaryFolder) {
  source.fill();
  const QString folder = backUp();
  TestLibrary target;  // its own folder made while the temporary folder can take it
  const RestoreService restore = service(target);
  const QByteArray previousSqlite = qgetenv("SQLITE_TMPDIR");
  // Nothing can be written there: it is a file, not a folder.
  const QString unusable = temporary.filePath("full");
  writeFile(unusable, "x");
  qputenv("TMPDIR", unusable.toUtf8());
  qputenv("SQLITE_TMPDIR", unusable.toUtf8());
  try {
    const auto [manifest, preview] = restore.preview(folder);
    EXPECT_EQ(restore.apply(folder, manifest, How::merge).books, 2);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  qputenv("TMPDIR", temporary.path().toUtf8());
  qputenv("SQLITE_TMPDIR", previousSqlite);
  EXPECT_TRUE(leftInTemporary(target).isEmpty());
  EXPECT_EQ(QDir(target.path("incoming")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

}  // namespace
}  // namespace vesk::backup
