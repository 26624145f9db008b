#pragma once

#include "vesk/backup/backup_files.h"
#include "vesk/backup/launch_problem.h"
#include "vesk/library/display_texts.h"

#include <QLatin1StringView>
#include <QString>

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
  return Failure(text);
}

}  // namespace vesk::backup
