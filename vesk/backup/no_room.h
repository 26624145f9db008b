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

// A backup that won't fit in its folder `folderName`, told before it writes: `more` bytes short of
// the `needed` in all. On a drive that can't link files nothing is shared between backups, which
// the person can't guess from the sizes alone.
inline Failure noRoomForBackup(const QString& folderName, qint64 more, qint64 needed, bool links) {
  QString text = QStringLiteral("The disk holding “%1” needs about %2 more free space for this backup")
                     .arg(folderName, library::byteCountText(more));
  if (!links)
    text += QStringLiteral(", which takes %1. That drive can’t link files, so it keeps a whole copy for each backup: "
                           "with fewer backups kept on it, or on a drive formatted for Linux, it would fit")
                .arg(library::byteCountText(needed));
  return Failure(text);
}

}  // namespace vesk::backup
