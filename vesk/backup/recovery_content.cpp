/*
 * Decides what the recovery screen says and offers when the library can't be opened. readVersions
 * tries the earlier versions in turn and originalsCount counts the stored files; their results go
 * into LibraryRecoveryContent::make, which picks headline, explanation, cards and options by the
 * kind of problem. Only a damaged or unreadable catalog, and not one short of disk room, leads to
 * the offer of an earlier version; in the other cases the catalog stays the one to open.
 * RecoveryWalkthrough fills similar pages with fixed texts and reads no library.
 */
#include "vesk/backup/recovery_content.h"

#include "vesk/backup/no_room.h"
#include "vesk/backup/unlisted_originals.h"
#include "vesk/library/object_store.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vesk::backup {

namespace {

using Style = TextRun::Style;

// The moment is moved to the calendar's zone before its time is taken; otherwise a moment kept in
// another zone would show a different hour from the dates beside it.
QString shortTime(const QDateTime& moment, const library::Calendar& calendar) {
  return library::timeText(moment.toTimeZone(calendar.zone).time(), calendar.locale);
}

// Title, button and action are the same wherever this card appears; the caller gives the advice
// and how much weight the card gets. It carries no revision, since it opens the catalog in place.
OptionCard tryAgain(QString detail, bool recommended, bool prominent) {
  return {QStringLiteral("Try Opening Again"), std::move(detail), QStringLiteral("Try Again"), recommended, prominent,
          RecoveryAction::reopenLibrary, std::nullopt};
}

// Neither recommended nor prominent: it stands beside the way out and doesn't open the library.
OptionCard saveEveryOriginal() {
  return {QStringLiteral("Save Every Original First"),
          QStringLiteral("Read-only: copies your original files somewhere else without changing anything."),
          QStringLiteral("Save All Originals…"), false, false, RecoveryAction::saveOriginalsHere, std::nullopt};
}

}  // namespace

// `revisions` must be the same list, in the same newest-first order, that readVersions was given,
// because `read.unreadable` is used as an index into it. The function only composes texts from its
// arguments: it opens no file, and `now` and `calendar` are passed in, so equal arguments give
// equal content.
LibraryRecoveryContent LibraryRecoveryContent::make(const LaunchProblem& problem,
                                                    const std::optional<QString>& recoveryProblem,
                                                    const std::vector<CatalogRevisions::Revision>& revisions,
                                                    qint64 originals, VersionsRead read, qint64 roomNeeded,
                                                    const QDateTime& now,
                                                    const library::Calendar& calendar) {
  LibraryRecoveryContent content;
  content.callout = recoveryProblem;
  // This comes before the switch because a full disk arrives as kind `unreadable`, told apart only
  // by how its text opens. Left to the switch, it would be treated as damage.
  if (isNoRoom(problem)) {
    // The catalog is sound: room is the way out, and no earlier version is offered in its place.
    content.headline = QStringLiteral("The disk that holds your library is full.");
    // A `roomNeeded` of zero or less means no figure is known, and the sentence then names no
    // amount.
    content.explanation =
        (roomNeeded > 0 ? QStringLiteral("vesk needs about %1 free on it to open your library. ")
                              .arg(library::byteCountText(roomNeeded, calendar.locale))
                        : QStringLiteral("vesk needs a little room on it to open your library. ")) +
        QStringLiteral("Nothing has been changed.");
    content.options.push_back(tryAgain(QStringLiteral("Make room on that disk, then try again."), true, true));
    content.technicalDetails = problem.text;
    return content;
  }
  // Kinds that leave the catalog whole return from inside the switch, so the code below it, which
  // offers earlier versions, runs only for `damaged` and `unreadable`. A new kind that leaves the
  // catalog whole must return here too.
  switch (problem.kind) {
    case LaunchProblem::Kind::inUse:
      content.headline = QStringLiteral("Your library is open in another copy of vesk.");
      content.explanation =
          QStringLiteral("Only one vesk at a time can change it, so that nothing is written twice. Nothing has been changed.");
      // The screen opens the library by itself once the other copy lets it go.
      content.options.push_back(tryAgain(
          QStringLiteral("Quit the other vesk (another window, user or copy of the app): this one opens your library "
                         "as soon as it has quit."),
          true, true));
      return content;
    case LaunchProblem::Kind::busy:
      // The catalog is whole and only held: an earlier version opened in its place would lose what it holds.
      content.headline = QStringLiteral("Another program is using your library’s catalog.");
      // As for another copy, the screen opens the library by itself once the program lets it go.
      content.explanation = QStringLiteral("A program other than vesk has “") + problem.file +
                            QStringLiteral("”, the file that lists your books, open. vesk is waiting for it to let "
                                           "go of the file. Nothing has been changed.");
      // The explanation gives the file as the problem states it, while the advice uses its last
      // component only: “/data/library/books.db” becomes “books.db”.
      content.options.push_back(tryAgain(QStringLiteral("Close the program that is using “") +
                                             QFileInfo(problem.file).fileName() +
                                             QStringLiteral("”: vesk opens your library, as you left it, as soon as "
                                                            "that program lets go of it."),
                                         true, true));
      content.technicalDetails = problem.text;
      return content;
    case LaunchProblem::Kind::newer:
      content.headline = QStringLiteral("A newer vesk has used this library.");
      content.explanation = QStringLiteral(
          "It may hold things this version doesn’t understand, so it isn’t opened here. Nothing has been changed.");
      // Built by hand rather than with tryAgain because the title differs: the way out lies in
      // another version of the app. It is recommended but not prominent, as trying again in this
      // version meets the same catalog.
      content.options.push_back({QStringLiteral("Use the Newer vesk"),
                                 QStringLiteral("Open the library with the version of vesk that last used it. This "
                                                "version won’t change it."),
                                 QStringLiteral("Try Again"), true, false, RecoveryAction::reopenLibrary, std::nullopt});
      return content;
    case LaunchProblem::Kind::readOnly:
      // The catalog is whole: the folder, or the catalog's own file, needs mending, and an earlier
      // version opened in its place would lose what it holds.
      if (!problem.file.isEmpty()) {
        // A filled `file` means that the catalog file itself refuses writing. When it is empty the
        // folder is at fault, and the texts further down use `folder` instead.
        content.headline = QStringLiteral("Your library’s catalog file can’t be written to.");
        content.explanation = QStringLiteral("vesk can’t save changes to “") + problem.file +
                              QStringLiteral("”, the file that lists your books, so your library isn’t opened. The "
                                             "file may be marked read-only, or may not be yours to change. Nothing has "
                                             "been changed.");
        content.options.push_back(tryAgain(QStringLiteral("Make “") + QFileInfo(problem.file).fileName() +
                                               QStringLiteral("” writable, then try again. Your library opens as you "
                                                              "left it."),
                                           true, true));
        // Copying the originals only reads from the library, so it can still be offered where
        // nothing can be written.
        content.options.push_back(saveEveryOriginal());
        content.technicalDetails = problem.text;
        return content;
      }
      content.headline = QStringLiteral("Your library’s folder can’t be written to.");
      content.explanation = QStringLiteral("vesk can’t save changes in “") + problem.folder +
                            QStringLiteral("”, so your library isn’t opened. Its disk may be mounted read-only, or "
                                           "the folder may not be yours to change. Nothing has been changed.");
      content.options.push_back(tryAgain(
          QStringLiteral("Make the folder writable, or mount its disk for writing, then try again. Your library opens "
                         "as you left it."),
          true, true));
      content.options.push_back(saveEveryOriginal());
      content.technicalDetails = problem.text;
      return content;
    case LaunchProblem::Kind::damaged:
    case LaunchProblem::Kind::unreadable:
      break;
  }

  content.headline = QStringLiteral("Your library needs a moment of care before it opens.");
  content.explanation = QStringLiteral(
      "The file that lists your books couldn’t be read, probably because the computer stopped while it was being "
      "saved. Nothing has been deleted.");
  // The last value marks the card as good news, which holds only if at least one original was
  // counted.
  content.statusCards.push_back({library::countText(originals, QStringLiteral("original file"), QStringLiteral("original files")),
                                 QStringLiteral("Kept on this computer, untouched"), originals > 0});
  // The version on offer is the newest that can be read: a damaged copy would open damaged.
  const std::size_t sound = std::min(read.unreadable, revisions.size());
  // Exactly one card tells about earlier versions. With none saved it is this one; if the newest
  // can't be read it is the next; if the newest can be read it is added further down, where its
  // book count is used.
  if (revisions.empty()) {
    content.statusCards.push_back({QStringLiteral("No earlier version"), QStringLiteral("None was saved"), false});
  } else if (sound > 0) {
    content.statusCards.push_back({QStringLiteral("An earlier version"),
                                   library::dateTimeText(revisions.front().taken, calendar) +
                                       QStringLiteral(" · Damaged, can’t be read"),
                                   false});
  }
  // `sound` is the number of unreadable versions before the first readable one, and so also that
  // one's index. With three versions of which the newest two can't be read, it is 2 and
  // revisions[2] is offered. When none can be read it equals the size, and no version is offered.
  if (sound < revisions.size()) {
    const CatalogRevisions::Revision& chosen = revisions[sound];
    // Short only when the store holds originals added after it that it doesn't name: emptied
    // books and earlier files of a book are still named by it.
    const bool leavesBooksOut = read.addedAfter > 0;
    if (sound == 0)
      content.statusCards.push_back({QStringLiteral("An earlier version"),
                                     library::dateTimeText(chosen.taken, calendar) + QStringLiteral(" · ") +
                                         library::countText(chosen.books, QStringLiteral("book"), QStringLiteral("books")),
                                     !leavesBooksOut});
    // The loss is told in the same text as the offer, so that nobody opens the version without
    // knowing that later changes go.
    QString detail = QStringLiteral("Everything as it was ") + library::relativeDayText(chosen.taken, now, calendar) +
                     QStringLiteral(". Changes after that are lost; the damaged file is kept beside the library.");
    // One skipped version is named by its date; several are only counted, so the text stays short.
    // With `sound` 0 nothing newer was skipped and nothing is added.
    if (sound == 1)
      detail += QStringLiteral(" The newer version from ") + library::dateTimeText(revisions.front().taken, calendar) +
                QStringLiteral(" can’t be read.");
    else if (sound > 1)
      detail += QStringLiteral(" The %1 newer versions can’t be read.").arg(sound);
    if (leavesBooksOut)
      detail += QStringLiteral(" It doesn’t list ") +
                library::countText(read.addedAfter, QStringLiteral("original file"), QStringLiteral("original files")) +
                QStringLiteral(" added after it; once it opens, vesk offers to add them back as books.");
    // The card stays prominent even when originals would be left out, but loses its
    // recommendation. As the other cards aren't recommended either while a version is on offer,
    // the choice is then left open.
    content.openVersion = OptionCard{QStringLiteral("Open the Version from ") + shortTime(chosen.taken, calendar),
                                     detail,
                                     QStringLiteral("Open This Version"),
                                     !leavesBooksOut,
                                     true,
                                     RecoveryAction::openEarlierVersion,
                                     chosen};
    // Lists at most `maximumEarlierVersions` versions older than the chosen one. If that limit
    // were 3 and `sound` 1, indexes 2, 3 and 4 would be listed. readVersions stops at the chosen
    // version, so whether these can be read hasn't been tried.
    for (std::size_t i = sound + 1; i < revisions.size() && i <= sound + maximumEarlierVersions; ++i) {
      const CatalogRevisions::Revision& older = revisions[i];
      content.earlierVersions.push_back({library::dateTimeText(older.taken, calendar) + QStringLiteral(" · ") +
                                             library::countText(older.books, QStringLiteral("book"), QStringLiteral("books")) +
                                                 QStringLiteral(" · ") + older.reason,
                                         older});
    }
  }
  content.statusCards.push_back(
      {QStringLiteral("The current catalog"), QStringLiteral("Damaged · kept aside, untouched"), false});
  // Trying again is recommended only when no earlier version could be offered. This card comes
  // after the version's own, which is kept apart in `openVersion`.
  content.options.push_back(
      tryAgain(QStringLiteral("Worth a try if the computer was busy, or the disk has just come back."),
               !content.openVersion, false));
  content.options.push_back(saveEveryOriginal());
  // Only `damaged` gets the prefix, since its text is a finding of the integrity check; for
  // `unreadable` the text is shown as it came.
  content.technicalDetails =
      problem.kind == LaunchProblem::Kind::damaged ? QStringLiteral("integrity check: ") + problem.text : problem.text;
  return content;
}

// Counts the versions that can't be read, starting at the front of the list, and stops at the
// first that can. An empty optional from unlistedOriginals means that the version couldn't be
// read, whereas an empty list means that it could and names every original.
VersionsRead readVersions(const QString& libraryRoot, const std::vector<CatalogRevisions::Revision>& revisions) {
  VersionsRead read;
  for (const CatalogRevisions::Revision& revision : revisions) {
    if (const auto unlisted = unlistedOriginals(libraryRoot, revision.url)) {
      // Taken from the first readable version only, so the figure belongs to the version that
      // make() will offer.
      read.addedAfter = qint64(unlisted->size());
      return read;
    }
    ++read.unreadable;
  }
  // Reached when no version could be read, or there were none: `unreadable` then equals the size
  // of the list.
  return read;
}

// Counts by file name alone and opens nothing, so the figure says how many originals are there,
// not whether their contents are whole. Hidden and system entries are listed too, but subfolders
// aren't searched. A folder that doesn't exist lists nothing and gives 0.
qint64 originalsCount(const QString& libraryRoot) {
  // Only what the store keeps by its fingerprint is an original: a file left there by hand isn't.
  const QStringList names = QDir(QDir(libraryRoot).filePath(QStringLiteral("originals")))
                                .entryList(QDir::Files | QDir::Hidden | QDir::System);
  return std::count_if(names.begin(), names.end(),
                       [](const QString& name) { return library::ObjectStore::isObjectName(name.toStdString()); });
}

// The figures on this page have to agree with each other and with the later pages: the time 13:52
// comes back in recovering() and result(), and so do the 16 books in result(). The cards carry no
// revision, as no saved version stands behind them; opening one starts the walkthrough's own
// recovery instead.
RecoveryWalkthrough::Choices RecoveryWalkthrough::choices() {
  Choices page;
  page.headline = QStringLiteral("Your library needs a moment of care before it opens.");
  page.explanation = {
      {QStringLiteral("The file that lists your books couldn’t be read, probably because the computer stopped while it "
                      "was being saved. "),
       Style::plain},
      {QStringLiteral("Nothing has been deleted."), Style::semibold},
      {QStringLiteral(" Editing and reader transfers are paused so nothing gets overwritten."), Style::plain},
  };
  page.statusCards = {
      {QStringLiteral("16 original books"), QStringLiteral("All present and matching their fingerprints"), true},
      {QStringLiteral("A complete earlier version"), QStringLiteral("Today, 13:52 · the last one saved in full"), true},
      {QStringLiteral("The current catalog"), QStringLiteral("Damaged · kept aside, untouched"), false},
  };
  page.options = {
      {QStringLiteral("Open the Version from 13:52"),
       QStringLiteral("Everything up to 13:52 today. Anything changed after that is listed so you can redo it. The "
                      "damaged file is kept."),
       QStringLiteral("Open This Version"), true, true, RecoveryAction::startRecovery, std::nullopt},
      {QStringLiteral("Restore from Your Folder Backup"),
       QStringLiteral("“vesk backups / 2026-10-15 13.40”, restore tested at 13:44. Shows what it will bring back "
                      "before changing anything."),
       QStringLiteral("Review the Backup…"), false, false, RecoveryAction::openSettings, std::nullopt},
      {QStringLiteral("Try Opening Again"),
       QStringLiteral("Worth a try if another vesk window or process was busy with the library."),
       QStringLiteral("Try Again"), false, false, RecoveryAction::none, std::nullopt},
  };
  page.copiesTitle = QStringLiteral("Take copies of your files first");
  page.copiesNote = QStringLiteral(
      "Read-only: you can save any original or the reader’s factory backup without changing the library.");
  page.files = {
      {QStringLiteral("middlemarch.epub"), QStringLiteral("1.9 MB · matches")},
      {QStringLiteral("persuasion.epub"), QStringLiteral("480 KB · matches")},
      {QStringLiteral("Xteink X3 factory backup · …a41c7e"), QStringLiteral("16 MB · matches")},
  };
  // Three files are shown, two of them books, so 14 more make up the 16 originals named above. The
  // reader's factory backup isn't one of those books.
  page.moreFiles = QStringLiteral("and 14 more");
  page.saveButton = QStringLiteral("Save All Originals…");
  page.technicalDetails = QStringLiteral(
      "catalog revision 4182 unreadable (JSON parse error at byte 18,442) · previous complete revision 4181 · 0 "
      "pending operations");
  page.helpTooltip = QStringLiteral("vesk Help: A missing or damaged file");
  return page;
}

// The percentage is held between 0 and 100, so 140 shows as 100 and -5 as 0; the texts don't
// change with it.
RecoveryWalkthrough::Recovering RecoveryWalkthrough::recovering(int percent) {
  return {QStringLiteral("Opening the 13:52 version…"),
          QStringLiteral("Checking each book against its original, then opening the library."),
          std::clamp(percent, 0, 100), QStringLiteral("Recovering library")};
}

RecoveryWalkthrough::Result RecoveryWalkthrough::result() {
  Result page;
  page.headline = QStringLiteral("Your library is open again.");
  page.summary = QStringLiteral("16 books, 48 saved items and 2 readers, as they were at 13:52.");
  page.summaryDetail = {
      {QStringLiteral("One change after 13:52 couldn’t be recovered: a note on "), Style::plain},
      {QStringLiteral("Meditations"), Style::italic},
      {QStringLiteral(", Book VI. Its draft text was kept and is waiting in Saved."), Style::plain},
  };
  page.note = QStringLiteral(
      "The damaged file stays in Settings ▸ Backups ▸ Earlier Versions until you remove it. Consider making a fresh "
      "backup now.");
  // Title and detail stay empty because these entries are plain buttons rather than cards; only
  // the button's label and its weight are used.
  page.buttons = {
      {{}, {}, QStringLiteral("Go to Your Library"), false, true, RecoveryAction::goToLibrary, std::nullopt},
      {{}, {}, QStringLiteral("Back Up Now…"), false, false, RecoveryAction::openSettings, std::nullopt},
  };
  return page;
}

// Kinds without a line of their own, and no problem at all, get the general subtitle. That
// includes a full disk, which arrives as `unreadable`.
QString recoverySubtitle(const std::optional<LaunchProblem>& problem) {
  if (problem && problem->kind == LaunchProblem::Kind::inUse) return QStringLiteral("Library in use by another vesk");
  if (problem && problem->kind == LaunchProblem::Kind::busy) return QStringLiteral("Library catalog in use by another program");
  if (problem && problem->kind == LaunchProblem::Kind::readOnly)
    return problem->file.isEmpty() ? QStringLiteral("Library folder can’t be written")
                                   : QStringLiteral("Library catalog can’t be written");
  return QString(RecoveryTexts::subtitle);
}

}  // namespace vesk::backup
