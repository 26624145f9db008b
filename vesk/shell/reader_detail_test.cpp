/*
 * Checks how a reader's page is put together, at two levels. The fixture opens the sample
 * library's database, loads one snapshot from it and has the assembler derive readers and books,
 * which its tests pass to ReaderDetail::build. The other tests call the static helpers with values
 * built by hand and need neither an application nor a database. A snapshot is a picture of its
 * moment, so the test that writes to the database loads a new one before it builds the page again.
 */
#include "vesk/shell/reader_detail.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimeZone>

#include "vesk/database/app_database.h"
#include "vesk/database/database_pool.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/library_assembler.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/sync/reader_set.h"
#include "vesk/sync/reader_store.h"

namespace vesk::shell {
namespace {

using library::CopyStatus;
using library::ReaderContent;

// The prototype's library: "myvesk" holds two books put on here, a book since taken off and a
// hand copy; "R-desk" has never been read.
class ReaderDetailTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, and each step here needs the one
  // before it: the application needs argc and argv, the database needs the sample's location, and
  // the snapshot needs the database's writer. Moving a declaration would change that order,
  // whatever this list says.
  ReaderDetailTest()
      : app(argc, argv),
        sample(library::Scenario::everyday, QDateTime(QDate(2026, 5, 4), QTime(9, 30), QTimeZone::utc())),
        database(AppDatabase::open(sample.location().root)),
        snapshot(database.writer->read([](DatabaseConnection& c) { return library::LibrarySnapshot::load(c); })) {
    // Built in the body because it takes hasPack and forecaster, which are declared after the
    // snapshot and are ready by now.
    const library::LibraryAssembler assembler{snapshot, QDateTime::currentDateTimeUtc(), std::nullopt, {}, {},
                                              {}, hasPack, library::Calendar::current(),
                                              library::EngineIdentity::current(), forecaster};
    readers = assembler.readers();
    books = assembler.books();
  }
  // An id that isn't in the list gives a default reader. build then finds no record for it, so a
  // mistyped id shows up at the ASSERT_TRUE that follows.
  library::Reader reader(const QString& id) const {
    for (const auto& r : readers)
      if (r.id == id) return r;
    return {};
  }

  // The assembler maps over Qt's shared thread pool, which is gone once an earlier test's
  // application has ended: this test keeps one of its own.
  int argc = 1;
  // Four letters and the terminating zero. QCoreApplication keeps referring to argc and argv for
  // as long as it lives, so they are members declared before it and not locals of the constructor.
  char name[5] = "test";
  char* argv[1] = {name};
  QCoreApplication app;
  PrototypeLibrary sample;
  AppDatabase database;
  library::LibrarySnapshot snapshot;
  sync::ReaderSetForecaster forecaster;
  // Answers yes for whatever it is asked, so a missing pack plays no part in these results.
  library::HasPack hasPack = [](const QString&) { return true; };
  std::vector<library::Reader> readers;
  std::vector<library::Book> books;
};

TEST_F(ReaderDetailTest, ContentsOfAReaderThatIsAway) {
  const auto detail = ReaderDetail::build(reader("myvesk"), snapshot, std::nullopt, books, hasPack);
  ASSERT_TRUE(detail);
  EXPECT_FALSE(detail->connected);
  EXPECT_EQ(detail->deviceIDShort, "…f60718");
  EXPECT_EQ(detail->generation, 7u);
  // 512 MiB, or 536870912 bytes. With no live capabilities passed in, the figure has to come from
  // what the library recorded.
  EXPECT_EQ(detail->total, 512LL * 1024 * 1024) << "recorded capacity while away";

  // Keeps just the fields compared below, with the tags reduced to whether the device tag is
  // there.
  struct Row {
    QString title;
    CopyStatus status;
    QString state;
    bool device;
  };
  std::vector<Row> rows;
  for (const ReaderContent& c : detail->contents)
    rows.push_back({c.title, c.status, c.state, c.tags.contains(ReaderContent::Tag::device)});
  // Stops the test here on a wrong count, as the lines below index rows 0 to 3. They also fix the
  // order of the contents: the expected titles ascend.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].title, "A book from elsewhere");
  EXPECT_EQ(rows[0].status, CopyStatus::kept);
  EXPECT_EQ(rows[0].state, "Kept · added by hand");
  EXPECT_TRUE(rows[0].device);
  EXPECT_EQ(rows[1].title, "Small River Essays");
  EXPECT_EQ(rows[1].status, CopyStatus::remove) << "taken off readers";
  EXPECT_EQ(rows[1].state, "Comes off at next sync");
  EXPECT_EQ(rows[2].title, "The Cartographer’s Daughter");
  EXPECT_EQ(rows[2].status, CopyStatus::on);
  EXPECT_EQ(rows[3].title, "The Lighthouse Keeper");
}

// The hand copy is one of the reader's books, in the count after a sync and, asked off, among
// the copies to take off, once each.
TEST_F(ReaderDetailTest, AHandCopyIsCountedOnce) {
  const auto before = ReaderDetail::build(reader("myvesk"), snapshot, std::nullopt, books, hasPack);
  ASSERT_TRUE(before);
  int staying = 0;
  // The comparison counts as 0 or 1, so this adds up the copies that remain after the sync.
  for (const ReaderContent& c : before->contents) staying += c.status != CopyStatus::remove;
  int added = 0;
  // The plan's additions include newer versions of books the reader already holds. Those replace a
  // copy and leave the number of books as it is, so isUpdate filters them out before the sum is
  // compared with booksAfter.
  for (const auto& wanted : before->forecast.plan.add) added += !before->forecast.plan.isUpdate(wanted, before->forecast.held);
  EXPECT_EQ(before->forecast.plan.removalCount(), 1);
  EXPECT_EQ(before->booksAfter, staying + added);

  const QString hand = QStringLiteral("9e8d7c6b5a493827");
  ASSERT_TRUE(database.writer->write([&](DatabaseConnection& c) {
    return sync::ReaderStore::setRemoval(c, true, "myvesk", hand, QDateTime::currentDateTimeUtc());
  }));
  // The fixture's snapshot was loaded before the write and doesn't show it. The readers and books
  // passed below are still the old ones, so the removal can reach the page through this new
  // snapshot alone.
  const auto removed = database.writer->read([](DatabaseConnection& c) { return library::LibrarySnapshot::load(c); });
  const auto after = ReaderDetail::build(reader("myvesk"), removed, std::nullopt, books, hasPack);
  ASSERT_TRUE(after);
  int leaving = 0;
  for (const ReaderContent& c : after->contents) leaving += c.status == CopyStatus::remove;
  // The book already taken off, plus the hand copy. Removals go from 1 to 2 while booksAfter drops
  // by 1; a hand copy counted twice would break one of these figures.
  EXPECT_EQ(leaving, 2);
  EXPECT_EQ(after->forecast.plan.removalCount(), 2);
  EXPECT_EQ(after->booksAfter, before->booksAfter - 1);
}

TEST_F(ReaderDetailTest, UnknownAndNeverReadReaders) {
  // No record in the snapshot has this id, so there is no page at all. That differs from the
  // recorded reader below, which gets a page with empty figures because it was never read.
  library::Reader ghost;
  ghost.id = "nobody";
  EXPECT_FALSE(ReaderDetail::build(ghost, snapshot, std::nullopt, books, hasPack));

  const auto desk = ReaderDetail::build(reader("R-desk"), snapshot, std::nullopt, books, hasPack);
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->generation, 0u);
  EXPECT_FALSE(desk->observedAt);
  EXPECT_TRUE(desk->contents.empty());
  EXPECT_EQ(desk->free, 0);

  ReaderCapabilities live;
  live.free = 1000;
  live.total = 4000;
  live.firmware = "2.0.0";
  // Same reader and snapshot as for desk. The capabilities are the sole difference, so the changed
  // values below come from them.
  const auto connected = ReaderDetail::build(reader("R-desk"), snapshot, live, books, hasPack);
  EXPECT_TRUE(connected->connected);
  EXPECT_EQ(connected->free, 1000);
  EXPECT_EQ(connected->firmware, "2.0.0");
  EXPECT_EQ(connected->generation, 0u) << "never from the live capabilities";
}

TEST(ReaderDetailPlaceTest, PlaceText) {
  library::ReadingPlace place;
  // With the place left empty, the result must have no separator in front of the percentage.
  place.progress = 40;
  EXPECT_EQ(ReaderDetail::placeText(place), "40%");
  place.place = "Two";
  EXPECT_EQ(ReaderDetail::placeText(place), "Two · 40%");
}


// One copy on the reader against the library and the plan: the first matching row decides.
TEST(ReaderDetailContentTest, RowsInTheirOrder) {
  // The place belongs to r1, the reader id the loop passes to content, so the cases with a library
  // book show "Chapter 3 · 12%". The variants below are copies that change one field each.
  library::Book book;
  book.id = "b1";
  book.title = "Moby-Dick";
  book.author = "Herman Melville";
  library::ReadingPlace place;
  place.readerID = "r1";
  place.place = "Chapter 3";
  place.progress = 12;
  book.places = {place};
  library::Book finished = book;
  finished.status = library::ReadingStatus::finished;
  library::Book boxes = book;
  // The last character takes two UTF-16 units, so the string's size is 4. The expected "3 letters"
  // holds only if characters are counted and not units.
  boxes.missingGlyphs = QStringLiteral("ऄ\u00e9\U0001F600");  // three characters, more code units

  const QString id = "0123456789abcdef";
  DeviceBook plain{id, 10, {}, true, true, false, false};
  // Each variant sets one flag on a copy of plain, so a differing result can be traced to that
  // flag.
  DeviceBook hand = plain;
  hand.handCopy = true;
  DeviceBook unreadable = plain;
  unreadable.unreadable = true;
  const ReaderDetail::Plans none;
  // The sets are given by position: updates, removals, notFitting. They share one type, so
  // reordering the fields of Plans would still compile and quietly change what these cases test.
  const ReaderDetail::Plans removed{{}, {id}, {}};
  const ReaderDetail::Plans updated{{id}, {}, {}};
  const ReaderDetail::Plans tooBig{{}, {}, {id}};
  using Tag = ReaderContent::Tag;

  // The number that starts a name is the row expected to decide. A null book stands for a copy the
  // library doesn't know.
  struct Case {
    const char* name;
    DeviceBook entry;
    const library::Book* book;
    ReaderDetail::Plans plans;
    QString title, author;
    CopyStatus status;
    QString state, place;
    QSet<Tag> tags;
  };
  // Some cases match two rows on purpose, to pin their order. An unreadable copy that is also in
  // removals comes off when the library doesn't know it, but asks for attention when it does.
  const Case cases[] = {
      {"1 foreign hand copy removed", hand, nullptr, removed, "A book from elsewhere", "Copied onto the card by hand",
       CopyStatus::remove, "Comes off at next sync", "—", {Tag::device}},
      {"1 removed beats unreadable", unreadable, nullptr, removed, "A book from elsewhere",
       "Put here by another computer", CopyStatus::remove, "Comes off at next sync", "—", {Tag::device}},
      {"2 unreadable, unknown", unreadable, nullptr, none, "A book vesk can’t name", "", CopyStatus::attention,
       "Can’t be read by this reader’s vesk", "—", {Tag::device}},
      {"2 unreadable library book, even when removed", unreadable, &book, removed, "Moby-Dick", "Herman Melville",
       CopyStatus::attention, "Can’t be read by this reader’s vesk", "Chapter 3 · 12%", {}},
      {"3 foreign, kept", plain, nullptr, none, "A book from elsewhere", "Put here by another computer",
       CopyStatus::kept, "Kept · not from this library", "—", {Tag::device}},
      {"3 hand copy, kept", hand, nullptr, none, "A book from elsewhere", "Copied onto the card by hand",
       CopyStatus::kept, "Kept · added by hand", "—", {Tag::device}},
      {"4 removed", plain, &book, removed, "Moby-Dick", "Herman Melville", CopyStatus::remove,
       "Comes off at next sync", "Chapter 3 · 12%", {}},
      {"5 updated", plain, &book, updated, "Moby-Dick", "Herman Melville", CopyStatus::update,
       "Older copy · updates at next sync", "Chapter 3 · 12%", {Tag::older}},
      {"6 newer doesn't fit", plain, &book, tooBig, "Moby-Dick", "Herman Melville", CopyStatus::update,
       "Older copy · the new one doesn’t fit", "Chapter 3 · 12%", {Tag::older}},
      {"7 missing letters", plain, &boxes, none, "Moby-Dick", "Herman Melville", CopyStatus::attention,
       "3 letters show as boxes", "Chapter 3 · 12%", {}},
      {"8 finished", plain, &finished, none, "Moby-Dick", "Herman Melville", CopyStatus::on, "On reader · finished",
       "Chapter 3 · 12%", {}},
      {"8 on reader", plain, &book, none, "Moby-Dick", "Herman Melville", CopyStatus::on, "On reader",
       "Chapter 3 · 12%", {}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message, since the checks below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    const ReaderContent got = ReaderDetail::content(c.entry, c.book, c.plans, "r1");
    EXPECT_EQ(got.id, id);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.author, c.author);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.place, c.place);
    EXPECT_EQ(got.tags, c.tags);
  }
  // A place on another reader doesn't count.
  EXPECT_EQ(ReaderDetail::content(plain, &book, none, "r2").place, "—");
}

// Figures no reader reports are clamped, not wrapped round.
TEST(ReaderDetailContentTest, RecordedFiguresOutOfRangeAreClamped) {
  library::LibrarySnapshot snapshot;
  ReaderRecord record;
  record.id = "r1";
  // Matches no known profile; the expected profile number and geometry are then both 1.
  record.profileId = "no-such-model";
  library::LibrarySnapshot::Catalog catalog;
  // 4294967301, five more than 32 bits can count. Wrapping would give a believable 5, clamping
  // gives 0xFFFFFFFF. The cast comes first because shifting a 32-bit int by 32 is undefined.
  catalog.observation.generation = (qint64(1) << 32) + 5;
  // Below zero must become 0; turned into an unsigned number it would read as a huge amount of
  // free space. The total of 100 is in range and passes unchanged.
  catalog.observation.freeBytes = -7;
  catalog.observation.totalBytes = 100;
  CatalogEntryRecord big;
  big.deviceBookId = "0123456789abcdef";
  // The low 32 bits are all zero, so a wrapped size would look like an empty book.
  big.size = (qint64(1) << 33);
  big.committed = true;
  catalog.entries = {big};
  snapshot.catalogs.insert("r1", catalog);
  const ReaderCapabilities caps = ReaderDetail::recordedCapabilities(record, snapshot);
  EXPECT_EQ(caps.generation, 0xFFFFFFFFu);
  EXPECT_EQ(caps.free, 0u);
  EXPECT_EQ(caps.total, 100u);
  EXPECT_EQ(caps.profileNum, 1);
  EXPECT_EQ(caps.geometry, 1);
  // Guards the call to front below, which is undefined on an empty list. The size is clamped on
  // this path, through the snapshot's deviceBooks, and not in the capabilities.
  ASSERT_EQ(snapshot.deviceBooks("r1").size(), 1u);
  EXPECT_EQ(snapshot.deviceBooks("r1").front().size, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vesk::shell
