/*
 * Turns a reader's stored detail, the live sync and the hub's flags into finished texts, flags and
 * small structs for the reader pages. Each result is computed afresh from the arguments, and
 * nothing is kept between calls. Control starts with showsConnectedPage, which picks the connected
 * or the away page; link then reduces connection and hub flags to one value that the subtitle and
 * header share. The forecast's plan feeds the counts, the summary and the away sentence, while
 * sync.stage drives the step rows and the stop control.
 */
#include "vesk/readerviews/reader_view_texts.h"

#include "vesk/library/device_profile.h"
#include "vesk/shell/reader_texts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace vesk::readerviews {
namespace {

// Looks the text up under the context "ReaderViews" at each call; with no translation installed Qt
// returns the English source text, which is what the tests compare.
QString tr(const char* text) { return QCoreApplication::translate("ReaderViews", text); }

const QString kDot = QStringLiteral(" · ");

// Additions cover both new books and updated copies. summary() forms the same sum for its
// changeCount, so the two have to stay in step.
int changes(const shell::ReaderDetail& detail) {
  return int(detail.forecast.plan.add.size()) + detail.forecast.plan.removalCount();
}

}  // namespace

// --- The page and its toolbar ---

bool showsConnectedPage(const shell::ReaderDetail& detail, SyncPhase phase) {
  return detail.connected || phase == SyncPhase::syncing || phase == SyncPhase::unknown;
}

ToolbarButton toolbarButton(const std::optional<library::Reader>& reader, bool connected, SyncPhase phase) {
  const QString name = reader ? reader->name : tr("Reader");
  ToolbarButton b;
  b.eject = connected;
  if (connected) {
    b.label = tr("Eject");
    b.icon = QStringLiteral("eject.fill");
    b.help = tr("Eject %1 (Ctrl+E)").arg(name);
    // Only a running sync blocks Eject; a sync in doubt leaves it enabled. Connect keeps the
    // struct's default and is enabled in every phase.
    b.enabled = phase != SyncPhase::syncing;
  } else {
    b.label = tr("Connect");
    b.icon = QStringLiteral("cable.connector");
    b.help = tr("Connect %1 (Ctrl+E)").arg(name);
    b.goToDone = phase == SyncPhase::unknown;
  }
  return b;
}

// Each hub flag counts on one side only: wireless is read when the reader is connected, cardOnly
// when it is not. A connected reader without wireless is therefore shown as USB, even if cardOnly
// is set.
Link link(const shell::ReaderDetail& detail, const HubFacts& hub) {
  if (detail.connected) return hub.wireless ? Link::wifi : Link::usb;
  return hub.cardOnly ? Link::card : Link::none;
}

QString connectedSubtitle(const shell::ReaderDetail& detail, Link link) {
  QString how;
  // Every Link value needs its own case here: one without a case would leave how empty and the
  // subtitle ending in a bare dot.
  switch (link) {
    case Link::usb: how = tr("connected by USB"); break;
    case Link::wifi: how = tr("connected over Wi-Fi"); break;
    case Link::card: how = tr("its card is in this computer"); break;
    case Link::none: how = tr("not connected"); break;
  }
  return detail.reader.model + kDot + how;
}

QString headerStateText(const shell::ReaderDetail& detail, Link link) {
  switch (link) {
    case Link::usb: return tr("Connected by USB");
    case Link::wifi: return tr("Connected over Wi-Fi");
    case Link::card: return tr("Its card is in this computer");
    case Link::none: break;
  }
  // Only Link::none gets here, since the other cases return. The last-seen text goes in as it is
  // stored, with no date formatting.
  return tr("Not connected · as last seen %1").arg(detail.reader.lastSeen);
}

QString shortFirmware(const QString& firmware) {
  // Empty pieces are dropped before the first is taken: "1.4.2+b7" gives "1.4.2" and "+b7" gives
  // "b7". An empty text or a lone "+" leaves no pieces, so the input comes back unchanged.
  const QStringList pieces = firmware.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? firmware : pieces.front();
}

QString identityLine(const shell::ReaderDetail& detail) {
  QString density;
  // The separator is added together with the number, so a profile ID without a profile drops both
  // and leaves no doubled dot in the line.
  if (const library::DeviceProfile* profile = library::DeviceProfile::profile(detail.reader.profileID))
    density = kDot + QString::number(profile->ppi) + tr(" ppi");
  return detail.reader.model + kDot + detail.reader.canvas + density + QStringLiteral("   ·   vesk ") +
         shortFirmware(detail.firmware) + QStringLiteral("   ·   ") + tr("ID ");
}

BooksRow booksRow(const shell::ReaderDetail& detail) {
  // The number is booksAfter in both cases; the plan only decides which words stand beside it.
  return {QString::number(detail.booksAfter), changes(detail) > 0 ? tr("after the next sync") : tr("on the reader")};
}

std::pair<QString, QString> cardRow(const shell::ReaderDetail& detail) {
  return {library::byteCountText(detail.free), tr(" free of ") + library::byteCountText(detail.total)};
}

double clampFraction(double x) {
  // The test is negated because NaN fails every comparison. Written as x < 0 it would let NaN
  // through, and std::min(NaN, 1.0) returns NaN.
  if (!(x >= 0)) return 0;  // negative or NaN
  return std::min(x, 1.0);
}

// Shares of the whole card: with total 1000, free 250 and 100 to send, base is 0.75 and added is
// 0.1. A total below 1 returns zeros instead of dividing. Neither share is clamped: free 2000 of
// 1000 gives a base of -1, so drawing code has to pass them through clampFraction.
Capacity capacity(const shell::ReaderDetail& detail) {
  if (detail.total < 1) return {};
  const double total = double(detail.total);
  return {1.0 - double(detail.free) / total, double(detail.bytesToSend) / total};
}

// --- The sync card's summary ---

bool asksForFirmwareUpdate(const std::vector<QString>& problems) {
  // The problem is recognized by its opening English words, case included. Whoever rewords that
  // problem has to change this prefix too, or the firmware button no longer appears.
  return std::any_of(problems.begin(), problems.end(),
                     [](const QString& p) { return p.startsWith(QLatin1String("Update this reader")); });
}

// Up to three titles are joined by the rules of the default locale. Beyond that the first three
// are joined with commas and the rest counted, so five titles end in "and 2 more". No titles give
// an empty text.
QString titleList(const std::vector<QString>& titles) {
  QStringList quoted;
  for (std::size_t i = 0; i < std::min<std::size_t>(titles.size(), 3); ++i)
    quoted << QStringLiteral("“") + titles[i] + QStringLiteral("”");
  if (titles.size() <= 3) return QLocale().createSeparatedList(quoted);
  return quoted.join(QStringLiteral(", ")) + tr(" and %1 more").arg(titles.size() - 3);
}

// Builds the whole card in one pass. Notes are drawn in the order they are pushed, so moving a
// block below also moves its line on the page.
Summary summary(const shell::ReaderDetail& detail, const Sync& sync, bool firmwareUpdate, const HubFacts& hub,
                const QDateTime& now, const library::Calendar& calendar) {
  const QString& name = detail.reader.name;
  const auto& plan = detail.forecast.plan;
  const int newBooks = detail.newBooks();
  const int removals = plan.removalCount();
  const int changeCount = int(plan.add.size()) + removals;
  // A problem or a book that doesn't fit denies "Up to Date" even with an empty plan. Books still
  // being prepared do not; they only add a note.
  const bool upToDate = changeCount == 0 && detail.problems.empty() && detail.notFitting.empty();
  const bool canceled = sync.phase == SyncPhase::canceled;

  Summary s;
  // A stopped sync is tested first, so its title wins even when nothing is left to change.
  if (canceled) s.title = tr("Syncing Stopped");
  else if (upToDate) s.title = tr("%1 Is Up to Date").arg(name);
  else s.title = tr("At the Next Sync");
  // switched decides which library the stopped sync left on the reader, so this test must precede
  // the plain canceled one, which would otherwise catch both.
  if (canceled && sync.switched)
    s.sentence = tr("%1 has its new library. Books already copied for the rest stay aside on its card, so the next "
                    "sync picks up where this one stopped.")
                     .arg(name);
  else if (canceled)
    s.sentence = tr("%1 keeps the library it had. Books already copied stay aside on its card, so the next sync "
                    "picks up where this one stopped.")
                     .arg(name);
  else
    s.sentence = tr("Every reader holds the books on readers, each in its own appearance, and opens each where you "
                    "last read it. %1 syncs when it connects and whenever your library changes; nothing to review.")
                     .arg(name);
  s.message = sync.message;
  s.messageCalm = sync.phase == SyncPhase::done;
  // Updates are the additions that aren't new: two additions with one new book and no removals
  // give {1, 1, 0}. With no changes counts stays empty rather than showing three zeros.
  if (changeCount > 0) s.counts = std::array<int, 3>{newBooks, int(plan.add.size()) - newBooks, removals};

  for (const QString& problem : detail.problems) s.notesBefore.push_back({NoteIcon::warning, problem});
  if (asksForFirmwareUpdate(detail.problems) && firmwareUpdate) {
    // A reader on USB can always take it; over Wi-Fi only when the hub says so.
    const bool enabled = !(hub.hasHub && hub.cardOnly) && !(hub.hasHub && hub.wireless && !hub.canUpdateFirmware);
    // Both conditions start with hasHub, so without a hub the button is enabled. With one, a card
    // in the computer disables it whatever canUpdateFirmware says.
    s.firmware = FirmwareButton{tr("Update vesk on %1…").arg(name), enabled};
  }
  if (!detail.notFitting.empty())
    s.notesAfter.push_back({NoteIcon::warning, tr("Doesn’t fit on %1: %2. The books already on it stay; take some off "
                                                  "readers to make room.")
                                                   .arg(name, titleList(detail.notFitting))});
  if (!detail.waiting.empty()) {
    const auto n = detail.waiting.size();
    s.notesAfter.push_back({NoteIcon::clock, n == 1 ? tr("Still being prepared: 1. It goes on when it is ready.")
                                                    : tr("Still being prepared: %1. They go on when they are ready.").arg(n)});
  }
  // This note speaks of what happens before a change, so it is left out when nothing changes or
  // when a problem stands.
  if (changeCount > 0 && detail.problems.empty())
    s.notesAfter.push_back({NoteIcon::check, tr("Reading places and new passages are saved on this computer before "
                                                "anything on the reader changes.")});
  // The pieces build up as "Last synced today, 14:00", then ": 2 added", then the full stop, then
  // the speed. No stop follows the speed, so that text has to bring its own.
  if (sync.phase == SyncPhase::done && sync.finishedAt) {
    QString text = tr("Last synced ") + library::relativeDayText(*sync.finishedAt, now, calendar);
    if (!sync.summary.isEmpty()) text += QStringLiteral(": ") + sync.summary;
    text += QLatin1Char('.');
    if (sync.speed) text += QLatin1Char(' ') + *sync.speed;
    s.notesAfter.push_back({NoteIcon::checkCircle, text});
  }
  s.log = sync.log;
  s.timing = sync.timing;
  return s;
}

// --- The steps of a running sync ---

std::array<StepRowData, 5> stepRows(const Sync& sync) {
  std::array<StepRowData, 5> rows;
  for (int n = 1; n <= 5; ++n) {
    StepRowData& row = rows[std::size_t(n - 1)];
    row.label = shell::syncSteps()[std::size_t(n - 1)].label;
    row.detail = shell::syncStatusText(n, sync);
    row.state = n < sync.stage ? StepState::done : n == sync.stage ? StepState::now : StepState::todo;
    // Only the second step carries a bar, and only while it runs. Clamping keeps it within 0 to 1,
    // and dividing by 100.0 keeps the fraction: 40 gives 0.4.
    if (n == 2 && sync.stage == 2) row.progress = std::clamp(sync.percent, 0, 100) / 100.0;
    row.isLast = n == 5;
    row.accessibleValue = row.state == StepState::done  ? tr("Done")
                          : row.state == StepState::now ? tr("In progress")
                                                        : tr("Waiting");
  }
  return rows;
}

// The counterpart of switchingText, which speaks from stage 4 on. Move both limits together, or a
// stage could show both the stop control and the warning, or neither.
bool canStop(const Sync& sync) { return sync.stage <= 3; }

std::optional<QString> switchingText(const Sync& sync) {
  if (sync.stage < 4) return std::nullopt;
  return tr("Switching now — this step can’t be interrupted safely.");
}

QString syncingTitle(const QString& name) { return tr("Syncing %1").arg(name); }

QString syncingNote(const HubFacts& hub) {
  if (hub.hasHub && hub.cardOnly) return tr("Keep the card in. Until the last step, it keeps its current library.");
  return tr("Keep the reader connected. Until the last step, it still reads from its current library.");
}

// --- The outcome of a switch in doubt ---

Outcome unknownOutcome(const QString& name) {
  // The braces fill Outcome by position, and its first four fields are all QString, so texts in
  // the wrong order would still compile.
  return {tr("Checking What Completed"), QStringLiteral("exclamationmark.triangle"),
          tr("The reader disconnected while switching to its new library."),
          tr("It now has either its previous library or the new one, never a mix. Reconnect %1 and vesk will read "
             "back which one it holds. Nothing will be sent again until then.")
              .arg(name),
          true};
}

// --- The contents card ---

std::vector<const library::ReaderContent*> tabEntries(const std::vector<library::ReaderContent>& contents,
                                                      ContentsTab tab) {
  // The pointers lead into the caller's vector, so it has to outlive the result and must not be
  // changed meanwhile. Order is kept, and an entry with both tags appears under both tabs.
  std::vector<const library::ReaderContent*> entries;
  for (const library::ReaderContent& c : contents) {
    if (tab == ContentsTab::device && !c.tags.contains(library::ReaderContent::Tag::device)) continue;
    if (tab == ContentsTab::older && !c.tags.contains(library::ReaderContent::Tag::older)) continue;
    entries.push_back(&c);
  }
  return entries;
}

int shownRows(int listed, bool all) { return all || listed <= 12 ? listed : 12; }

std::array<QString, 3> tabTitles(const std::vector<library::ReaderContent>& contents) {
  // Counting through tabEntries applies the same filter as the list itself, so a title's number
  // matches the rows under its tab.
  const auto count = [&](ContentsTab tab) { return QString::number(tabEntries(contents, tab).size()); };
  return {tr("All ") + count(ContentsTab::all), tr("Not from This Library · ") + count(ContentsTab::device),
          tr("Older Copies · ") + count(ContentsTab::older)};
}

QString emptyContentsText(ContentsTab tab) {
  return tab == ContentsTab::all ? tr("No books on this reader yet.") : tr("None.");
}

QString showAllText(int listed) { return tr("Show All %1 Books").arg(listed); }

QString contentsHeading(const shell::ReaderDetail& detail) { return tr("On %1").arg(detail.reader.name); }

QString contentsReadText(const shell::ReaderDetail& detail, const QDateTime& now, const library::Calendar& calendar) {
  // Without a connection the stored lastSeen text is used, even if observedAt is set. A connected
  // reader without observedAt reads "just now".
  if (!detail.connected) return tr("As last seen %1. Connect to refresh.").arg(detail.reader.lastSeen);
  const QString when = detail.observedAt ? library::relativeDayText(*detail.observedAt, now, calendar) : tr("just now");
  return tr("Read from the reader %1.").arg(when);
}

std::optional<RowButton> rowButton(const library::ReaderContent& content) {
  if (!content.tags.contains(library::ReaderContent::Tag::device)) return std::nullopt;
  // One button toggles the removal: a copy already marked for removal offers to cancel it, and any
  // other status offers to remove it.
  if (content.status == library::CopyStatus::remove)
    return RowButton{tr("Cancel Removal"), tr("Keep this book on this reader."), true};
  return RowButton{tr("Remove from This Reader"), tr("Remove this copy at the next sync."), false};
}

// Stricter than Eject, which stays enabled in the unknown phase: there it isn't settled which
// library the reader holds.
bool removalButtonsEnabled(SyncPhase phase) { return phase != SyncPhase::syncing && phase != SyncPhase::unknown; }

// --- The page of a reader that is away ---

QString awayStateText(const library::Reader& reader) {
  return tr("Not connected to this computer · last seen %1").arg(reader.lastSeen);
}

QString awayIdentity(const shell::ReaderDetail& detail) {
  return detail.reader.model + kDot + detail.reader.canvas + QStringLiteral(" · vesk ") + shortFirmware(detail.firmware);
}

QString awaySubtitle(const library::Reader& reader) { return reader.model + tr(" · seen ") + reader.lastSeen; }

// Only counts above zero become parts. Three additions of which two are new, with three removals,
// give "2 books go on, 1 is updated and 3 come off" in English.
QString awaySentence(const shell::ReaderDetail& detail) {
  const int newBooks = detail.newBooks();
  const int updated = int(detail.forecast.plan.add.size()) - newBooks;
  const int removed = detail.forecast.plan.removalCount();
  QStringList parts;
  if (newBooks > 0) parts << (newBooks == 1 ? tr("1 book goes on") : tr("%1 books go on").arg(newBooks));
  if (updated > 0) parts << (updated == 1 ? tr("1 is updated") : tr("%1 are updated").arg(updated));
  if (removed > 0) parts << (removed == 1 ? tr("1 comes off") : tr("%1 come off").arg(removed));
  QString text = parts.isEmpty() ? tr("Nothing changes on %1 at its next sync.").arg(detail.reader.name)
                                 : tr("At its next sync, %1.").arg(QLocale().createSeparatedList(parts));
  // Waiting and unfitting books are not among the parts above, so these sentences can follow
  // "Nothing changes" as well.
  if (const auto w = detail.waiting.size(); w > 0)
    text += w == 1 ? tr(" 1 more is still being prepared.") : tr(" %1 more are still being prepared.").arg(w);
  if (const auto f = detail.notFitting.size(); f > 0) text += tr(" %1 won’t fit on its card.").arg(f);
  return text + tr(" Its last-known contents stay visible below.");
}

}  // namespace vesk::readerviews
