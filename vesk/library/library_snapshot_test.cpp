#include "vesk/library/library_snapshot.h"

#include "vesk/database/app_database.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/copy_planner.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_report.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vesk::library {
namespace {
using namespace testrows;
using Scope = AppearanceRecord::Scope;

std::vector<QString> ids(const auto& records) {
  std::vector<QString> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

TEST(LibrarySnapshot, LoadReadsOneConsistentStateOfTheCatalog) {
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  db.writer->write([](DatabaseConnection& c) {
    for (const char* tag : {"a", "b", "c"}) c.insert(original(sha(tag), QString(tag) + ".epub"));
    BookRecord kept = book("A", "Kept", sha("a"), at(1));
    BookRecord trashed = book("T", "Trashed", sha("b"), at(2));
    trashed.trashedAt = at(3);
    BookRecord removed = book("R", "Removed", sha("c"), at(2));
    removed.removedAt = at(4);
    for (const BookRecord& b : {kept, trashed, removed}) c.insert(b);
    c.insert(source(sha("a"), "A", at(1)));
    c.insert(source(sha("c"), "R", at(2)));
    c.insert(edition("E1", sha("c"), "k1", sha("p1"), at(5)));

    CollectionRecord late{"C2", "Later", 0, at(2), {}}, early{"C1", "Earlier", 0, at(1), {}},
        first{"C0", "First", -1, at(9), {}}, gone{"C3", "Gone", 0, at(1), at(2)};
    for (const CollectionRecord& col : {late, early, first, gone}) c.insert(col);
    c.insert(CollectionMemberRecord{"C3", "A", at(1), {}});

    ReaderRecord desk = reader("r1", "Desk", "x4", at(2));
    ReaderRecord old = reader("r0", "Old", "x3", at(1));
    ReaderRecord removedReader = reader("r9", "Gone", "x4", at(1));
    removedReader.removedAt = at(3);
    for (const ReaderRecord& r : {desk, old, removedReader}) c.insert(r);
    // Two observations of r1: the higher id counts even though it was observed earlier.
    c.insert(CatalogObservationRecord{{}, "r1", 7, 100, 200, at(10)});
    const qint64 older = c.lastInsertedRowId();
    c.insert(CatalogObservationRecord{{}, "r1", 8, 300, 400, at(9)});
    const qint64 newer = c.lastInsertedRowId();
    c.insert(entry(older, "aaaaaaaaaaaaaaaa", sha("p1")));
    c.insert(entry(newer, "bbbbbbbbbbbbbbbb", sha("p2")));
    c.insert(CatalogObservationRecord{{}, "r9", 1, 0, 0, at(2)});
    c.insert(position("P1", "r9", "cccccccccccccccc", 40, "Chapter 2", at(3)));
    ReaderPositionRecord stale = position("P2", "r1", "cccccccccccccccc", 10, "", at(2));
    stale.isCurrent = false;
    c.insert(stale);

    SavedItemRecord one = savedItem("S1", QString("A"), at(5));
    SavedItemRecord two = savedItem("S2", QString("A"), at(6));
    two.removedAt = at(7);
    SavedItemRecord loose = savedItem("S3", std::nullopt, at(7));
    for (const SavedItemRecord& s : {one, two, loose}) c.insert(s);
    c.insert(note("N1", "S1", "first", "here", at(5)));
    c.insert(note("N2", "S1", "second", "there", at(6)));
    NoteRevisionRecord superseded = note("N0", "S1", "zero", "here", at(4));
    superseded.superseded = true;
    c.insert(superseded);

    for (int i = 0; i < 25; ++i) {
      JobRecord done = job(QString("J%1").arg(i, 2, 10, QLatin1Char('0')), JobRecord::Kind::prepare,
                           JobRecord::State::complete, at(1));
      done.finishedAt = at(1 + i, 1);
      c.insert(done);
    }
    // Stored out of the order the queue takes them; the one it works on came last.
    c.insert(job("Q1", JobRecord::Kind::prepare, JobRecord::State::queued, at(2)));
    JobRecord urgent = job("Q5", JobRecord::Kind::prepare, JobRecord::State::queued, at(3));
    urgent.priority = 1;
    c.insert(urgent);
    c.insert(job("Q6", JobRecord::Kind::prepare, JobRecord::State::queued, at(1)));
    c.insert(job("Q2", JobRecord::Kind::prepare, JobRecord::State::running, at(4)));
    c.insert(job("Q3", JobRecord::Kind::prepare, JobRecord::State::failed, at(2)));
    c.insert(job("Q4", JobRecord::Kind::backup, JobRecord::State::queued, at(2)));
    c.insert(appearanceRow(Scope::book, "A", 21));
    c.insert(BookPlaceRecord{"A", {}, "aaaaaaaaaaaaaaaa", "0", 35, "Chapter 4", at(3), QString("r1"), {}, at(3)});
  });

  const LibrarySnapshot s = db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c); });
  EXPECT_EQ(ids(s.books), (std::vector<QString>{"A", "T"}));
  EXPECT_EQ(s.sources.size(), 2u) << "a removed book's sources stay";
  EXPECT_EQ(s.originals.size(), 3);
  ASSERT_EQ(s.editions.size(), 1u);
  ASSERT_NE(s.edition(sha("c"), "k1"), nullptr);
  EXPECT_EQ(s.edition(sha("c"), "k1")->id, "E1");
  EXPECT_EQ(ids(s.collections), (std::vector<QString>{"C0", "C1", "C2"}));
  EXPECT_EQ(s.members.size(), 1u) << "a member of a removed collection is still listed";
  EXPECT_EQ(ids(s.readers), (std::vector<QString>{"r0", "r1"}));
  ASSERT_TRUE(s.catalogs.contains("r1"));
  EXPECT_EQ(s.catalogs["r1"].observation.generation, 8);
  ASSERT_EQ(s.catalogs["r1"].entries.size(), 1u);
  EXPECT_EQ(s.catalogs["r1"].entries[0].deviceBookId, "bbbbbbbbbbbbbbbb");
  EXPECT_TRUE(s.catalogs.contains("r9")) << "a removed reader's newest observation stays";
  EXPECT_TRUE(s.catalogs["r9"].entries.empty());
  EXPECT_FALSE(s.catalogs.contains("r0"));
  EXPECT_EQ(ids(s.positions), (std::vector<QString>{"P1"}));
  EXPECT_EQ(s.savedCounts, (QHash<QString, qint64>{{"A", 1}}));
  // The running job first, then the waiting ones as the queue will take them.
  EXPECT_EQ(ids(s.activePreparations), (std::vector<QString>{"Q2", "Q5", "Q6", "Q1"}));
  ASSERT_EQ(s.recentJobs.size(), 20u);
  EXPECT_EQ(s.recentJobs.front().id, "J24");
  EXPECT_EQ(s.recentJobs.back().id, "J05");
  EXPECT_EQ(s.appearance.size(), 1u);
  EXPECT_EQ(s.places["A"].place, "Chapter 4");
  EXPECT_EQ(ids(s.saved), (std::vector<QString>{"S3", "S1"}));
  EXPECT_EQ(ids(s.noteHeads["S1"]), (std::vector<QString>{"N2", "N1"}));
  EXPECT_EQ(s.deviceBooks("r1").size(), 1u);
  EXPECT_EQ(s.deviceBooks("r1")[0].hash, sha("p2"));
  EXPECT_TRUE(s.deviceBooks("r0").empty());
}

// Every table a load reads, compared row for row.
void expectSameRows(const LibrarySnapshot& a, const LibrarySnapshot& b) {
  EXPECT_EQ(a.books, b.books);
  EXPECT_EQ(a.sources, b.sources);
  EXPECT_EQ(a.originals, b.originals);
  EXPECT_EQ(a.editions, b.editions);
  EXPECT_EQ(a.collections, b.collections);
  EXPECT_EQ(a.members, b.members);
  EXPECT_EQ(a.readers, b.readers);
  EXPECT_EQ(a.readerRemovals, b.readerRemovals);
  EXPECT_EQ(a.catalogs.keys(), b.catalogs.keys());
  for (auto it = a.catalogs.cbegin(); it != a.catalogs.cend(); ++it) {
    EXPECT_EQ(it->observation, b.catalogs.value(it.key()).observation);
    EXPECT_EQ(it->entries, b.catalogs.value(it.key()).entries);
  }
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.savedCounts, b.savedCounts);
  EXPECT_EQ(a.activePreparations, b.activePreparations);
  EXPECT_EQ(a.recentJobs, b.recentJobs);
  EXPECT_EQ(a.appearance, b.appearance);
  EXPECT_EQ(a.places, b.places);
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(a.noteHeads, b.noteHeads);
}

// A load over the previous snapshot takes its unchanged rows and never one that changed: each
// change below is seen exactly as a fresh load sees it, and the other books stay shared.
TEST(LibrarySnapshot, LoadOverThePreviousSeesEveryChangeAndSharesTheRest) {
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  db.writer->write([](DatabaseConnection& c) {
    for (int i = 0; i < 6; ++i) {
      const QString tag = QString("b%1").arg(i), id = QString("B%1").arg(i);
      c.insert(original(sha(tag), tag + ".epub"));
      c.insert(book(id, QString("Caf\u00e9 %1").arg(i), sha(tag), at(1 + i)));
      c.insert(source(sha(tag), id, at(1 + i)));
      EditionRecord e = edition("E" + id, sha(tag), "k1", sha("p" + tag), at(2));
      e.report = R"({"title": "Caf\u00e9"})";
      c.insert(e);
    }
    c.insert(reader("r1", "Desk", "x4", at(1)));
    c.insert(CatalogObservationRecord{{}, "r1", 1, 100, 200, at(3)});
    const qint64 observation = c.lastInsertedRowId();
    for (int i = 0; i < 3; ++i)
      c.insert(entry(observation, sha(QString("b%1").arg(i)).left(16), sha(QString("pb%1").arg(i))));
    c.insert(savedItem("S1", QString("B1"), at(5)));
    c.insert(note("N1", "S1", "first", "here", at(5)));
  });
  auto load = [&](const LibrarySnapshot* previous) {
    return db.writer->read([&](DatabaseConnection& c) {
      return previous ? LibrarySnapshot::load(c, *previous) : LibrarySnapshot::load(c);
    });
  };

  struct Change {
    const char* what;
    const char* sql;
  };
  const Change changes[] = {
      {"a title", "UPDATE book SET title = 'Cafe 2' WHERE id = 'B2'"},
      {"a title of the same length outside ASCII", "UPDATE book SET title = 'Caf\u00e8 3' WHERE id = 'B3'"},
      {"a reading state", "UPDATE book SET reading_status = 'finished' WHERE id = 'B0'"},
      {"a date by a millisecond", "UPDATE book SET added_at = '2025-03-05 12:00:00.001' WHERE id = 'B4'"},
      {"trashing, a value where there was none", "UPDATE book SET trashed_at = '2025-03-09 12:00:00.000' WHERE id = 'B5'"},
      {"a copy's content hash, in place", "UPDATE edition SET content_sha256 = 'c1' WHERE id = 'EB1'"},
      {"a copy's report", "UPDATE edition SET report = '{\"title\": \"Caf\u00e8\"}' WHERE id = 'EB2'"},
      {"the copy a reader holds", "UPDATE catalog_entry SET pack_sha256 = 'other' WHERE device_book_id LIKE 'b1%'"},
      {"a book gone from the middle", "UPDATE book SET removed_at = '2025-03-09 12:00:00.000' WHERE id = 'B2'"},
      {"a new book", "INSERT INTO book (id, title, added_at, updated_at, current_source) "
                     "SELECT 'B9', 'New', added_at, updated_at, current_source FROM book WHERE id = 'B1'"},
      {"a note's text", "UPDATE note_revision SET text = 'second' WHERE id = 'N1'"},
  };
  LibrarySnapshot previous = load(nullptr);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    db.writer->write([&](DatabaseConnection& c) { c.execute(change.sql); });
    const LibrarySnapshot reused = load(&previous);
    expectSameRows(reused, load(nullptr));
    previous = reused;
  }
  EXPECT_EQ(previous.books.back().id, "B9");

  // An unchanged book is the earlier row itself, texts and all; a changed one is read anew.
  db.writer->write([](DatabaseConnection& c) { c.execute("UPDATE book SET title = 'Changed' WHERE id = 'B4'"); });
  const LibrarySnapshot next = load(&previous);
  ASSERT_EQ(ids(next.books), ids(previous.books));
  for (std::size_t i = 0; i < next.books.size(); ++i) {
    SCOPED_TRACE(next.books[i].id.toStdString());
    EXPECT_EQ(next.books[i].title.isSharedWith(previous.books[i].title), next.books[i].id != "B4");
  }
  EXPECT_TRUE(next.editions.front().report.isSharedWith(previous.editions.front().report));
}

// A load over the previous snapshot reads again only the tables some write changed since, by
// their change counters read in the same transaction, and still equals a fresh load: every
// table's writes, cascades and replacements, writes of another connection, and a table whose
// counter lost a trigger (read every time) are seen.
TEST(LibrarySnapshot, LoadOverThePreviousReadsOnlyTheTablesThatChanged) {
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  db.writer->write([](DatabaseConnection& c) {
    for (const char* tag : {"a", "b"}) {
      c.insert(original(sha(tag), QString(tag) + ".epub"));
      c.insert(book(QString("B") + tag, QString("Book ") + tag, sha(tag), at(1)));
      c.insert(source(sha(tag), QString("B") + tag, at(1)));
      c.insert(edition(QString("E") + tag, sha(tag), "k1", sha(QString("p") + tag), at(2)));
    }
    c.insert(CollectionRecord{"C1", "Shelf", 0, at(1), {}});
    c.insert(CollectionMemberRecord{"C1", "Ba", at(1), {}});
    c.insert(reader("r1", "Desk", "x4", at(1)));
    c.insert(CatalogObservationRecord{{}, "r1", 1, 100, 200, at(3)});
    c.insert(entry(c.lastInsertedRowId(), sha("a").left(16), sha("pa")));
    c.insert(position("P1", "r1", sha("a").left(16), 40, "Chapter 2", at(3)));
    c.insert(savedItem("S1", QString("Ba"), at(5)));
    c.insert(note("N1", "S1", "first", "here", at(5)));
    c.insert(job("J1", JobRecord::Kind::prepare, JobRecord::State::queued, at(2)));
    c.insert(appearanceRow(Scope::book, "Ba", 21));
    c.insert(BookPlaceRecord{"Ba", {}, sha("a").left(16), "0", 35, "Chapter 4", at(3), QString("r1"), {}, at(3)});
  });
  PreparationReport report;
  report.hyphenated = {"en"};
  const QString hyphenated = QString::fromUtf8(report.toJson());
  auto setReport = [&](const char* id, const QString& text) {
    db.writer->write([&](DatabaseConnection& c) { c.execute("UPDATE edition SET report = ? WHERE id = ?", text, QString(id)); });
  };
  // A load and the tables it read, the change counters and the schema aside.
  auto load = [&](const LibrarySnapshot* previous, std::set<QString>* read = nullptr) {
    return db.writer->read([&](DatabaseConnection& c) {
      std::set<QString> tables;
      c.trackReads(&tables);
      LibrarySnapshot s = previous ? LibrarySnapshot::load(c, *previous) : LibrarySnapshot::load(c);
      c.trackReads(nullptr);
      for (const char* bookkeeping : {"table_version", "sqlite_master"}) tables.erase(bookkeeping);
      if (read) *read = tables;
      return s;
    });
  };
  auto write = [&](const char* sql) {
    return [&db, sql] { db.writer->write([&](DatabaseConnection& c) { c.executeScript(sql); }); };
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::set<QString> read;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}, {}},
      {"a title", write("UPDATE book SET title = 'Other' WHERE id = 'Bb'"), {"book"}},
      {"an original", write("UPDATE original SET missing_at = '2025-03-09 12:00:00.000' WHERE sha256 LIKE 'b%'"),
       {"original"}},
      {"a source", write("UPDATE book_source SET added_at = '2025-03-09 12:00:00.000' WHERE book_id = 'Bb'"),
       {"book_source"}},
      {"a new edition", write("INSERT INTO edition SELECT 'E2', source_sha256, 'k2', profile_id, geometry, options, "
                              "font_set, compiler, 'p2', pack_size, report, missing_glyphs, prepared_at, content_sha256, "
                              "hyphenated "
                              "FROM edition WHERE id = 'Ea'"),
       {"edition"}},
      {"a collection and a member", write("UPDATE collection SET name = 'Desk' WHERE id = 'C1'; "
                                          "DELETE FROM collection_member WHERE book_id = 'Ba'"),
       {"collection", "collection_member"}},
      {"a reader", write("UPDATE reader SET name = 'Study' WHERE id = 'r1'"), {"reader"}},
      {"a removal asked for", write("INSERT INTO reader_removal VALUES ('RR1', 'r1', 'aaaa', 'p', 1, 0, "
                                    "'2025-03-09 12:00:00.000', NULL)"),
       {"reader_removal"}},
      {"a catalog entry", write("UPDATE catalog_entry SET pack_sha256 = 'other'"), {"catalog_observation", "catalog_entry"}},
      {"an observation replaced, its entries gone with it",
       write("INSERT OR REPLACE INTO catalog_observation SELECT id, reader_id, 2, 1, 2, observed_at FROM catalog_observation"),
       {"catalog_observation", "catalog_entry"}},
      {"a position", write("UPDATE reader_position SET progress = 60"), {"reader_position"}},
      {"a saved item", write("UPDATE saved_item SET removed_at = '2025-03-09 12:00:00.000'"), {"saved_item"}},
      {"a note", write("UPDATE note_revision SET text = 'second'"), {"note_revision"}},
      {"an appearance upserted", write("INSERT INTO appearance (scope, subject, size, updated_at) VALUES "
                                       "('book', 'Ba', 18, '2025-03-09 12:00:00.000') "
                                       "ON CONFLICT (scope, subject) DO UPDATE SET size = excluded.size"),
       {"appearance"}},
      {"a job", write("UPDATE job SET state = 'complete', finished_at = '2025-03-09 12:00:00.000'"), {"job"}},
      {"a report that now says hyphenated", [&] { setReport("Eb", hyphenated); }, {"edition"}},
      // Written unlike the report only to show which one answers.
      {"an answer stored beside the report", write("UPDATE edition SET hyphenated = 0 WHERE id = 'Eb'"), {"edition"}},
      {"a place", write("UPDATE book_place SET place = 'Chapter 5'"), {"book_place"}},
      {"a book by a connection of its own",
       [&] {
         DatabaseConnection other(dir.filePath(AppDatabase::fileName), DatabaseConnection::Access::readWrite, 1000);
         other.executeScript("UPDATE book SET trashed_at = '2025-03-09 12:00:00.000' WHERE id = 'Ba'");
       },
       {"book"}},
      {"a book after its counter lost a trigger",
       write("DROP TRIGGER book_version_update; UPDATE book SET title = 'Unseen' WHERE id = 'Ba'"), {"book"}},
      {"nothing, with that table read every time", [] {}, {"book"}},
  };
  LibrarySnapshot previous = load(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    std::set<QString> read;
    const LibrarySnapshot reused = load(&previous, &read);
    EXPECT_EQ(read, c.read);
    expectSameRows(reused, load(nullptr));
    // Lookups and answers taken whole from the previous snapshot still answer for this one.
    for (const EditionRecord& e : reused.editions) {
      EXPECT_EQ(reused.edition(e.sourceSha256, e.preparationKey), &e);
      EXPECT_EQ(reused.reportHyphenated(e), e.hyphenated.value_or(HyphenatedReports::decode(e.report)))
          << e.id.toStdString();
    }
    previous = reused;
  }
  EXPECT_EQ(previous.books.front().title, "Unseen");
  EXPECT_EQ(previous.editions.size(), 3u);
}

// A small library whose large tables hold a few rows each: read in parts of two rows, they
// spread over spare readers as a library of thousands of books does.
void fillLibrary(DatabaseConnection& c, int books) {
  c.insert(reader("r1", "Desk", "x4", at(1)));
  for (int i = 0; i < books; ++i) {
    const QString tag = QString("b%1-").arg(i), id = QString("B%1").arg(i);
    c.insert(original(sha(tag), tag + ".epub"));
    BookRecord row = book(id, QString("Book %1").arg(i), sha(tag), at(1 + i % 9));
    if (i % 5 == 3) row.removedAt = at(20);
    c.insert(row);
    c.insert(source(sha(tag), id, at(1)));
    for (const char* key : {"k1", "k2"})
      c.insert(edition(QString("E%1%2").arg(i).arg(key), sha(tag), key, sha(QString("p%1%2").arg(i).arg(key)), at(2)));
    ReaderPositionRecord p = position(QString("P%1").arg(i), "r1", sha(tag).left(16), 10 * i, "Chapter 1", at(3));
    p.isCurrent = i % 4 != 1;
    c.insert(p);
  }
}

// The same library read inside a read block (its large tables split over spare readers) and on a
// connection of its own (everything there, in one statement a table).
struct TwoLoads {
  LibrarySnapshot split, alone;
  int readersOpened = 0;  // by the split load, its own included
};

TwoLoads loadBothWays(AppDatabase& db, const QString& folder) {
  TwoLoads loads;
  db.writer->closeReaders();
  loads.split = db.writer->read([](DatabaseConnection& c) { return LibrarySnapshot::load(c, LibrarySnapshot::empty(), 2); });
  loads.readersOpened = db.writer->openReaderCount();
  DatabaseConnection own(QDir(folder).filePath(AppDatabase::fileName), DatabaseConnection::Access::readOnly, 1000);
  own.executeScript("BEGIN");
  loads.alone = LibrarySnapshot::load(own, LibrarySnapshot::empty(), 2);
  own.executeScript("COMMIT");
  return loads;
}

void expectSameLookups(const LibrarySnapshot& s) {
  for (const EditionRecord& e : s.editions) EXPECT_EQ(s.edition(e.sourceSha256, e.preparationKey), &e);
  for (const OriginalRecord& o : s.originals) EXPECT_EQ(s.originals.value(o.sha256).fileName, o.fileName);
}

// A load split over spare readers reads exactly what one connection reads alone, whatever the
// shape of the tables: empty ones, gaps and far-apart rowids, a table whose counter lost a
// trigger (read on the block's own connection).
TEST(LibrarySnapshot, ALoadSplitOverSpareReadersEqualsOneOnOneConnection) {
  struct Case {
    const char* what;
    int books;
    const char* change;
    bool spread;  // spare readers were lent
  };
  const Case cases[] = {
      {"an empty catalog", 0, "", false},
      {"a library", 9, "", true},
      {"books without editions", 9, "DELETE FROM edition", true},
      {"gaps where rows went", 12,
       "DELETE FROM edition WHERE rowid % 3 = 0; DELETE FROM book_source WHERE rowid IN (2, 3, 4)", true},
      {"far-apart rowids",
       6,
       "INSERT INTO edition (rowid, id, source_sha256, preparation_key, profile_id, geometry, options, font_set, "
       "compiler, pack_sha256, pack_size, report, missing_glyphs, prepared_at, content_sha256) "
       "SELECT 4000000000000000000, 'far', source_sha256, 'k9', profile_id, geometry, options, "
       "font_set, compiler, pack_sha256, pack_size, report, missing_glyphs, prepared_at, content_sha256 FROM edition "
       "LIMIT 1; "
       // Too sparse to split: read on the block's own connection.
       "INSERT INTO original (rowid, sha256, size, file_name, format, imported_at) "
       "VALUES (-9000000000000000000, 'far', 1, 'far.epub', 'epub', '2025-03-01 12:00:00.000')",
       true},
      {"a counter without its trigger", 9, "DROP TRIGGER edition_version_insert", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    AppDatabase db = AppDatabase::open(dir.path());
    db.writer->write([&](DatabaseConnection& w) {
      fillLibrary(w, c.books);
      w.executeScript(c.change);
    });
    const TwoLoads loads = loadBothWays(db, dir.path());
    expectSameRows(loads.split, loads.alone);
    expectSameLookups(loads.split);
    EXPECT_EQ(loads.readersOpened > 1, c.spread);
  }
}

// A spare reader's transaction starts after the block's: rows a commit changed in between are
// never mixed in. Here the commit lands after the block's transaction started and before the
// load, so every spare reader sees it; one that sees a changed counter of a table it would read
// leaves that table to the block's connection.
TEST(LibrarySnapshot, ACommitBetweenTheBlockAndASpareReaderIsNotMixedIn) {
  const char* changes[] = {
      "UPDATE edition SET pack_size = 1 WHERE id = 'E3k1'",
      ("UPDATE book SET title = 'Changed' WHERE id = 'B2'; "
       "UPDATE book_source SET added_at = '2025-03-09 12:00:00.000' WHERE book_id = 'B1'"),
      "UPDATE reader_position SET progress = 99",
      "UPDATE original SET missing_at = '2025-03-09 12:00:00.000' WHERE sha256 LIKE 'b4-%'",
      "UPDATE collection SET name = 'none'",  // no table split: the spare readers' rows count
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    QTemporaryDir dir;
    AppDatabase db = AppDatabase::open(dir.path());
    db.writer->write([&](DatabaseConnection& w) { fillLibrary(w, 9); });
    const LibrarySnapshot before = loadBothWays(db, dir.path()).alone;
    db.writer->closeReaders();
    const LibrarySnapshot loaded = db.writer->read([&](DatabaseConnection& c) {
      c.fetchValue<qint64>("SELECT COUNT(*) FROM table_version");  // the block's transaction starts here
      db.writer->write([&](DatabaseConnection& w) { w.executeScript(change); });
      return LibrarySnapshot::load(c, LibrarySnapshot::empty(), 2);
    });
    EXPECT_GT(db.writer->openReaderCount(), 1) << "spare readers were lent";
    expectSameRows(loaded, before);
    const TwoLoads after = loadBothWays(db, dir.path());
    expectSameRows(after.split, after.alone);
  }
}

// Every reader out (the block's own and four more): the load runs on the block's connection
// alone rather than waiting for a reader.
TEST(LibrarySnapshot, ALoadWithEveryReaderBusyRunsOnItsOwnConnection) {
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  db.writer->write([&](DatabaseConnection& w) { fillLibrary(w, 9); });
  const LibrarySnapshot alone = loadBothWays(db, dir.path()).alone;
  const LibrarySnapshot loaded = db.writer->read([&](DatabaseConnection& c) {
    std::vector<DatabasePool::SpareReader> busy;
    while (auto spare = db.writer->trySpareReader()) busy.push_back(std::move(*spare));
    EXPECT_EQ(busy.size(), std::size_t(db.writer->configuration().maximumReaders - 1));
    return LibrarySnapshot::load(c, LibrarySnapshot::empty(), 2);
  });
  expectSameRows(loaded, alone);
}

// An observation of the snapshot fetches again after a commit to a table only spare readers
// read: the block's connection reads the change counters, which every such commit writes.
TEST(LibrarySnapshot, AnObservedSplitLoadSeesCommitsToTablesReadOnSpareReaders) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  AppDatabase db = AppDatabase::open(dir.path());
  db.writer->write([&](DatabaseConnection& w) { fillLibrary(w, 9); });
  QObject context;
  std::vector<qint64> packSizes;
  DatabaseObservation observation = db.writer->observe<qint64>(
      &context,
      [&](DatabaseConnection& c) {
        const LibrarySnapshot s = LibrarySnapshot::load(c, LibrarySnapshot::empty(), 2);
        return s.edition(sha("b3-"), "k1")->packSize;
      },
      [&](qint64 size) { packSizes.push_back(size); });
  auto waitFor = [&](std::size_t count) {
    const QDeadlineTimer deadline(10'000);
    while (packSizes.size() < count && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return packSizes.size() >= count;
  };
  ASSERT_TRUE(waitFor(1));
  db.writer->write([](DatabaseConnection& w) { w.execute("UPDATE edition SET pack_size = 7 WHERE id = 'E3k1'"); });
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(packSizes.back(), 7);
}

// Preparation keys as numbers: equal keys equal numbers in the snapshot, and a planner numbers a
// key no edition has after them; an edition is found by its key's number, the earliest row first,
// for the snapshot's books and for a book built apart.
TEST(LibrarySnapshot, KeyNumbersFindTheEditionOfAKey) {
  LibrarySnapshot s;
  s.books = {book("B1", "One", sha("s"), at(1))};
  s.editions = {edition("E1", sha("s"), "k1", sha("p1"), at(1)), edition("E2", sha("t"), "k1", sha("p2"), at(1)),
                edition("E3", sha("s"), "k2", sha("p3"), at(1)), edition("E4", sha("s"), "k1", sha("p4"), at(1))};
  s.index();
  ASSERT_EQ(s.keyCount(), 2);
  EXPECT_EQ(s.keyNumber("k1"), s.editionKeyNumber(0));
  EXPECT_EQ(s.editionKeyNumber(1), s.editionKeyNumber(0));
  EXPECT_NE(s.editionKeyNumber(2), s.editionKeyNumber(0));
  EXPECT_EQ(s.keyNumber("k9"), -1);
  EXPECT_EQ(s.editionPositions(sha("s")), (std::vector<qsizetype>{0, 2, 3}));

  const CopyPlanner copies(s, EngineIdentity{16, "0123456789abcdef"});
  const int k1 = copies.keyNumber("k1"), k9 = copies.keyNumber("k9");
  EXPECT_EQ(k1, s.keyNumber("k1"));
  EXPECT_GE(k9, s.keyCount());
  EXPECT_EQ(copies.keyNumber("k9"), k9);
  EXPECT_NE(copies.keyNumber("k8"), k9);
  copies.learnBooks({&s.books[0]});
  const BookRecord apart = book("B2", "Two", sha("s"), at(1));
  for (const BookRecord* b : {static_cast<const BookRecord*>(&s.books[0]), &apart}) {
    SCOPED_TRACE(b->id.toStdString());
    ASSERT_NE(copies.edition(*b, k1), nullptr);
    EXPECT_EQ(copies.edition(*b, k1)->id, "E1");
    EXPECT_EQ(copies.edition(*b, copies.keyNumber("k2"))->id, "E3");
    EXPECT_EQ(copies.edition(*b, k9), nullptr);
    EXPECT_EQ(copies.readerBookId(*b), sha("s").left(16));
  }
}

TEST(LibrarySnapshot, SameContentAndReadMetadata) {
  LibrarySnapshot s;
  EditionRecord current = edition("E2", sha("s"), "k2", sha("p2"), at(6));
  current.contentSha256 = sha("c");
  EditionRecord older = edition("E1", sha("s"), "k1", sha("p1"), at(5));
  older.contentSha256 = sha("c");
  EditionRecord bare = edition("E3", sha("t"), "k3", sha("p3"), at(5));
  PreparationReport report;
  report.title = "The Book";
  report.authors = "Ann Lee";
  report.sortAuthor = "Lee, Ann";
  current.report = QString::fromUtf8(report.toJson());
  s.editions = {older, current, bare};
  s.index();

  EXPECT_TRUE(s.holdsSameContent(sha("p1"), current));
  EXPECT_TRUE(s.holdsSameContent(sha("p2"), current));
  EXPECT_FALSE(s.holdsSameContent(sha("p9"), current));
  EXPECT_TRUE(s.holdsSameContent(sha("p3"), bare));
  EXPECT_FALSE(s.holdsSameContent(sha("p1"), bare));

  const auto metadata = s.readMetadata(book("B", "x", sha("s"), at(1)));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(*metadata, (LibrarySnapshot::ReadMetadata{"The Book", "The Book", "Ann Lee", "Lee, Ann"}));
  // The newest edition decides, even when its report doesn't decode.
  s.editions.push_back(edition("E4", sha("s"), "k4", sha("p4"), at(7)));
  s.index();
  EXPECT_EQ(s.readMetadata(book("B", "x", sha("s"), at(1))), std::nullopt);
  EXPECT_EQ(s.readMetadata(book("B", "x", sha("none"), at(1))), std::nullopt);

  const LibrarySnapshot& empty = LibrarySnapshot::empty();
  EXPECT_EQ(empty.edition(sha("s"), "k2"), nullptr);
  EXPECT_FALSE(empty.holdsSameContent(sha("p9"), bare));
  EXPECT_TRUE(empty.deviceBooks("r1").empty());
}

TEST(LibrarySnapshot, AppearanceTakesEachFieldFromTheMostSpecificRow) {
  const DeviceProfile& x4 = *DeviceProfile::profile(QStringLiteral("x4"));
  const ReaderRecord desk = reader("r1", "Desk", "x4", at(1));
  using M = PrepareOptions::Margins;
  using F = PrepareOptions::Footer;
  struct Case {
    const char* name;
    std::vector<AppearanceRecord> rows;
    bool withReader;
    PartialAppearance expected;
  };
  const std::vector<Case> cases{
      {"no rows", {}, true, {}},
      {"small size reads as 14", {appearanceRow(Scope::profile, "x4", 12)}, true, {14, {}, {}}},
      {"large size passes",  {appearanceRow(Scope::profile, "x4", 40)}, true, {40, {}, {}}},
      {"fields from different scopes",
       {appearanceRow(Scope::book, "B", {}, "wide"), appearanceRow(Scope::bookReader, "B/r1", 21),
        appearanceRow(Scope::reader, "r1", {}, {}, "none"), appearanceRow(Scope::profile, "x4", 24, "narrow", "page")},
       true,
       {21, M::wide, F::none}},
      {"reader rows ignored without a reader",
       {appearanceRow(Scope::reader, "r1", 24), appearanceRow(Scope::bookReader, "B/r1", 21)}, false, {}},
      {"another reader's book row ignored", {appearanceRow(Scope::bookReader, "B/r2", 21)}, true, {}},
      {"footer text is case-sensitive",
       {appearanceRow(Scope::book, "B", {}, {}, "Hairline"), appearanceRow(Scope::profile, "x4", {}, {}, "hairline")},
       true,
       {{}, {}, F::hairline}},
      {"first row of a scope and subject wins",
       {appearanceRow(Scope::book, "B", 18), appearanceRow(Scope::book, "B", 24)}, true, {18, {}, {}}},
  };
  for (const Case& c : cases) {
    LibrarySnapshot s;
    s.appearance = c.rows;
    s.index();
    EXPECT_EQ(s.resolvedAppearance("B", c.withReader ? &desk : nullptr, x4), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vesk::library
