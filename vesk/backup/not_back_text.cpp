/*
 * Turns what a restore found into the sentences shown before and after it: what can't come back,
 * when and from which library a backup comes, and why one can't replace the library. Each function
 * builds its text from the values passed in and keeps nothing between calls, though the date texts
 * follow the current calendar. Losses are picked by titlesLost and then worded by reason.
 * Sentences that date a backup take its moment from backupMomentText, so one backup reads alike in
 * them as long as they get the same `moments`.
 */
#include "vesk/backup/not_back_text.h"

#include <algorithm>

#include "vesk/library/display_texts.h"

#include <QStringList>

namespace vesk::backup {

namespace {

// The titles of `books` lost one way: missing from the backup, or changed in it; of those the
// library lacks, or of all.
std::vector<QString> titlesLost(const std::vector<RestoreService::NotBack>& books, bool missing, bool hereToo) {
  // Keeps the order of `books`, so titles are named in the order they were given. With `hereToo`
  // false, a book marked `here` is skipped.
  std::vector<QString> titles;
  for (const RestoreService::NotBack& book : books)
    if (book.missing == missing && (hereToo || !book.here)) titles.push_back(book.title);
  return titles;
}

}  // namespace

QString notBackSentence(const std::vector<RestoreService::NotBack>& books, qint64 otherFiles) {
  // One part for each kind of loss that occurred, at most three. One missing book and two other
  // files give two parts, joined by a single semicolon.
  QStringList parts;
  if (const auto titles = titlesLost(books, true, false); !titles.empty())
    parts << library::quotedTitles(titles) + (titles.size() == 1
                                                  ? QStringLiteral(" can’t come back: its copy in this backup is missing")
                                                  : QStringLiteral(" can’t come back: their copies in this backup are missing"));
  if (const auto titles = titlesLost(books, false, false); !titles.empty())
    parts << library::quotedTitles(titles) +
                 (titles.size() == 1
                      ? QStringLiteral(" can’t come back: its copy in this backup doesn’t match its fingerprint")
                      : QStringLiteral(" can’t come back: their copies in this backup don’t match their fingerprints"));
  if (otherFiles > 0)
    parts << library::countText(otherFiles, QStringLiteral("other file"), QStringLiteral("other files")) +
                 (otherFiles == 1 ? QStringLiteral(" of this backup is missing or damaged and stays behind")
                                  : QStringLiteral(" of this backup are missing or damaged and stay behind"));
  // The full stop belongs to the joined whole, so without parts the result stays empty instead of
  // becoming a lone stop.
  return parts.isEmpty() ? QString() : parts.join(QStringLiteral("; ")) + u'.';
}

QString backupMomentText(const QDateTime& created, const std::vector<QDateTime>& moments) {
  const library::Calendar calendar = library::Calendar::current();
  // Whole minutes since the epoch: 13:40:05 and 13:40:50 fall in one minute, 13:40:59 and 13:41:00
  // in two, though only a second apart.
  const qint64 minute = created.toSecsSinceEpoch() / 60;
  // `moments` may contain `created` itself, so an equal second doesn't count as another backup.
  // Two made within the same second read alike, since seconds couldn't tell them apart.
  const bool shared = std::any_of(moments.begin(), moments.end(), [&](const QDateTime& m) {
    return m.toSecsSinceEpoch() / 60 == minute && m.toSecsSinceEpoch() != created.toSecsSinceEpoch();
  });
  const QString text = library::dateTimeText(created, calendar);
  if (!shared) return text;
  const QTime local = created.toTimeZone(calendar.zone).time();
  // Swaps the time at the end for one with seconds, which relies on dateTimeText putting the time
  // after its last comma and space. In a text like “15 October 2026, 13:40” that comma is at index
  // 15, so the first 17 characters stay and the longer time follows.
  return text.left(text.lastIndexOf(QStringLiteral(", ")) + 2) + library::timeWithSecondsText(local, calendar.locale);
}

QString reviewFromText(const RestoreService::Preview& preview) {
  const QString when = QStringLiteral("From ") + backupMomentText(preview.created, preview.folderMoments);
  // This library's own backup is told as such even when its computer is known; the computer is
  // named only for another library.
  if (preview.ofThisLibrary) return when + QStringLiteral(", a backup of this library");
  if (preview.host.isEmpty()) return when;
  return when + QStringLiteral(", of the library on “%1”").arg(preview.host);
}

QString folderLibraryText(const RestoreService::Preview::Library& library, const std::vector<QDateTime>& moments) {
  const QString whose = library.ofThisLibrary
                            ? (library.host.isEmpty() ? QStringLiteral("This library")
                                                      : QStringLiteral("This library, on “%1”").arg(library.host))
                            : (library.host.isEmpty() ? QStringLiteral("Another library")
                                                      : QStringLiteral("The library on “%1”").arg(library.host));
  return whose + QStringLiteral(": newest backup ") + backupMomentText(library.created, moments);
}

QString folderLibrariesQuestion(const RestoreService::Preview& preview) {
  const auto& libraries = preview.folderLibraries;
  if (libraries.size() < 2 ||
      std::any_of(libraries.begin(), libraries.end(), [](const auto& l) { return l.ofThisLibrary; }))
    return {};
  return QStringLiteral("This folder holds the backups of %1 libraries, none of them this one’s. Choose which "
                        "computer’s library to restore:")
      .arg(libraries.size());
}

QString newerBesideSentence(const RestoreService::Preview::Newer& newer, const std::vector<QDateTime>& moments) {
  const qint64 books = qint64(newer.titles.size());
  // All three values go into one arg call, which fills the places in a single pass, so a title
  // that itself contains “%1” is left as it is.
  return QStringLiteral("A newer backup here, of %1, holds %2 this one doesn’t: %3.")
      .arg(backupMomentText(newer.created, moments),
           library::countText(books, QStringLiteral("book"), QStringLiteral("books")), library::quotedTitles(newer.titles));
}

QString withoutFileSentence(const std::vector<QString>& titles, bool done) {
  if (titles.empty()) return {};
  const bool one = titles.size() == 1;
  QString text = library::quotedTitles(titles);
  if (!done)
    return text + (one ? QStringLiteral(" comes back with its notes but without its file: this backup doesn’t hold it.")
                       : QStringLiteral(" come back with their notes but without their files: this backup doesn’t hold "
                                        "them."));
  return text + (one ? QStringLiteral(" is back with its notes but without its file: add the file again, or merge a "
                                      "backup that holds it.")
                     : QStringLiteral(" are back with their notes but without their files: add the files again, or "
                                      "merge a backup that holds them."));
}

QString replaceRefusal(const RestoreService::Preview& preview) {
  // Unlike notBackSentence, this also names books whose file the library still has.
  QStringList parts;
  // The backup's catalog would replace the library's: every file it lists must be whole in it.
  if (const auto titles = titlesLost(preview.notBack, true, true); !titles.empty())
    parts << (titles.size() == 1 ? QStringLiteral("the copy of ") : QStringLiteral("the copies of ")) +
                 library::quotedTitles(titles) +
                 (titles.size() == 1 ? QStringLiteral(" in it is missing") : QStringLiteral(" in it are missing"));
  if (const auto titles = titlesLost(preview.notBack, false, true); !titles.empty())
    parts << (titles.size() == 1 ? QStringLiteral("the copy of ") : QStringLiteral("the copies of ")) +
                 library::quotedTitles(titles) +
                 (titles.size() == 1 ? QStringLiteral(" in it doesn’t match its fingerprint")
                                     : QStringLiteral(" in it don’t match their fingerprints"));
  // Files the library holds itself count here too: one that can't come back and two that are here
  // make three.
  if (const qint64 others = preview.otherFilesNotBack + preview.otherFilesHere; others > 0)
    parts << library::countText(others, QStringLiteral("other file"), QStringLiteral("other files")) +
                 (others == 1 ? QStringLiteral(" in it is missing or damaged") : QStringLiteral(" in it are missing or damaged"));
  // The reasons stand right after the colon, so this is for a preview that shows at least one
  // loss; there is no empty result as in notBackSentence.
  return QStringLiteral("This backup can’t replace the library: ") + parts.join(QStringLiteral("; ")) +
         QStringLiteral(". A merge brings back what it holds whole.");
}

}  // namespace vesk::backup
