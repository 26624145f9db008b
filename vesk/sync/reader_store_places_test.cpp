/*
 * Sends hand-built pages of reader events through recordState and reads the tables back to check
 * places, reading status, saved items and the cursor. The fixture holds two readers and one book
 * whose edition has a small table of contents, and the helpers build events and pages that share
 * one epoch. The clock is set by hand, because the time a page is kept serves as a reading time
 * and as a status date. Within a test the steps build on each other's rows, so their order
 * matters.
 */
#include "vesk/database/book_place_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/reader_event_record.h"
#include "vesk/database/saved_item_record.h"
#include "vesk/library/preparation_report.h"
#include "vesk/links/state_decoder.h"
#include "vesk/sync/sync_test_library.h"

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;
using EventKind = links::ReaderEvent::Kind;
using links::ReaderEvent;

// The first sixteen characters of the source hash, the id under which bookSource must find the
// book.
const QString kBook = sha("e").left(16);  // Emma's reader book id
const QString kStray = "5555555555555555";  // a reader book the library doesn't hold

std::uint32_t stamp(const QDateTime& t) { return static_cast<std::uint32_t>(t.toSecsSinceEpoch()); }

// Leaves out epoch and sequence number, since recordState makes no key for positions. Without
// readAt the event carries no stamp at all.
ReaderEvent position(const QString& book, const std::string& anchor, int progress,
                     std::optional<QDateTime> readAt = {}, std::vector<std::string> bookmarks = {}) {
  ReaderEvent e;
  e.kind = EventKind::position;
  e.book = book.toStdString();
  e.anchor = anchor;
  e.progress = progress;
  if (readAt) e.readAt = stamp(*readAt);
  e.bookmarks = std::move(bookmarks);
  e.line = "position " + anchor;
  return e;
}

// The epoch is fixed, so on one reader the sequence number alone sets events apart. The anchor is
// part of the line, so reusing a number with another anchor makes a conflicting event.
ReaderEvent marked(EventKind kind, const QString& book, const std::string& anchor, std::uint32_t seq) {
  ReaderEvent e;
  e.kind = kind;
  e.book = book.toStdString();
  e.anchor = anchor;
  e.seq = seq;
  e.epoch = "00000000000000aa";
  e.line = std::string(links::ReaderEvent::raw(kind)) + " " + anchor + " " + std::to_string(seq);
  return e;
}

// Gives each test readers R and S, the book Emma as B1 and an edition with three contents entries.
class ReaderPlaces : public testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    addReader("R", "Desk");
    addReader("S", "Pocket");
    addBook("B1", "Emma", "e");
    library::PreparationReport report;
    // Section 2.1 is nested and starts after Chapter 2, so an anchor past 1800 shows whether the
    // top-level title is preferred.
    report.contents = {{"Chapter 1", 0, "0"}, {"Chapter 2", 0, "1000"}, {"Section 2.1", 1, "1800"}};
    // The edition must carry the book's source hash, because placeText looks the report up by it.
    EditionRecord edition = library::testrows::edition("E1", sha("e"), "key", sha("pe"), at(1));
    edition.report = QString::fromUtf8(report.toJson());
    write([&](DatabaseConnection& db) { db.insert(edition); });
  }
  // Keeps the events as one page. The offset is a parameter so that a test can see whether a
  // refused page moved the cursor.
  QSet<QString> keep(std::vector<ReaderEvent> events, const QString& reader = "R", std::uint32_t offset = 10) {
    links::StateSnapshot page;
    page.events = std::move(events);
    page.receipt.epoch = "00000000000000aa";
    page.receipt.offset = offset;
    page.receipt.generation = 3;
    return store_.recordState(page, reader);
  }
  // Rows kept at the same moment are ordered by rowid, that is, by insertion.
  std::vector<ReaderPositionRecord> positions() {
    return all<ReaderPositionRecord>("SELECT * FROM reader_position ORDER BY observed_at, rowid");
  }
  std::optional<BookPlaceRecord> place() {
    return read([](DatabaseConnection& db) { return db.fetchByKey<BookPlaceRecord>(QString("B1")); });
  }
  std::pair<QString, std::optional<QDateTime>> status() {
    const auto b = all<BookRecord>("SELECT * FROM book WHERE id = 'B1'");
    return {b[0].readingStatus, b[0].readingStatusAt};
  }
};

// Follows one book through a first place, a repeat, a move, a second reader and a book outside the
// library.
TEST_F(ReaderPlaces, KeepsAPlacePerReaderAndBook) {
  // recordPosition needs both an anchor and a progress, so either gap alone must leave no row.
  ReaderEvent noAnchor = position(kBook, "10", 5);
  noAnchor.anchor.reset();
  ReaderEvent noProgress = position(kBook, "10", 5);
  noProgress.progress.reset();
  EXPECT_TRUE(keep({noAnchor, noProgress}).isEmpty());
  EXPECT_TRUE(positions().empty());

  // First place without a reading time: the book's place, but no moved book.
  setTime(at(20, 12));
  // Hex 1f40 is 8000, past Chapter 2 at 4096 and Section 2.1 at 6144. Progress 42 also takes the
  // book from unread to reading, dated 12:00.
  EXPECT_TRUE(keep({position(kBook, "1f40", 42, {}, {"1a2b", "3c"})}).isEmpty());
  auto rows = positions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].place, "Chapter 2");
  EXPECT_EQ(rows[0].bookmarks, R"(["1a2b","3c"])");
  EXPECT_EQ(rows[0].sourceSha256, sha("e"));
  EXPECT_FALSE(rows[0].readAt);
  EXPECT_EQ(place()->positionId, rows[0].id);
  EXPECT_EQ(status(), std::make_pair(QString("reading"), std::optional<QDateTime>(at(20, 12))));

  // Same anchor read at 10:00, then reported again with 09:00: the later time stays.
  EXPECT_EQ(keep({position(kBook, "1f40", 42, at(20, 10))}), QSet<QString>{"B1"});
  setTime(at(20, 13));
  // The anchor is unchanged, so progress 50 is dropped, while the empty bookmark list does replace
  // the old one. The row still holds 10:00, equal to the book's place, so nothing moved.
  EXPECT_TRUE(keep({position(kBook, "1f40", 50, at(20, 9))}).isEmpty());
  rows = positions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].readAt, at(20, 10));
  EXPECT_EQ(rows[0].progress, 42);  // the same place keeps its progress
  EXPECT_EQ(rows[0].bookmarks, "[]");
  EXPECT_EQ(status().second, at(20, 12));  // status untouched

  // A new anchor without a reading time: read when the page was kept, and the book's place moves.
  setTime(at(21));
  // Hex 100 is 256, which lies earlier in the book than 1f40. The place still moves back there,
  // since time decides and not position.
  EXPECT_EQ(keep({position(kBook, "100", 100)}), QSet<QString>{"B1"});
  rows = positions();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].isCurrent);
  EXPECT_TRUE(rows[1].isCurrent);
  EXPECT_EQ(rows[1].readAt, at(21));
  EXPECT_EQ(rows[1].place, "Chapter 1");
  EXPECT_EQ(place()->anchor, "100");
  EXPECT_EQ(status().first, "finished");

  // Another reader with an earlier reading time keeps its own place only.
  EXPECT_TRUE(keep({position(kBook, "200", 30, at(20, 11))}, "S").isEmpty());
  EXPECT_EQ(place()->readerId, "R");
  EXPECT_EQ(status().first, "finished");  // finished never goes back

  // A book outside the library: the reader's place only.
  EXPECT_TRUE(keep({position(kStray, "10", 50, at(20, 11))}).isEmpty());
  EXPECT_EQ(positions().back().place, "");
  EXPECT_FALSE(positions().back().sourceSha256);
}

TEST_F(ReaderPlaces, StatusAndReadingTimeRules) {
  struct Case {
    int progress;
    QString before, after;
  };
  // Zero leaves a book unread, 130 counts as finished like 100, and paused isn't among the
  // statuses that may change.
  const std::vector<Case> cases = {{0, "unread", "unread"},       {42, "unread", "reading"}, {130, "reading", "finished"},
                                   {42, "paused", "paused"},      {100, "finished", "finished"}};
  // Each case needs a fresh anchor: a repeated one takes the unchanged-place path, which returns
  // before the status update.
  int anchor = 1;
  for (const Case& c : cases) {
    write([&](DatabaseConnection& db) { db.execute("UPDATE book SET reading_status = ?", c.before); });
    keep({position(kBook, std::to_string(anchor++), c.progress)});
    EXPECT_EQ(status().first, c.after) << c.progress << " " << c.before.toStdString();
  }

  const QDateTime now = at(20, 12);
  EXPECT_FALSE(ReaderStore::readerTime(std::nullopt, now));
  // One second under the floor is refused and the floor itself accepted; ahead of now the edge
  // lies between 300 and 301 seconds.
  EXPECT_FALSE(ReaderStore::readerTime(1577836799, now));
  EXPECT_EQ(ReaderStore::readerTime(1577836800, now), QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
  EXPECT_EQ(ReaderStore::readerTime(stamp(now) + 300, now), now.addSecs(300));
  EXPECT_FALSE(ReaderStore::readerTime(stamp(now) + 301, now));
}

// Looks anchors up first in the fixture's contents, then in contents without a top-level entry.
TEST_F(ReaderPlaces, PlaceTextFollowsTheContents) {
  const auto text = [&](const QString& anchor) {
    return read([&](DatabaseConnection& db) { return ReaderStore::placeText(db, sha("e"), anchor); });
  };
  EXPECT_EQ(text("1f40"), "Chapter 2");
  EXPECT_EQ(text("0"), "Chapter 1");
  EXPECT_EQ(text("xyz"), std::nullopt);
  library::PreparationReport report;
  // With no entry at depth 0 the second search decides. Hex 800 is 2048, between Part A at 1024
  // and Part B at 6144; hex 100 is 256, before both.
  report.contents = {{"Part A", 1, "400"}, {"Part B", 1, "1800"}};
  write([&](DatabaseConnection& db) { db.execute("UPDATE edition SET report = ?", QString::fromUtf8(report.toJson())); });
  EXPECT_EQ(text("800"), "Part A");
  EXPECT_EQ(text("100"), std::nullopt);
}

// Keeps the same page twice, then a conflicting one, to show that repeats add nothing and a
// conflict leaves nothing behind.
TEST_F(ReaderPlaces, KeepsEachEventOnceAndTheCursor) {
  ReaderEvent passage = marked(EventKind::passage, kBook, "", 1);
  // A passage is placed by its start and end, so the anchor set by the helper is taken away.
  passage.anchor.reset();
  passage.start = "1f40";
  passage.end = "1f80";
  passage.quote = "It is a truth";
  const std::vector<ReaderEvent> page = {passage, marked(EventKind::bookmark, kBook, "20", 2), position(kBook, "30", 10)};
  keep(page);
  keep(page);
  // Two and not three, because positions aren't logged as events.
  EXPECT_EQ(all<ReaderEventRecord>("SELECT * FROM reader_event").size(), 2u);
  // Anchors sort as text, so "1f40" comes before "20" and the passage is first.
  const auto items = all<SavedItemRecord>("SELECT * FROM saved_item ORDER BY start_anchor");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, "passage");
  EXPECT_EQ(items[0].place, "Chapter 2");
  EXPECT_EQ(items[0].prefix, "");
  EXPECT_EQ(items[0].originKey, "R000000000000000:00000000000000aa:1");  // the device id, epoch and seq
  EXPECT_EQ(positions().size(), 1u);

  const auto cursor = read([](DatabaseConnection& db) { return ReaderStore::cursor(db, "R"); });
  EXPECT_EQ(cursor, (links::LogCursor{"00000000000000aa", 10}));

  // Another line under a kept identity abandons the whole page.
  ReaderEvent changed = marked(EventKind::bookmark, kBook, "99", 2);
  // The bookmark numbered 3 is new and is inserted before the conflict throws. The count staying
  // at two and the offset at 10 show that the whole write was undone.
  EXPECT_THROW(keep({marked(EventKind::bookmark, kBook, "40", 3), changed}, "R", 20), links::StateDecoder::Failure);
  EXPECT_EQ(all<ReaderEventRecord>("SELECT * FROM reader_event").size(), 2u);
  EXPECT_EQ(read([](DatabaseConnection& db) { return ReaderStore::cursor(db, "R"); })->offset, 10u);
}

TEST_F(ReaderPlaces, EpochsAndKeys) {
  // Sixteen f's set every bit, which reads as -1 in a signed number. Seventeen digits don't fit
  // and give 0, like text that isn't hex.
  EXPECT_EQ(ReaderStore::storedEpoch(std::string(16, 'f')), -1);
  EXPECT_EQ(ReaderStore::storedEpoch(std::string("zz")), 0);
  EXPECT_EQ(ReaderStore::storedEpoch(std::nullopt), 0);
  EXPECT_EQ(ReaderStore::storedEpoch(std::string(17, '1')), 0);
  ReaderEvent bare;
  EXPECT_EQ(ReaderStore::eventKey("", bare), ":0");
  EXPECT_EQ(ReaderStore::eventKey("D", marked(EventKind::bookmark, kBook, "1", 17)), "D:00000000000000aa:17");
  write([](DatabaseConnection& db) {
    // Writes the signed values directly, so that cursor has to turn -1 and 255 back into sixteen
    // hex digits.
    db.execute("INSERT INTO reader_cursor (reader_id, epoch, offset) VALUES ('R', -1, 5), ('S', 255, 7)");
  });
  EXPECT_EQ(read([](DatabaseConnection& db) { return ReaderStore::cursor(db, "R"); })->epoch, std::string(16, 'f'));
  EXPECT_EQ(read([](DatabaseConnection& db) { return ReaderStore::cursor(db, "S"); })->epoch, "00000000000000ff");
}

TEST_F(ReaderPlaces, UnbookmarksOnlyTheReadersBookmarksOfThatBook) {
  addBook("B2", "Persuasion", "p");
  const QString other = sha("p").left(16), strayTwo = "6666666666666666";
  // Every bookmark uses anchor 20, so only the reader and the book can tell them apart. The two on
  // Emma have different sequence numbers and are separate items.
  keep({marked(EventKind::bookmark, kBook, "20", 1), marked(EventKind::bookmark, kBook, "20", 2),
        marked(EventKind::bookmark, other, "20", 3), marked(EventKind::bookmark, kStray, "20", 4),
        marked(EventKind::bookmark, strayTwo, "20", 5)});
  keep({marked(EventKind::bookmark, kBook, "20", 1)}, "S");
  ReaderEvent noAnchor = marked(EventKind::unbookmark, kBook, "", 9);
  // An unbookmark without an anchor must do nothing, not clear the book's bookmarks.
  noAnchor.anchor.reset();
  setTime(at(22));
  keep({noAnchor, marked(EventKind::unbookmark, kBook, "20", 10), marked(EventKind::unbookmark, kStray, "20", 11),
        marked(EventKind::unbookmark, kBook, "77", 12)});
  std::map<std::pair<QString, QString>, int> removed;  // (reader, book or reader book) → removed count
  for (const SavedItemRecord& item : all<SavedItemRecord>("SELECT * FROM saved_item")) {
    if (!item.removedAt) continue;
    EXPECT_EQ(item.removedAt, at(22));
    // Items from books outside the library have no book id, so they are counted under their origin
    // key, which ends in the sequence number.
    ++removed[{*item.readerId, item.bookId.value_or(item.originKey)}];
  }
  // Both of Emma's bookmarks on R and the stray book's; not Persuasion's, the other stray book's
  // or the other reader's.
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ((removed[{"R", "B1"}]), 2);
  EXPECT_EQ((removed[{"R", "R000000000000000:00000000000000aa:4"}]), 1);
}

}  // namespace
}  // namespace vesk::sync
