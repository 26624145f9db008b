// What the catalog's keys, checks, references and partial indexes allow and
// refuse, and the data rules of "v5-reader-set" and "v6-synced-place".
#include "vesk/database/app_database.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vesk {
namespace {

// Two books with their originals and a reader: rows every schema accepts.
constexpr const char* kBooks = R"sql(
INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES
  ('s1', 1, 'a.epub', 'EPUB', '2025-01-01 00:00:00.000'), ('s2', 1, 'b.epub', 'EPUB', '2025-01-01 00:00:00.000');
INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES
  ('B1', 'One', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', 's1'),
  ('B2', 'Two', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', 's2');
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen)
  VALUES ('R1', 'd1', 'X4', 'x4', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
)sql";

// Those, a monitored folder with a followed file and a preparing candidate, an
// active job, a pending removal and a current position.
constexpr const char* kBase = R"sql(
INSERT INTO monitored_folder (id, bookmark, display_path, created_at, updated_at)
  VALUES ('F1', x'00', '/books', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
INSERT INTO monitored_file (id, folder_id, path, book_id, role, updated_at)
  VALUES ('M1', 'F1', 'a.epub', 'B1', 'follow', '2025-01-01 00:00:00.000');
INSERT INTO monitored_candidate (id, file_id, book_id, source_sha256, expected_source, revision, folder_generation, state, created_at, updated_at)
  VALUES ('C1', 'M1', 'B1', 's2', 's1', 1, 1, 'preparing', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
INSERT INTO job (id, kind, state, dedupe_key, created_at, updated_at)
  VALUES ('J1', 'prepare', 'queued', 'prepare:s1:k', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
INSERT INTO reader_removal (id, reader_id, device_book_id, pack_sha256, size, hand_copy, requested_at)
  VALUES ('RM1', 'R1', 'dev1', 'p', 1, 0, '2025-01-01 00:00:00.000');
INSERT INTO reader_position (id, reader_id, device_book_id, anchor, progress, observed_at, is_current)
  VALUES ('P1', 'R1', 'dev1', 'a', 1, '2025-01-01 00:00:00.000', 1);
)sql";

// Each case runs its SQL on a freshly seeded catalog, and a DatabaseError counts as a refusal. The
// outcome is compared with the one the case declares, and some accepted cases also query what the
// statement left behind. The cases come in pairs where a partial index is involved: one breaks the
// index, the next changes just enough to fall outside it.
TEST(CatalogConstraints, AllowAndRefuseAsDeclared) {
  struct Case {
    const char* what;
    const char* sql;
    bool allowed;
    // Cases that leave this out get null, and the loop then compares only the outcome.
    const char* check = nullptr;  // a query that must answer 1 afterwards
  };
  // The statements lean on the rows of kBase. RM1 is a removal of dev1 on R1 with no cleared_at,
  // so RM2 for the same pair breaks reader_removal_pending; setting RM1's cleared_at takes it out
  // of that index and RM2 goes in. P1, J1, M1 and C1 play the same part for current positions,
  // active jobs, followed files and preparing candidates. The reader_removal inserts name no
  // columns, so their eight values must match the table's column order, and a column added there
  // means changing them too.
  const std::vector<Case> cases = {
      {"second pending removal",
       "INSERT INTO reader_removal VALUES ('RM2', 'R1', 'dev1', 'p', 1, 0, '2025-01-02 00:00:00.000', NULL)",
       false},
      {"new removal once the first is cleared",
       "UPDATE reader_removal SET cleared_at = '2025-01-02 00:00:00.000'; INSERT INTO reader_removal VALUES "
       "('RM2', 'R1', 'dev1', 'p', 1, 0, '2025-01-02 00:00:00.000', NULL)",
       true},
      {"second current position",
       "INSERT INTO reader_position (id, reader_id, device_book_id, anchor, progress, observed_at, "
       "is_current) VALUES ('P2', 'R1', 'dev1', 'b', 2, '2025-01-02 00:00:00.000', 1)",
       false},
      {"new current position after the old one stops being current",
       "UPDATE reader_position SET is_current = 0 WHERE id = 'P1'; INSERT INTO reader_position (id, "
       "reader_id, device_book_id, anchor, progress, observed_at, is_current) VALUES ('P2', 'R1', 'dev1', "
       "'b', 2, '2025-01-02 00:00:00.000', 1)",
       true, "SELECT bookmarks = '[]' AND origin = 'reader' FROM reader_position WHERE id = 'P2'"},
      {"job state outside its check", "UPDATE job SET state = 'paused'", false},
      {"unknown job kind is stored", "UPDATE job SET kind = 'import'", true},
      {"second active job of a dedupe key",
       "INSERT INTO job (id, kind, state, dedupe_key, created_at, updated_at) VALUES ('J2', 'prepare', "
       "'running', 'prepare:s1:k', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
       false},
      {"queued job beside a failed one of its key",
       "UPDATE job SET state = 'failed'; INSERT INTO job (id, kind, state, dedupe_key, created_at, "
       "updated_at) VALUES ('J2', 'prepare', 'queued', 'prepare:s1:k', '2025-01-01 00:00:00.000', "
       "'2025-01-01 00:00:00.000')",
       true},
      {"second edition of one source and key",
       "INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
       "compiler, pack_sha256, pack_size, report, prepared_at) VALUES ('E1', 's1', 'k', 'x4', 1, '{}', 16, "
       "'0', 'p', 1, '{}', '2025-01-01 00:00:00.000'), ('E2', 's1', 'k', 'x4', 1, '{}', 16, '0', 'p', 1, "
       "'{}', '2025-01-01 00:00:00.000')",
       false},
      {"edition naming no original",
       "INSERT INTO edition (id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
       "compiler, pack_sha256, pack_size, report, prepared_at) VALUES ('E1', 'nothing', 'k', 'x4', 1, '{}', "
       "16, '0', 'p', 1, '{}', '2025-01-01 00:00:00.000')",
       false},
      {"second followed file of a book",
       "INSERT INTO monitored_file (id, folder_id, path, book_id, role, updated_at) VALUES ('M2', 'F1', "
       "'copy.epub', 'B1', 'follow', '2025-01-01 00:00:00.000')",
       false},
      {"duplicate of a followed book",
       "INSERT INTO monitored_file (id, folder_id, path, book_id, role, updated_at) VALUES ('M2', 'F1', "
       "'copy.epub', 'B1', 'duplicate', '2025-01-01 00:00:00.000')",
       true},
      {"second file with one path in a folder",
       "INSERT INTO monitored_file (id, folder_id, path, role, updated_at) VALUES ('M2', 'F1', 'a.epub', "
       "'ignored', '2025-01-01 00:00:00.000')",
       false},
      {"file role outside its check", "UPDATE monitored_file SET role = 'watched'", false},
      {"second preparing candidate of a file",
       "INSERT INTO monitored_candidate (id, file_id, book_id, source_sha256, expected_source, revision, "
       "folder_generation, state, created_at, updated_at) VALUES ('C2', 'M1', 'B1', 's2', 's1', 2, 1, "
       "'preparing', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')",
       false},
      {"candidate naming no original", "UPDATE monitored_candidate SET source_sha256 = 'nothing'", false},
      {"deleting a folder deletes its files and their candidates", "DELETE FROM monitored_folder", true,
       "SELECT (SELECT COUNT(*) FROM monitored_file) + (SELECT COUNT(*) FROM monitored_candidate) = 0"},
      {"second transition for one candidate",
       "INSERT INTO source_transition (id, book_id, from_sha256, to_sha256, at, candidate_id) VALUES ('T1', "
       "'B1', 's1', 's2', '2025-01-01 00:00:00.000', 'C1'), ('T2', 'B1', 's1', 's2', '2025-01-01 "
       "00:00:00.000', 'C1')",
       false},
      {"transitions without a candidate",
       "INSERT INTO source_transition (id, book_id, from_sha256, to_sha256, at) VALUES ('T1', 'B1', 's1', "
       "'s2', '2025-01-01 00:00:00.000'), ('T2', 'B1', 's1', 's2', '2025-01-01 00:00:00.000')",
       true, "SELECT COUNT(*) = 2 FROM source_transition WHERE origin = 'manual' AND review = '{}'"},
      {"firmware backup naming no reader",
       "INSERT INTO firmware_backup (id, reader_id, chip, mac, flash_size, coverage, sha256, captured_at) "
       "VALUES ('FB', 'nobody', 'ESP32-C3', 'aa', 1, 'full-flash', 's', '2025-01-01 00:00:00.000')",
       false},
      {"appearance scope outside its check",
       "INSERT INTO appearance (scope, subject, updated_at) VALUES ('shelf', 'x', '2025-01-01 00:00:00.000')",
       false},
  };
  // The follow and path rules are tested apart: the second a.epub has no book, so only UNIQUE
  // (folder_id, path) can refuse it. Deleting F1 takes M1 with it, and M1 takes C1, through two
  // cascades in a row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory per case keeps an accepted change from reaching the next one. It is declared
    // before the database, so it is destroyed after it and the files are removed last.
    QTemporaryDir dir;
    const AppDatabase database = AppDatabase::open(dir.path());
    database.writer->write([](DatabaseConnection& db) {
      // The order matters: kBase refers to B1, s1, s2 and R1, which kBooks inserts. Seeding stays
      // outside the try below, so an error in these scripts isn't mistaken for the refusal a case
      // expects.
      db.executeScript(kBooks);
      db.executeScript(kBase);
    });
    bool allowed = true;
    try {
      // A case may hold several statements, and an error from whichever one fails marks the whole
      // case as refused.
      database.writer->write([&](DatabaseConnection& db) { db.executeScript(c.sql); });
    } catch (const DatabaseError& error) {
      allowed = false;
      // The low byte of an extended SQLite code is its primary code: a unique index gives 2067,
      // which is 8 * 256 + 19, and a CHECK gives 275, which is 256 + 19. Both leave 19, while a
      // typing mistake in the SQL gives another code and fails here.
      EXPECT_EQ(error.code() & 0xff, 19) << error.what();  // SQLITE_CONSTRAINT
    }
    // An expectation rather than an assertion, so one wrong case doesn't keep the later ones from
    // running.
    EXPECT_EQ(allowed, c.allowed);
    if (c.check) {
      // SQLite answers a comparison with 1 or 0, so each check is written as one condition. The
      // one for P2 also proves the column defaults, as its insert names neither bookmarks nor
      // origin.
      EXPECT_EQ(database.writer->read([&](DatabaseConnection& db) { return db.fetchValue<qint64>(c.check); }),
                1);
    }
  }
}

// A book whose rows of other tables go with it: its files are detached and its
// candidates deleted; a transition keeps it from going.
TEST(CatalogConstraints, DeletingABookDetachesFilesAndDeletesCandidates) {
  // kBooks adds no book_source rows. That table refers to book without an ON DELETE action, so a
  // row there for B1 would make the delete below fail.
  QTemporaryDir dir;
  const AppDatabase database = AppDatabase::open(dir.path());
  database.writer->write([](DatabaseConnection& db) {
    db.executeScript(kBooks);
    db.executeScript(kBase);
    // Two references to B1 act here: monitored_file.book_id is set to NULL and
    // monitored_candidate.book_id cascades.
    db.executeScript("DELETE FROM book WHERE id = 'B1'");
    // M1 keeps its row and its 'follow' role; with no book it falls outside the
    // monitored_file_follow index.
    EXPECT_EQ(
        db.fetchValue<qint64>("SELECT COUNT(*) FROM monitored_file WHERE id = 'M1' AND book_id IS NULL"), 1);
    // C1 goes through its own reference to the book, since the file it belongs to is still there.
    EXPECT_EQ(db.fetchValue<qint64>("SELECT COUNT(*) FROM monitored_candidate"), 0);
  });
  // source_transition.book_id has no ON DELETE action, so T1 holds B2 in place and the delete
  // throws. B2 has no monitored rows, which leaves the transition as the only thing in its way.
  EXPECT_THROW(database.writer->write([](DatabaseConnection& db) {
    db.executeScript(
        "INSERT INTO source_transition (id, book_id, from_sha256, to_sha256, at)"
        " VALUES ('T1', 'B2', 's1', 's2', '2025-01-01 00:00:00.000');"
        "DELETE FROM book WHERE id = 'B2'");
  }),
               DatabaseError);
}

// "v5-reader-set" decides which books stay on the readers from each reader's
// newest catalog and its explicit choices; "v6-synced-place" takes one place per
// book from the current position observed last.
TEST(CatalogMigrationData, ReaderSetAndSyncedPlace) {
  QTemporaryDir dir;
  {
    // The pool opens the same file that AppDatabase::open uses later, and the inner scope ends its
    // life before that.
    DatabasePool pool(dir.filePath(AppDatabase::fileName), AppDatabase::configuration());
    // Stopping at v4 leaves reader_selection in place and book without on_readers, so the rows
    // below are what v5 and v6 have to convert. kBase can't be used here, because the monitored
    // tables only come with v8.
    AppDatabase::migrator().migrate(pool, QStringLiteral("v4-edition-content"));
    pool.write([](DatabaseConnection& db) {
      db.executeScript(kBooks);
      db.executeScript(R"sql(
INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES
  ('s3', 1, 'c.epub', 'EPUB', '2025-01-01 00:00:00.000'), ('s4', 1, 'd.epub', 'EPUB', '2025-01-01 00:00:00.000');
INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES
  ('B3', 'Three', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', 's3'),
  ('B4', 'Four', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000', 's4');
INSERT INTO book_source (source_sha256, book_id, device_book_id, added_at) VALUES
  ('s1', 'B1', 'dev1', '2025-01-01 00:00:00.000'), ('s2', 'B2', 'dev2', '2025-01-01 00:00:00.000'),
  ('s3', 'B3', 'dev3', '2025-01-01 00:00:00.000'), ('s4', 'B4', 'dev4', '2025-01-01 00:00:00.000');
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen)
  VALUES ('R2', 'd2', 'X4', 'x4', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
-- R1's older catalog held B4; its newest holds B1, B2 (removed by choice) and B3 uncommitted.
INSERT INTO catalog_observation (id, reader_id, generation, free_bytes, total_bytes, observed_at) VALUES
  (1, 'R1', 1, 0, 0, '2025-01-01 00:00:00.000'), (2, 'R1', 2, 0, 0, '2025-01-02 00:00:00.000'),
  (3, 'R2', 1, 0, 0, '2025-01-02 00:00:00.000');
INSERT INTO catalog_entry (observation_id, device_book_id, pack_sha256, size, committed, present, hand_copy, unreadable) VALUES
  (1, 'dev4', 'p', 1, 1, 1, 0, 0), (2, 'dev1', 'p', 1, 1, 1, 0, 0), (2, 'dev2', 'p', 1, 1, 1, 0, 0),
  (2, 'dev3', 'p', 1, 0, 1, 0, 0), (3, 'dev1', 'p', 1, 1, 1, 0, 0);
INSERT INTO reader_selection (reader_id, book_id, intent, set_at) VALUES
  ('R1', 'B2', 'remove', '2025-01-02 00:00:00.000'), ('R2', 'B1', 'remove', '2025-01-02 00:00:00.000');
-- Current places of B1 on two readers at one time: the smaller id wins.
INSERT INTO reader_position (id, reader_id, device_book_id, source_sha256, anchor, progress, observed_at, is_current) VALUES
  ('P0', 'R2', 'dev1', 'other', 'b', 2, '2025-01-01 00:00:00.000', 1),
  ('P9', 'R1', 'dev2', NULL, 'c', 3, '2025-01-01 00:00:00.000', 0);
INSERT INTO place_application (op_id, reader_id, device_book_id, anchor, status, updated_at) VALUES
  ('a1', 'R1', 'dev1', 'x', 'prepared', '2025-01-01 00:00:00.000'), ('a2', 'R1', 'dev1', 'x', 'unknown', '2025-01-01 00:00:00.000');
)sql");
    });
  }
  // Opening the file again runs the remaining migrations over the rows just stored.
  const AppDatabase database = AppDatabase::open(dir.path());
  database.writer->read([](DatabaseConnection& db) {
    // B1: committed on R1 without a remove there (R2's remove doesn't count for R1).
    EXPECT_EQ(db.fetchValues<QString>("SELECT id FROM book WHERE on_readers ORDER BY id"),
              std::vector<QString>{"B1"});
    // P0 is current and its dev1 leads to B1 through book_source. Its own source 'other' is kept,
    // as the book's s1 would only fill in for NULL. P9 isn't current, so B2 gets no place.
    EXPECT_EQ(db.fetchValues<QString>(
                  "SELECT book_id || ' ' || position_id || ' ' || source_sha256 || ' ' || reader_id"
                  " FROM book_place"),
              std::vector<QString>{"B1 P0 other R2"});
    // Only 'prepared' applications are superseded, so a2 keeps its status. The parentheses around
    // the vector keep the comma between its elements from splitting the macro's arguments.
    EXPECT_EQ(db.fetchValues<QString>("SELECT op_id || ' ' || status FROM place_application ORDER BY op_id"),
              (std::vector<QString>{"a1 superseded", "a2 unknown"}));
  });
}

}  // namespace
}  // namespace vesk
