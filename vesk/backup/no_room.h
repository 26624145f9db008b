#pragma once

#include "vesk/backup/launch_problem.h"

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

}  // namespace vesk::backup
