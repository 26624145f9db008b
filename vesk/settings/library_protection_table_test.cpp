/*
 * Checks the wording and state of the protection table, then the storage bar's arithmetic, texts
 * and drawing. The table's tests fill in facts by hand, turn them into rows for a fixed time and
 * calendar and compare the cells, so they need no library or backup folder. Many facts start as a
 * copy of earlier ones, so an edit to `originalsOnly` or `complete` reaches the cases built on
 * them. The bar is tested through its plain functions first, then as a shown widget.
 */
#include "vesk/settings/library_protection_table.h"

#include "vesk/settings/library_storage_bar.h"
#include "vesk/database/test_printing.h"
#include "vesk/shell/library_check.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::settings {
namespace {

using S = ProtectionState;
using backup::FolderBackup;

// Time zone and language are pinned, since expected texts such as “2 Mar 2026” and “13:40” would
// otherwise change with the machine.
const library::Calendar kUtcCalendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
const QDateTime now(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc());

FolderBackup::Snapshot backupAt(const QDateTime& created, FolderBackup::Scope scope = FolderBackup::Scope::complete) {
  return {QStringLiteral("/b/vesk-backup-1"), created, scope, true, 0};
}

// Where `inLatest`, `inEarlier` (all in the backup made at `earlierAt`) and `lost` originals are.
shell::OriginalsHeld heldOf(int inLatest, int inEarlier, int lost, const QDateTime& earlierAt = {}) {
  // The counter runs on through the three loops, so no id lands in two places: `heldOf(2, 0, 1)`
  // puts “1” and “2” in `latest` and “3” in `lost`.
  shell::OriginalsHeld held;
  int n = 0;
  for (int i = 0; i < inLatest; ++i) held.latest.insert(QString::number(++n));
  for (int i = 0; i < inEarlier; ++i) held.earlier.insert(QString::number(++n), earlierAt);
  for (int i = 0; i < lost; ++i) held.lost.insert(QString::number(++n));
  return held;
}

// Each case picks a row by index (0 originals, 1 history, 2 saved items, 3 firmware, 4 reader
// copies) and gives both of its cells. Where `held` is set, its entries add up to `missing` plus
// `damaged`: `both` has 1 + 1, looked up as `heldOf(2, 0, 0)`.
TEST(ProtectionTable, RowsSayWhatIsProtectedWhere) {
  struct Case {
    const char* name;
    ProtectionFacts facts;
    int row;
    ProtectionCell here;
    ProtectionCell inBackup;
  };
  ProtectionFacts none;
  ProtectionFacts originalsOnly;
  originalsOnly.latest = backupAt(now.addSecs(-60), FolderBackup::Scope::originals);
  // Zero here and an empty `held` mean that the comparison was made and found nothing. Left unset,
  // they would give “Comparing with this backup…” instead of “Included”, as `notCounted` shows.
  originalsOnly.sinceBackup = 0;
  originalsOnly.held = shell::OriginalsHeld{};
  ProtectionFacts twoMissing = originalsOnly;
  twoMissing.missing = 2;
  twoMissing.held = heldOf(2, 0, 0);
  ProtectionFacts damaged = originalsOnly;
  damaged.damaged = 1;
  damaged.held = heldOf(1, 0, 0);
  ProtectionFacts both = damaged;
  both.missing = 1;
  both.held = heldOf(2, 0, 0);
  ProtectionFacts twoDamaged = damaged;
  twoDamaged.damaged = 2;
  twoDamaged.damagedTitles = {"Emma", "Persuasion"};
  twoDamaged.held = heldOf(2, 0, 0);
  ProtectionFacts checked;
  checked.oldestCheck = now.addDays(-1);
  ProtectionFacts oneChange = originalsOnly;
  oneChange.changes = 1;
  ProtectionFacts complete;
  complete.latest = backupAt(now.addSecs(-60));
  complete.sinceBackup = 0;
  complete.held = shell::OriginalsHeld{};
  ProtectionFacts leftOut = complete;
  leftOut.missing = 2;
  // Both originals sit in one earlier backup, so the advice can name its date. `sinceBackup` stays
  // 0: “2 left out” comes from `held`, not from that count.
  leftOut.held = heldOf(0, 2, 0, QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc()));
  ProtectionFacts lostAndHeld = complete;
  lostAndHeld.missing = 3;
  // Splits the advice: of 3 missing, the 2 in the latest backup can be restored and the 1 lost has
  // to be added again.
  lostAndHeld.held = heldOf(2, 0, 1);
  ProtectionFacts lostBeforeAnyBackup;
  lostBeforeAnyBackup.missing = 1;
  lostBeforeAnyBackup.held = heldOf(0, 0, 1);
  // Its only copy was in an earlier backup since found damaged: looked up again, it is lost.
  ProtectionFacts onlyInDamaged = complete;
  onlyInDamaged.missing = 1;
  onlyInDamaged.held = heldOf(0, 0, 1);
  ProtectionFacts untrusted = complete;
  // Damage found by a check, 1 file missing and 2 changed, outranks “Included” in rows 0 to 3,
  // although `sinceBackup` and `held` report nothing.
  untrusted.latestDamage = shell::SnapshotCheck{"/b/vesk-backup-1", 1, 2, std::nullopt};
  ProtectionFacts notCountedMissing = complete;
  notCountedMissing.missing = 1;
  // Until the original is looked up, the cell gives the bare count: whether to advise restoring it
  // or adding it again isn't known yet.
  notCountedMissing.held = std::nullopt;
  ProtectionFacts added = complete;
  added.sinceBackup = 5;
  ProtectionFacts addedAndLeftOut = leftOut;
  addedAndLeftOut.sinceBackup = 1;
  ProtectionFacts notCounted = complete;
  // The originals row waits for the comparison, while the saved items say “Included” without it.
  notCounted.sinceBackup = std::nullopt;
  notCounted.held = std::nullopt;
  // The drive of the backups unplugged: none of them is listed, none is missing either.
  ProtectionFacts folderGone;
  // This replaces “Not backed up yet” and makes even the firmware row warn, which is neutral when
  // there is simply no backup. The reader copies stay “Not needed” either way.
  folderGone.folderGone = true;
  folderGone.held = shell::OriginalsHeld{};
  const ProtectionCell cantBeFound{S::warning, "Backup folder can’t be found"};
  const Case cases[] = {
      {"folder gone: originals", folderGone, 0, {S::ok, "All match their fingerprints"}, cantBeFound},
      {"folder gone: history", folderGone, 1, {S::ok, "Saved together, in one step"}, cantBeFound},
      {"folder gone: saved", folderGone, 2, {S::ok, "Saved"}, cantBeFound},
      {"folder gone: firmware", folderGone, 3, {S::ok, "Kept"}, cantBeFound},
      {"folder gone: copies", folderGone, 4, {S::ok, "Kept"}, {S::neutral, "Not needed: made again from originals"}},
      {"no backup: originals", none, 0, {S::ok, "All match their fingerprints"}, {S::warning, "Not backed up yet"}},
      {"no backup: history", none, 1, {S::ok, "Saved together, in one step"}, {S::warning, "Not backed up yet"}},
      {"no backup: saved", none, 2, {S::ok, "Saved"}, {S::warning, "Not backed up yet"}},
      {"no backup: firmware", none, 3, {S::ok, "Kept"}, {S::neutral, "In complete backups"}},
      {"no backup: copies", none, 4, {S::ok, "Kept"}, {S::neutral, "Not needed: made again from originals"}},
      {"originals scope", originalsOnly, 0, {S::ok, "All match their fingerprints"}, {S::ok, "Included"}},
      {"originals scope: history", originalsOnly, 1, {S::ok, "Saved together, in one step"}, {S::ok, "Included"}},
      {"originals scope: firmware", originalsOnly, 3, {S::ok, "Kept"}, {S::neutral, "In complete backups"}},
      {"complete scope: firmware", complete, 3, {S::ok, "Kept"}, {S::ok, "Included"}},
      {"two missing, in this backup", twoMissing, 0, {S::warning, "2 missing: restore them from a backup"}, {S::ok, "Included"}},
      {"one damaged", damaged, 0, {S::warning, "1 doesn’t match its fingerprint: restore it from a backup"},
       {S::ok, "Included"}},
      {"two damaged, named", twoDamaged, 0,
       {S::warning, "2 don’t match their fingerprints (“Emma” and “Persuasion”): restore them from a backup"},
       {S::ok, "Included"}},
      {"missing and damaged", both, 0,
       {S::warning, "1 missing and 1 doesn’t match its fingerprint: restore them from a backup"}, {S::ok, "Included"}},
      {"checked", checked, 0, {S::ok, "All match their fingerprints · checked yesterday"}, {S::warning, "Not backed up yet"}},
      {"two left out, in an earlier backup", leftOut, 0, {S::warning, "2 missing: restore them from the backup of 2 Mar 2026"},
       {S::warning, "2 left out: in an earlier backup"}},
      {"one of three missing in no backup", lostAndHeld, 0, {S::warning, "3 missing: restore 2 from a backup, add 1 again"},
       {S::warning, "1 lost: in no backup"}},
      {"lost before any backup", lostBeforeAnyBackup, 0, {S::warning, "1 missing: add its file again"},
       {S::warning, "Not backed up yet; 1 lost: in no backup"}},
      {"only copy in a damaged backup", onlyInDamaged, 0, {S::warning, "1 missing: add its file again"},
       {S::warning, "1 lost: in no backup"}},
      {"missing, not yet looked up", notCountedMissing, 0, {S::warning, "1 missing"},
       {S::neutral, "Comparing with this backup…"}},
      {"damaged backup: originals", untrusted, 0, {S::ok, "All match their fingerprints"},
       {S::warning, "Can’t be trusted: 1 file missing, 2 changed"}},
      {"damaged backup: history", untrusted, 1, {S::ok, "Saved together, in one step"},
       {S::warning, "Can’t be trusted: 1 file missing, 2 changed"}},
      {"damaged backup: saved", untrusted, 2, {S::ok, "Saved"}, {S::warning, "Can’t be trusted: 1 file missing, 2 changed"}},
      {"damaged backup: firmware", untrusted, 3, {S::ok, "Kept"}, {S::warning, "Can’t be trusted: 1 file missing, 2 changed"}},
      {"five added since", added, 0, {S::ok, "All match their fingerprints"},
       {S::warning, "5 added since this backup"}},
      {"added and left out", addedAndLeftOut, 0, {S::warning, "2 missing: restore them from the backup of 2 Mar 2026"},
       {S::warning, "1 added since this backup; 2 left out: in an earlier backup"}},
      {"not yet compared", notCounted, 0, {S::ok, "All match their fingerprints"},
       {S::neutral, "Comparing with this backup…"}},
      {"not yet compared: saved items", notCounted, 2, {S::ok, "Saved"}, {S::ok, "Included"}},
      {"one change", oneChange, 1, {S::ok, "Saved together, in one step"}, {S::warning, "1 change since this backup"}},
  };
  for (const Case& c : cases) {
    const auto rows = protectionRows(c.facts, now, kUtcCalendar);
    // The two size checks end the test on a mismatch, because the lines after them index into the
    // rows and cells.
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(rows[c.row].cells.size(), 2u);
    // State and text are compared together, so a failure whose printed text looks right means that
    // the state differs.
    EXPECT_EQ(rows[c.row].cells[0], c.here) << c.name << ": " << rows[c.row].cells[0].text.toStdString();
    EXPECT_EQ(rows[c.row].cells[1], c.inBackup) << c.name << ": " << rows[c.row].cells[1].text.toStdString();
  }
}

TEST(ProtectionTable, DetailsAndHeader) {
  ProtectionFacts f;
  f.files = 1;
  f.originalBytes = 0;
  f.savedItems = 1;
  auto rows = protectionRows(f, now, kUtcCalendar);
  // The size is expected through `byteCountText` itself: the test fixes the words around it, not
  // its format.
  EXPECT_EQ(rows[0].detail, "1 file · " + library::byteCountText(0));
  EXPECT_EQ(rows[1].detail, "");
  EXPECT_EQ(rows[2].detail, "1 item");
  // Zero reads as “None yet” instead of a count; 1 and 3 below pin the singular and the plural.
  EXPECT_EQ(rows[3].detail, "None yet");
  f.flashBackups = 1;
  EXPECT_EQ(protectionRows(f, now, kUtcCalendar)[3].detail, "1 flash backup");
  f.flashBackups = 3;
  EXPECT_EQ(protectionRows(f, now, kUtcCalendar)[3].detail, "3 flash backups");

  EXPECT_EQ(protectionBackupHeader(std::nullopt, kUtcCalendar), "Backups");
  EXPECT_EQ(protectionBackupHeader(backupAt(QDateTime(QDate(2026, 3, 9), QTime(13, 40), QTimeZone::utc())), kUtcCalendar),
            "Latest backup · 13:40");
}

TEST(StorageBar, SegmentsTotalsAndTexts) {
  struct Widths {
    std::vector<double> fractions;
    double width;
    std::vector<double> expected;
  };
  // In a width of 400, shares of 0.5, 0.25 and 0.01 give 200, 100 and 4, above the minimum of 3;
  // the zero share is raised to it.
  const Widths cases[] = {
      {{0.5, 0.25, 0.01, 0}, 400, {200, 100, 4, 3}},
      {{0, 0, 0, 0}, 400, {3, 3, 3, 3}},  // an empty library still shows four marks
      {{1.0, 0.0}, 100, {100, 3}},        // wider than the bar: the overflow is clipped
  };
  for (const Widths& c : cases) EXPECT_EQ(storageSegmentWidths(c.fractions, c.width), c.expected);

  const qint64 max = std::numeric_limits<qint64>::max();
  // The shares are divided by this total, so no parts, or only empty ones, must give 1 and not 0.
  EXPECT_EQ(storageTotal({}), 1);
  EXPECT_EQ(storageTotal({{"A", 0}, {"B", 0}}), 1);
  EXPECT_EQ(storageTotal({{"A", 5}, {"B", 7}}), 12);
  // The sum reaches `max` at the second part, and the third must not wrap it round to a negative
  // number.
  EXPECT_EQ(storageTotal({{"A", max}, {"B", max}, {"C", 1}}), max);
  EXPECT_EQ(shell::saturatingAdd(max - 1, 5), max);
  EXPECT_EQ(shell::saturatingAdd(2, 3), 5);

  // A fifth part takes the first colour again; only reader copies can be made again.
  const std::vector<QColor> colours = {Qt::red, Qt::green};
  // The shares are of 30 + 10 + 0 = 40, so the originals get 0.75. With two colours, index 2 wraps
  // to 2 % 2 = 0, red.
  const auto segments = librarySegments({{"Originals", 30}, {"Reader copies", 10}, {"History", 0}}, colours);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[2].colour, QColor(Qt::red));
  EXPECT_DOUBLE_EQ(segments[0].fraction, 0.75);
  EXPECT_EQ(segments[0].legend, "Originals " + library::byteCountText(30));
  EXPECT_EQ(segments[1].legend, "Reader copies " + library::byteCountText(10) + " · can be made again");
  EXPECT_EQ(storageColours().size(), 4u);
  EXPECT_EQ(storageColours()[1], QColor(0x6D, 0x95, 0x85));

  EXPECT_EQ(storageUsedLine(40, std::nullopt), std::nullopt);
  EXPECT_EQ(storageUsedLine(40, 2000),
            library::byteCountText(40) + " used, with " + library::byteCountText(2000) + " free.");
}

TEST(StorageBar, DrawsEveryPartAndWrapsItsLegend) {
  StorageBarView bar;
  bar.resize(300, 100);
  std::vector<StorageSegment> segments;
  for (int i = 0; i < 5; ++i)
    segments.push_back({QStringLiteral("A rather long legend entry %1").arg(i), i == 0 ? 0.5 : 0.0, Qt::black});
  bar.setSegments(segments, std::nullopt);
  // Shown before the rectangles are read, as they depend on the track's width, which the layout
  // sets. At 300 wide the first segment takes 150 and each empty one 3 after a gap of 1, so the
  // fifth spans 163 to 166.
  bar.show();
  const auto rects = bar.segmentRects();
  ASSERT_EQ(rects.size(), 5u);
  EXPECT_GE(rects[4].width(), 3.0);
  EXPECT_LT(rects[4].right(), bar.width());  // the rest is the track
  EXPECT_EQ(bar.line(), QString());
  EXPECT_GT(bar.heightForWidth(300), bar.heightForWidth(3000));  // the legend wraps
}

}  // namespace
}  // namespace vesk::settings
