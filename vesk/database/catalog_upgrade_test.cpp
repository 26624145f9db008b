// Catalogs left at every earlier migration are brought up to date with their
// rows; a newer catalog is refused untouched; a killed writer loses nothing
// that committed and keeps nothing that didn't.
#include "vesk/database/app_database.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

namespace vesk {
namespace {

// Matches, character for character, the sha256 literal that insertRows gives BOOK1's original, so
// an expected row can be built by appending it. Change the two together.
const QString kSha1(64, u'1');
const QString kSha2(64, u'2');

// Rows that every schema from "v1" on accepts (only columns "v1" creates), and
// the rows of the two tables later migrations drop while they still exist.
void insertRows(DatabaseConnection& db, int appliedMigrations) {
  // Rows come after the rows they refer to: originals before books, readers before their jobs,
  // positions and events. The observation_id 1 in catalog_entry counts on catalog_observation
  // having been empty, so that its first row gets number 1. The two firmware backups hold one MAC
  // in two spellings, 'AA:BB:CC:DD:EE:01' and 'aabbccddee01', which is what shows READER_OLD and
  // READER_NEW to be the same device.
  db.executeScript(R"sql(
INSERT INTO library_meta (key, value) VALUES ('replica_id', 'REPLICA');
INSERT INTO library_op (op_id, kind, summary, at) VALUES ('OP1', 'import', 'Added a book', '2025-01-01 10:00:00.000');
INSERT INTO original (sha256, size, file_name, format, imported_at)
  VALUES ('1111111111111111111111111111111111111111111111111111111111111111', 10, 'a.epub', 'EPUB', '2025-01-01 10:00:00.000'),
         ('2222222222222222222222222222222222222222222222222222222222222222', 20, 'b.md', 'Markdown', '2025-01-01 10:00:00.000');
INSERT INTO book (id, title, added_at, updated_at, current_source)
  VALUES ('BOOK1', 'First', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000', '1111111111111111111111111111111111111111111111111111111111111111'),
         ('BOOK2', 'Second', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000', '2222222222222222222222222222222222222222222222222222222222222222');
INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at)
  VALUES ('1111111111111111111111111111111111111111111111111111111111111111', 'BOOK1', '1111111111111111', '2025-01-01 10:00:00.000'),
         ('2222222222222222222222222222222222222222222222222222222222222222', 'BOOK2', '2222222222222222', '2025-01-01 10:00:00.000');
INSERT INTO source_transition (id, book_id, from_sha256, to_sha256, at)
  VALUES ('ST1', 'BOOK1', '2222222222222222222222222222222222222222222222222222222222222222', '1111111111111111111111111111111111111111111111111111111111111111', '2025-01-02 10:00:00.000');
INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, compiler, pack_sha256, pack_size, report, prepared_at)
  VALUES ('ED1', '1111111111111111111111111111111111111111111111111111111111111111', 'KEY1', 'x4', 1, '{}', 16, '0.2.0', 'PACK1', 100, '{}', '2025-01-01 10:00:00.000');
INSERT INTO collection (id, name, created_at) VALUES ('COL1', 'Favourites', '2025-01-01 10:00:00.000');
INSERT INTO collection_member (collection_id, book_id, added_at) VALUES ('COL1', 'BOOK1', '2025-01-01 10:00:00.000');
-- Two rows of one device whose firmware changed its id: READER_OLD first seen, READER_NEW seen last.
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen)
  VALUES ('READER_OLD', 'aaaaaaaaaaaaaaaa', 'Kitchen reader', 'x4', '2024-01-01 10:00:00.000', '2024-06-01 10:00:00.000'),
         ('READER_NEW', 'bbbbbbbbbbbbbbbb', 'X4 1A2B', 'x4', '2024-07-01 10:00:00.000', '2025-01-01 10:00:00.000');
INSERT INTO firmware_backup (id, reader_id, chip, mac, flash_size, coverage, sha256, captured_at)
  VALUES ('FW1', 'READER_OLD', 'ESP32-C3', 'AA:BB:CC:DD:EE:01', 16777216, 'full-flash', 'F1', '2024-01-01 10:00:00.000'),
         ('FW2', 'READER_NEW', 'ESP32-C3', 'aabbccddee01', 16777216, 'full-flash', 'F2', '2024-07-01 10:00:00.000');
INSERT INTO catalog_observation (reader_id, generation, free_bytes, total_bytes, observed_at)
  VALUES ('READER_NEW', 7, 1000, 2000, '2025-01-01 10:00:00.000');
INSERT INTO catalog_entry (observation_id, device_book_id, pack_sha256, size, committed, present, hand_copy, unreadable)
  VALUES (1, '1111111111111111', 'PACK1', 100, 1, 1, 0, 0);
INSERT INTO transfer_job (op_id, reader_id, baseline_generation, target_generation, status, phase, reviewed_at, updated_at)
  VALUES ('0123456789abcdef0123456789abcdef', 'READER_OLD', 6, 7, 'committed', 'complete', '2024-05-01 10:00:00.000', '2024-05-01 10:00:00.000');
INSERT INTO transfer_item (op_id, kind, device_book_id, pack_sha256, size, title)
  VALUES ('0123456789abcdef0123456789abcdef', 'add', '1111111111111111', 'PACK1', 100, 'First');
INSERT INTO reader_cursor (reader_id, epoch, offset, snapshot_generation) VALUES ('READER_NEW', 5, 300, 7);
INSERT INTO reader_event (reader_id, event_key, epoch, seq, type, device_book_id, payload, received_at)
  VALUES ('READER_OLD', 'aaaaaaaaaaaaaaaa:1', 0, 1, 'passage', '1111111111111111', '{}', '2024-05-01 10:00:00.000');
INSERT INTO reader_position (id, reader_id, device_book_id, source_sha256, anchor, progress, observed_at, is_current)
  VALUES ('POS1', 'READER_OLD', '1111111111111111', NULL, '00000000000000aa', 40, '2024-05-01 10:00:00.000', 1),
         ('POS2', 'READER_NEW', '1111111111111111', NULL, '00000000000000bb', 60, '2024-12-01 10:00:00.000', 1);
INSERT INTO place_application (op_id, reader_id, device_book_id, anchor, status, updated_at)
  VALUES ('fedcba9876543210fedcba9876543210', 'READER_NEW', '1111111111111111', '00000000000000aa', 'prepared', '2024-12-01 10:00:00.000');
INSERT INTO saved_item (id, origin_key, kind, book_id, reader_id, saved_at, collected_at)
  VALUES ('SI1', 'aaaaaaaaaaaaaaaa:1', 'passage', 'BOOK1', 'READER_OLD', '2024-05-01 10:00:00.000', '2024-05-01 10:00:00.000');
INSERT INTO note_revision (id, saved_item_id, text, replica_id, at) VALUES ('NR1', 'SI1', 'A note', 'REPLICA', '2024-05-02 10:00:00.000');
INSERT INTO appearance (scope, subject, size, updated_at) VALUES ('reader', 'READER_OLD', 18, '2024-05-01 10:00:00.000');
INSERT INTO job (id, kind, state, created_at, updated_at) VALUES ('JOB1', 'prepare', 'complete', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000');
INSERT INTO backup_destination (id, bookmark, display_path, scope) VALUES ('BD1', x'00', '/media/backups', 'complete');
)sql");
  // BOOK2 has no entry in the reader's catalog; the single catalog_entry carries BOOK1's device
  // id. This row is therefore the one sign that BOOK2 belongs on a reader, and the on_readers
  // check for early catalogs depends on it.
  if (appliedMigrations < 5) {
    db.executeScript(
        "INSERT INTO reader_selection (reader_id, book_id, intent, set_at) "
        "VALUES ('READER_NEW', 'BOOK2', 'include', '2025-01-01 10:00:00.000')");
  }
  // Leaves a row in the table, so that dropping it is tried with content and not just on an empty
  // table. The place expected for BOOK1 later is the same with this decision present.
  if (appliedMigrations < 6) {
    db.executeScript(
        "INSERT INTO place_decision (book_id, decision, at) VALUES ('BOOK1', 'keep', '2025-01-01 "
        "10:00:00.000')");
  }
}

// Returns whatever single integer the query yields, not just a COUNT. Callers also pass
// comparisons such as "COUNT(*) = 2", which SQLite answers with 1 or 0. The query must give a row
// with a value, because the result is unwrapped unconditionally.
qint64 count(DatabaseConnection& db, const char* sql) { return db.fetchValue<qint64>(sql).value(); }

// Where a migration stands in the order the migrator runs them.
int migrationIndex(const char* identifier) {
  // The list is bound once so that both iterators come from the same container. The result counts
  // from zero while the tests' applied counts from one, so applied <= index means the named
  // migration has not run yet: at index 2, applied 2 covers indexes 0 and 1. A name that isn't in
  // the list gives the list's size.
  const auto& identifiers = AppDatabase::migrator().identifiers();
  return int(std::find(identifiers.begin(), identifiers.end(), QString::fromLatin1(identifier)) - identifiers.begin());
}

QByteArray fileHash(const QString& path) {
  // A file that can't be opened gives an empty array. A caller comparing two hashes must first
  // check that one isn't empty, or two failed reads would count as equal.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A record of where copies are kept one row per original keeps each row, now one folder's.
TEST(CatalogUpgrade, TheOneRowPerOriginalRecordBecomesItsFoldersRow) {
  QTemporaryDir dir;
  {
    DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
    // Stops with this migration applied and the next one not, while original_holding still has one
    // row per original. The pool goes out of scope before the catalog is opened again, so the
    // upgrade starts from a closed file.
    AppDatabase::migrator().migrate(pool, QStringLiteral("v16-backup-holdings"));
    pool.write([](DatabaseConnection& db) {
      db.execute("INSERT INTO backup_folder (id, bookmark, display_path, recorded_backup) VALUES ('A', x'00', '/a', '/a/b1')");
      db.execute("INSERT INTO original_holding (sha256, folder_id, backup, created, complete) VALUES "
                 "('s1', 'A', '/a/b1', '2026-03-01T09:00:00Z', 1)");
    });
  }
  const AppDatabase database = AppDatabase::open(dir.path(), [](AppDatabase&) {});
  database.writer->write([](DatabaseConnection& db) {
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM original_holding WHERE sha256 = 's1' AND folder_id = 'A' AND backup = '/a/b1'"), 1);
    // Another folder's copy of the same original now has a row of its own, as has a read that found none.
    db.execute("INSERT INTO original_holding (sha256, folder_id, backup, created) VALUES ('s1', 'B', '/b/b1', "
               "'2026-03-01T09:10:00Z')");
    // Leaves out backup and created, so both columns have to accept an insert that doesn't name
    // them. Folders B and C have no row in backup_folder either, so folder_id must not be an
    // enforced reference.
    db.execute("INSERT INTO original_holding (sha256, folder_id) VALUES ('s1', 'C')");
    // The three rows are A from before the upgrade and B and C from just now, which needs a key
    // made of the original and the folder together.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM original_holding WHERE sha256 = 's1'"), 3);
  });
}

TEST(CatalogUpgrade, EveryEarlierCatalogIsBroughtUpToDateWithItsRows) {
  const auto& identifiers = AppDatabase::migrator().identifiers();
  // Starts at 1 because a catalog with no migrations is a new one, covered by
  // NewCatalogIsCreatedAndSetUp, and stops one short of the full list because there would be
  // nothing left to upgrade.
  for (int applied = 1; applied < int(identifiers.size()); ++applied) {
    SCOPED_TRACE(identifiers[std::size_t(applied - 1)].toStdString());
    QTemporaryDir dir;
    {
      DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
      // The second argument names the last migration to run, so applied = 1 passes identifiers[0]
      // and leaves exactly one applied.
      AppDatabase::migrator().migrate(pool, identifiers[std::size_t(applied - 1)]);
      // The rows go in between the two runs: migrations up to applied saw empty tables, and the
      // later ones must carry these rows along. The branches on applied below all follow from that
      // split.
      pool.write([&](DatabaseConnection& db) { insertRows(db, applied); });
    }
    int revisions = 0;
    const AppDatabase database = AppDatabase::open(dir.path(), [&](AppDatabase&) { ++revisions; });
    // One call per opening, however many migrations were outstanding.
    EXPECT_EQ(revisions, 1);
    EXPECT_EQ(database.quickCheck(), std::vector<QString>{QStringLiteral("ok")});

    database.writer->read([&](DatabaseConnection& db) {
      // Compares the whole list, order included, so a skipped, repeated or reordered migration
      // fails here.
      EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db), identifiers);
      for (const char* sql :
           {"SELECT COUNT(*) = 2 FROM book", "SELECT COUNT(*) = 2 FROM original",
            "SELECT COUNT(*) = 2 FROM book_source", "SELECT COUNT(*) = 2 FROM original WHERE gone_at IS NULL",
            "SELECT COUNT(*) = 2 FROM original WHERE damaged_size IS NULL AND damaged_status_ns IS NULL",
            "SELECT COUNT(*) = 1 FROM edition WHERE id = 'ED1' AND content_sha256 IS NULL AND hyphenated IS NULL",
            "SELECT COUNT(*) = 1 FROM collection_member",
            "SELECT COUNT(*) = 1 FROM library_meta WHERE key = 'replica_id' AND value = 'REPLICA'",
            "SELECT COUNT(*) = 1 FROM library_meta WHERE key = 'library_id' AND length(value) = 36",
            "SELECT COUNT(*) = 1 FROM catalog_entry", "SELECT COUNT(*) = 1 FROM transfer_item",
            "SELECT COUNT(*) = 1 FROM note_revision", "SELECT COUNT(*) = 1 FROM job",
            "SELECT COUNT(*) = 1 FROM backup_destination", "SELECT COUNT(*) = 2 FROM firmware_backup",
            "SELECT COUNT(*) = 2 FROM reader_position", "SELECT COUNT(*) = 1 FROM reader_event",
            "SELECT COUNT(*) = 1 FROM saved_item", "SELECT COUNT(*) = 1 FROM appearance",
            "SELECT COUNT(*) = 1 FROM source_transition WHERE origin = 'manual' AND candidate_id IS NULL",
            "SELECT COUNT(*) = 0 FROM sqlite_schema WHERE name IN ('reader_selection', 'place_decision')",
            "SELECT COUNT(*) = 0 FROM pragma_foreign_key_check"}) {
        EXPECT_EQ(count(db, sql), 1) << sql;
      }
      // A catalog made before folders were recorded: its chosen folder is one vesk wrote to and has
      // not read yet.
      if (applied <= migrationIndex("v17-holdings-per-folder")) {
        // insertRows fills backup_destination but not backup_folder, so a folder row with the same
        // id and bookmark has to come from bringing the catalog up to date. Catalogs where v17 ran
        // before the rows went in are left out of this check.
        EXPECT_EQ(count(db, "SELECT COUNT(*) = 1 FROM backup_folder f JOIN backup_destination d ON f.id = d.id "
                            "AND f.bookmark = d.bookmark AND f.recorded_backup IS NULL"),
                  1);
      }
      // The merged row mixes both sources: id and name come from READER_OLD, device_id from
      // READER_NEW, and the MAC is brought to lower case with colons from either spelling.
      if (applied < 3) {
        // "v3-reader-mac" ran on these rows: one device, one reader, kept under
        // the id first seen with the identity seen last, and every row moved.
        EXPECT_EQ(
            db.fetchValues<QString>("SELECT id || ' ' || device_id || ' ' || name || ' ' || mac FROM reader"),
            std::vector<QString>{
                QStringLiteral("READER_OLD bbbbbbbbbbbbbbbb Kitchen reader aa:bb:cc:dd:ee:01")});
        // insertRows adds one operation of kind 'import', so a 'reader' entry must have been
        // logged by the merge itself.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM library_op WHERE kind = 'reader'"), 1);
        // Each old reader had a current position of its own. Once they are one reader just one may
        // stay current, and POS2, observed in December 2024, wins over POS1 from May. Rows that
        // already belonged to READER_OLD must stay there while those of READER_NEW move over.
        for (const char* sql : {"SELECT COUNT(*) = 2 FROM reader_position WHERE reader_id = 'READER_OLD'",
                                "SELECT is_current FROM reader_position WHERE id = 'POS2'",
                                "SELECT is_current = 0 FROM reader_position WHERE id = 'POS1'",
                                "SELECT COUNT(*) = 2 FROM firmware_backup WHERE reader_id = 'READER_OLD'",
                                "SELECT COUNT(*) FROM transfer_job WHERE reader_id = 'READER_OLD'",
                                "SELECT COUNT(*) FROM catalog_observation WHERE reader_id = 'READER_OLD'",
                                "SELECT COUNT(*) FROM reader_cursor WHERE reader_id = 'READER_OLD'",
                                "SELECT COUNT(*) FROM appearance WHERE subject = 'READER_OLD'"}) {
          EXPECT_EQ(count(db, sql), 1) << sql;
        }
      } else {
        // Here the MAC migration ran before the rows existed. Both readers stay separate, and mac
        // is NULL because insertRows doesn't name that column.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM reader WHERE mac IS NULL"), 2);
      }
      if (applied < 5) {
        // On the readers: BOOK1 is committed in the newest catalog, BOOK2 was included by hand.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM book WHERE on_readers AND on_readers_at IS NULL"), 2);
      } else {
        // insertRows doesn't set on_readers, so both books being flagged shows that the default is
        // true.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM book WHERE on_readers"), 2);  // the column default
      }
      if (applied < 6) {
        // One place per book, from the current position observed last.
        EXPECT_EQ(db.fetchValues<QString>(
                      "SELECT book_id || ' ' || position_id || ' ' || source_sha256 FROM book_place"),
                  std::vector<QString>{QStringLiteral("BOOK1 POS2 ") + kSha1});
        // The application was left 'prepared' by insertRows. It has to be closed with a reason, so
        // that it doesn't stay pending under the new rule for places.
        EXPECT_EQ(db.fetchValue<QString>("SELECT status || ': ' || result FROM place_application"),
                  QStringLiteral("superseded: Places now follow the reader read on most recently."));
      } else {
        // The migration that fills book_place ran on empty tables, and no later one may invent
        // places from the positions.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM book_place"), 0);
      }
    });
  }
}

// Earlier catalogs kept what a finished backup left out as the backup's error; brought up to
// date, the sentence and the books it counts are kept apart from it and a real failure stays.
TEST(CatalogUpgrade, WhatABackupLeftOutIsNoLongerItsError) {
  QTemporaryDir dir;
  {
    DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
    // The last step at which last_error still holds both failures and the sentences about what was
    // left out.
    AppDatabase::migrator().migrate(pool, QStringLiteral("v11-edition-hyphenated"));
    pool.write([](DatabaseConnection& db) {
      // One row per wording. ONE has the singular "original of 1 book"; TWELVE names five titles
      // but counts 12, so the number must come from the sentence and not from counting titles;
      // FILES speaks of files, which gives a sentence but 0 books; FAILED is a real error; FINE
      // has none.
      db.executeScript(R"sql(
INSERT INTO backup_destination (id, bookmark, display_path, scope, last_error) VALUES
  ('ONE', x'00', '/a', 'complete', 'The backup finished without the original of 1 book, missing from this computer’s library: “Emma”. Restore them from an earlier backup or add them again.'),
  ('TWELVE', x'00', '/b', 'complete', 'The backup finished without the originals of 12 books, missing from this computer’s library: “A”, “B”, “C”, “D”, “E” and 7 more. Restore them from an earlier backup or add them again.'),
  ('FILES', x'00', '/c', 'complete', 'The backup finished without 2 files missing from this computer’s library. Restore them from an earlier backup or add them again.'),
  ('FAILED', x'00', '/d', 'complete', 'The backup didn’t finish: the disk is full. Your library is unchanged.'),
  ('FINE', x'00', '/e', 'complete', NULL);
)sql");
    });
  }
  const AppDatabase database = AppDatabase::open(dir.path(), [](AppDatabase&) {});
  const auto rows = database.writer->read([](DatabaseConnection& db) {
    // In SQL, joining text with NULL gives NULL, so last_error goes through coalesce and left_out
    // is reduced to 0 or 1. left_out_books is joined bare and so must not be NULL in any row.
    return db.fetchValues<QString>(
        "SELECT id || ' ' || left_out_books || ' ' || (left_out IS NOT NULL) || ' ' || coalesce(last_error, '-') "
        "FROM backup_destination ORDER BY id");
  });
  EXPECT_EQ(rows, (std::vector<QString>{
                      QStringLiteral("FAILED 0 0 The backup didn’t finish: the disk is full. Your library is unchanged."),
                      QStringLiteral("FILES 0 1 -"), QStringLiteral("FINE 0 0 -"), QStringLiteral("ONE 1 1 -"),
                      QStringLiteral("TWELVE 12 1 -")}));
}

TEST(CatalogOpening, NewCatalogIsCreatedAndSetUp) {
  QTemporaryDir dir;
  int revisions = 0;
  const AppDatabase database = AppDatabase::open(dir.path(), [&](AppDatabase&) { ++revisions; });
  EXPECT_EQ(revisions, 0);                           // nothing to keep yet
  EXPECT_EQ(database.writer->openReaderCount(), 0);  // emptied after migrating
  EXPECT_EQ(database.quickCheck(), std::vector<QString>{QStringLiteral("ok")});
  database.writer->write([](DatabaseConnection& db) {
    // SQLite reports synchronous as a number: 1 is NORMAL, 2 is FULL. The setting belongs to a
    // connection, so the writer shows 1 here while the read connection below shows 2.
    EXPECT_EQ(db.fetchValue<qint64>("PRAGMA synchronous"), 1);
    EXPECT_EQ(db.fetchValue<qint64>("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db.fetchValue<QString>("PRAGMA journal_mode"), QStringLiteral("wal"));
  });
  // read hands out a different connection from write, so foreign key enforcement has to be checked
  // on it separately.
  database.writer->read([](DatabaseConnection& db) {
    EXPECT_EQ(db.fetchValue<qint64>("PRAGMA synchronous"), 2);
    EXPECT_EQ(db.fetchValue<qint64>("PRAGMA foreign_keys"), 1);
    EXPECT_THROW(db.execute("DELETE FROM book"), DatabaseError);  // readers are read-only
  });

  // Opening an up-to-date catalog again takes no revision, migrates nothing and
  // keeps the library's id.
  const auto id = [](const AppDatabase& db) {
    return db.writer->read([](DatabaseConnection& c) {
      return c.fetchValues<QString>("SELECT value FROM library_meta WHERE key = 'library_id'");
    });
  };
  const std::vector<QString> first = id(database);
  // An ASSERT, because front() on an empty list is undefined. Fetching a list also lets a missing
  // or doubled library_id show up as a size.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.front().size(), 36);
  // The first AppDatabase is still open here, so this also opens the same catalog twice at once in
  // one process.
  const AppDatabase again = AppDatabase::open(dir.path(), [&](AppDatabase&) { ++revisions; });
  EXPECT_EQ(revisions, 0);
  EXPECT_EQ(id(again), first);
  QTemporaryDir otherDir;
  // A second library must get another id, which rules out a constant written by a migration. The
  // temporary database lives until the end of the full expression, long enough for id to read from
  // it.
  EXPECT_NE(id(AppDatabase::open(otherDir.path())), first);
}

TEST(CatalogOpening, NewerCatalogIsRefusedAndLeftByteForByte) {
  QTemporaryDir dir;
  const QString path = dir.filePath(AppDatabase::fileName);
  {
    // The scope closes the catalog before it is hashed. When the last connection closes, SQLite
    // moves the write-ahead log into the main file, so the hash covers the rows just written.
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([](DatabaseConnection& db) {
      // Any number from 6 up would do: the catalog is fully migrated, so the rows for the two
      // dropped tables must be skipped.
      insertRows(db, 9);
      // What marks the catalog as newer is a name the migrator doesn't know, not its number: v10
      // is lower than the v17 it does know.
      db.execute("INSERT INTO schema_migrations (identifier) VALUES (?)",
                 QStringLiteral("v10-from-the-future"));
    });
  }
  const QByteArray before = fileHash(path);
  // fileHash gives an empty array on failure, and without this check two failures would pass as an
  // untouched file.
  ASSERT_FALSE(before.isEmpty());
  int revisions = 0;
  EXPECT_THROW(AppDatabase::open(dir.path(), [&](AppDatabase&) { ++revisions; }), AppDatabase::Newer);
  // The refusal has to come before the callback, so a catalog that can't be used causes no
  // revision.
  EXPECT_EQ(revisions, 0);
  EXPECT_EQ(fileHash(path), before);
}

TEST(CatalogOpening, FileThatIsNoDatabaseFailsWithoutRevision) {
  QTemporaryDir dir;
  QFile file(dir.filePath(AppDatabase::fileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Repeated 'x' lacks the header that SQLite expects at the start of a database file. The file is
  // closed before the opening so that the bytes are on disk and not in QFile's buffer.
  file.write(QByteArray(4096, 'x'));
  file.close();
  int revisions = 0;
  EXPECT_THROW(AppDatabase::open(dir.path(), [&](AppDatabase&) { ++revisions; }), DatabaseError);
  EXPECT_EQ(revisions, 0);
}

// Damage anywhere in the file: the opening or the check reports it, or reads
// fail with a database error; never a crash.
TEST(CatalogOpening, DamagedCatalogFailsCleanly) {
  QTemporaryDir dir;
  const QString path = dir.filePath(AppDatabase::fileName);
  {
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([](DatabaseConnection& db) { insertRows(db, 9); });
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray sound = file.readAll();
  file.close();
  // Spreads about 48 damaged spots over the file: 98304 bytes give a step of 2048 and 48 rounds.
  // The lower bound of 1 keeps the loop moving if the file were shorter than 48 bytes.
  const qsizetype step = std::max<qsizetype>(1, sound.size() / 48);
  for (qsizetype offset = 0; offset < sound.size(); offset += step) {
    QByteArray damaged = sound;
    // Flips a run of 64 bytes, cut off at the end of the file. XOR with a nonzero value changes
    // each byte it touches, so no round leaves the file as it was.
    for (qsizetype i = offset; i < std::min(offset + 64, damaged.size()); ++i)
      damaged[i] = char(damaged[i] ^ 0x5a);
    // Starts again from the sound copy, so damage from earlier rounds doesn't add up.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();
    // The result of quickCheck is dropped because a report of damage and a pass are both
    // acceptable. Newer is accepted too, since a damaged migration name can look like an unknown
    // one. Any other exception escapes and fails the test.
    try {
      const AppDatabase database = AppDatabase::open(dir.path());
      database.quickCheck();
      database.writer->read([](DatabaseConnection& db) {
        // Steps through whole rows, because damage in a table's pages may show up only when they
        // are read.
        for (const char* table : {"book", "reader", "job", "edition", "appearance"}) {
          db.forEachRow(std::string("SELECT * FROM ") + table, [](const SqlStatement&) {});
        }
      });
    } catch (const DatabaseError&) {
    } catch (const AppDatabase::Newer&) {
    }
  }
}

TEST(CatalogOpening, FailingMigrationRollsBackWholeAndKeepsEarlierOnes) {
  QTemporaryDir dir;
  DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
  DatabaseMigrator migrator;
  migrator.registerScript("one", "CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL)");
  // The script creates a table and then adds a row whose parent doesn't exist. The failure comes
  // after a successful statement, so the table must vanish along with the row.
  migrator.registerScript("two",
                          "CREATE TABLE child (parent_id TEXT NOT NULL REFERENCES parent(id));"
                          "INSERT INTO child (parent_id) VALUES ('nobody')");
  migrator.registerScript("three", "CREATE TABLE never (id TEXT)");
  try {
    migrator.migrate(pool);
    // Without this the test would pass quietly if migrate didn't throw.
    ADD_FAILURE() << "migrated";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::foreignKey);
  }
  pool.read([](DatabaseConnection& db) {
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db), std::vector<QString>{QStringLiteral("one")});
    EXPECT_TRUE(db.tableExists("parent"));
    EXPECT_FALSE(db.tableExists("child"));
    EXPECT_FALSE(db.tableExists("never"));
  });
  // A failed run has to leave the write connection enforcing foreign keys, since later writes go
  // through the same pool.
  pool.write([](DatabaseConnection& db) { EXPECT_EQ(db.fetchValue<qint64>("PRAGMA foreign_keys"), 1); });
}

// A child process writes a large transaction and is killed in the middle of
// it, or right after it committed; the catalog must check "ok" and hold all of
// the transaction or none of it.
TEST(CatalogDurability, KilledWriterLeavesAllOrNothing) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "killed after commit" : "killed inside the transaction");
    QTemporaryDir dir;
    { const AppDatabase created = AppDatabase::open(dir.path()); }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // No database is open in this process at this point: the one that created the catalog closed
    // with its scope. SQLite connections must not be carried across a fork, so the child opens its
    // own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      try {
        const AppDatabase database = AppDatabase::open(dir.path());
        auto work = [&](DatabaseConnection& db) {
          // Twenty thousand rows of 200 characters put four million characters of summary into one
          // transaction.
          for (int i = 0; i < 20'000; ++i) {
            db.execute("INSERT INTO library_op (op_id, kind, summary, at) VALUES (?, 'book', ?, ?)",
                       QStringLiteral("OP%1").arg(i), QString(200, u'x'),
                       QStringLiteral("2025-01-01 00:00:00.000"));
          }
          // Runs inside the write callback, so the byte tells the parent that all rows are
          // inserted while the transaction is still open. pause returns after a handled signal,
          // hence the loop; leaving the callback would let the transaction commit.
          if (!commit) {
            (void)!write(ready[1], "w", 1);
            for (;;) pause();
          }
        };
        // Returns once the transaction has committed, so the "c" that follows can't reach the
        // parent too early.
        database.writer->write(work);
        (void)!write(ready[1], "c", 1);
        for (;;) pause();
      } catch (...) {
        // Ends the child at once, without unwinding into the test runner it inherited or running
        // its exit handlers.
        _exit(3);
      }
    }
    // The parent has to give up its copy of the write end. Otherwise, if the child died early,
    // read would wait for ever instead of returning 0 and failing the assertion.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    // SIGKILL can't be caught, so no destructor closes the child's database and no rollback code
    // runs.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so its file locks are released before the catalog is
    // opened again. A child that left through _exit(3) has not been signalled and fails the
    // assertion below.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Opening has to recover from whatever the child left in the write-ahead log: the committed
    // rows are kept, the uncommitted ones ignored.
    const AppDatabase reopened = AppDatabase::open(dir.path());
    EXPECT_EQ(reopened.quickCheck(), std::vector<QString>{QStringLiteral("ok")});
    const qint64 rows = reopened.writer->read([](DatabaseConnection& db) {
      return db.fetchValue<qint64>("SELECT COUNT(*) FROM library_op").value();
    });
    // A new catalog has no library_op rows, so the count is exactly the child's transaction:
    // 20,000 or 0, with anything between meaning it was split.
    EXPECT_EQ(rows, commit ? 20'000 : 0);
  }
}

}  // namespace
}  // namespace vesk
