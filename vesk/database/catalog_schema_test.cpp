// The catalog's final shape, compared with a table written from the table
// descriptions: columns, keys, references, checks, unique constraints, indexes.
#include "vesk/database/app_database.h"
#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace vesk {
namespace {

// One table as the tests expect it. ColumnsKeysAndReferencesMatchTheirDeclarations takes each
// column string apart by text, so the string serves both as documentation and as input, and its
// wording and spacing matter.
struct ExpectedTable {
  const char* name;
  // The first word is read as the name and the second as the type, so words are split by exactly
  // one space and a type is one word. The rest is searched for NOT NULL, PRIMARY KEY, UNIQUE,
  // DEFAULT, REFERENCES and CHECK.
  std::vector<const char*> columns;  // "name SQL" exactly as declared
};

// The order of the tables does not matter, but the order of columns within a table does, because
// it is compared with the column order SQLite reports. ALTER TABLE ADD COLUMN appends, so a column
// added that way belongs at the end of its list here. Keys and unique constraints over several
// columns don't fit a single column string and go into kCompositeKeys and kTableUniques.
const std::vector<ExpectedTable> kTables = {
    {"library_meta", {"key TEXT PRIMARY KEY NOT NULL", "value TEXT NOT NULL"}},
    {"library_op",
     {"seq INTEGER PRIMARY KEY AUTOINCREMENT", "op_id TEXT NOT NULL UNIQUE", "kind TEXT NOT NULL",
      "summary TEXT NOT NULL", "at DATETIME NOT NULL"}},
    {"original",
     {"sha256 TEXT PRIMARY KEY NOT NULL", "size INTEGER NOT NULL", "file_name TEXT NOT NULL",
      "format TEXT NOT NULL", "imported_at DATETIME NOT NULL", "verified_at DATETIME",
      "missing_at DATETIME", "damaged_at DATETIME", "gone_at DATETIME", "damaged_size INTEGER",
      "damaged_changed_ns INTEGER", "damaged_status_ns INTEGER"}},
    {"book",
     {"id TEXT PRIMARY KEY NOT NULL",
      "title TEXT NOT NULL",
      "authors TEXT NOT NULL DEFAULT ''",
      "sort_title TEXT NOT NULL DEFAULT ''",
      "sort_author TEXT NOT NULL DEFAULT ''",
      "series TEXT NOT NULL DEFAULT ''",
      "series_number REAL",
      "language TEXT NOT NULL DEFAULT ''",
      "reading_status TEXT NOT NULL DEFAULT 'unread'",
      "reading_status_at DATETIME",
      "added_at DATETIME NOT NULL",
      "updated_at DATETIME NOT NULL",
      "trashed_at DATETIME",
      "removed_at DATETIME",
      "current_source TEXT NOT NULL REFERENCES original(sha256)",
      "problem_code TEXT",
      "problem_message TEXT",
      "overrides TEXT NOT NULL DEFAULT '{}'",
      "on_readers BOOLEAN NOT NULL DEFAULT 1",
      "on_readers_at DATETIME"}},
    {"book_source",
     {"source_sha256 TEXT PRIMARY KEY NOT NULL REFERENCES original(sha256)",
      "book_id TEXT NOT NULL REFERENCES book(id)", "device_book_id TEXT NOT NULL",
      "added_at DATETIME NOT NULL"}},
    {"edition",
     {"id TEXT PRIMARY KEY NOT NULL", "source_sha256 TEXT NOT NULL REFERENCES original(sha256)",
      "preparation_key TEXT NOT NULL", "profile_id TEXT NOT NULL", "geometry INTEGER NOT NULL",
      "options TEXT NOT NULL", "font_set INTEGER NOT NULL", "compiler TEXT NOT NULL",
      "pack_sha256 TEXT NOT NULL", "pack_size INTEGER NOT NULL", "report TEXT NOT NULL",
      "missing_glyphs TEXT NOT NULL DEFAULT ''", "prepared_at DATETIME NOT NULL", "content_sha256 TEXT",
      "hyphenated BOOLEAN"}},
    {"collection",
     {"id TEXT PRIMARY KEY NOT NULL", "name TEXT NOT NULL", "sort_index INTEGER NOT NULL DEFAULT 0",
      "created_at DATETIME NOT NULL", "removed_at DATETIME"}},
    {"collection_member",
     {"collection_id TEXT NOT NULL REFERENCES collection(id)", "book_id TEXT NOT NULL REFERENCES book(id)",
      "added_at DATETIME NOT NULL", "removed_at DATETIME"}},
    {"reader",
     {"id TEXT PRIMARY KEY NOT NULL", "device_id TEXT NOT NULL UNIQUE", "name TEXT NOT NULL",
      "profile_id TEXT NOT NULL", "firmware TEXT NOT NULL DEFAULT ''", "font_set INTEGER NOT NULL DEFAULT 0",
      "capabilities TEXT NOT NULL DEFAULT '{}'", "first_seen DATETIME NOT NULL",
      "last_seen DATETIME NOT NULL", "removed_at DATETIME", "mac TEXT", "wireless_key TEXT"}},
    {"catalog_observation",
     {"id INTEGER PRIMARY KEY AUTOINCREMENT", "reader_id TEXT NOT NULL REFERENCES reader(id)",
      "generation INTEGER NOT NULL", "free_bytes INTEGER NOT NULL", "total_bytes INTEGER NOT NULL",
      "observed_at DATETIME NOT NULL"}},
    {"catalog_entry",
     {"observation_id INTEGER NOT NULL REFERENCES catalog_observation(id) ON DELETE CASCADE",
      "device_book_id TEXT NOT NULL", "title TEXT NOT NULL DEFAULT ''", "pack_sha256 TEXT NOT NULL",
      "size INTEGER NOT NULL", "committed BOOLEAN NOT NULL", "present BOOLEAN NOT NULL",
      "hand_copy BOOLEAN NOT NULL", "unreadable BOOLEAN NOT NULL"}},
    {"reader_removal",
     {"id TEXT PRIMARY KEY NOT NULL", "reader_id TEXT NOT NULL REFERENCES reader(id)",
      "device_book_id TEXT NOT NULL", "pack_sha256 TEXT NOT NULL", "size INTEGER NOT NULL",
      "hand_copy BOOLEAN NOT NULL", "requested_at DATETIME NOT NULL", "cleared_at DATETIME"}},
    {"reader_position",
     {"id TEXT PRIMARY KEY NOT NULL", "reader_id TEXT NOT NULL REFERENCES reader(id)",
      "device_book_id TEXT NOT NULL", "source_sha256 TEXT", "epoch INTEGER NOT NULL DEFAULT 0",
      "generation INTEGER NOT NULL DEFAULT 0", "anchor TEXT NOT NULL", "size_step INTEGER",
      "progress INTEGER NOT NULL", "place TEXT NOT NULL DEFAULT ''", "quote TEXT NOT NULL DEFAULT ''",
      "bookmarks TEXT NOT NULL DEFAULT '[]'", "observed_at DATETIME NOT NULL", "is_current BOOLEAN NOT NULL",
      "fingerprint INTEGER", "interaction INTEGER", "stream_epoch TEXT", "read_at DATETIME",
      "origin TEXT NOT NULL DEFAULT 'reader'"}},
    {"book_place",
     {"book_id TEXT PRIMARY KEY NOT NULL REFERENCES book(id)", "source_sha256 TEXT",
      "device_book_id TEXT NOT NULL", "anchor TEXT NOT NULL", "progress INTEGER NOT NULL",
      "place TEXT NOT NULL DEFAULT ''", "read_at DATETIME", "reader_id TEXT", "position_id TEXT",
      "updated_at DATETIME NOT NULL"}},
    {"saved_item",
     {"id TEXT PRIMARY KEY NOT NULL", "origin_key TEXT NOT NULL UNIQUE", "kind TEXT NOT NULL",
      "book_id TEXT REFERENCES book(id)", "source_sha256 TEXT", "start_anchor TEXT", "end_anchor TEXT",
      "quote TEXT NOT NULL DEFAULT ''", "prefix TEXT NOT NULL DEFAULT ''", "suffix TEXT NOT NULL DEFAULT ''",
      "place TEXT NOT NULL DEFAULT ''", "reader_id TEXT REFERENCES reader(id)", "saved_at DATETIME NOT NULL",
      "collected_at DATETIME NOT NULL", "removed_at DATETIME", "location TEXT NOT NULL DEFAULT 'exact'"}},
    {"note_revision",
     {"id TEXT PRIMARY KEY NOT NULL", "saved_item_id TEXT NOT NULL REFERENCES saved_item(id)",
      "parent_id TEXT", "text TEXT NOT NULL", "replica_id TEXT NOT NULL", "origin TEXT NOT NULL DEFAULT ''",
      "at DATETIME NOT NULL", "superseded BOOLEAN NOT NULL DEFAULT 0"}},
    {"appearance",
     {"scope TEXT NOT NULL CHECK (scope IN ('book-reader', 'reader', 'book', 'profile'))",
      "subject TEXT NOT NULL", "size INTEGER", "margins TEXT", "footer TEXT",
      "updated_at DATETIME NOT NULL"}},
    {"job",
     {"id TEXT PRIMARY KEY NOT NULL", "kind TEXT NOT NULL",
      "state TEXT NOT NULL CHECK (state IN ('queued', 'running', 'failed', 'complete', 'canceled'))",
      "priority INTEGER NOT NULL DEFAULT 0", "book_id TEXT", "reader_id TEXT", "dedupe_key TEXT",
      "params TEXT NOT NULL DEFAULT '{}'", "title TEXT NOT NULL DEFAULT ''",
      "detail TEXT NOT NULL DEFAULT ''", "attempts INTEGER NOT NULL DEFAULT 0", "error TEXT",
      "created_at DATETIME NOT NULL", "updated_at DATETIME NOT NULL", "finished_at DATETIME"}},
    {"transfer_job",
     {"op_id TEXT PRIMARY KEY NOT NULL", "reader_id TEXT NOT NULL REFERENCES reader(id)",
      "baseline_generation INTEGER NOT NULL", "target_generation INTEGER", "status TEXT NOT NULL",
      "phase TEXT NOT NULL", "attempts INTEGER NOT NULL DEFAULT 0", "reviewed_at DATETIME NOT NULL",
      "updated_at DATETIME NOT NULL", "error TEXT", "observed TEXT NOT NULL DEFAULT '{}'"}},
    {"transfer_item",
     {"op_id TEXT NOT NULL REFERENCES transfer_job(op_id) ON DELETE CASCADE", "kind TEXT NOT NULL",
      "book_id TEXT", "device_book_id TEXT NOT NULL", "pack_sha256 TEXT NOT NULL", "size INTEGER NOT NULL",
      "title TEXT NOT NULL", "acked_bytes INTEGER NOT NULL DEFAULT 0", "why TEXT NOT NULL DEFAULT ''"}},
    {"reader_stream",
     {"reader_id TEXT NOT NULL REFERENCES reader(id)", "epoch INTEGER NOT NULL",
      "retired BOOLEAN NOT NULL DEFAULT 0"}},
    {"reader_cursor",
     {"reader_id TEXT PRIMARY KEY NOT NULL REFERENCES reader(id)", "epoch INTEGER NOT NULL",
      "offset INTEGER NOT NULL", "snapshot_generation INTEGER"}},
    {"reader_event",
     {"reader_id TEXT NOT NULL REFERENCES reader(id)", "event_key TEXT NOT NULL", "epoch INTEGER NOT NULL",
      "seq INTEGER NOT NULL", "type TEXT NOT NULL", "device_book_id TEXT NOT NULL DEFAULT ''",
      "payload TEXT NOT NULL", "received_at DATETIME NOT NULL"}},
    {"place_application",
     {"op_id TEXT PRIMARY KEY NOT NULL", "reader_id TEXT NOT NULL REFERENCES reader(id)",
      "device_book_id TEXT NOT NULL", "from_position_id TEXT", "anchor TEXT NOT NULL", "size_step INTEGER",
      "status TEXT NOT NULL", "baseline TEXT NOT NULL DEFAULT '{}'", "updated_at DATETIME NOT NULL",
      "book_id TEXT", "from_reader_id TEXT", "decided_against TEXT", "progress INTEGER", "result TEXT",
      "read_at DATETIME"}},
    {"firmware_backup",
     {"id TEXT PRIMARY KEY NOT NULL", "reader_id TEXT REFERENCES reader(id)", "chip TEXT NOT NULL",
      "mac TEXT NOT NULL", "model_guess TEXT NOT NULL DEFAULT ''", "flash_size INTEGER NOT NULL",
      "coverage TEXT NOT NULL", "sha256 TEXT NOT NULL", "captured_at DATETIME NOT NULL",
      "verified_at DATETIME", "provenance TEXT NOT NULL DEFAULT ''"}},
    {"backup_destination",
     {"id TEXT PRIMARY KEY NOT NULL", "bookmark BLOB NOT NULL", "display_path TEXT NOT NULL",
      "scope TEXT NOT NULL", "automatic BOOLEAN NOT NULL DEFAULT 1", "keep INTEGER NOT NULL DEFAULT 10",
      "last_run DATETIME", "last_verified DATETIME", "last_error TEXT", "left_out TEXT",
      "left_out_books INTEGER NOT NULL DEFAULT 0", "checked_snapshot TEXT",
      "checked_missing INTEGER NOT NULL DEFAULT 0", "checked_changed INTEGER NOT NULL DEFAULT 0",
      "checked_problem TEXT", "left_out_entries TEXT", "backup_started_at DATETIME", "check_started_at DATETIME",
      "checked_files TEXT"}},
    {"damaged_backup", {"folder TEXT PRIMARY KEY NOT NULL", "found_at DATETIME NOT NULL"}},
    {"backup_folder", {"id TEXT PRIMARY KEY NOT NULL", "bookmark BLOB NOT NULL", "display_path TEXT NOT NULL", "recorded_backup TEXT"}},
    {"original_holding",
     {"sha256 TEXT NOT NULL", "folder_id TEXT NOT NULL", "backup TEXT", "created DATETIME",
      "complete BOOLEAN NOT NULL DEFAULT 1"}},
    {"monitored_folder",
     {"id TEXT PRIMARY KEY NOT NULL", "bookmark BLOB NOT NULL", "display_path TEXT NOT NULL",
      "volume_id TEXT", "root_id TEXT", "enabled BOOLEAN NOT NULL DEFAULT 1",
      "recursive BOOLEAN NOT NULL DEFAULT 1", "generation INTEGER NOT NULL DEFAULT 1",
      "created_at DATETIME NOT NULL", "updated_at DATETIME NOT NULL", "last_scan DATETIME",
      "last_error TEXT"}},
    {"monitored_file",
     {"id TEXT PRIMARY KEY NOT NULL",
      "folder_id TEXT NOT NULL REFERENCES monitored_folder(id) ON DELETE CASCADE", "path TEXT NOT NULL",
      "resource_id TEXT", "book_id TEXT REFERENCES book(id) ON DELETE SET NULL",
      "role TEXT NOT NULL CHECK (role IN ('follow', 'duplicate', 'ignored', 'suppressed'))", "size INTEGER",
      "modified_at DATETIME", "observed_sha256 TEXT", "accepted_sha256 TEXT",
      "revision INTEGER NOT NULL DEFAULT 0", "missing_at DATETIME", "error TEXT",
      "updated_at DATETIME NOT NULL"}},
    {"monitored_candidate",
     {"id TEXT PRIMARY KEY NOT NULL", "file_id TEXT NOT NULL REFERENCES monitored_file(id) ON DELETE CASCADE",
      "book_id TEXT NOT NULL REFERENCES book(id) ON DELETE CASCADE",
      "source_sha256 TEXT NOT NULL REFERENCES original(sha256)", "expected_source TEXT NOT NULL",
      "revision INTEGER NOT NULL", "folder_generation INTEGER NOT NULL", "job_id TEXT",
      "state TEXT NOT NULL CHECK (state IN ('preparing', 'failed', 'published', 'superseded'))",
      "attempts INTEGER NOT NULL DEFAULT 0", "error TEXT", "created_at DATETIME NOT NULL",
      "updated_at DATETIME NOT NULL"}},
    {"table_version", {"name TEXT PRIMARY KEY NOT NULL", "version INTEGER NOT NULL DEFAULT 0"}},
    {"source_transition",
     {"id TEXT PRIMARY KEY NOT NULL", "book_id TEXT NOT NULL REFERENCES book(id)",
      "from_sha256 TEXT NOT NULL", "to_sha256 TEXT NOT NULL", "at DATETIME NOT NULL",
      "review TEXT NOT NULL DEFAULT '{}'", "reversed_at DATETIME", "origin TEXT NOT NULL DEFAULT 'manual'",
      "candidate_id TEXT"}},
};

// Keys over several columns, declared as a table constraint.
const std::map<QString, std::vector<QString>> kCompositeKeys = {
    {"collection_member", {"collection_id", "book_id"}},
    {"catalog_entry", {"observation_id", "device_book_id"}},
    {"appearance", {"scope", "subject"}},
    {"transfer_item", {"op_id", "device_book_id"}},
    {"reader_stream", {"reader_id", "epoch"}},
    {"reader_event", {"reader_id", "event_key"}},
    {"original_holding", {"sha256", "folder_id"}},
};

// UNIQUE table constraints over several columns.
const std::map<QString, std::vector<QString>> kTableUniques = {
    {"edition", {"source_sha256,preparation_key"}},
    {"monitored_file", {"folder_id,path"}},
};

// Full statements, compared as text with what SQLite stores, so column order, keyword case and the
// WHERE clause all count, while the order of this list does not. The partial unique indexes carry
// rules of the data: job_active lets two jobs share a dedupe_key once one of them has left
// 'queued' and 'running', and reader_position_current allows one current position for a reader and
// device book. Indexes SQLite makes itself for keys and UNIQUE constraints are not listed.
const std::vector<const char*> kIndexes = {
    "CREATE INDEX book_trashed ON book(trashed_at)",
    "CREATE INDEX book_source_book ON book_source(book_id)",
    "CREATE INDEX book_source_device ON book_source(device_book_id)",
    "CREATE INDEX edition_pack ON edition(pack_sha256)",
    "CREATE INDEX catalog_observation_reader ON catalog_observation(reader_id, id)",
    "CREATE INDEX transfer_job_reader ON transfer_job(reader_id, updated_at)",
    "CREATE UNIQUE INDEX reader_position_current ON reader_position(reader_id, device_book_id) WHERE "
    "is_current",
    "CREATE INDEX saved_item_book ON saved_item(book_id)",
    "CREATE INDEX note_revision_item ON note_revision(saved_item_id, at)",
    "CREATE INDEX job_state ON job(state, priority, created_at)",
    "CREATE UNIQUE INDEX job_active ON job(dedupe_key) WHERE state IN ('queued', 'running') AND dedupe_key "
    "IS NOT NULL",
    "CREATE INDEX reader_mac ON reader(mac)",
    "CREATE INDEX edition_content ON edition(content_sha256)",
    "CREATE UNIQUE INDEX monitored_file_follow ON monitored_file(book_id) WHERE role = 'follow' AND book_id "
    "IS NOT NULL",
    "CREATE UNIQUE INDEX monitored_candidate_pending ON monitored_candidate(file_id) WHERE state = "
    "'preparing'",
    "CREATE INDEX monitored_candidate_book ON monitored_candidate(book_id, state)",
    "CREATE UNIQUE INDEX source_transition_candidate ON source_transition(candidate_id) WHERE candidate_id "
    "IS NOT NULL",
    "CREATE INDEX source_transition_book ON source_transition(book_id, at)",
    "CREATE UNIQUE INDEX reader_removal_pending ON reader_removal(reader_id, device_book_id) WHERE "
    "cleared_at IS NULL",
    "CREATE INDEX edition_hyphenation_unknown ON edition(id) WHERE hyphenated IS NULL",
};

// Brings a stored statement to the one-line form used in kIndexes. A migration may break a
// statement over lines, so "CREATE INDEX book_trashed\n  ON book(trashed_at)" becomes "CREATE
// INDEX book_trashed ON book(trashed_at)". Letter case and the spacing inside parentheses are
// otherwise kept, so those must agree already.
QString simplified(QString sql) {
  sql = sql.simplified();
  // Whitespace is trimmed first, so a final semicolon is the last character by the time it is
  // looked for.
  if (sql.endsWith(u';')) sql.chop(1);
  return sql;
}

// Gives each test a catalog of its own in a new temporary directory. Nothing one test writes can
// reach another, which the counter test relies on when it inserts fixed ids.
class CatalogSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // directory to hold its database.
    ASSERT_TRUE(dir_.isValid());
    database_ = AppDatabase::open(dir_.path());
  }
  // Runs the body through the writer's read call and hands back its result by value, so a caller
  // can keep what it fetched after the read has ended. Bodies that only make expectations return
  // nothing, which works as well.
  template <class F>
  auto read(F&& body) {
    return database_.writer->read(body);
  }

  // Declared before the database on purpose: members are destroyed in reverse order, so the
  // database goes first and the directory is removed after it.
  QTemporaryDir dir_;
  AppDatabase database_;
};

// Compares both ways: a table that a migration creates but kTables lacks fails, and so does one
// that is listed but was never created.
TEST_F(CatalogSchema, HasExactlyTheLiveTablesAndRecordsTenMigrations) {
  // The migration bookkeeping table is added by hand because it is not part of kTables, and so is
  // not counted in the 34 below.
  std::set<QString> expected{"schema_migrations"};
  for (const auto& table : kTables) expected.insert(table.name);
  const auto actual = read([](DatabaseConnection& db) {
    // Names starting with sqlite_ are SQLite's own. The AUTOINCREMENT columns in library_op and
    // catalog_observation make it create sqlite_sequence, which would otherwise show up as an
    // unexpected table.
    return db.fetchValues<QString>(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  });
  EXPECT_EQ(std::set<QString>(actual.begin(), actual.end()), expected);
  // The set above would swallow a table listed twice, and this count would not. Adding a table
  // therefore means changing both kTables and this number.
  EXPECT_EQ(kTables.size(), 34u);
  // The expected list comes from the migrator itself, so a new migration needs no edit here. What
  // is checked is that opening a new catalog has applied and recorded every one of them.
  EXPECT_EQ(read([](DatabaseConnection& db) { return DatabaseMigrator::appliedIdentifiers(db); }),
            AppDatabase::migrator().identifiers());
}

TEST_F(CatalogSchema, ColumnsKeysAndReferencesMatchTheirDeclarations) {
  // Captures the target table, the target column and, if there is one, the delete action.
  // "REFERENCES book(id) ON DELETE SET NULL" gives book, id and SET NULL; without the clause the
  // third capture is empty.
  static const QRegularExpression reference(R"(REFERENCES (\w+)\((\w+)\)(?: ON DELETE (CASCADE|SET NULL))?)");
  // Takes the default up to the next space, quotes included, since SQLite reports a default as its
  // SQL text: 'unread' stays 'unread' with its quotes, and an empty string is two quotes. A
  // default containing a space would be cut short, so the declarations here must not have one.
  static const QRegularExpression defaultValue(R"(DEFAULT (\S+))");
  for (const auto& table : kTables) {
    // Names the table in every failure of this round, as the same expectations run for all of
    // them.
    SCOPED_TRACE(table.name);
    std::vector<QString> columns;
    std::set<QString> references;
    std::set<QString> uniques;
    int checks = 0;
    // Tables whose key is a single column have no entry here, and the PRIMARY KEY words in the
    // column's own declaration decide instead.
    const auto composite = kCompositeKeys.find(table.name);
    for (const char* declaration : table.columns) {
      const QString text = QString::fromUtf8(declaration);
      const QStringList words = text.split(u' ');
      const QString name = words[0];
      // Follows the pk column of table_info, which is 0 for a column outside the key and otherwise
      // its position in the key counted from 1. A key of one column is therefore 1.
      int pk = text.contains(QLatin1StringView("PRIMARY KEY")) ? 1 : 0;
      if (composite != kCompositeKeys.end()) {
        const auto& key = composite->second;
        const auto at = std::find(key.begin(), key.end(), name);
        // Turns the index in the key list into that position: for collection_member, collection_id
        // gets 1 and book_id gets 2. The order in kCompositeKeys is thus checked too, not just
        // which columns belong to the key.
        if (at != key.end()) pk = int(at - key.begin()) + 1;
      }
      const auto dflt = defaultValue.match(text);
      // The format must stay identical to the one built from table_info below. "seq INTEGER
      // PRIMARY KEY AUTOINCREMENT" becomes "seq INTEGER notnull=0 default=- pk=1": SQLite reports
      // notnull only where NOT NULL is written, which is why most keys here spell it out. A dash
      // stands for no default.
      columns.push_back(QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
                            .arg(name, words[1])
                            .arg(text.contains(QLatin1StringView("NOT NULL")) ? 1 : 0)
                            .arg(dflt.hasMatch() ? dflt.captured(1) : QStringLiteral("-"))
                            .arg(pk));
      const auto ref = reference.match(text);
      if (ref.hasMatch()) {
        // SQLite reports NO ACTION for a reference without an ON DELETE clause, so the empty
        // capture is filled in to match. For monitored_file the result includes "book_id->book.id
        // SET NULL" and "folder_id->monitored_folder.id CASCADE".
        references.insert(
            QStringLiteral("%1->%2.%3 %4")
                .arg(name, ref.captured(1), ref.captured(2),
                     ref.captured(3).isEmpty() ? QStringLiteral("NO ACTION") : ref.captured(3)));
      }
      // A UNIQUE on the column is recorded under the bare column name, the same form a one-column
      // index takes when its columns are joined below.
      if (text.contains(QLatin1StringView(" UNIQUE"))) uniques.insert(name);
      // Counts declarations that hold a CHECK, so a declaration may have no more than one for the
      // total to agree with the stored SQL.
      if (text.contains(QLatin1StringView("CHECK"))) ++checks;
    }
    if (auto extra = kTableUniques.find(table.name); extra != kTableUniques.end()) {
      // Several columns are written as one string joined by commas without spaces, such as
      // "source_sha256,preparation_key" for edition, to equal the joined index columns below.
      for (const QString& columnsOfOne : extra->second) uniques.insert(columnsOfOne);
    }

    read([&](DatabaseConnection& db) {
      std::vector<QString> actualColumns;
      db.forEachRow(
          "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid",
          [&](const SqlStatement& row) {
            actualColumns.push_back(QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
                                        .arg(row.text(0), row.text(1))
                                        .arg(row.integer(2))
                                        .arg(row.isNull(3) ? QStringLiteral("-") : row.text(3))
                                        .arg(row.integer(4)));
          },
          table.name);
      EXPECT_EQ(actualColumns, columns);

      std::set<QString> actualReferences;
      // Only the delete action is read, so an ON UPDATE clause would not be noticed by this
      // comparison. The quoted names are SQL keywords.
      db.forEachRow(
          "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)",
          [&](const SqlStatement& row) {
            actualReferences.insert(
                QStringLiteral("%1->%2.%3 %4").arg(row.text(0), row.text(1), row.text(2), row.text(3)));
          },
          table.name);
      EXPECT_EQ(actualReferences, references);

      std::set<QString> actualUniques;
      // Origin 'u' picks the indexes SQLite made for UNIQUE constraints. Those made for primary
      // keys have origin 'pk' and those from CREATE INDEX have 'c'; the first are covered by the
      // pk numbers above and the second by the named index test.
      for (const QString& index : db.fetchValues<QString>(
               "SELECT name FROM pragma_index_list(?) WHERE origin = 'u' AND \"unique\"", table.name)) {
        // The order by seqno keeps the columns as the constraint lists them, so folder_id,path and
        // path,folder_id count as different constraints.
        const auto indexed =
            db.fetchValues<QString>("SELECT name FROM pragma_index_info(?) ORDER BY seqno", index);
        actualUniques.insert(QStringList(indexed.begin(), indexed.end()).join(u','));
      }
      EXPECT_EQ(actualUniques, uniques);

      const QString sql =
          db.fetchValue<QString>("SELECT sql FROM sqlite_schema WHERE name = ?", table.name).value();
      // Catches a constraint in the database that no declaration mentions. The count respects
      // case, so column names such as checked_snapshot in backup_destination don't add to it.
      EXPECT_EQ(sql.count(QLatin1StringView("CHECK")), checks);
      for (const char* declaration : table.columns) {
        const QString text = QString::fromUtf8(declaration);
        const auto at = text.indexOf(QLatin1StringView("CHECK"));
        if (at >= 0) {
          // Everything from CHECK to the end of the declaration must occur word for word in the
          // stored SQL, including the spaces after commas. A state added to the list in a
          // migration must be added to kTables in the same form.
          EXPECT_TRUE(sql.contains(text.mid(at))) << text.toStdString();
        }
      }
    });
  }
}

// Compares whole statements instead of names, so a changed column list, a lost UNIQUE or a
// different WHERE condition fails too.
TEST_F(CatalogSchema, NamedIndexesAreExactlyTheDeclaredOnes) {
  const auto actual = read([](DatabaseConnection& db) {
    // Indexes that SQLite creates for PRIMARY KEY and UNIQUE have no SQL text, and the condition
    // leaves them out.
    return db.fetchValues<QString>("SELECT sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
  });
  std::set<QString> actualSet;
  for (const QString& sql : actual) actualSet.insert(simplified(sql));
  std::set<QString> expected;
  for (const char* sql : kIndexes) expected.insert(QString::fromUtf8(sql));
  EXPECT_EQ(actualSet, expected);
}

// The tables whose change counters the library snapshot reads.
const std::set<QString> kCountedTables = {
    "original",    "book",           "book_source",     "edition",   "collection",   "collection_member",
    "reader",      "catalog_observation", "catalog_entry", "reader_removal", "reader_position", "saved_item",
    "note_revision", "appearance",   "job",             "book_place"};

// Checks the counter machinery from the schema alone, while the next test checks that it works. A
// table added to kCountedTables needs a row in table_version and three triggers, and a trigger of
// any other name or on any other table fails as well.
TEST_F(CatalogSchema, EveryCountedTableHasOneCounterAndThreeTriggers) {
  read([](DatabaseConnection& db) {
    const auto names = db.fetchValues<QString>("SELECT name FROM table_version");
    EXPECT_EQ(std::set<QString>(names.begin(), names.end()), kCountedTables);
    std::set<QString> expected;
    // The names follow one pattern, such as "book_version_insert on book". With the table
    // included, a rightly named trigger attached to the wrong table is caught. The 16 tables make
    // 48 triggers.
    for (const QString& table : kCountedTables)
      for (const char* event : {"insert", "update", "delete"})
        expected.insert(table + "_version_" + event + " on " + table);
    // Not limited to the counted tables: it reads every trigger in the schema, so a trigger added
    // for another purpose has to be included in the expectation.
    const auto triggers = db.fetchValues<QString>("SELECT name || ' on ' || tbl_name FROM sqlite_schema WHERE type = 'trigger'");
    EXPECT_EQ(std::set<QString>(triggers.begin(), triggers.end()), expected);
  });
}

// Every kind of write moves the counters of exactly the tables whose rows it changed, cascades
// and replacements included, whichever connection makes it; a write that changes no row or rolls
// back moves none.
TEST_F(CatalogSchema, CountersMoveWithEveryRowChangeOfTheirTable) {
  // Rows that the cases below change, parents before the rows that refer to them. There are two
  // observations with one entry each because one case replaces the first and another deletes the
  // second, and both need an entry left to cascade to.
  database_.writer->write([](DatabaseConnection& db) {
    db.executeScript(R"sql(
INSERT INTO original (sha256, size, file_name, format, imported_at) VALUES ('s1', 1, 'a.epub', 'epub', '2025-01-01 10:00:00.000');
INSERT INTO book (id, title, added_at, updated_at, current_source) VALUES ('B1', 'One', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000', 's1');
INSERT INTO reader (id, device_id, name, profile_id, first_seen, last_seen) VALUES ('R1', 'd1', 'Desk', 'x4', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000');
INSERT INTO catalog_observation (id, reader_id, generation, free_bytes, total_bytes, observed_at) VALUES
  (1, 'R1', 1, 1, 2, '2025-01-01 10:00:00.000'), (2, 'R1', 2, 1, 2, '2025-01-01 11:00:00.000');
INSERT INTO catalog_entry (observation_id, device_book_id, pack_sha256, size, committed, present, hand_copy, unreadable) VALUES
  (1, 'aaaa', 'p', 1, 1, 1, 0, 0), (2, 'aaaa', 'p', 1, 1, 1, 0, 0);
INSERT INTO appearance (scope, subject, size, updated_at) VALUES ('book', 'B1', 18, '2025-01-01 10:00:00.000');
)sql");
  });
  // Returns a copy of all counters by table name, so the values taken before a write stay as they
  // were.
  auto counters = [&] {
    return read([](DatabaseConnection& db) {
      std::map<QString, qint64> out;
      db.forEachRow("SELECT name, version FROM table_version", [&](const SqlStatement& row) { out[row.text(0)] = row.integer(1); });
      return out;
    });
  };
  // A write and the exact set of tables whose counters it should move. An empty set asserts that
  // none moves.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::set<QString> moved;
  };
  // Only wraps the SQL; nothing runs until the loop calls it between two readings of the counters.
  // The pointer is captured by value since the returned function outlives this call, and the
  // string literals passed in last as long as the program.
  auto pool = [&](const char* sql) {
    return [this, sql] { database_.writer->write([&](DatabaseConnection& db) { db.executeScript(sql); }); };
  };
  // The order matters, since all cases share one database. The delete from job has a row to remove
  // only because the first case inserted J1. The replacement of observation 1 takes that
  // observation's entry with it and leaves the entry of observation 2 for the delete that follows.
  // In both, catalog_entry moves although the statement names only catalog_observation.
  const std::vector<Case> cases{
      {"an insert", pool("INSERT INTO job (id, kind, state, created_at, updated_at) VALUES "
                         "('J1', 'prepare', 'queued', '2025-01-01 10:00:00.000', '2025-01-01 10:00:00.000')"),
       {"job"}},
      {"an update", pool("UPDATE book SET title = 'Uno' WHERE id = 'B1'"), {"book"}},
      {"an update of no row", pool("UPDATE book SET title = 'Uno' WHERE id = 'none'"), {}},
      {"an upsert that updates", pool("INSERT INTO appearance (scope, subject, size, updated_at) VALUES "
                                      "('book', 'B1', 21, '2025-01-02 10:00:00.000') "
                                      "ON CONFLICT (scope, subject) DO UPDATE SET size = excluded.size"),
       {"appearance"}},
      {"an upsert that does nothing", pool("INSERT INTO appearance (scope, subject, size, updated_at) VALUES "
                                           "('book', 'B1', 14, '2025-01-02 10:00:00.000') ON CONFLICT DO NOTHING"),
       {}},
      {"a replacement, cascading to the replaced row's entries",
       pool("INSERT OR REPLACE INTO catalog_observation (id, reader_id, generation, free_bytes, total_bytes, observed_at) "
            "VALUES (1, 'R1', 2, 1, 2, '2025-01-02 10:00:00.000')"),
       {"catalog_observation", "catalog_entry"}},
      {"a delete cascading to its entries", pool("DELETE FROM catalog_observation WHERE id = 2"),
       {"catalog_observation", "catalog_entry"}},
      {"a delete of every row, which may not take SQLite's shortcut past the triggers", pool("DELETE FROM job"),
       {"job"}},
      {"a write to a table no snapshot reads", pool("INSERT INTO library_op (op_id, kind, summary, at) VALUES "
                                                    "('OP1', 'import', 'Added', '2025-01-01 10:00:00.000')"),
       {}},
      {"a write rolled back",
       [this] {
         // The exception leaves the write after the update has already run, and must reach the
         // caller. The triggers' changes to table_version belong to the same transaction as the
         // row change, so both are undone together and the title stays as the earlier case left
         // it.
         EXPECT_THROW(database_.writer->write([](DatabaseConnection& db) {
           db.executeScript("UPDATE book SET title = 'Gone' WHERE id = 'B1'");
           throw DatabaseError(DatabaseError::Kind::sqlite, QStringLiteral("stop"));
         }),
                      DatabaseError);
       },
       {}},
      {"a write from a connection of its own",
       [this] {
         // Opens the same database file without going through the pool. The triggers are stored in
         // the schema, so they fire for this connection as they do for the writer. The connection
         // is gone again before the counters are read.
         DatabaseConnection other(dir_.filePath(AppDatabase::fileName), DatabaseConnection::Access::readWrite, 1000);
         other.executeScript("UPDATE reader SET name = 'Study' WHERE id = 'R1'");
       },
       {"reader"}},
  };
  // Compares which counters differ, not by how much: one statement may fire several triggers, so
  // the size of a step is no part of the contract. Both missing and extra moves fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = counters();
    c.write();
    const auto after = counters();
    std::set<QString> moved;
    for (const auto& [table, version] : after)
      if (version != before.at(table)) moved.insert(table);
    EXPECT_EQ(moved, c.moved);
  }
  // Observations that read the counters hear of such writes: the counter table is among the
  // tables a write to a counted table changes.
  database_.writer->write([](DatabaseConnection& db) {
    // The set is local and its address is handed to the connection, so tracking is ended with a
    // null pointer before the set goes out of scope. The update names only book; table_version is
    // in the result because the trigger wrote to it.
    std::set<QString> written;
    db.trackWrites(&written);
    db.execute("UPDATE book SET title = 'Eins' WHERE id = 'B1'");
    db.trackWrites(nullptr);
    EXPECT_EQ(written, (std::set<QString>{"book", "table_version"}));
  });
}

}  // namespace
}  // namespace vesk
