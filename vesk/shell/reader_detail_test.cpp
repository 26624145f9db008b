#include "vesk/shell/reader_detail.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "vesk/database/app_database.h"
#include "vesk/database/database_pool.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/library_assembler.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/sync/reader_set.h"

namespace vesk::shell {
namespace {

using library::CopyStatus;
using library::ReaderContent;

// The prototype's library: "myvesk" holds two books put on here, a book since taken off and a
// hand copy; "R-desk" has never been read.
class ReaderDetailTest : public ::testing::Test {
 protected:
  ReaderDetailTest()
      : sample(library::Scenario::everyday, QDateTime(QDate(2026, 5, 4), QTime(9, 30), QTimeZone::utc())),
        database(AppDatabase::open(sample.location().root)),
        snapshot(database.writer->read([](DatabaseConnection& c) { return library::LibrarySnapshot::load(c); })) {
    const library::LibraryAssembler assembler{snapshot, QDateTime::currentDateTimeUtc(), std::nullopt, {}, {},
                                              {}, hasPack, library::Calendar::current(),
                                              library::EngineIdentity::current(), forecaster};
    readers = assembler.readers();
    books = assembler.books();
  }
  library::Reader reader(const QString& id) const {
    for (const auto& r : readers)
      if (r.id == id) return r;
    return {};
  }

  PrototypeLibrary sample;
  AppDatabase database;
  library::LibrarySnapshot snapshot;
  sync::ReaderSetForecaster forecaster;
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
  EXPECT_EQ(detail->total, 512LL * 1024 * 1024) << "recorded capacity while away";

  struct Row {
    QString title;
    CopyStatus status;
    QString state;
    bool device;
  };
  std::vector<Row> rows;
  for (const ReaderContent& c : detail->contents)
    rows.push_back({c.title, c.status, c.state, c.tags.contains(ReaderContent::Tag::device)});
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

TEST_F(ReaderDetailTest, UnknownAndNeverReadReaders) {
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
  const auto connected = ReaderDetail::build(reader("R-desk"), snapshot, live, books, hasPack);
  EXPECT_TRUE(connected->connected);
  EXPECT_EQ(connected->free, 1000);
  EXPECT_EQ(connected->firmware, "2.0.0");
  EXPECT_EQ(connected->generation, 0u) << "never from the live capabilities";
}

TEST(ReaderDetailPlaceTest, PlaceText) {
  library::ReadingPlace place;
  place.progress = 40;
  EXPECT_EQ(ReaderDetail::placeText(place), "40%");
  place.place = "Two";
  EXPECT_EQ(ReaderDetail::placeText(place), "Two · 40%");
}

}  // namespace
}  // namespace vesk::shell
