/*
 * Checks the wording the window shows for a book's copies on readers, the sidebar's backup, sync,
 * card and Trash texts, and the activity button and its jobs. The tests build plain values by
 * hand, pass them to free functions and compare the returned text, status and progress exactly, so
 * a changed word or punctuation mark in the interface has to be changed here too. The small
 * builders at the top serve the reader status tests, while the backup and activity tests define
 * their own as lambdas. The tests share no state and can run in any order. Times are passed in as
 * values, which keeps words such as "yesterday" the same on whatever day the tests run.
 */
#include "vesk/window/activity_texts.h"
#include "vesk/window/reader_status_list.h"
#include "vesk/window/sidebar_texts.h"

#include <gtest/gtest.h>

namespace vesk::window {
namespace {

using library::ActivityJob;
using library::ReaderPresence;

// The id is the name in lower case, so presences in one book need different names to count as
// different readers.
ReaderPresence presence(const char* reader, CopyStatus status, std::optional<QString> note = std::nullopt) {
  ReaderPresence p;
  p.readerID = QString::fromUtf8(reader).toLower();
  p.reader = QString::fromUtf8(reader);
  p.status = status;
  p.note = std::move(note);
  return p;
}

// The defaults describe an ordinary book: meant for readers, outside Trash, with no missing
// glyphs. The copy status is set as given and not derived from the presences, so a case must pass
// a pair that belongs together.
Book book(CopyStatus copy, std::vector<ReaderPresence> presences, bool onReaders = true, bool trashed = false,
          QString missingGlyphs = {}) {
  Book b;
  b.copy = copy;
  b.missingGlyphs = std::move(missingGlyphs);
  b.presences = std::move(presences);
  b.onReaders = onReaders;
  b.trashed = trashed;
  return b;
}

// Keeps status and text in row order and drops progress and oneLine, so the table below can't
// notice a change in those two; the inline preparing test checks them.
std::vector<std::pair<CopyStatus, QString>> texts(const std::vector<StatusListRow>& rows) {
  std::vector<std::pair<CopyStatus, QString>> out;
  for (const auto& r : rows) out.emplace_back(r.status, r.text);
  return out;
}

TEST(ReaderStatusList, Rows) {
  using S = StatusListStyle;
  using Rows = std::vector<std::pair<CopyStatus, QString>>;
  const auto A = CopyStatus::attention;
  const auto L = CopyStatus::library;
  struct Case {
    const char* what;
    Book book;
    S style;
    Rows rows;
  };
  // The plain "Needs attention" row appears when no presence has the attention status itself. With
  // Desk on and the book at attention it comes first; once Bag carries "doesn’t fit", Bag's own
  // row replaces it and keeps its place after Desk. Missing glyphs add an attention row even to a
  // book whose own status is library, counted per character: two characters give "2 letters show",
  // one gives "1 letter shows".
  const Case cases[] = {
      {"attention alone", book(A, {}), S::full, {{A, "Needs attention"}}},
      {"attention, then readers", book(A, {presence("Desk", CopyStatus::on)}), S::short_,
       {{A, "Needs attention"}, {CopyStatus::on, "On Desk"}}},
      {"meant for readers", book(CopyStatus::library, {}), S::full, {{L, "Goes on readers you add"}}},
      {"in Trash", book(CopyStatus::library, {}, true, true), S::full, {{L, "In library only"}}},
      {"not meant for readers", book(CopyStatus::library, {}, false), S::inline_, {{L, "In library only"}}},
      {"inline groups statuses in first-seen order",
       book(CopyStatus::on, {presence("Desk", CopyStatus::on), presence("Bag", CopyStatus::queued),
                             presence("Bed", CopyStatus::on)}),
       S::inline_, {{CopyStatus::on, "On Desk & Bed"}, {CopyStatus::queued, "Going on Bag"}}},
      {"full uses the long label", book(CopyStatus::on, {presence("Desk", CopyStatus::kept)}), S::full,
       {{CopyStatus::kept, "Kept on Desk"}}},
      // Counted on the Needs Attention shelf, so its row says why.
      {"letters drawn as boxes", book(CopyStatus::library, {}, true, false, QStringLiteral("\u0149\u2212")), S::full,
       {{A, "2 letters show as boxes"}, {L, "Goes on readers you add"}}},
      {"letters drawn as boxes, on a reader",
       book(CopyStatus::on, {presence("Desk", CopyStatus::on)}, true, false, QStringLiteral("\u0149")), S::inline_,
       {{A, "1 letter shows as boxes"}, {CopyStatus::on, "On Desk"}}},
      // The reader that holds the copy back says it once, in every style.
      {"doesn't fit, full", book(A, {presence("Desk", CopyStatus::on), presence("Bag", A, "doesn’t fit")}), S::full,
       {{CopyStatus::on, "On Desk"}, {A, "Doesn’t fit on Bag"}}},
      {"held back, short", book(A, {presence("Desk", A, ReaderPresence::heldBackNote)}), S::short_,
       {{A, "Update vesk on Desk"}}},
  };
  // The case's description is printed on failure, and EXPECT lets the remaining cases still run.
  for (const Case& c : cases) EXPECT_EQ(texts(statusListRows(c.book, c.style)), c.rows) << c.what;
}

TEST(ReaderStatusList, InlinePreparingKeepsProgressOnlyForOneReader) {
  const auto one = statusListRows(book(CopyStatus::preparing, {presence("Desk", CopyStatus::preparing, "42%")}),
                                  StatusListStyle::inline_);
  // Stops the test here if the row is missing, since indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(one.size(), 1u);
  // The fraction comes from the note's text: "42%" becomes 0.42. The -1 fallback turns absent
  // progress into a failed comparison instead of a read of an empty optional.
  EXPECT_DOUBLE_EQ(one[0].progress.value_or(-1), 0.42);
  // Two preparing readers share a single inline row. Its text still carries Desk's 42%, but one
  // bar couldn't stand for both 42% and 10%, so progress stays empty.
  const auto two = statusListRows(book(CopyStatus::preparing, {presence("Desk", CopyStatus::preparing, "42%"),
                                                               presence("Bag", CopyStatus::preparing, "10%")}),
                                  StatusListStyle::inline_);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].text, "Preparing 42%");
  EXPECT_FALSE(two[0].progress);
  EXPECT_TRUE(two[0].oneLine);
  const auto full = statusListRows(book(CopyStatus::on, {presence("Desk", CopyStatus::on)}), StatusListStyle::full);
  EXPECT_FALSE(full[0].oneLine);
}

// One book changes more than the noun: "its original" and "leaves" become "their originals" and
// "leave". Zero takes the plural form, and "The 0 books" is exactly the 11 characters compared.
TEST(SidebarTexts, EmptyTrashMessage) {
  EXPECT_EQ(emptyTrashMessage(1),
            "The book in Trash, with its original and notes, leaves your library. You can\u2019t undo this.");
  EXPECT_EQ(emptyTrashMessage(2),
            "The 2 books in Trash, with their originals and notes, leave your library. You can\u2019t undo this.");
  EXPECT_EQ(emptyTrashMessage(0).left(11), "The 0 books");
}

TEST(SidebarTexts, PromptsAndReaderRows) {
  EXPECT_EQ(cardCaption("NO NAME", false), "\u201CNO NAME\u201D: connect its reader by USB first");
  EXPECT_EQ(cardCaption("NO NAME", true), "\u201CNO NAME\u201D: choose whose it is to sync it");
  EXPECT_EQ(cardMenuItem("Desk"), "Desk\u2019s Card");
  EXPECT_EQ(forgetReaderTitle("Desk"), "Forget Desk?");
  // The results fit five equal steps in which the percentage counts during step 2: (2, 50) gives
  // (1 + 0.5) / 5 = 0.3, while (3, 50) gives 2 / 5 = 0.4 and (1, 80) stays at 0. Step 0 gives 0
  // too, not a negative fraction.
  EXPECT_DOUBLE_EQ(readerSyncFraction(1, 80), 0);
  EXPECT_DOUBLE_EQ(readerSyncFraction(2, 50), 0.3);
  EXPECT_DOUBLE_EQ(readerSyncFraction(3, 50), 0.4);
  EXPECT_DOUBLE_EQ(readerSyncFraction(0, 0), 0);
}

TEST(SidebarTexts, BackupLine) {
  // A Thursday. The expected day names and the "14:00" below all depend on this date and hour, so
  // changing it means recomputing them.
  const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), Qt::UTC);
  const auto at = [&](int daysAgo) { return now.addDays(-daysAgo); };
  // The full path goes in, but the status line shows just its last part, "vesk backups".
  const QString folder = QStringLiteral("/media/al/Backups/vesk backups");
  struct Case {
    const char* what;
    BackupFacts facts;
    StatusLine line;
  };
  // A chosen folder with these backups.
  const auto chosen = [&](std::vector<BackupSnapshotInfo> snapshots, bool scheduled, qint64 sinceBackup = 0,
                          bool found = true) {
    BackupFacts facts;
    facts.folder = folder;
    facts.snapshots = std::move(snapshots);
    facts.scheduled = scheduled;
    facts.sinceBackup = sinceBackup;
    facts.folderFound = found;
    return facts;
  };
  // Chosen just now, with the folder left before holding a complete backup.
  const auto changed = [&](std::vector<BackupSnapshotInfo> snapshots, bool scheduled) {
    BackupFacts facts = chosen(std::move(snapshots), scheduled);
    // The earlier folder's backup dates from the day before now, which is where "yesterday" in the
    // changed-folder cases comes from.
    facts.earlier = BackupFacts::Earlier{QStringLiteral("vesk-backups"), at(1)};
    return facts;
  };
  // Cases that spell out the facts in braces fill the fields by position: running, failure text,
  // folder, snapshots, books left out, checking. A field inserted among these would shift the
  // values. The order of precedence shown is running, then failure, then a missing folder, then
  // what the snapshots say. Snapshots are listed newest first and the first complete one counts:
  // with today's unfinished and those of one and three days ago complete, the line says
  // "yesterday".
  const Case cases[] = {
      {"running wins over a failure", {true, QStringLiteral("disk full"), folder, {}},
       {CopyStatus::update, "Backing up", "to vesk backups"}},
      {"running without a folder", {true, {}, {}, {}}, {CopyStatus::update, "Backing up", "to the backup folder"}},
      {"a check of every file is no backup", {true, {}, folder, {{at(1), true}}, 0, true},
       {CopyStatus::update, "Checking every file", "Re-reading your originals"}},
      {"failure wins over a complete backup and a missing folder", {false, QStringLiteral("x"), {}, {{at(0), true}}},
       {CopyStatus::attention, "Backup failed", "See Settings \u25B8 Backups"}},
      {"no folder", {false, {}, {}, {{at(0), true}}}, {CopyStatus::library, "Not backed up", "No backup folder chosen yet"}},
      {"newest complete counts, unfinished skipped", {false, {}, folder, {{at(0), false}, {at(1), true}, {at(3), true}}},
       {CopyStatus::on, "Backed up", "Latest snapshot yesterday"}},
      {"a backup without some books is no failure but is told",
       {false, {}, folder, {{at(1), true}}, 2},
       {CopyStatus::attention, "Backed up without 2 books", "See Settings \u25B8 Backups"}},
      {"without one book", {false, {}, folder, {{at(1), true}}, 1},
       {CopyStatus::attention, "Backed up without 1 book", "See Settings \u25B8 Backups"}},
      {"only unfinished, automatic backups on", chosen({{at(0), false}}, true),
       {CopyStatus::library, "Not backed up yet", "The first snapshot is on its way"}},
      {"nothing yet, automatic backups on", chosen({}, true),
       {CopyStatus::library, "Not backed up yet", "The first snapshot is on its way"}},
      // Nothing makes one on its own: no promise of it.
      {"a first backup cut short, automatic backups off", chosen({{at(0), false}}, false),
       {CopyStatus::library, "Not backed up yet", "Back up in Settings \u25B8 Backups"}},
      {"nothing yet, automatic backups off", chosen({}, false),
       {CopyStatus::library, "Not backed up yet", "Back up in Settings \u25B8 Backups"}},
      // Books no backup holds take the tick away, told as the table tells them.
      {"books added since the newest backup", chosen({{at(1), true}}, false, 6),
       {CopyStatus::library, "6 books not backed up yet", "Latest snapshot yesterday"}},
      {"one book added since", chosen({{at(1), true}}, true, 1),
       {CopyStatus::library, "1 book not backed up yet", "Latest snapshot yesterday"}},
      {"a folder changed, nothing in it yet: the earlier folder's backup tells",
       changed({}, false),
       {CopyStatus::library, "Backed up in \u201Cvesk-backups\u201D", "Latest snapshot yesterday"}},
      {"a folder changed, its first backup cut short", changed({{at(0), false}}, true),
       {CopyStatus::library, "Backed up in \u201Cvesk-backups\u201D", "Latest snapshot yesterday"}},
      {"a folder changed, its own complete backup wins", changed({{at(0).addSecs(-3600), true}}, true),
       {CopyStatus::on, "Backed up", "Latest snapshot today, 14:00"}},
      {"a folder gone wins over its backups",
       chosen({{at(1), true}}, true, 6, false),
       {CopyStatus::attention, "Backup folder not found", "See Settings \u25B8 Backups"}},
  };
  for (const Case& c : cases) EXPECT_EQ(backupStatusLine(c.facts, now), c.line) << c.what;
  EXPECT_TRUE(backupStatusLine({false, {}, folder, {{at(0).addSecs(-3600), true}}}, now).detail.startsWith(
      "Latest snapshot today, "));
  // Three days before Thursday 12 March is Monday 9 March; a backup that old is told by weekday
  // instead of "today" or "yesterday".
  EXPECT_EQ(backupStatusLine({false, {}, folder, {{at(3), true}}}, now).detail, "Latest snapshot Monday");
}

TEST(SidebarTexts, PrototypeLines) {
  const auto running = prototypeStatusLines(false, false, QStringLiteral("2 min ago"));
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0], (StatusLine{CopyStatus::on, "Saved on this computer", "Backup verified 2 h ago"}));
  EXPECT_EQ(running[1], (StatusLine{CopyStatus::update, "Sync up to date", "2 computers \u00B7 2 min ago"}));
  const auto paused = prototypeStatusLines(true, true, {});
  EXPECT_EQ(paused[0].detail, "Backup verified just now");
  // Once paused, the second line drops both the computer count and the time, so the empty time
  // text passed above leaves no dangling separator.
  EXPECT_EQ(paused[1], (StatusLine{CopyStatus::library, "Sync paused", "Edits kept here"}));
}

// A match must end at a folder boundary: "/home/al" is a prefix of "/home/alice/Books" as text,
// yet that path stays whole. A trailing slash on the home folder makes no difference, and a home
// of "/" abbreviates nothing, as otherwise every absolute path would start with "~".
TEST(SidebarTexts, HomeIsAbbreviatedOnlyAsAWholeFolder) {
  const struct {
    const char* path;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/al", "/home/al", "~"},
      {"/home/al/Books", "/home/al", "~/Books"},
      {"/home/alice/Books", "/home/al", "/home/alice/Books"},
      {"/home/al/Books", "/home/al/", "~/Books"},
      {"/srv/books", "/home/al", "/srv/books"},
      {"/srv/books", "/", "/srv/books"},
  };
  for (const auto& c : cases) EXPECT_EQ(homeAbbreviated(c.path, c.home), c.shown) << c.path;
}

TEST(ActivityTexts, SummaryAndRows) {
  auto job = [](double progress, bool running) {
    ActivityJob j;
    j.progress = progress;
    j.running = running;
    return j;
  };
  const auto idle = activitySummary({}, std::nullopt);
  EXPECT_EQ(idle, (ActivitySummary{false, 0, 0, "Activity"}));
  // A job still waiting its turn counts as running in the summary, so one queued job already gives
  // "1 running" at progress 0.
  const auto waiting = activitySummary({job(0, false)}, std::nullopt);
  EXPECT_EQ(waiting, (ActivitySummary{true, 1, 0, "Activity \u00B7 1 running"}));
  // Two jobs and the sync make 3 running. The progress of 0.6 matches step 3 of 5 of the sync, not
  // the jobs' average of 0.2.
  const auto syncing = activitySummary({job(0.4, true), job(0, false)}, 3);
  EXPECT_DOUBLE_EQ(syncing.progress, 0.6);
  EXPECT_EQ(syncing.running, 3);
  EXPECT_EQ(syncing.tooltip, "Activity \u00B7 3 running");
  // Without a sync the progress is the average over the jobs, waiting ones included: (0.2 + 0.6) /
  // 2 = 0.4.
  EXPECT_DOUBLE_EQ(activitySummary({job(0.2, true), job(0.6, false)}, std::nullopt).progress, 0.4);

  // Percentages round down, so a job at 0.999 doesn't claim 100% before it has finished.
  EXPECT_EQ(jobDetailText(job(0.999, true)), "99%");
  EXPECT_EQ(jobDetailText(job(0.37, true)), "37%");
  // In floating point 0.29 * 100 comes out just below 29, so plain truncation would show 28%.
  EXPECT_EQ(jobDetailText(job(0.29, true)), "29%");
  EXPECT_EQ(jobDetailText(job(1, true)), "100%");
  EXPECT_EQ(jobDetailText(job(0.5, false)), "Waiting its turn");
  auto held = job(1, true);
  // The wait for space replaces the percentage even at full progress, where "100%" would make the
  // held job look finished.
  held.waitingForSpace = true;
  EXPECT_EQ(jobDetailText(held), "Waiting for space on the library’s disk");
  // Waiting its turn or running, a job stands still while another program holds the catalog.
  for (const bool running : {false, true}) {
    auto shut = job(0.4, running);
    shut.waitingForCatalog = true;
    EXPECT_EQ(jobDetailText(shut), "Waiting: another program has the library’s catalog open; close it");
  }

  // Stages outside 1 to 5 take the nearest label: 0 reads like 1, and 9 reads like 5.
  const struct {
    int stage;
    const char* label;
  } steps[] = {{0, "Save reading places and passages"}, {1, "Save reading places and passages"},
               {3, "Check the copies"}, {5, "Read back the result"}, {9, "Read back the result"}};
  for (const auto& s : steps) EXPECT_EQ(syncStepLabel(s.stage), s.label) << s.stage;
}

}  // namespace
}  // namespace vesk::window
