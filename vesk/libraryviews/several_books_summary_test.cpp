/*
 * Checks the summary text against a table of selections, and the placement of the fan's four
 * covers. A helper builds books from pairs of reader id and status, and the cases share one list
 * of three readers.
 */
#include "vesk/libraryviews/several_books_summary.h"

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using library::Book;
using library::CopyStatus;

Book summaryBook(bool onReaders, std::vector<std::pair<QString, CopyStatus>> presences) {
  Book b;
  b.onReaders = onReaders;
  for (const auto& [reader, status] : presences) {
    library::ReaderPresence p;
    p.readerID = reader;
    // The presence names its reader by id, so a summary that took the name from here would print
    // r1 instead of Desk and fail.
    p.reader = reader;
    p.status = status;
    b.presences.push_back(p);
  }
  return b;
}

TEST(SeveralBooksSummaryTest, Cases) {
  std::vector<library::Reader> readers(3);
  readers[0].id = "r1";
  readers[0].name = "Desk";
  readers[1].id = "r2";
  readers[1].name = "Bed";
  // No case puts a book on r3, so its name must stay out of the text.
  readers[2].id = "r3";
  readers[2].name = "Unused";
  struct Case {
    const char* name;
    std::vector<Book> books;
    QString summary;
  };
  // In the second case the first book counts both on Desk and as going on, which is how three
  // books give 1 and 3.
  const Case cases[] = {
      {"readers in their order, unused left out",
       {summaryBook(true, {{"r2", CopyStatus::on}, {"r1", CopyStatus::on}}), summaryBook(true, {{"r2", CopyStatus::on}})},
       "1 on Desk · 2 on Bed"},
      {"a book counts for each reader and for going on",
       {summaryBook(true, {{"r1", CopyStatus::on}, {"r2", CopyStatus::queued}}), summaryBook(true, {{"r2", CopyStatus::preparing}}),
        summaryBook(true, {{"r1", CopyStatus::update}})},
       "1 on Desk · 3 going on at next sync"},
      {"library only needs no presences",
       {summaryBook(false, {}), summaryBook(false, {{"r1", CopyStatus::remove}}), summaryBook(false, {})}, "2 in library only"},
      {"every part", {summaryBook(true, {{"r1", CopyStatus::on}}), summaryBook(true, {{"r1", CopyStatus::queued}}), summaryBook(false, {})},
       "1 on Desk · 1 going on at next sync · 1 in library only"},
      {"other states say nothing", {summaryBook(true, {{"r1", CopyStatus::attention}}), summaryBook(true, {})}, ""},
      {"two copies on one reader count once, an unknown reader not at all",
       {summaryBook(true, {{"r1", CopyStatus::on}, {"r1", CopyStatus::on}, {"gone", CopyStatus::on}})}, "1 on Desk"},
  };
  for (const auto& c : cases) {
    std::vector<const Book*> refs;
    // Taken by reference: the pointers must lead to the books in `cases`, not to a loop copy that
    // is gone before the call.
    for (const Book& b : c.books) refs.push_back(&b);
    EXPECT_EQ(severalBooksSummary(refs, readers), c.summary) << c.name;
  }
}

TEST(SeveralBooksSummaryTest, FanPlacements) {
  // Exact comparison works because small whole numbers have no rounding in a double.
  EXPECT_EQ(fanPlacement(0), (FanPlacement{-6, -20, 0}));
  EXPECT_EQ(fanPlacement(1), (FanPlacement{-1, -4, 4}));
  EXPECT_EQ(fanPlacement(2), (FanPlacement{4, 12, 8}));
  EXPECT_EQ(fanPlacement(3), (FanPlacement{9, 28, 12}));
}

}  // namespace
}  // namespace vesk::libraryviews
