/*
 * Runs forecasts over a hand-built library and checks which copies a reader keeps, gains, loses or
 * waits for, and the reasons and statuses given. The Library fixture supplies the rows; a test
 * chooses the copies held, the reader's capabilities and the packs on hand, then compares the
 * resulting plan. Rows changed after construction are followed by another index() before
 * forecasting. The last two tests plan several readers through ReaderSetForecaster and use a lone
 * forecast per request as the reference. Short tags passed to sha() tie books, sources, editions
 * and held copies together.
 */
#include "vesk/sync/reader_set.h"

#include "vesk/library/device_profile.h"
#include "vesk/library/library_test_rows.h"
#include "vesk/library/preparation_key.h"

#include <gtest/gtest.h>

namespace vesk::sync {
namespace {
using namespace library::testrows;
using library::CopyStatus;
using library::LibrarySnapshot;
using ForecastStatus = ReaderSet::Forecast::Status;

// The build string also goes into x4Key(), so the fixture's editions and the forecasts agree on
// keys. Changing it in one place only would leave the books waiting.
const library::EngineIdentity engine{16, QStringLiteral("0123456789abcdef")};
// Fixed to UTC and British English so that expected texts such as "2 Mar." don't depend on the
// machine running the tests.
const library::Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
const auto allPacks = [](const QString&) { return true; };

// The key of an X4 copy made with default options. A fixture edition counts as a book's copy only
// if its key equals the one planned for that book, so a title or appearance of its own leads to a
// different key.
QString x4Key() {
  return library::preparationKey(
      library::PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {}), 16, engine.build);
}

// The default free space has room for all the fixture's books. Tests about space pass
// SyncPlanner::reserveBytes, which leaves nothing to fill, or slightly more.
ReaderCapabilities x4Caps(std::uint64_t free = 100000000) {
  ReaderCapabilities caps;
  caps.maxPayload = 4112;
  caps.geometry = library::DeviceProfile::profile(QStringLiteral("x4"))->geometry;
  caps.fontSet = 16;
  caps.free = free;
  caps.features = ReaderCapabilities::Features{.flags = 0x4F, .maxBooks = 128};
  return caps;
}

// The id is the first 16 characters of the source hash, which is how a held copy finds its book:
// copyOf("k", ...) belongs to B1 because B1's source is sha("k"). The pack tells a current copy
// from an outdated one. Tests pass committed = false with an empty pack for a hand copy.
DeviceBook copyOf(const QString& tag, const QString& pack, bool committed = true) {
  return {sha(tag).left(16), 5000, pack, committed, true, !committed, false};
}

// Wanted entries are named by library book ID, while the overload below gives the reader's own
// 16-character ids. Both keep the list's order, so comparisons check the order of the plan too.
std::vector<QString> forecastIds(const std::vector<SyncPlanner::Wanted>& list) {
  std::vector<QString> out;
  for (const auto& w : list) out.push_back(w.bookID);
  return out;
}
std::vector<QString> forecastIds(const std::vector<DeviceBook>& list) {
  std::vector<QString> out;
  for (const auto& b : list) out.push_back(b.id);
  return out;
}
using Ids = std::vector<QString>;

// One X4 reader and books in each state a forecast tells apart.
struct Library {
  LibrarySnapshot s;
  Library() {
    s.books = {book("B1", "Kept", sha("k"), at(1)),       book("B2", "New", sha("n"), at(2)),
               book("B3", "Unprepared", sha("u"), at(3)), book("B4", "Off", sha("o"), at(4)),
               book("B5", "Updated", sha("d"), at(5)),    book("B6", "Renamed", sha("r"), at(6)),
               book("B7", "Trashed", sha("t"), at(7)),    book("B8", "Changed", sha("c2"), at(8)),
               book("B9", "Missing pack", sha("m"), at(9))};
    // Indexes are one behind the IDs: books[3] is B4, books[5] is B6 and books[6] is B7. Inserting
    // a book earlier in the list would shift these states onto the wrong books.
    s.books[3].onReaders = false;
    s.books[3].onReadersAt = at(10);
    s.books[5].overrides = R"({"title":"My Title"})";
    s.books[6].trashedAt = at(11);
    for (const BookRecord& b : s.books) s.sources.push_back(source(b.currentSource, b.id, at(1)));
    s.sources.push_back(source(sha("c1"), "B8", at(1)));  // the changed book's earlier source
    const QString key = x4Key();
    // B3 has no edition, so it must wait. B5's edition has pack pd2 while held() carries pd1,
    // which makes it an update. B8's edition is for its current source c2, not the earlier c1.
    s.editions = {edition("E1", sha("k"), key, sha("pk"), at(1)), edition("E2", sha("n"), key, sha("pn"), at(1)),
                  edition("E5", sha("d"), key, sha("pd2"), at(1)),
                  // Under the key without the person's title: not the copy the renamed book needs.
                  edition("E6", sha("r"), key, sha("pr"), at(1)), edition("E8", sha("c2"), key, sha("pc2"), at(1)),
                  edition("E9", sha("m"), key, sha("pm"), at(1))};
    for (EditionRecord& e : s.editions) e.geometry = library::DeviceProfile::profile(QStringLiteral("x4"))->geometry;
    s.readers = {reader("r1", "Desk", "x4", at(1))};
    // A job is matched to a book by source and key together. J3 carries B3's source and the
    // planned key, so it counts for B3; J9 has B9's source but another key, so it must not.
    JobRecord preparing = job("J3", JobRecord::Kind::prepare, JobRecord::State::running, at(1));
    preparing.dedupeKey = "prepare:" + sha("u") + ":" + key;
    JobRecord other = job("J9", JobRecord::Kind::prepare, JobRecord::State::running, at(1));
    other.dedupeKey = "prepare:" + sha("m") + ":otherkey";
    s.activePreparations = {preparing, other};
    // Appears in B4's reason as "its 2 saved items".
    s.savedCounts.insert("B4", 2);
    // Has to come after the rows are filled in; tests that alter them call it again before
    // forecasting.
    s.index();
  }
  // One copy for each case: B1 current, B4 taken off readers, B5 with an outdated pack, B7
  // trashed, and B8 under its earlier source. B2, B3, B6 and B9 are absent from the reader.
  std::vector<DeviceBook> held() const {
    return {copyOf("k", sha("pk")), copyOf("o", sha("po")), copyOf("d", sha("pd1")), copyOf("t", sha("pt")),
            copyOf("c1", sha("pc1"))};
  }
  ReaderSet::Forecast forecast(const std::vector<DeviceBook>& books, library::HasPack hasPack = allPacks) const {
    return ReaderSet::forecast("r1", books, x4Caps(), hasPack, s, engine, calendar);
  }
};

TEST(ReaderSet, ForecastsEveryBookState) {
  const Library l;
  // B9 has an edition under the right key, but its pack isn't on hand, so the edition alone
  // doesn't make it ready.
  const auto noPackM = [](const QString& pack) { return pack != sha("pm"); };
  const ReaderSet::Forecast f = l.forecast(l.held(), noPackM);

  EXPECT_EQ(forecastIds(f.plan.keep), Ids{"B1"});
  EXPECT_EQ(forecastIds(f.plan.add), (Ids{"B5", "B8", "B2"}));  // updates first, then new, by priority
  // B5's outdated copy isn't listed: its source, and so its device id, is unchanged, and the add
  // replaces it. B8's new copy has a different id, so the c1 copy must be removed separately.
  EXPECT_EQ(forecastIds(f.plan.remove), (Ids{sha("o").left(16), sha("t").left(16), sha("c1").left(16)}));
  // Links the outgoing copy to the book it made way for. That link takes it out of removalCount():
  // three copies go, one of them is B8's earlier copy, so two count as removals.
  EXPECT_EQ(f.plan.earlier, (QHash<QString, QString>{{sha("c1").left(16), "B8"}}));
  EXPECT_EQ(f.plan.removalCount(), 2);  // the changed book's earlier copy is its update
  // add[1] is B8, an update although no held copy has its new id. add[2] is B2, of which the
  // reader has no copy.
  EXPECT_TRUE(f.plan.isUpdate(f.plan.add[1], l.held()));
  EXPECT_FALSE(f.plan.isUpdate(f.plan.add[2], l.held()));
  EXPECT_TRUE(f.plan.problems.empty());
  // Three ways to wait: B9 lacks its pack, B6's edition was made without the person's title, and
  // B3 has no edition.
  EXPECT_EQ(f.waiting, (Ids{"B9", "B6", "B3"}));
  EXPECT_EQ(f.preparing, (QHash<QString, QString>{{"B3", "J3"}}));  // B9's job prepares another copy

  EXPECT_EQ(f.why.value("B2"), "On readers since 2 Mar.");
  // Only the 23 characters up to and including the colon are compared, so the text after it is
  // left open.
  EXPECT_EQ(f.why.value("B1").left(23), "A new copy is prepared:");
  EXPECT_EQ(f.why.value("B8").left(23), "A new copy is prepared:");
  EXPECT_EQ(f.why.value("B4"),
            "Taken off readers on 10 Mar. The book, its 2 saved items and its place stay in your library.");
  EXPECT_EQ(f.why.value("B7"), "In Trash. The book and its place stay in your library until Trash is emptied.");
  EXPECT_FALSE(f.why.contains("B3"));

  // B6 shows as preparing although no job is listed for it: a waiting book gets that status with
  // or without a running job.
  const std::vector<std::pair<QString, std::optional<ForecastStatus>>> states = {
      {"B1", ForecastStatus{CopyStatus::on, {}}},        {"B2", ForecastStatus{CopyStatus::queued, {}}},
      {"B3", ForecastStatus{CopyStatus::preparing, {}}}, {"B4", ForecastStatus{CopyStatus::remove, {}}},
      {"B5", ForecastStatus{CopyStatus::update, {}}},    {"B6", ForecastStatus{CopyStatus::preparing, {}}},
      {"B7", ForecastStatus{CopyStatus::remove, {}}},    {"B8", ForecastStatus{CopyStatus::remove, {}}},  // its earlier copy goes
      {"nobody", std::nullopt}};
  for (const auto& [book, state] : states) EXPECT_EQ(ReaderSet::preparingNote(f, book), state) << book.toStdString();
}

// A pack size a reader's 32-bit field can't hold is no copy to send: the book waits.
TEST(ReaderSet, OversizedPackWaits) {
  Library l;
  // 2^32 is one more than the largest 32-bit value, 4294967295. The key matches and allPacks says
  // the pack is on hand, so the size alone keeps B2 waiting.
  for (EditionRecord& e : l.s.editions)
    if (e.id == "E2") e.packSize = std::int64_t(1) << 32;
  l.s.index();
  const ReaderSet::Forecast f = l.forecast({});
  EXPECT_TRUE(std::find(f.waiting.begin(), f.waiting.end(), QString("B2")) != f.waiting.end());
  EXPECT_TRUE(std::none_of(f.plan.add.begin(), f.plan.add.end(), [](const auto& w) { return w.bookID == "B2"; }));
}

TEST(ReaderSet, EarlierCopyStaysUntilItsReplacementGoes) {
  const Library l;
  // B8's replacement has an edition but no pack yet. Removing the c1 copy now would leave the
  // reader without the book, so it is preserved and B8 still reads as on the reader.
  const auto notYet = [](const QString& pack) { return pack != sha("pc2"); };
  const ReaderSet::Forecast waiting = l.forecast({copyOf("c1", sha("pc1"))}, notYet);
  EXPECT_EQ(forecastIds(waiting.plan.preserved), Ids{sha("c1").left(16)});
  EXPECT_TRUE(waiting.plan.remove.empty() && waiting.plan.earlier.isEmpty());
  EXPECT_EQ(ReaderSet::preparingNote(waiting, "B8"), (ForecastStatus{CopyStatus::on, "a new copy is being prepared"}));

  // Not fitting either: the earlier copy stays readable.
  ReaderCapabilities full = x4Caps(SyncPlanner::reserveBytes);
  // Free space equals the reserve, so nothing can be added even though the new pack is on hand.
  // The status changes to attention, but the c1 copy still stays.
  const ReaderSet::Forecast tight =
      ReaderSet::forecast("r1", {copyOf("c1", sha("pc1"))}, full, allPacks, l.s, engine, calendar);
  EXPECT_TRUE(tight.plan.remove.empty());
  EXPECT_EQ(ReaderSet::preparingNote(tight, "B8"), (ForecastStatus{CopyStatus::attention, QString::fromUtf8("doesn’t fit")}));
}

TEST(ReaderSet, PendingRemovalsCountOnlyForCopiesOutsideTheLibrary) {
  Library l;
  auto removal = [](const QString& id, const QString& device, const QString& pack, bool hand) {
    ReaderRemovalRecord r{id, "r1", device, pack, 5000, hand, at(2), std::nullopt};
    return r;
  };
  l.s.readerRemovals = {removal("X1", sha("h").left(16), "", true),            // a hand copy
                        removal("X2", sha("g").left(16), sha("pg"), false),    // a copy of a gone book
                        removal("X3", sha("k").left(16), sha("pk"), false),    // a library book: ignored
                        removal("X4", sha("w").left(16), sha("other"), false)};  // the reader holds another copy
  l.s.index();
  // A pending removal applies only if both id and pack match the held copy. X4 names pack "other"
  // while the reader holds pw, so that copy is preserved.
  const std::vector<DeviceBook> books = {copyOf("h", "", false), copyOf("g", sha("pg")), copyOf("k", sha("pk")),
                                         copyOf("w", sha("pw"))};
  const ReaderSet::Forecast f = l.forecast(books);
  EXPECT_EQ(forecastIds(f.plan.remove), Ids{sha("g").left(16)});
  EXPECT_EQ(forecastIds(f.plan.removeHandCopies), Ids{sha("h").left(16)});
  EXPECT_EQ(forecastIds(f.plan.preserved), Ids{sha("w").left(16)});
  // B1 is kept despite X3: for a book in the library, the library's own state decides.
  EXPECT_EQ(forecastIds(f.plan.keep), Ids{"B1"});
}

TEST(ReaderSet, UnknownReaderOrModelWantsNothing) {
  Library l;
  l.s.readers.push_back(reader("r9", "Odd", "x9", at(1)));
  l.s.index();
  const std::vector<DeviceBook> books = {copyOf("k", sha("pk")), copyOf("z", sha("pz"))};
  // r9 exists but has model x9, while "nobody" has no reader row at all; both must end the same
  // way.
  for (const QString& id : {QStringLiteral("r9"), QStringLiteral("nobody")}) {
    SCOPED_TRACE(id.toStdString());
    std::vector<DeviceBook> held = books;
    held[1].present = false;
    const ReaderSet::Forecast f = ReaderSet::forecast(id, held, x4Caps(), allPacks, l.s, engine, calendar);
    EXPECT_TRUE(f.plan.add.empty() && f.plan.keep.empty() && f.plan.remove.empty() && f.waiting.empty());
    // Without a usable model nothing can be judged outdated, so a present copy is preserved rather
    // than removed. The copy marked not present goes to dropped instead.
    EXPECT_EQ(forecastIds(f.plan.preserved), Ids{sha("k").left(16)});
    EXPECT_EQ(forecastIds(f.plan.dropped), Ids{sha("z").left(16)});
    EXPECT_EQ(f.held, held);
    // Copies are still matched to their books even though nothing is planned.
    EXPECT_EQ(f.bookOf.value(sha("k").left(16)), "B1");
  }
}

// Readers planned together each get the plan they get alone.
TEST(ReaderSet, PlansSeveralReadersAsEachAlone) {
  Library l;
  l.s.readers.push_back(reader("r2", "Pocket", "x4", at(2)));
  l.s.readers.push_back(reader("r3", "Odd", "x9", at(3)));
  l.s.index();
  const std::vector<library::ReaderForecaster::Request> requests = {
      {"r1", l.held(), x4Caps()}, {"r2", {}, x4Caps(SyncPlanner::reserveBytes + 6000)}, {"r3", l.held(), x4Caps()}};
  const ReaderSetForecaster forecaster(calendar);
  // forecasts() takes no engine of its own; it comes in with the planner. It must be the engine
  // passed to the lone forecasts below, or the keys would differ.
  const library::CopyPlanner copies(l.s, engine);
  const auto together = forecaster.forecasts(requests, allPacks, l.s, copies);
  // Stops the test here on a wrong count, before together[1] and the loop index into the result.
  ASSERT_EQ(together.size(), 3u);
  // r2 has 6000 bytes above the reserve and room for one book. B9, the latest by date, gets it,
  // since allPacks reports its pack as on hand.
  EXPECT_EQ(forecastIds(together[1].plan.add), Ids{"B9"});
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].readerId.toStdString());
    const auto alone = ReaderSet::forecast(requests[i].readerId, requests[i].books, requests[i].caps, allPacks, l.s,
                                           engine, calendar);
    EXPECT_EQ(alone.plan, together[i].plan);
    EXPECT_EQ(alone.waiting, together[i].waiting);
    EXPECT_EQ(alone.preparing, together[i].preparing);
    EXPECT_EQ(alone.why, together[i].why);
  }
}

// Readers of different models, appearances and room planned together: readers wanting the same
// copies share their planning, and each still gets exactly what it gets alone, in its whole
// forecast and in its copy states.
TEST(ReaderSet, ReadersOfEveryKindPlannedTogetherGetWhatEachGetsAlone) {
  Library l;
  const library::DeviceProfile& pro = *library::DeviceProfile::profile(QStringLiteral("x4pro"));
  const QString proKey = library::preparationKey(library::PrepareOptions::forProfile(pro, {}), 16, engine.build);
  // Copies of B1, B2 and B5 under the x4pro key, with packs qk, qn and qd. The X4 editions have
  // another key, so they don't serve the pro readers.
  for (const auto& [id, tag] : {std::pair{"P1", "k"}, std::pair{"P2", "n"}, std::pair{"P5", "d"}}) {
    EditionRecord e = edition(id, sha(tag), proKey, sha(QStringLiteral("q") + tag), at(1));
    e.geometry = pro.geometry;
    l.s.editions.push_back(e);
  }
  l.s.readers = {reader("r1", "Desk", "x4", at(1)),   reader("r2", "Wide", "x4", at(1)),
                 reader("r3", "Pro", "x4pro", at(1)), reader("r4", "Pro too", "x4pro", at(1)),
                 reader("r5", "Small", "x3", at(1)),  reader("r6", "Odd", "x9", at(1))};
  l.s.appearance = {appearanceRow(AppearanceRecord::Scope::reader, "r2", {}, "wide"),
                    appearanceRow(AppearanceRecord::Scope::book, "B2", 21)};
  // The appearance rows must be indexed before the key below is worked out, because B2's own
  // appearance is part of it. The second index() then takes in the edition made with that key.
  l.s.index();
  // The book with an appearance of its own has a copy for the Desk only.
  const QString ownKey = library::CopyPlanner(l.s, engine)
                             .copy(l.s.books[1], l.s.readers[0], *library::DeviceProfile::profile(QStringLiteral("x4")))
                             .key;
  EditionRecord own = edition("E2own", sha("n"), ownKey, sha("pn2"), at(1));
  own.geometry = l.s.editions.front().geometry;
  l.s.editions.push_back(own);
  l.s.index();

  ReaderCapabilities proCaps = x4Caps();
  proCaps.geometry = pro.geometry;
  ReaderCapabilities oneSlot = x4Caps();
  oneSlot.features->maxBooks = 3;
  // r1 is listed twice with different copies and limits, so results can be told apart only by
  // position: entry i answers request i, not a reader id.
  const std::vector<library::ReaderForecaster::Request> requests = {
      {"r1", l.held(), x4Caps()},
      {"r2", l.held(), x4Caps()},
      {"r3", {copyOf("k", sha("qk")), copyOf("d", sha("pd1"))}, proCaps},
      {"r4", {}, [&] { ReaderCapabilities c = proCaps; c.free = SyncPlanner::reserveBytes + 6000; return c; }()},
      {"r1", {copyOf("k", sha("pk"))}, oneSlot},
      {"r5", l.held(), x4Caps()},
      {"r6", l.held(), x4Caps()},
      {"nobody", {copyOf("k", sha("pk"))}, x4Caps()}};
  const auto noPackM = [](const QString& pack) { return pack != sha("pm") && pack != sha("qn"); };
  const ReaderSetForecaster forecaster(calendar);
  const library::CopyPlanner copies(l.s, engine);
  const auto together = forecaster.forecasts(requests, noPackM, l.s, copies);
  // A fresh planner, so copyStates() can't lean on anything the forecasts() call left in the first
  // one.
  const library::CopyPlanner statesCopies(l.s, engine);
  const auto states = forecaster.copyStates(requests, noPackM, l.s, statesCopies);
  ASSERT_EQ(together.size(), requests.size());
  ASSERT_EQ(states.size(), requests.size());

  std::vector<ReaderSet::Forecast> alone;
  for (const auto& r : requests)
    alone.push_back(ReaderSet::forecast(r.readerId, r.books, r.caps, noPackM, l.s, engine, calendar));
  // The readers differ where their models, appearances and room differ.
  EXPECT_EQ(forecastIds(alone[0].plan.add), (Ids{"B5", "B8", "B2"}));
  // No edition exists under the key r2's wide appearance leads to, so nothing is ready to add.
  EXPECT_EQ(forecastIds(alone[1].plan.add), Ids{});
  EXPECT_EQ(forecastIds(alone[2].plan.keep), Ids{"B1"});
  // r3 holds B5 with pack pd1, but its model needs qd, so the copy is replaced.
  EXPECT_EQ(forecastIds(alone[2].plan.add), Ids{"B5"});
  EXPECT_EQ(forecastIds(alone[3].plan.add), Ids{"B5"});
  // r4 holds nothing and has 6000 bytes to fill. B5 comes before B1 and takes the room, leaving B1
  // out.
  EXPECT_EQ(forecastIds(alone[3].plan.notFitting), Ids{"B1"});
  // The limit is three books and B1 fills one place. B8 and B5 take the other two, and B2 is left
  // out although its own copy is ready.
  EXPECT_EQ(forecastIds(alone[4].plan.add), (Ids{"B8", "B5"}));
  // B9, B8, B6 and B3 have no pro edition. B2 has one, but without the book's own appearance, and
  // its pack qn is not on hand.
  EXPECT_EQ(alone[3].waiting, (Ids{"B9", "B8", "B6", "B3", "B2"}));

  const auto& positions = statesCopies.bookPositions();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together[i].plan, alone[i].plan);
    EXPECT_EQ(together[i].waiting, alone[i].waiting);
    EXPECT_EQ(together[i].preparing, alone[i].preparing);
    EXPECT_EQ(together[i].why, alone[i].why);
    EXPECT_EQ(together[i].held, alone[i].held);
    EXPECT_EQ(together[i].bookOf, alone[i].bookOf);
    EXPECT_EQ(states[i].preparing, alone[i].preparing);
    // The lookups the forecaster gathered are those the forecast builds itself.
    ASSERT_TRUE(together[i].indexedBy(copies.bookPositions()));
    ReaderSet::Forecast rebuilt = together[i];
    rebuilt.buildLookups(copies.bookPositions());
    for (const BookRecord& b : l.s.books) {
      const qsizetype at = positions.value(b.id, -1);
      // Copy states are asked by a book's position in the planner, the lone forecast by book ID;
      // both routes must give the same status.
      EXPECT_EQ(states[i].status(at), alone[i].status(b.id)) << b.id.toStdString();
      // The position on the right comes from the other planner. This works because both planners
      // were built over the same snapshot and number its books alike.
      EXPECT_EQ(together[i].status(copies.bookPositions().value(b.id, -1)), rebuilt.status(at)) << b.id.toStdString();
    }
  }
}

}  // namespace
}  // namespace vesk::sync
