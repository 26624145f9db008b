/*
 * Checks how a library snapshot becomes books, readers, collections and saved items, using
 * hand-written rows and a forecaster that returns prepared answers. One small library packs many
 * edge cases into three books and three readers. Its forecasts are keyed by the same reader and
 * book ids, and a helper joins both with a fixed time, focus reader, connections and job progress.
 * The expected texts depend on those pieces agreeing, so changing a row usually means changing
 * expectations in several tests. A second, generated library compares books assembled together
 * with the same books assembled alone, and a last test occupies the helper threads.
 */
#include "vesk/library/library_assembler.h"

#include "vesk/core/work_threads.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_key.h"
#include "vesk/library/preparation_report.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk::library {
namespace {
using namespace testrows;

const QString dot = QString::fromUtf8(" \u00B7 ");
// Goes both into the assembler and, through its build text, into the preparation key of the
// fixture's edition. The two must agree for that edition to count as the current one.
const EngineIdentity engine{16, QStringLiteral("0123456789abcdef")};
// A fixed zone and locale keep texts such as "today, 08:30" and "14 Mar" the same on whatever
// computer runs the tests.
const Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
// Relative dates are measured from this moment: 08:30 on the 14th reads "today", and 09:00 on the
// 13th reads "yesterday".
const QDateTime kFriday = at(14, 10);  // a Friday

// Answers the forecast a test wrote down for each reader.
class FakeForecaster : public ReaderForecaster {
 public:
  // Keyed by reader id. The hash is filled before the assembler runs and only read afterwards.
  QHash<QString, ReaderForecast> forecasts;
  ReaderForecast forecast(const QString& readerId, const std::vector<DeviceBook>&,
                          const ReaderCapabilities&, const HasPack&, const LibrarySnapshot&,
                          const CopyPlanner&) const override {
    // A reader with no entry gets a default-made forecast, not an error, so a mistyped reader id
    // in a test shows up as missing presences.
    return forecasts.value(readerId);
  }
};

// Only the book id varies between calls. The short id is the first 16 characters of a hash of that
// book id, and the pack hash and size are fillers shared by the forecasts.
ReaderForecast::Wanted wanted(const QString& bookId) {
  ReaderForecast::Wanted w;
  w.bookID = bookId;
  w.id = sha(bookId).left(16);
  w.hash = sha("p");
  w.size = 1;
  return w;
}

// The 16 repeats the first value of the engine above. If one changes without the other, editions
// made with this key no longer match what the assembler is told about the engine.
QString x4Key() { return preparationKey(PrepareOptions::forProfile(*DeviceProfile::profile(QStringLiteral("x4")), {}), 16, engine.build); }

// Three books, three readers (one of an unknown model), two collections and three saved items.
LibrarySnapshot library() {
  LibrarySnapshot s;
  BookRecord emma = book("B1", "Emma", sha("e1"), at(13, 23));
  emma.authors = "Jane Austen";
  emma.readingStatus = "reading";
  emma.language = "en";
  BookRecord persuasion = book("B2", "Persuasion", sha("p1"), at(14, 1));
  persuasion.readingStatus = "finished";
  persuasion.problemMessage = QString::fromUtf8("This book can\u2019t be prepared.");
  BookRecord walden = book("B3", "Walden", sha("w1"), at(20));
  // Not a known reading status, so the book is expected to read as unread.
  walden.readingStatus = "bogus";
  walden.trashedAt = at(2);
  s.books = {emma, persuasion, walden};
  // Emma has two sources: e1, named by her book row, is current, and e0 is the older version.
  // Walden gets neither a source nor an original, which is why its file name is expected to be
  // empty.
  s.sources = {source(sha("e0"), "B1", at(2)), source(sha("e1"), "B1", at(13)), source(sha("p1"), "B2", at(14))};
  for (const OriginalRecord& o : {original(sha("e0"), "old.epub"), original(sha("e1"), "emma.epub", 1500000),
                                  original(sha("p1"), "persuasion.epub")})
    s.originals.insert(o.sha256, o);

  PreparationReport report;
  report.hyphenated = {"en"};
  EditionRecord current = edition("E1", sha("e1"), x4Key(), sha("pack1"), at(13));
  current.missingGlyphs = QString::fromUtf8("\u0105\u0119\u0142");
  current.report = QString::fromUtf8(report.toJson());
  EditionRecord other = edition("E2", sha("e1"), "otherkey", sha("pack2"), at(12));
  // The edition with the foreign key stands first on purpose: taking simply the first row for this
  // source would preview pack2 instead of pack1.
  s.editions = {other, current};

  s.collections = {{"C1", "Classics", 0, at(1), {}}, {"C2", "Summer", 1, at(1), {}}};
  // Summer is listed before Classics, and the book's collections are expected in this member
  // order. C9 names no collection and must drop out.
  s.members = {{"C2", "B1", at(1), {}}, {"C1", "B1", at(1), {}}, {"C9", "B1", at(1), {}}};

  ReaderRecord desk = reader("r1", "Desk", "x4", at(1));
  desk.lastSeen = at(13, 9);
  ReaderRecord pocket = reader("r2", "Pocket", "x4pro", at(2));
  pocket.lastSeen = at(14, 8, 30);
  s.readers = {desk, pocket, reader("r3", "Odd", "x9", at(3))};

  // P2 refers to the older source e0 and must still count as a place in Emma. P3 belongs to r7,
  // which is not among the readers, so it must be left out.
  s.positions = {position("P1", "r1", sha("e1").left(16), 40, "Chapter 3", at(13, 9)),
                 position("P2", "r2", sha("e0").left(16), 20, "Chapter 1", at(14, 8)),
                 position("P3", "r7", sha("e1").left(16), 90, "End", at(14, 9))};
  s.savedCounts = {{"B1", 2}};
  s.places.insert("B1", BookPlaceRecord{"B1", {}, sha("e1").left(16), "0", 40, "Chapter 3", at(13), QString("r1"), {}, at(13)});
  // The reader r7 is unknown here too, but the last place is kept and its reader is named "a
  // reader". The stored 12 percent gives way to 100 because the book is finished.
  s.places.insert("B2", BookPlaceRecord{"B2", {}, sha("p1").left(16), "0", 12, "Preface", {}, QString("r7"), {}, at(13)});

  SavedItemRecord bookmark = savedItem("S1", QString("B1"), at(14, 9));
  bookmark.kind = "bookmark";
  bookmark.readerId = "r1";
  bookmark.startAnchor = "+1F";
  bookmark.location = "approximate";
  bookmark.prefix = "Before ";
  bookmark.suffix = " after";
  bookmark.place = "Chapter 3";
  SavedItemRecord lost = savedItem("S2", QString("gone"), at(13));
  // The capital letter matters: kinds are matched exactly, so this item is expected to be a
  // passage, not a bookmark.
  lost.kind = "Bookmark";
  lost.readerId = "r7";
  lost.startAnchor = "0x1f";
  SavedItemRecord trashedBook = savedItem("S3", QString("B3"), at(12));
  s.saved = {bookmark, lost, trashedBook};
  // Two heads for one item make a conflict. The later one, written "there", supplies the note
  // shown, and both appear as versions.
  s.noteHeads["S1"] = {note("N2", "S1", "second", "there", at(14, 8)), note("N1", "S1", "first", "here", at(13, 8))};
  s.noteHeads["S3"] = {note("N3", "S3", "only", "here", at(13, 7))};
  // Runs after the last row is in place, as it does in the larger library below. Add new rows
  // above it.
  s.index();
  return s;
}

FakeForecaster forecasts() {
  FakeForecaster fake;
  ReaderForecast desk;  // Emma is on the Desk; Persuasion waits without a job
  desk.plan.keep = {wanted("B1")};
  desk.waiting = {"B2"};
  ReaderForecast pocket;  // Emma is being prepared for the Pocket; Persuasion doesn't fit
  pocket.waiting = {"B1"};
  pocket.preparing = {{"B1", "J1"}};
  pocket.plan.notFitting = {wanted("B2")};
  // The forecast keeps Emma on the reader of unknown model, so her missing presence there proves
  // that the model is the reason, not an empty forecast.
  ReaderForecast odd;
  odd.plan.keep = {wanted("B1")};
  fake.forecasts = {{"r1", desk}, {"r2", pocket}, {"r3", odd}};
  return fake;
}

// The values follow the order of the assembler's fields, so a field inserted there shifts them.
// The assembler keeps references to the snapshot and the forecaster, so both must be named objects
// that outlive it. Here r1 has the focus while r2 is the one connected.
LibraryAssembler assembler(const LibrarySnapshot& s, const ReaderForecaster& f) {
  return {s, kFriday, QString("r1"), {{"J1", 0.379}}, {"r2"}, {}, [](const QString&) { return true; }, calendar, engine, f};
}

TEST(LibraryAssembler, BooksCarryTheirStateOnEveryReader) {
  const LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  const std::vector<Book> books = assembler(s, f).books();
  ASSERT_EQ(books.size(), 3u);

  const Book& emma = books[0];
  ASSERT_EQ(emma.presences.size(), 2u) << "the reader of an unknown model gets no presence";
  const ReaderPresence& desk = emma.presences[0];
  EXPECT_EQ(desk.label(), "On Desk" + dot + "3 letters missing" + dot + "seen yesterday");
  EXPECT_EQ(desk.model, "X4");
  EXPECT_EQ(desk.appearance, "Medium type" + dot + "medium margins" + dot + "page of the chapter");
  const ReaderPresence& pocket = emma.presences[1];
  EXPECT_EQ(pocket.status, CopyStatus::preparing);
  // The fraction 0.379 is cut down, not rounded, which would give 38%.
  EXPECT_EQ(pocket.note, QString("37%"));
  // r2 is connected, so no last-seen text is given even though its row has a time.
  EXPECT_EQ(pocket.seen, std::nullopt);
  EXPECT_EQ(pocket.shortLabel(), "Preparing 37%");
  EXPECT_EQ(pocket.model, "X4 Pro");
  EXPECT_EQ(emma.copy, CopyStatus::on);
  EXPECT_EQ(emma.status, ReadingStatus::reading);
  EXPECT_EQ(emma.statusLine(), "Reading" + dot + "Chapter 3" + dot + "40%");
  EXPECT_EQ(emma.collections, (std::vector<QString>{"Summer", "Classics"}));
  // Calendar days are counted with today as 1. Emma came at 23:00 the day before, only eleven
  // hours earlier, and still counts as 2.
  EXPECT_EQ(emma.addedDaysAgo, 2);
  EXPECT_EQ(emma.addedText(), "Yesterday");
  EXPECT_EQ(emma.language, "English" + dot + "hyphenated");
  EXPECT_EQ(emma.format, "epub");
  EXPECT_EQ(emma.file, "emma.epub");
  EXPECT_EQ(emma.size, byteCountText(1500000, calendar.locale));
  EXPECT_EQ(emma.cover, CoverStyle::forBook("B1"));
  // Comes from the snapshot's saved counts. The saved rows hold just one item for this book, so
  // counting them would give 1.
  EXPECT_EQ(emma.savedCount, 2);
  EXPECT_TRUE(emma.hasOlderVersion);
  EXPECT_EQ(emma.olderFiles, (std::vector<QString>{"old.epub"}));
  EXPECT_EQ(emma.missingGlyphs, QString::fromUtf8("\u0105\u0119\u0142"));
  EXPECT_EQ(emma.previewPack, sha("pack1"));
  EXPECT_EQ(emma.verifiedAt, at(1));
  EXPECT_EQ(emma.lastPlace, (BookPlace{40, "Chapter 3", "Desk", at(13)}));
  ASSERT_EQ(emma.places.size(), 2u) << "places of readers not in the library are skipped";
  EXPECT_EQ(emma.places[0], (ReadingPlace{"r2", "Pocket", "Chapter 1", 20, "Collected today, 08:00"}));
  EXPECT_EQ(emma.places[1], (ReadingPlace{"r1", "Desk", "Chapter 3", 40, "Collected yesterday"}));

  const Book& persuasion = books[1];
  ASSERT_EQ(persuasion.presences.size(), 1u) << "waiting with a problem and no job: no presence";
  EXPECT_EQ(persuasion.presences[0].label(), QString::fromUtf8("Doesn\u2019t fit on Pocket"));
  // The focus reader has no presence for this book, yet the copy asks for attention instead of
  // falling back to library.
  EXPECT_EQ(persuasion.copy, CopyStatus::attention);
  EXPECT_EQ(persuasion.progress, 100);
  EXPECT_EQ(persuasion.statusText(), "Finished");
  EXPECT_EQ(persuasion.addedDaysAgo, 1);
  EXPECT_EQ(persuasion.lastPlace->reader, "a reader");
  EXPECT_FALSE(persuasion.hasOlderVersion);
  EXPECT_EQ(persuasion.previewPack, std::nullopt);

  const Book& walden = books[2];
  EXPECT_TRUE(walden.presences.empty());
  EXPECT_EQ(walden.copy, CopyStatus::library);
  EXPECT_EQ(walden.status, ReadingStatus::unread);
  EXPECT_TRUE(walden.trashed);
  EXPECT_EQ(walden.addedDaysAgo, 1) << "a date in the future counts as today";
  EXPECT_EQ(walden.file, "");
  EXPECT_EQ(walden.verifiedAt, std::nullopt);
}

// A book whose original is known missing (recorded, or found gone by a look the catalog hasn't
// heard of) needs attention, whatever its copies say.
TEST(LibraryAssembler, ABookWhoseOriginalIsGoneNeedsAttention) {
  LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  EXPECT_FALSE(assembler(s, f).books()[0].originalMissing);
  s.originals[sha("e1")].missingAt = at(14);
  // Copied, not bound by reference: the vector is a temporary and its books are gone at the end of
  // this line.
  const Book recorded = assembler(s, f).books()[0];
  EXPECT_TRUE(recorded.originalMissing);
  EXPECT_EQ(recorded.copy, CopyStatus::attention);
  EXPECT_FALSE(assembler(s, f).books()[1].originalMissing) << "only the current original counts";

  // Clears the recorded mark so that the next checks see the effect of the looked-up set alone.
  s.originals[sha("e1")].missingAt = std::nullopt;
  LibraryAssembler looked = assembler(s, f);
  // Holds full original hashes. It names Persuasion's original, so Emma must stay unaffected.
  looked.absentOriginals = {sha("p1")};
  const auto books = looked.books();
  EXPECT_FALSE(books[0].originalMissing);
  EXPECT_TRUE(books[1].originalMissing);
}

TEST(LibraryAssembler, ReadersAndCollections) {
  const LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  const std::vector<Reader> readers = assembler(s, f).readers();
  ASSERT_EQ(readers.size(), 3u);
  EXPECT_EQ(readers[0], (Reader{"r1", "Desk", "Xteink X4", QString::fromUtf8("480 \u00D7 800"), "yesterday",
                                "book.closed", "x4", s.readers[0].deviceId, "1.0.0", at(13, 9)}));
  EXPECT_EQ(readers[1].symbol, "ipad.landscape");
  EXPECT_EQ(readers[1].lastSeen, "today, 08:30");
  // Without a device profile the raw model id is shown, the canvas stays empty and the symbol is
  // the plain one.
  EXPECT_EQ(readers[2].model, "x9");
  EXPECT_EQ(readers[2].canvas, "");
  EXPECT_EQ(readers[2].symbol, "book.closed");
  EXPECT_EQ(assembler(s, f).collections(), (std::vector<QString>{"Classics", "Summer"}));
}

TEST(LibraryAssembler, SavedItemsWithTheirNotes) {
  const LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  const LibraryAssembler a = assembler(s, f);
  const std::vector<SavedItem> items = a.savedItems(a.books(), QString("here"));
  ASSERT_EQ(items.size(), 3u);

  const SavedItem& bookmark = items[0];
  EXPECT_EQ(bookmark.kind, SavedKind::bookmark);
  EXPECT_EQ(bookmark.book, "Emma");
  EXPECT_EQ(bookmark.author, "Jane Austen");
  EXPECT_EQ(bookmark.from, "Saved on Desk");
  EXPECT_EQ(bookmark.collected, "Collected 14 Mar");
  EXPECT_EQ(bookmark.note, "second");
  EXPECT_EQ(bookmark.noteLabel, "Written elsewhere" + dot + "14 Mar");
  EXPECT_TRUE(bookmark.hasConflict);
  ASSERT_EQ(bookmark.versions.size(), 2u);
  EXPECT_TRUE(bookmark.versions[0].label.startsWith("Elsewhere" + dot));
  EXPECT_TRUE(bookmark.versions[1].label.startsWith("On this computer" + dot));
  EXPECT_EQ(bookmark.versions[1].text, "first");
  EXPECT_TRUE(bookmark.approximate);
  // The text "+1F" is 1 × 16 + 15 = 31.
  EXPECT_EQ(bookmark.anchor, 31u);
  EXPECT_EQ(bookmark.before, "Before ");
  EXPECT_EQ(bookmark.after, " after");

  const SavedItem& lost = items[1];
  EXPECT_EQ(lost.book, "A book not in this library");
  EXPECT_EQ(lost.author, "");
  EXPECT_EQ(lost.kind, SavedKind::passage);
  // r7 is not in the library, so the item reads as written here instead of naming a reader.
  EXPECT_EQ(lost.from, "Written here");
  EXPECT_EQ(lost.anchor, std::nullopt);
  EXPECT_TRUE(lost.noteLabel.isEmpty() && lost.note.isEmpty() && lost.versions.empty() && !lost.hasConflict);

  const SavedItem& single = items[2];
  EXPECT_EQ(single.book, "Walden") << "a trashed book is still in the list";
  EXPECT_EQ(single.noteLabel, "Written here" + dot + "13 Mar");
  EXPECT_TRUE(single.versions.empty());

  // Without a replica id every head written somewhere named counts as elsewhere.
  EXPECT_TRUE(a.savedItems({}, std::nullopt)[2].noteLabel.startsWith("Written elsewhere"));
}

TEST(LibraryAssembler, AnchorTexts) {
  struct Case {
    std::optional<QString> text;
    std::optional<std::uint64_t> anchor;
  };
  // The limits sit side by side: sixteen f digits are 2^64 − 1 and fit, while 1 with sixteen zeros
  // is 2^64 and doesn't. "-0" passes because the value is judged, not the sign, and a lone sign
  // has no digits to read.
  for (const Case& c : std::vector<Case>{{"1f", 31},
                                         {"+1F", 31},
                                         {"-0", 0},
                                         {"ffffffffffffffff", UINT64_MAX},
                                         {"0x1f", {}},
                                         {"-1", {}},
                                         {"10000000000000000", {}},
                                         {"", {}},
                                         {"+", {}},
                                         {std::nullopt, {}}}) {
    EXPECT_EQ(parseAnchor(c.text), c.anchor) << c.text.value_or("(none)").toStdString();
  }
}

TEST(LibraryAssembler, FocusAndSeenFollowTheReaders) {
  const LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  LibraryAssembler a = assembler(s, f);
  a.focusReader = std::nullopt;
  // With no focus reader the copy reads library, although the Desk still holds the book.
  EXPECT_EQ(a.books()[0].copy, CopyStatus::library);
  a.focusReader = QString("r2");
  EXPECT_EQ(a.books()[0].copy, CopyStatus::preparing);
  // Replaces the set, so the Desk is now connected and loses the "seen yesterday" it has in the
  // other tests.
  a.connected = {"r1"};
  EXPECT_EQ(a.books()[0].presences[0].seen, std::nullopt);
}

// Books 0…count-1 of a large library, or only those listed: each book's rows are the same
// either way.
LibrarySnapshot shelf(int count, const std::vector<int>& only = {}) {
  LibrarySnapshot s;
  s.readers = {reader("r1", "Desk", "x4", at(1)), reader("r2", "Pocket", "x4pro", at(2))};
  s.readers[0].lastSeen = at(13, 9);
  s.readers[1].lastSeen = at(14, 8);
  for (int k = 0; k < count; ++k) {
    if (!only.empty() && std::find(only.begin(), only.end(), k) == only.end()) continue;
    // The local name source hides the row helper of the same name, hence the qualified call below.
    const QString id = QStringLiteral("B%1").arg(k), source = sha(QStringLiteral("s%1").arg(k, 4, 10, QChar(u'0')));
    BookRecord b = book(id, QStringLiteral("Book %1").arg(k), source, at(1 + k % 13, k % 24));
    b.language = k % 2 ? "en" : "fr";
    s.books.push_back(b);
    s.sources.push_back(::vesk::library::testrows::source(source, id, at(1)));
    s.originals.insert(source, original(source, QStringLiteral("%1.epub").arg(k), 1000 + k));
    EditionRecord e = edition(QStringLiteral("E%1").arg(k), source, x4Key(), sha(QStringLiteral("p%1").arg(k, 4, 10, QChar(u'0'))), at(2));
    // Book 21 is a multiple of 7 and gets 21 % 5 + 1 = 2 missing letters.
    if (k % 7 == 0) e.missingGlyphs = QString(k % 5 + 1, QChar(u'\u0105'));
    s.editions.push_back(e);
    s.positions.push_back(position(QStringLiteral("P%1").arg(k), k % 2 ? "r1" : "r2", source.left(16), k % 100,
                                   "Chapter 1", at(1 + k % 14, k % 24)));
    // Book 300 is a multiple of 3, so the Desk keeps it and there is a presence in which its own
    // appearance can show.
    if (k == 300) s.appearance.push_back(appearanceRow(AppearanceRecord::Scope::book, id, 21));
  }
  s.index();
  return s;
}

// Multiples of 3 are on the Desk, multiples of 5 wait for the Pocket, and multiples of 10 also
// have the running job. Books such as 0 and 30 therefore appear on both readers.
FakeForecaster shelfForecasts(int count) {
  FakeForecaster fake;
  ReaderForecast desk, pocket;
  for (int k = 0; k < count; ++k) {
    const QString id = QStringLiteral("B%1").arg(k);
    if (k % 3 == 0) desk.plan.keep.push_back(wanted(id));
    if (k % 5 == 0) pocket.waiting.push_back(id);
    if (k % 10 == 0) pocket.preparing.insert(id, "J1");
  }
  fake.forecasts = {{"r1", desk}, {"r2", pocket}};
  return fake;
}

TEST(LibraryAssembler, EveryBookOfALargeLibraryIsAssembledAsItWouldBeAlone) {
  constexpr int count = 700;
  const LibrarySnapshot all = shelf(count);
  const FakeForecaster f = shelfForecasts(count);
  const std::vector<Book> books = assembler(all, f).books();
  ASSERT_EQ(books.size(), std::size_t{count});
  for (int k = 0; k < count; ++k) {
    const LibrarySnapshot alone = shelf(count, {k});
    // The forecasts still name all 700 books, so entries for books outside this one-book snapshot
    // must be ignored.
    const std::vector<Book> one = assembler(alone, f).books();
    ASSERT_EQ(one.size(), 1u);
    // Indexing by k also checks that books come back in snapshot order.
    EXPECT_EQ(books[static_cast<std::size_t>(k)], one.front()) << "book " << k;
  }
  EXPECT_NE(books[300].presences[0].appearance, books[0].presences[0].appearance) << "its own appearance";
  EXPECT_EQ(books[3].presences[0].note, std::nullopt) << "no letters missing";
  EXPECT_EQ(books[21].presences[0].note, QString("2 letters missing"));
  // Book 10 is not a multiple of 3, so its first presence is the Pocket's, with the job's progress
  // as the note.
  EXPECT_EQ(books[10].presences[0].note, QString("37%"));
}

// With no helper thread free (a computer with one processor, helpers busy with other work) the
// books are assembled here, the same.
TEST(LibraryAssembler, BooksAreAssembledTheSameWithNoHelperFree) {
  const LibrarySnapshot s = library();
  const FakeForecaster f = forecasts();
  const std::vector<Book> helped = assembler(s, f).books();
  QThreadPool& helpers = *WorkThreads::helpers();
  // The pool is shared beyond this test, so its limit is remembered here and put back at the end.
  const int threads = helpers.maxThreadCount();
  helpers.setMaxThreadCount(1);
  QSemaphore free;
  // The semaphore starts at zero, so this task blocks and holds the single thread until the
  // release below.
  helpers.start([&] { free.acquire(); });
  // Must not become an ASSERT: a failure would leave the function before the release, with the
  // task still waiting on a destroyed semaphore and the pool left at one thread.
  EXPECT_EQ(assembler(s, f).books(), helped);
  free.release();
  // Waits for the task to finish with the semaphore before it goes out of scope.
  helpers.waitForDone();
  helpers.setMaxThreadCount(threads);
}

}  // namespace
}  // namespace vesk::library
