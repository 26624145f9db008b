/*
 * Builds sample libraries in real temporary folders and reads them back through a second opening
 * of the catalog, so what is checked is what reached the disk. The counts follow the tables in
 * seed(): a book, collection, reader or saved item added there changes the figures expected here.
 */
#include "vesk/shell/prototype_library.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTimeZone>

#include "vesk/database/app_database.h"
#include "vesk/database/database_pool.h"
#include "vesk/database/job_record.h"
#include "vesk/library/library_snapshot.h"

namespace vesk::shell {
namespace {

// A fixed time, so the seeded dates don't depend on the day the test runs.
const QDateTime kShownAt(QDate(2026, 5, 4), QTime(9, 30), QTimeZone::utc());

TEST(PrototypeLibraryTest, EverydayLibraryHoldsEveryKindOfRow) {
  PrototypeLibrary sample(library::Scenario::everyday, kShownAt);
  const QString root = sample.location().root;
  ASSERT_TRUE(QDir(root).exists());

  AppDatabase database = AppDatabase::open(root);
  const auto snapshot = database.writer->read([](DatabaseConnection& c) { return library::LibrarySnapshot::load(c); });

  QSet<QString> statuses;
  int trashed = 0, refused = 0, prepared = 0;
  for (const BookRecord& book : snapshot.books) {
    statuses.insert(book.readingStatus);
    trashed += book.trashedAt.has_value();
    refused += book.problemCode.has_value();
  }
  // Counts editions with a pack. Seven books are recorded, the six of kBooks and the refused one,
  // so six are expected.
  for (const EditionRecord& edition : snapshot.editions) prepared += !edition.packSha256.isEmpty();
  EXPECT_EQ(statuses, (QSet<QString>{"unread", "reading", "paused", "finished"}));
  EXPECT_EQ(trashed, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(prepared, int(snapshot.books.size()) - 1) << "every book but the refused one is typeset";
  EXPECT_EQ(snapshot.collections.size(), 2u);
  QSet<QString> readers;
  for (const ReaderRecord& reader : snapshot.readers) readers.insert(reader.id);
  EXPECT_EQ(readers, (QSet<QString>{"myvesk", "R-desk"}));
  // Asserted rather than expected, since the loop below reads this catalog.
  ASSERT_TRUE(snapshot.catalogs.contains("myvesk"));
  bool handCopy = false;
  for (const auto& entry : snapshot.catalogs.value("myvesk").entries) handCopy |= entry.handCopy;
  EXPECT_TRUE(handCopy);
  EXPECT_EQ(snapshot.saved.size(), 3u);

  const auto [states, notes, ops] = database.writer->read([](DatabaseConnection& c) {
    // Sorted by the query, so the result can be compared with an alphabetical list.
    return std::tuple{c.fetchValues<QString>("SELECT DISTINCT state FROM job ORDER BY state"),
                      c.fetchValue<qint64>("SELECT COUNT(*) FROM note_revision WHERE superseded = 0").value_or(0),
                      c.fetchValue<qint64>("SELECT COUNT(*) FROM library_op").value_or(0)};
  });
  EXPECT_EQ(states, (std::vector<QString>{"canceled", "complete", "failed", "queued", "running"}));
  EXPECT_EQ(notes, 2) << "one note with two current versions";
  // seed() adds three journal rows itself; a fourth has to come from recording the books.
  EXPECT_GT(ops, 3);
}

TEST(PrototypeLibraryTest, FirstRunIsEmptyAndTheFolderGoesWithTheObject) {
  // Declared outside the block, so the path is still known once the library is gone.
  QString root;
  {
    PrototypeLibrary sample(library::Scenario::firstRun, kShownAt);
    root = sample.location().root;
    // Declared after `sample` and so destroyed before it: the catalog is closed by the time the
    // folder is removed.
    AppDatabase database = AppDatabase::open(root);
    EXPECT_EQ(database.writer->read([](DatabaseConnection& c) { return c.fetchValue<qint64>("SELECT COUNT(*) FROM book").value_or(0); }),
              0);
  }
  EXPECT_FALSE(QDir(root).exists());
}

TEST(PrototypeLibraryTest, ScenarioNames) {
  EXPECT_EQ(PrototypeLibrary::scenarioNamed("firstRun"), library::Scenario::firstRun);
  EXPECT_EQ(PrototypeLibrary::scenarioNamed("recovery"), library::Scenario::recovery);
  EXPECT_EQ(PrototypeLibrary::scenarioNamed("everyday"), library::Scenario::everyday);
  // A capital letter is enough to miss, as the match is exact.
  EXPECT_EQ(PrototypeLibrary::scenarioNamed("Everyday"), std::nullopt);
}

}  // namespace
}  // namespace vesk::shell
