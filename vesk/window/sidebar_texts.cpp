/*
 * Turns shelves, counts, names and backup facts into the words the sidebar shows. The functions
 * keep no state and work from their arguments alone, except the one-argument homeAbbreviated,
 * which asks Qt for the home folder. backupStatusLine is a ladder of early returns, so the order
 * of its tests decides which fact wins when several hold. The status it picks also steers
 * backupLineWarns, which looks at nothing else in the line.
 */
#include "vesk/window/sidebar_texts.h"

#include "vesk/library/display_texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vesk::window {

ShelfLabel shelfLabel(Shelf shelf) {
  switch (shelf) {
    case Shelf::all: return {QStringLiteral("All Books"), QStringLiteral("books.vertical")};
    case Shelf::recent: return {QStringLiteral("Recently Added"), QStringLiteral("clock")};
    case Shelf::reading: return {QStringLiteral("Reading"), QStringLiteral("book")};
    case Shelf::paused: return {QStringLiteral("Paused"), QStringLiteral("pause.circle")};
    case Shelf::unread: return {QStringLiteral("Unread"), QStringLiteral("book.closed")};
    case Shelf::finished: return {QStringLiteral("Finished"), QStringLiteral("checkmark.circle")};
    case Shelf::attention: return {QStringLiteral("Needs Attention"), QStringLiteral("exclamationmark.triangle")};
  }
  // Reached only by a value outside the cases above, and gives two null strings. With no default
  // in the switch, a compiler can still warn when a new enumerator has no label.
  return {};
}

// Shelf::all and Shelf::attention are left out here, though shelfLabel has labels for them.
std::vector<Shelf> listedShelves() { return {Shelf::recent, Shelf::reading, Shelf::paused, Shelf::unread, Shelf::finished}; }

QString emptyTrashMessage(qsizetype count) {
  // Subject and tail must agree in number, so both branch on this one flag. A count of 3 gives
  // "The 3 books in Trash, with their originals and notes, leave your library."
  const bool one = count == 1;
  const QString subject = one ? QStringLiteral("The book") : QStringLiteral("The %1 books").arg(count);
  const QString tail = one ? QStringLiteral("its original and notes, leaves") : QStringLiteral("their originals and notes, leave");
  return subject + QStringLiteral(" in Trash, with ") + tail + QStringLiteral(" your library. You can\u2019t undo this.");
}

QString cardCaption(const QString& cardName, bool anyKnownReader) {
  // Each ending starts with the closing quote, so a new ending must bring its own. The name is
  // joined on, not passed through arg(), so a "%1" in it stays as typed.
  return QStringLiteral("\u201C") + cardName +
         (anyKnownReader ? QStringLiteral("\u201D: choose whose it is to sync it")
                         : QStringLiteral("\u201D: connect its reader by USB first"));
}

QString cardMenuItem(const QString& readerName) { return readerName + QStringLiteral("\u2019s Card"); }

QString forgetReaderTitle(const QString& readerName) { return QStringLiteral("Forget ") + readerName + QLatin1Char('?'); }

// The extern declaration in the header gives this const external linkage; without it the constant
// would be local to this file.
const QString kForgetReaderMessage = QStringLiteral(
    "It comes off this computer\u2019s list of readers. Nothing on the reader changes, and its books, reading places "
    "and saved passages stay in your library. Plug it in again to bring it back.");

double readerSyncFraction(int stage, int percent) {
  // Each stage is worth a fifth, and stages below 1 count as 0. Half of stage 2 gives 0.2 + 50 /
  // 500.0 = 0.3, and its 100 percent gives 0.4, just where stage 3 starts. The result stays within
  // 0 to 1 for stages up to 6 and percentages from 0 to 100.
  double fraction = std::max(stage - 1, 0) / 5.0;
  if (stage == 2) fraction += percent / 500.0;
  return fraction;
}

StatusLine backupStatusLine(const BackupFacts& facts, const QDateTime& now) {
  // The check holds the backup back while it runs, but backs nothing up.
  if (facts.running && facts.checking)
    return {CopyStatus::update, QStringLiteral("Checking every file"), QStringLiteral("Re-reading your originals")};
  // A run in progress is tested before lastError, so an earlier failure is hidden while a new
  // attempt works.
  if (facts.running) {
    const QString name = facts.folder ? QFileInfo(*facts.folder).fileName() : QString();
    return {CopyStatus::update, QStringLiteral("Backing up"),
            QStringLiteral("to ") + (facts.folder ? name : QStringLiteral("the backup folder"))};
  }
  // Only the presence of an error counts here; its text is not shown.
  if (facts.lastError) return {CopyStatus::attention, QStringLiteral("Backup failed"), QStringLiteral("See Settings \u25B8 Backups")};
  // Until the chosen folder holds a complete backup, the one left holds the library's: with no
  // folder chosen, the one a one-off backup left.
  const auto backedUpEarlier = [&](const BackupFacts::Earlier& earlier) {
    // The status is library, not on, so backupLineWarns is true for this line.
    return StatusLine{CopyStatus::library, QStringLiteral("Backed up in \u201C") + earlier.folderName + QStringLiteral("\u201D"),
                      QStringLiteral("Latest snapshot ") + library::relativeDayText(earlier.created, now, library::Calendar{})};
  };
  if (!facts.folder && facts.earlier) return backedUpEarlier(*facts.earlier);
  if (!facts.folder) return {CopyStatus::library, QStringLiteral("Not backed up"), QStringLiteral("No backup folder chosen yet")};
  // From here on a folder is chosen.
  if (!facts.folderFound)
    return {CopyStatus::attention, QStringLiteral("Backup folder not found"), QStringLiteral("See Settings \u25B8 Backups")};
  // Relies on snapshots being newest first: the first complete one is then the newest complete
  // one, even with an unfinished one ahead of it.
  const auto complete = std::find_if(facts.snapshots.begin(), facts.snapshots.end(), [](const auto& s) { return s.complete; });
  if (complete != facts.snapshots.end() && facts.latestDamaged)
    return {CopyStatus::attention, QStringLiteral("Latest backup damaged"), QStringLiteral("Back up again in Settings \u25B8 Backups")};
  // Needs no complete snapshot, unlike the damaged and left-out cases, so lost originals are
  // reported even when the list is empty.
  if (facts.lost > 0)
    return {CopyStatus::attention,
            library::countText(facts.lost, QStringLiteral("original"), QStringLiteral("originals")) +
                QStringLiteral(" in no backup"),
            QStringLiteral("See Settings \u25B8 Backups")};
  // A backup that lost its COMPLETE.json still holds them; the next one carries them on.
  if (facts.onlyUnfinished > 0)
    return {CopyStatus::attention,
            library::countText(facts.onlyUnfinished, QStringLiteral("original"), QStringLiteral("originals")) +
                QStringLiteral(" only in an unfinished backup"),
            QStringLiteral("Back Up Now in Settings \u25B8 Backups")};
  // A backup that finished without some books is no failure, but no cause for the tick either.
  if (complete != facts.snapshots.end() && facts.booksLeftOut > 0)
    return {CopyStatus::attention,
            QStringLiteral("Backed up without ") +
                library::countText(facts.booksLeftOut, QStringLiteral("book"), QStringLiteral("books")),
            QStringLiteral("See Settings \u25B8 Backups")};
  if (complete != facts.snapshots.end()) {
    const QString latest =
        QStringLiteral("Latest snapshot ") + library::relativeDayText(complete->created, now, library::Calendar{});
    // No tick while a book is in no backup.
    if (facts.sinceBackup > 0)
      return {CopyStatus::library,
              library::countText(facts.sinceBackup, QStringLiteral("book"), QStringLiteral("books")) +
                  QStringLiteral(" not backed up yet"),
              latest};
    // The only way to the on status: a chosen folder that is there, no error, an undamaged
    // complete snapshot, and none of the four counts above zero.
    return {CopyStatus::on, QStringLiteral("Backed up"), latest};
  }
  // The chosen folder may hold snapshots at this point, but no complete one.
  if (facts.earlier) return backedUpEarlier(*facts.earlier);
  if (!facts.scheduled)
    return {CopyStatus::library, QStringLiteral("Not backed up yet"), QStringLiteral("Back up in Settings \u25B8 Backups")};
  return {CopyStatus::library, QStringLiteral("Not backed up yet"), QStringLiteral("The first snapshot is on its way")};
}

bool backupLineWarns(const StatusLine& line) {
  // The library status warns too, so "Not backed up" and a backup in an earlier folder count as
  // well as the attention lines.
  return line.status != CopyStatus::on && line.status != CopyStatus::update;
}

std::vector<StatusLine> prototypeStatusLines(bool backupDone, bool syncPaused, const QString& lastSync) {
  // lastSync is used only while sync is not paused.
  return {
      {CopyStatus::on, QStringLiteral("Saved on this computer"),
       backupDone ? QStringLiteral("Backup verified just now") : QStringLiteral("Backup verified 2 h ago")},
      syncPaused ? StatusLine{CopyStatus::library, QStringLiteral("Sync paused"), QStringLiteral("Edits kept here")}
                 : StatusLine{CopyStatus::update, QStringLiteral("Sync up to date"),
                              QStringLiteral("2 computers \u00B7 ") + lastSync},
  };
}

QString homeAbbreviated(const QString& path, const QString& home) {
  // Trailing slashes go so that "/home/me/" and "/home/me" behave alike; a lone "/" is kept for
  // the test below.
  QString h = home;
  while (h.size() > 1 && h.endsWith(QLatin1Char('/'))) h.chop(1);
  // An empty home would make the prefix below a bare slash, which matches every absolute path.
  if (h.isEmpty() || h == QLatin1String("/")) return path;
  if (path == h) return QStringLiteral("~");
  // The slash in the prefix keeps "/home/me2" from matching "/home/me". The cut falls before that
  // slash, so "/home/me/Books" becomes "~/Books".
  if (path.startsWith(h + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(h.size());
  return path;
}

QString homeAbbreviated(const QString& path) { return homeAbbreviated(path, QDir::homePath()); }

}  // namespace vesk::window
