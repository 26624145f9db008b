#pragma once

#include "vesk/backup/backup_files.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/library/display_texts.h"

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
};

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
  if (!room.otherBackups.empty()) {
    // Named, so that the person can decide: another folder, or letting them go by hand.
    constexpr std::size_t named = 3;
    QStringList names;
    for (std::size_t i = 0; i < std::min(named, room.otherBackups.size()); ++i)
      names << u'“' + room.otherBackups[i] + u'”';
    QString list = names.join(QStringLiteral(", "));
    if (room.otherBackups.size() > named)
      list += QStringLiteral(" and %1 more").arg(room.otherBackups.size() - named);
    else if (names.size() > 1)
      list = QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
    text += QStringLiteral(". %1 there %2 another library’s, taking %3, and this library never lets %4 go: %5. Choose "
                           "another folder, or remove %4 from “%6” by hand if that library no longer needs %4")
                .arg(room.otherBackups.size() == 1 ? QStringLiteral("A backup") : QStringLiteral("%1 backups").arg(room.otherBackups.size()),
                     room.otherBackups.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                     library::byteCountText(room.others),
                     room.otherBackups.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"), list, folderName);
  }
  return Failure(text);
}

}  // namespace vesk::backup
