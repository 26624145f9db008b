/*
 * Exercises catalog observations and removal requests through a test library with two readers and
 * one book. The tests feed lists of device books through observe, ask for or cancel removals with
 * setRemoval, and then read the tables back. Day numbers serve as time stamps, so a stored date
 * shows which call wrote it. Order matters within a test, because a removal can be requested only
 * for a copy observed earlier.
 */
#include "vesk/database/catalog_entry_record.h"
#include "vesk/database/catalog_observation_record.h"
#include "vesk/sync/sync_test_library.h"

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;

// The size is fixed at 5000, so copies differ only in id, hash and the two flags, and a removal is
// never cleared here because of its size.
DeviceBook listed(const QString& id, const QString& hash, bool committed = true, bool handCopy = false) {
  return {id, 5000, hash, committed, true, handCopy, false};
}

class CatalogObservations : public testing::SyncLibrary {
 protected:
  // The second reader shows that pruning is limited to one reader, and the book gives a listed
  // copy something to match in the library.
  void SetUp() override {
    SyncLibrary::SetUp();
    addReader("R", "Desk");
    addReader("S", "Pocket");
    addBook("B1", "Emma", "e");
  }
  void observe(const QString& reader, const std::vector<DeviceBook>& books, int day = 20, std::uint32_t generation = 1,
               std::uint64_t free = 1000, std::uint64_t total = 2000) {
    write([&](DatabaseConnection& db) {
      ReaderStore::recordObservation(db, reader, generation, free, total, at(day), books);
    });
  }
  bool setRemoval(bool remove, const QString& book, int day = 21) {
    return write([&](DatabaseConnection& db) { return ReaderStore::setRemoval(db, remove, "R", book, at(day)); });
  }
  std::vector<ReaderRemovalRecord> removals() { return all<ReaderRemovalRecord>("SELECT * FROM reader_removal"); }
};

TEST_F(CatalogObservations, KeepsTheNewestEightWithTitles) {
  observe("S", {listed("aaaaaaaaaaaaaaaa", sha("x"))});
  // Nine observations on days 1 to 9 go one past the limit of eight, so day 1 is dropped and day 2
  // becomes the oldest. The first listed id belongs to Emma; the second has no library book and so
  // gets an empty title.
  for (int i = 0; i < 9; ++i) observe("R", {listed(sha("e").left(16), sha("pe")), listed("bbbbbbbbbbbbbbbb", sha("h"))}, 1 + i);
  const auto observations = all<CatalogObservationRecord>("SELECT * FROM catalog_observation WHERE reader_id = 'R'");
  ASSERT_EQ(observations.size(), 8u);
  EXPECT_EQ(observations.front().observedAt, at(2));
  EXPECT_EQ(all<CatalogObservationRecord>("SELECT * FROM catalog_observation WHERE reader_id = 'S'").size(), 1u);
  const auto entries = all<CatalogEntryRecord>(
      "SELECT * FROM catalog_entry WHERE observation_id = (SELECT MAX(id) FROM catalog_observation) ORDER BY rowid");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "Emma");
  EXPECT_EQ(entries[1].title, "");
  // Eight observations of two entries plus one entry for the other reader make 17. The dropped
  // observation's two entries must be gone as well, or there would be 19.
  EXPECT_EQ(all<CatalogEntryRecord>("SELECT * FROM catalog_entry").size(), 17u);
}

TEST_F(CatalogObservations, StoresHugeCountsAtTheColumnsLimitAndFailsWhole) {
  // The free count is 2^64 - 1 and the total is 2^63, the smallest value that no longer fits. Both
  // must be stored as 2^63 - 1.
  observe("R", {}, 20, 7, ~std::uint64_t(0), std::uint64_t(1) << 63);
  const auto o = all<CatalogObservationRecord>("SELECT * FROM catalog_observation");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].freeBytes, std::numeric_limits<qint64>::max());
  EXPECT_EQ(o[0].totalBytes, std::numeric_limits<qint64>::max());

  const DeviceBook twice = listed("aaaaaaaaaaaaaaaa", sha("x"));
  // Listing the same book twice makes an entry insert fail after the observation row is already
  // written. The count staying at 1 shows that the whole write is undone.
  EXPECT_THROW(observe("R", {twice, twice}), DatabaseError);
  EXPECT_EQ(all<CatalogObservationRecord>("SELECT * FROM catalog_observation").size(), 1u);
}

TEST_F(CatalogObservations, AsksAndCancelsRemovalsOfCopiesOutsideTheLibrary) {
  const QString hand = "hhhhhhhhhhhhhhhh", gone = "gggggggggggggggg", loose = "llllllllllllllll";
  // Four copies for four cases: a hand copy that isn't committed, a committed copy outside the
  // library, a library book, and a copy that is neither committed nor a hand copy.
  observe("R", {listed(hand, "", false, true), listed(gone, sha("pg")), listed(sha("e").left(16), sha("pe")),
                listed(loose, sha("pl"), false)});
  EXPECT_FALSE(setRemoval(true, sha("e").left(16)));  // a library book
  EXPECT_FALSE(setRemoval(true, loose));              // neither committed nor a hand copy
  EXPECT_FALSE(setRemoval(true, "nnnnnnnnnnnnnnnn"));  // not listed
  EXPECT_FALSE(write([](DatabaseConnection& db) { return ReaderStore::setRemoval(db, true, "nobody", "x", at(1)); }));
  EXPECT_TRUE(setRemoval(true, hand));
  EXPECT_FALSE(setRemoval(true, hand));  // already pending
  EXPECT_TRUE(setRemoval(true, gone));
  const auto rows = removals();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].handCopy);
  EXPECT_EQ(rows[1].packSha256, sha("pg"));
  EXPECT_TRUE(setRemoval(false, gone, 22));
  // The first cancel closed the only open request for this copy, so the second changes no row and
  // answers false.
  EXPECT_FALSE(setRemoval(false, gone, 23));
  // Just the three calls that changed a row appear, which shows that the refused ones leave no
  // journal entry.
  EXPECT_EQ(journal("reader-removal"),
            (std::vector<QString>{"Asked to remove " + hand + " from one reader",
                                  "Asked to remove " + gone + " from one reader", "Canceled removal of " + gone}));
}

TEST_F(CatalogObservations, ObservationsClearRemovalsNoLongerNeeded) {
  const QString hand = "hhhhhhhhhhhhhhhh", other = "oooooooooooooooo", back = "bbbbbbbbbbbbbbbb";
  observe("R", {listed(hand, "", false, true), listed(other, sha("p1")), listed(back, sha("pb"))});
  ASSERT_TRUE(setRemoval(true, hand) && setRemoval(true, other) && setRemoval(true, back));
  addBook("B2", "Back again", "b");  // its reader book id is now the library's
  // Gives the new book the reader id of a copy already marked for removal, so the next observation
  // finds that id in the library.
  write([&](DatabaseConnection& db) { db.execute("UPDATE book_source SET device_book_id = ? WHERE book_id = 'B2'", back); });

  // One list covers three outcomes: the first copy is unchanged, the second has a new hash under
  // its old id, and the third is listed as before but now belongs to a library book.
  observe("R", {listed(hand, "", false, true), listed(other, sha("p2")), listed(back, sha("pb"))}, 24);
  auto rows = removals();
  EXPECT_FALSE(rows[0].clearedAt);            // the same hand copy: still pending
  EXPECT_EQ(rows[1].clearedAt, at(24));       // another copy under the id
  EXPECT_EQ(rows[2].clearedAt, at(24));       // a library book again
  // An empty list is a valid observation: the hand copy is no longer on the reader, so its request
  // is closed on day 25.
  observe("R", {}, 25);
  EXPECT_EQ(removals()[0].clearedAt, at(25));
}

}  // namespace
}  // namespace vesk::sync
