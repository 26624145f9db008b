#pragma once

#include "vesk/backup/launch_problem.h"

#include <QString>

#include <exception>
#include <optional>

namespace vesk::shell {

// What an opening failure says about its cause, gathered from whichever layer threw it.
struct OpeningFailure {
  QString reason;       // the thrower's sentence
  int sqliteCode = 0;   // SQLite's extended result code, when the catalog's layer failed
  int errnoValue = 0;   // the file system's reason, when a file operation failed

  static OpeningFailure of(const std::exception_ptr& error);
};

// What the library's disk and catalog file look like after a failed opening.
struct LibraryDisk {
  std::optional<qint64> freeBytes;  // room left to vesk; none when it can't be measured
  qint64 catalogBytes = 0;
  bool catalogHeaderSound = true;  // missing, empty or starting as an SQLite file should
};

// Measures the disk of `root` and reads the first bytes of its catalog. Never throws.
LibraryDisk libraryDisk(const QString& root);

// The problem to show for a failed opening: `unreadable` with the failure's reason, told as no
// room (backup::isNoRoom) when the catalog file is sound and the failure or the disk says there
// is no room: replacing a sound catalog would lose what it holds. An I/O error, or a failure
// without a code, counts as no room when the disk has less left than opening needs.
LaunchProblem openingProblem(const OpeningFailure& failure, const LibraryDisk& disk);

}  // namespace vesk::shell
