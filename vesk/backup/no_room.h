#pragma once

#include "vesk/backup/backup_files.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/library/display_texts.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace vesk::backup {

// A catalog that couldn't be opened for want of room on the library's disk is sound: making
// room, not replacing it, is the way out. The launch tells it as `unreadable` whose reason opens
// with this sentence, so that the recovery screen tells it apart from damage.
inline constexpr QLatin1StringView noRoomOpening{"The disk that holds your library is full: "};

inline LaunchProblem noRoomProblem(const QString& reason) {
  return LaunchProblem::unreadable(QString(noRoomOpening) + reason);
}

inline bool isNoRoom(const LaunchProblem& problem) {
  return problem.kind == LaunchProblem::Kind::unreadable && problem.text.startsWith(noRoomOpening);
}

// The free room opening a catalog of `catalogBytes` needs: its own log and index, and the copy
// taken as the opening's earlier version.
inline qint64 roomToOpen(qint64 catalogBytes) { return catalogBytes + 2 * 1024 * 1024; }

// What a backup that won't fit lacks, told before it writes.
struct BackupRoom {
  qint64 more = 0;    // bytes short, once what may go is let go
  qint64 needed = 0;  // what the backup takes
  qint64 freed = 0;   // what letting this library's older backups go would free
  bool links = true;  // the drive links files, so backups share what they hold alike
  bool fitsLinked = false;  // on a drive that links, it would fit
  // Another library's backups there, which this library never lets go, where letting them go too
  // would make the room: what they free, and their folders' names, newest first.
  qint64 others = 0;
  std::vector<QString> otherBackups = {};
  // Those backups library by library, in the order of their newest.
  struct OtherLibrary {
    QString libraryID;
    QString host;  // its computer, where its backups say
    QDateTime newest;
    qint64 count = 0;
    bool restoredFrom = false;  // this library was restored from it
    bool unanswered = false;    // nobody has said yet whether this computer took its place
    qint64 bytes = 0;
    std::vector<QString> folders = {};  // newest first
  };
  std::vector<OtherLibrary> otherLibraries = {};
  // Of those backups, the ones that hold books this library lacks: folder name, titles.
  std::vector<std::pair<QString, std::vector<QString>>> holdingBooks = {};
};

// "the library on “office-desktop”", or, where its backups never said, one not named by it.
inline QString otherLibraryName(const QString& host) {
  return host.isEmpty() ? QStringLiteral("a library whose computer its backups don’t name")
                        : QStringLiteral("the library on “%1”").arg(host);
}

// "“A”", "“A” and “B”", "“A”, “B” and “C”": titles or names, each in quotes.
inline QString quotedList(const std::vector<QString>& items, std::size_t named = 3) {
  QStringList names;
  for (std::size_t i = 0; i < std::min(named, items.size()); ++i) names << u'“' + items[i] + u'”';
  if (items.size() > named) return names.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(items.size() - named);
  if (names.size() < 2) return names.join(QString());
  return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

// A backup that won't fit in its folder `folderName`. On a drive that can't link files nothing is
// shared between backups, which the person can't guess from the sizes alone; a drive that links
// is named as a way out only where the figures say the backup would fit on one.
inline Failure noRoomForBackup(const QString& folderName, const BackupRoom& room) {
  // What letting older backups go would free is counted in the amount needed, so it is told
  // beside that amount, never beside what the backup takes.
  const QString counting = room.freed > 0 ? QStringLiteral(", counting the %1 that letting its older backups go would free")
                                                .arg(library::byteCountText(room.freed))
                                          : QString();
  QString text = QStringLiteral("The disk holding “%1” needs about %2 more free space").arg(folderName, library::byteCountText(room.more));
  if (room.links || counting.isEmpty())
    text += QStringLiteral(" for this backup") + counting;
  else
    text += counting + QStringLiteral(", for this backup");
  if (!room.links) text += QStringLiteral(", which takes %1").arg(library::byteCountText(room.needed));
  if (!room.links) {
    text += QStringLiteral(". That drive can’t link files, so it keeps a whole copy for each backup");
    if (room.fitsLinked) text += QStringLiteral(": on a drive formatted for Linux, it would fit");
  }
  const auto backups = [](qint64 n) {
    return n == 1 ? QStringLiteral("A backup there is") : QStringLiteral("%1 backups there are").arg(n);
  };
  const auto dated = [](const BackupRoom::OtherLibrary& l) {
    return otherLibraryName(l.host) + (l.restoredFrom ? QStringLiteral(", which this library was restored from") : QString()) +
           (l.count == 1 ? QStringLiteral(", of ") : QStringLiteral(", its newest of ")) +
           library::dateTimeText(l.newest, library::Calendar::current());
  };
  std::vector<const BackupRoom::OtherLibrary*> kept, awaiting;
  for (const BackupRoom::OtherLibrary& l : room.otherLibraries) (l.unanswered ? awaiting : kept).push_back(&l);
  if (!kept.empty()) {
    // Named, library by library, so that the person can decide: another folder, or letting them go by hand.
    qint64 count = 0, bytes = 0;
    QStringList owners;
    for (const auto* l : kept) {
      count += l->count;
      bytes += l->bytes;
      owners << dated(*l);
    }
    const QString whose = kept.size() == 1
                              ? QStringLiteral("of ") + owners.front()
                              : QStringLiteral("of %1 other libraries: ").arg(kept.size()) +
                                    QStringList(owners.mid(0, owners.size() - 1)).join(QStringLiteral("; ")) +
                                    QStringLiteral("; and ") + owners.last();
    std::vector<QString> folders;
    for (const QString& name : room.otherBackups)
      if (std::any_of(kept.begin(), kept.end(), [&](const auto* l) {
            return std::find(l->folders.begin(), l->folders.end(), name) != l->folders.end();
          }))
        folders.push_back(name);
    const QString them = count == 1 ? QStringLiteral("it") : QStringLiteral("them");
    text += QStringLiteral(". %1 %2, taking %3, and this library never lets %4 go: %5. Choose another folder, or remove %4 "
                           "from “%6” by hand if %7 no longer %8 %4")
                .arg(backups(count), whose, library::byteCountText(bytes > 0 ? bytes : room.others), them,
                     quotedList(folders), folderName,
                     kept.size() == 1 ? QStringLiteral("that library") : QStringLiteral("those libraries"),
                     kept.size() == 1 ? QStringLiteral("needs") : QStringLiteral("need"));
  }
  // No sentence invites the removal of a backup holding a book this library lacks without naming it.
  for (const auto& [folder, titles] : room.holdingBooks)
    text += QStringLiteral(". “%1” holds %2, which this library doesn’t have: merge %3 first")
                .arg(folder, quotedList(titles), titles.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
  for (const auto* l : awaiting)
    text += QStringLiteral(". %1 %2, taking %3: this library %4 until you say whether this computer "
                           "has taken its place. Back Up Now to answer")
                .arg(backups(l->count), QStringLiteral("of ") + dated(*l), library::byteCountText(l->bytes),
                     l->count == 1 ? QStringLiteral("doesn’t let it go") : QStringLiteral("lets none of them go"));
  return Failure(text);
}

}  // namespace vesk::backup
