/*
 * Checks the page texts by calling each function with hand-built details, syncs and hub facts and
 * comparing whole strings or flags. Most tests start from deskDetail and change only the fields
 * their case needs. Relative days are computed against the fixed kNow in the calendar from utc(),
 * so they don't depend on the machine's clock or time zone. Tests that join lists first create an
 * EnglishLists, because joining follows the process-wide default locale.
 */
#include "vesk/readerviews/reader_view_texts.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vesk::readerviews {
namespace {

using library::ReaderContent;
using shell::ReaderDetail;

// bookID gets a prefix so that it differs from id. A test makes an addition count as an update by
// giving held() the same id.
library::ReaderForecast::Wanted wanted(const QString& id, const QString& title) {
  library::ReaderForecast::Wanted w;
  w.bookID = QStringLiteral("book-") + id;
  w.id = id;
  w.title = title;
  return w;
}

// Fills DeviceBook by position; only the id differs between the copies the tests create.
DeviceBook held(const QString& id) { return {id, 100, {}, true, true, false, false}; }

// "Desk" on an X4, read earlier; the plan is what each test puts in.
ReaderDetail deskDetail() {
  ReaderDetail d;
  d.reader.id = QStringLiteral("r1");
  d.reader.name = QStringLiteral("Desk");
  d.reader.model = QStringLiteral("X4");
  d.reader.canvas = QStringLiteral("480 × 800");
  d.reader.profileID = QStringLiteral("x4");
  d.reader.lastSeen = QStringLiteral("yesterday");
  // The "+b7" tail gives shortFirmware something to cut off; texts built from this detail must
  // show only 1.4.2.
  d.firmware = QStringLiteral("1.4.2+b7");
  d.deviceIDShort = QStringLiteral("…a1b2c3");
  // Connected is the starting state, so tests of the away texts switch it off where it matters.
  d.connected = true;
  return d;
}

// Mid-afternoon leaves room to go back an hour or ten minutes and still be "today", while a whole
// day back gives "yesterday".
const QDateTime kNow(QDate(2026, 5, 4), QTime(15, 0), QTimeZone::utc());
library::Calendar utc() { return {QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)}; }

TEST(ReaderPageTexts, ToolbarButton) {
  library::Reader desk;
  desk.name = QStringLiteral("Desk");
  const auto eject = toolbarButton(desk, true, SyncPhase::idle);
  EXPECT_TRUE(eject.eject);
  EXPECT_EQ(eject.label, "Eject");
  EXPECT_EQ(eject.help, "Eject Desk (Ctrl+E)");
  EXPECT_TRUE(eject.enabled);
  EXPECT_FALSE(toolbarButton(desk, true, SyncPhase::syncing).enabled) << "no eject while syncing";

  // Covers two rules at once: no reader falls back to the name "Reader", and a running sync, which
  // disables Eject, leaves Connect enabled.
  const auto connect = toolbarButton(std::nullopt, false, SyncPhase::syncing);
  EXPECT_EQ(connect.label, "Connect");
  EXPECT_EQ(connect.help, "Connect Reader (Ctrl+E)");
  EXPECT_TRUE(connect.enabled) << "Connect is never disabled";
  EXPECT_FALSE(connect.goToDone);
  // Connecting while the last switch is in doubt has to lead on to the check of what completed.
  EXPECT_TRUE(toolbarButton(desk, false, SyncPhase::unknown).goToDone);
}

TEST(ReaderPageTexts, WhichPageAndHowTheReaderIsReached) {
  ReaderDetail d = deskDetail();
  EXPECT_TRUE(showsConnectedPage(d, SyncPhase::idle));
  d.connected = false;
  // Once the reader is disconnected these phases drop the connected page; the two phases below
  // keep it.
  for (SyncPhase p : {SyncPhase::idle, SyncPhase::done, SyncPhase::canceled}) EXPECT_FALSE(showsConnectedPage(d, p));
  EXPECT_TRUE(showsConnectedPage(d, SyncPhase::syncing));
  EXPECT_TRUE(showsConnectedPage(d, SyncPhase::unknown));

  struct Case {
    bool connected, wireless, cardOnly;
    QString subtitle, header;
  };
  // The flags are connected, wireless and cardOnly, in that order. The last row is the one where
  // the texts differ in content: only the header adds when the reader was last seen.
  const Case cases[] = {
      {true, false, false, "X4 · connected by USB", "Connected by USB"},
      {true, true, false, "X4 · connected over Wi-Fi", "Connected over Wi-Fi"},
      {false, false, true, "X4 · its card is in this computer", "Its card is in this computer"},
      {false, false, false, "X4 · not connected", "Not connected · as last seen yesterday"},
  };
  for (const Case& c : cases) {
    d.connected = c.connected;
    HubFacts hub;
    hub.hasHub = true, hub.wireless = c.wireless, hub.cardOnly = c.cardOnly;
    // Both texts take the same Link, so each row also checks how link() reads the flags.
    const Link l = link(d, hub);
    EXPECT_EQ(connectedSubtitle(d, l), c.subtitle);
    EXPECT_EQ(headerStateText(d, l), c.header);
  }
}

TEST(ReaderPageTexts, IdentityLineAndFirmware) {
  EXPECT_EQ(shortFirmware("1.4.2+b7"), "1.4.2");
  // A leading "+" makes an empty first piece; it must be skipped rather than returned as the
  // version.
  EXPECT_EQ(shortFirmware("+b7"), "b7");
  EXPECT_EQ(shortFirmware(""), "");
  EXPECT_EQ(shortFirmware("2.0"), "2.0");
  ReaderDetail d = deskDetail();
  EXPECT_EQ(identityLine(d), "X4 · 480 × 800 · 217 ppi   ·   vesk 1.4.2   ·   ID ");
  // An ID without a profile has to drop the density together with its separator, leaving the rest
  // of the line as it was.
  d.reader.profileID = QStringLiteral("nope");
  EXPECT_EQ(identityLine(d), "X4 · 480 × 800   ·   vesk 1.4.2   ·   ID ");
}

TEST(ReaderPageTexts, BooksRowAndCapacity) {
  ReaderDetail d = deskDetail();
  d.booksAfter = 12;
  EXPECT_EQ(booksRow(d).count, "12");
  EXPECT_EQ(booksRow(d).words, "on the reader");
  // booksAfter stays at 12; a single planned addition is enough to change the words.
  d.forecast.plan.add = {wanted("a", "A")};
  EXPECT_EQ(booksRow(d).words, "after the next sync");

  // A total of zero must give zeros, not a division by zero.
  d.total = 0;
  EXPECT_EQ(capacity(d).base, 0);
  EXPECT_EQ(capacity(d).added, 0);
  // Used space is 1 - 250/1000 = 0.75 and the books to send take 100/1000 = 0.1.
  d.total = 1000, d.free = 250, d.bytesToSend = 100;
  EXPECT_DOUBLE_EQ(capacity(d).base, 0.75);
  EXPECT_DOUBLE_EQ(capacity(d).added, 0.1);
  // Here base is 1 - 2000/1000 = -1, which capacity returns as it is and clampFraction turns into
  // 0.
  d.free = 2000;
  EXPECT_EQ(clampFraction(capacity(d).base), 0) << "free above total draws no ink";
  EXPECT_EQ(clampFraction(1.7), 1);
  EXPECT_EQ(clampFraction(std::nan("")), 0);
  // Only the nine characters of " free of " are compared, so the check doesn't depend on how
  // byteCountText writes the size.
  EXPECT_EQ(cardRow(d).second.left(9), " free of ");
}

TEST(SyncSummaryTexts, HeadingCountsAndNotes) {
  ReaderDetail d = deskDetail();
  Sync sync;
  // The empty braces stand for HubFacts without a hub, and the default Sync has neither finished
  // nor been stopped.
  auto s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.title, "Desk Is Up to Date");
  EXPECT_FALSE(s.counts);
  EXPECT_TRUE(s.notesAfter.empty()) << "nothing to change, no reading-places note";

  // One copy to take off and nothing else.
  d.forecast.plan.remove = {held("x")};
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.title, "At the Next Sync");
  ASSERT_TRUE(s.counts);
  // A removal alone counts as a change: the counts appear with zeros for new and updated books,
  // and the reading-places note comes with them.
  EXPECT_EQ(*s.counts, (std::array<int, 3>{0, 0, 1}));
  ASSERT_EQ(s.notesAfter.size(), 1u);
  EXPECT_EQ(s.notesAfter[0].icon, NoteIcon::check);

  // Only a book that doesn't fit: not up to date, yet no counts.
  d = deskDetail();
  d.notFitting = {"Big"};
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.title, "At the Next Sync");
  // An unfitting book is not in the plan, so it denies the up-to-date title without producing
  // counts.
  EXPECT_FALSE(s.counts);
  ASSERT_EQ(s.notesAfter.size(), 1u);
  EXPECT_EQ(s.notesAfter[0].text, "Doesn’t fit on Desk: “Big”. The books already on it stay; take some off readers to "
                                  "make room.");

  // A new book, an update of a held copy, and a problem: counts but no reading-places note.
  d = deskDetail();
  // "u" is both held and wanted, so it counts as an update, while "n" is new: two additions split
  // into one and one.
  d.forecast.held = {held("u")};
  d.forecast.plan.add = {wanted("u", "Updated"), wanted("n", "New")};
  d.problems = {"Two editions of one book use the same reader book ID. Take one off readers."};
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(*s.counts, (std::array<int, 3>{1, 1, 0}));
  ASSERT_EQ(s.notesBefore.size(), 1u);
  EXPECT_EQ(s.notesBefore[0].icon, NoteIcon::warning);
  // The plan has changes, but the problem suppresses the note that reading places are saved first.
  EXPECT_TRUE(s.notesAfter.empty());

  // The detail still holds changes and a problem, which shows that the stopped title and sentence
  // win over both.
  sync.phase = SyncPhase::canceled;
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.title, "Syncing Stopped");
  EXPECT_TRUE(s.sentence.startsWith("Desk keeps the library it had."));
  sync.switched = true;  // stopped after a pass had switched it
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_TRUE(s.sentence.startsWith("Desk has its new library.")) << s.sentence.toStdString();
}

// Lists are joined in the user's language; these tests read English.
class EnglishLists {
 public:
  // Sets the default for the whole process, so it also affects code outside the test body until
  // the destructor puts the old one back.
  EnglishLists() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
  ~EnglishLists() { QLocale::setDefault(before_); }

 private:
  // A default-constructed QLocale takes the current default, and members are initialized before
  // the constructor's body runs. It therefore holds the locale from before the change.
  QLocale before_;
};

TEST(SyncSummaryTexts, TitleListsAndWaiting) {
  // It needs a name: an unnamed temporary would be destroyed at the end of this line and the old
  // locale would be back before the first check.
  const EnglishLists english;
  EXPECT_EQ(titleList({"A"}), "“A”");
  EXPECT_EQ(titleList({"A", "B", "C"}), "“A”, “B” and “C”");
  // Five titles pass the limit of three, so commas join the first three and 5 - 3 = 2 are counted.
  EXPECT_EQ(titleList({"A", "B", "C", "D", "E"}), "“A”, “B”, “C” and 2 more");

  ReaderDetail d = deskDetail();
  d.waiting = {"One"};
  auto s = summary(d, {}, false, {}, kNow, utc());
  // Nothing else in this detail adds a later note, so back() is the waiting note.
  EXPECT_EQ(s.notesAfter.back().text, "Still being prepared: 1. It goes on when it is ready.");
  EXPECT_EQ(s.notesAfter.back().icon, NoteIcon::clock);
  d.waiting = {"One", "Two"};
  s = summary(d, {}, false, {}, kNow, utc());
  EXPECT_EQ(s.notesAfter.back().text, "Still being prepared: 2. They go on when they are ready.");
}

TEST(SyncSummaryTexts, MessageLastSyncedLogAndTiming) {
  // No planned changes and no problems, so the last-synced note is the only one in notesAfter.
  const ReaderDetail d = deskDetail();
  Sync sync;
  sync.message = QStringLiteral("The reader went away.");
  EXPECT_FALSE(summary(d, sync, false, {}, kNow, utc()).messageCalm) << "idle: attention";
  sync.phase = SyncPhase::done;
  EXPECT_TRUE(summary(d, sync, false, {}, kNow, utc()).messageCalm);

  // One hour before kNow, hence 14:00 on the same day. Without finishedAt the done phase alone
  // adds no such note.
  sync.finishedAt = kNow.addSecs(-3600);
  auto s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.notesAfter.back().text, "Last synced today, 14:00.");
  EXPECT_EQ(s.notesAfter.back().icon, NoteIcon::checkCircle);
  sync.summary = QStringLiteral("2 added");
  // The speed text ends in its own full stop; the expected line shows that no second one is added.
  sync.speed = QStringLiteral("1 MB in 2.0 s, 488 KB/s.");
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.notesAfter.back().text, "Last synced today, 14:00: 2 added. 1 MB in 2.0 s, 488 KB/s.");

  // Two equal lines catch any merging of duplicates on the way from the sync to the summary.
  sync.log = {"same", "same"};
  sync.timing = {"t"};
  s = summary(d, sync, false, {}, kNow, utc());
  EXPECT_EQ(s.log.size(), 2u) << "equal lines all show";
  EXPECT_EQ(s.timing.size(), 1u);
}

// The update button follows the model's one comparison; the views compare no versions.
TEST(SyncSummaryTexts, FirmwareUpdateButton) {
  ReaderDetail d = deskDetail();
  // Has to begin with "Update this reader", the words asksForFirmwareUpdate looks for; the curly
  // apostrophe comes after the part that is compared.
  d.problems = {"Update this reader’s vesk to sync it."};
  HubFacts usb;
  usb.hasHub = true, usb.overUSB = true;
  EXPECT_FALSE(summary(d, {}, false, usb, kNow, utc()).firmware) << "no update carried";
  auto s = summary(d, {}, true, usb, kNow, utc());
  ASSERT_TRUE(s.firmware);
  EXPECT_EQ(s.firmware->label, "Update vesk on Desk…");
  EXPECT_TRUE(s.firmware->enabled);

  HubFacts wifi;
  wifi.hasHub = true, wifi.wireless = true;
  // Over Wi-Fi the button still appears but is disabled until the hub reports that it can update
  // firmware.
  EXPECT_FALSE(summary(d, {}, true, wifi, kNow, utc()).firmware->enabled);
  wifi.canUpdateFirmware = true;
  EXPECT_TRUE(summary(d, {}, true, wifi, kNow, utc()).firmware->enabled);
  HubFacts card;
  card.hasHub = true, card.cardOnly = true;
  EXPECT_FALSE(summary(d, {}, true, card, kNow, utc()).firmware->enabled);

  // An update is carried, yet no problem asks for it, so there is no button at all rather than a
  // disabled one.
  d.problems = {"Something else."};
  EXPECT_FALSE(summary(d, {}, true, usb, kNow, utc()).firmware);
}

TEST(SyncStepTexts, RowsForEachStage) {
  Sync sync;
  sync.phase = SyncPhase::syncing;
  using S = StepState;
  // The outer index is the stage and the inner one the step, so row 0 is a sync that has not
  // reached its first step.
  const std::array<std::array<S, 5>, 6> states = {{
      {S::todo, S::todo, S::todo, S::todo, S::todo},
      {S::now, S::todo, S::todo, S::todo, S::todo},
      {S::done, S::now, S::todo, S::todo, S::todo},
      {S::done, S::done, S::now, S::todo, S::todo},
      {S::done, S::done, S::done, S::now, S::todo},
      {S::done, S::done, S::done, S::done, S::now},
  }};
  for (int stage = 0; stage <= 5; ++stage) {
    SCOPED_TRACE(stage);
    sync.stage = stage;
    // The percentage is set at every stage to show that only stage 2 turns it into a progress
    // value.
    sync.percent = 40;
    const auto rows = stepRows(sync);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rows[i].state, states[std::size_t(stage)][i]);
    EXPECT_EQ(rows[1].progress.has_value(), stage == 2);
    EXPECT_TRUE(rows[4].isLast);
    EXPECT_FALSE(rows[3].isLast);
    // This check and the next meet between stages 3 and 4: exactly one of stopping and the
    // switching text applies at each stage.
    EXPECT_EQ(canStop(sync), stage <= 3);
    EXPECT_EQ(switchingText(sync).has_value(), stage >= 4);
  }
  sync.stage = 0;
  for (const auto& row : stepRows(sync)) EXPECT_EQ(row.accessibleValue, "Waiting");

  sync.stage = 2;
  sync.percent = 0;
  EXPECT_EQ(stepRows(sync)[1].detail, "Copied aside; the current library is untouched.") << "no title yet";
  // Zero percent must still give a progress value, so that the bar shows empty instead of missing.
  EXPECT_EQ(*stepRows(sync)[1].progress, 0.0);
  sync.title = QStringLiteral("Emma");
  EXPECT_EQ(stepRows(sync)[1].detail, "Sending “Emma” · 0%");
  // The title stays set; moving to stage 3 alone brings the second row back to its resting text.
  sync.stage = 3;
  EXPECT_EQ(stepRows(sync)[1].detail, "Copied aside; the current library is untouched.");
  EXPECT_EQ(stepRows(sync)[0].label, "Save reading places and passages");

  HubFacts card;
  card.hasHub = true, card.cardOnly = true;
  EXPECT_EQ(syncingNote(card), "Keep the card in. Until the last step, it keeps its current library.");
  EXPECT_EQ(syncingNote({}), "Keep the reader connected. Until the last step, it still reads from its current library.");
}

TEST(SyncOutcomeTexts, UnknownOutcomeNamesTheReaderOnce) {
  const Outcome o = unknownOutcome(QStringLiteral("Desk"));
  EXPECT_EQ(o.title, "Checking What Completed");
  EXPECT_EQ(o.headline, "The reader disconnected while switching to its new library.");
  // Comparing the full text proves that the placeholder was filled with the reader's name.
  EXPECT_EQ(o.detail, "It now has either its previous library or the new one, never a mix. Reconnect Desk and vesk "
                      "will read back which one it holds. Nothing will be sent again until then.");
  EXPECT_TRUE(o.attention);
}

// Makes count entries and tags the first device of them as coming from elsewhere. None gets the
// older tag, so that tab stays empty.
std::vector<ReaderContent> contents(int count, int device) {
  std::vector<ReaderContent> list;
  for (int i = 0; i < count; ++i) {
    ReaderContent c;
    c.id = QString::number(i);
    c.title = QStringLiteral("Book %1").arg(i);
    if (i < device) c.tags = {ReaderContent::Tag::device};
    list.push_back(c);
  }
  return list;
}

TEST(ContentsTexts, TabsRowsAndShowAll) {
  const auto none = contents(0, 0);
  EXPECT_EQ(tabTitles(none), (std::array<QString, 3>{"All 0", "Not from This Library · 0", "Older Copies · 0"}));
  EXPECT_EQ(emptyContentsText(ContentsTab::all), "No books on this reader yet.");
  EXPECT_EQ(emptyContentsText(ContentsTab::device), "None.");
  EXPECT_EQ(emptyContentsText(ContentsTab::older), "None.");

  struct Case {
    int listed;
    bool all;
    int shown;
  };
  // 12 and 13 sit on either side of the limit: twelve entries show in full, while thirteen are cut
  // to twelve unless all are asked for.
  for (const Case c : {Case{12, false, 12}, Case{13, false, 12}, Case{13, true, 13}, Case{0, false, 0}})
    EXPECT_EQ(shownRows(c.listed, c.all), c.shown) << c.listed << (c.all ? " all" : "");

  // Half of the forty are tagged, so a function that used the full list instead of the tab's would
  // give 40 where 20 is expected.
  const auto forty = contents(40, 20);
  const auto device = tabEntries(forty, ContentsTab::device);
  EXPECT_EQ(device.size(), 20u);
  EXPECT_EQ(shownRows(int(device.size()), false), 12);
  EXPECT_EQ(showAllText(int(device.size())), "Show All 20 Books") << "the tab's count, not 40";
  EXPECT_EQ(tabTitles(forty)[1], "Not from This Library · 20");
  EXPECT_TRUE(tabEntries(forty, ContentsTab::older).empty());
}

TEST(ContentsTexts, HeaderAndButtons) {
  ReaderDetail d = deskDetail();
  EXPECT_EQ(contentsHeading(d), "On Desk");
  // observedAt is still unset here, which for a connected reader reads as "just now".
  EXPECT_EQ(contentsReadText(d, kNow, utc()), "Read from the reader just now.");
  d.observedAt = kNow.addDays(-1);
  EXPECT_EQ(contentsReadText(d, kNow, utc()), "Read from the reader yesterday.");
  d.observedAt = kNow.addSecs(-600);
  EXPECT_EQ(contentsReadText(d, kNow, utc()), "Read from the reader today, 14:50.");
  // observedAt keeps its value from above; once disconnected, the stored last-seen text has to win
  // over it.
  d.connected = false;
  EXPECT_EQ(contentsReadText(d, kNow, utc()), "As last seen yesterday. Connect to refresh.");

  // A default entry carries no tags, and without the device tag there is no button whatever its
  // status.
  ReaderContent mine;
  EXPECT_FALSE(rowButton(mine)) << "a book of this library has no button";
  ReaderContent foreign;
  foreign.tags = {ReaderContent::Tag::device};
  foreign.status = library::CopyStatus::kept;
  EXPECT_EQ(rowButton(foreign)->text, "Remove from This Reader");
  EXPECT_EQ(rowButton(foreign)->help, "Remove this copy at the next sync.");
  foreign.status = library::CopyStatus::remove;
  EXPECT_EQ(rowButton(foreign)->text, "Cancel Removal");
  EXPECT_TRUE(rowButton(foreign)->cancel);
  EXPECT_FALSE(removalButtonsEnabled(SyncPhase::syncing));
  EXPECT_FALSE(removalButtonsEnabled(SyncPhase::unknown));
  EXPECT_TRUE(removalButtonsEnabled(SyncPhase::done));
}

TEST(AwayPageTexts, NextSyncSentence) {
  const EnglishLists english;
  ReaderDetail d = deskDetail();
  d.connected = false;
  // This sentence ends the text in every case, so the checks below differ only in what comes
  // before it.
  const QString closing = " Its last-known contents stay visible below.";
  EXPECT_EQ(awaySentence(d), "Nothing changes on Desk at its next sync." + closing);

  d.forecast.plan.add = {wanted("n1", "N1")};
  EXPECT_EQ(awaySentence(d), "At its next sync, 1 book goes on." + closing);

  // Three additions with "u1" already held split into two new books and one update, followed by
  // three removals.
  d.forecast.held = {held("u1")};
  d.forecast.plan.add = {wanted("n1", "N1"), wanted("n2", "N2"), wanted("u1", "U1")};
  d.forecast.plan.remove = {held("x1"), held("x2"), held("x3")};
  EXPECT_EQ(awaySentence(d), "At its next sync, 2 books go on, 1 is updated and 3 come off." + closing);

  // A fresh detail clears the plan, so the waiting and unfitting sentences have to follow "Nothing
  // changes" on their own.
  d = deskDetail();
  d.waiting = {"W"};
  d.notFitting = {"B1", "B2"};
  EXPECT_EQ(awaySentence(d),
            "Nothing changes on Desk at its next sync. 1 more is still being prepared. 2 won’t fit on its card." +
                closing);

  EXPECT_EQ(awayStateText(d.reader), "Not connected to this computer · last seen yesterday");
  EXPECT_EQ(awayIdentity(d), "X4 · 480 × 800 · vesk 1.4.2");
  // An empty firmware leaves the line ending in "vesk " with its trailing space.
  d.firmware.clear();
  EXPECT_EQ(awayIdentity(d), "X4 · 480 × 800 · vesk ");
  EXPECT_EQ(awaySubtitle(d.reader), "X4 · seen yesterday");
}

}  // namespace
}  // namespace vesk::readerviews
