#pragma once

#include "vesk/backup/launch_problem.h"
#include "vesk/library/library_lock.h"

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
  // The folder can be written by this process; false on a read-only disk or without permission.
  bool writable = true;
  QString folder{};  // the library’s root
  bool catalogWritable = true;  // the catalog, when there is one, can be written by this process
};

// Measures the disk of `root` and reads the first bytes of its catalog. Never throws.
LibraryDisk libraryDisk(const QString& root);

// The problem to show for a failed opening: `unreadable` with the failure's reason, told as
// read-only when the catalog file is sound and it or its folder can't be written (naming the
// catalog when only it can't be), and as no room
// (backup::isNoRoom) when the catalog file is sound and the failure or the disk says there is no
// room: replacing a sound catalog would lose what it holds. An I/O error, or a failure without a
// code, counts as no room when the disk has less left than opening needs. A sound catalog that
// stayed busy or locked is told as `busy`, naming it.
LaunchProblem openingProblem(const OpeningFailure& failure, const LibraryDisk& disk);

// The problem to show when the library's lock couldn't be taken at `root`: in use, read-only when
// the lock file can't be written there, else `unreadable`.
LaunchProblem lockProblem(const library::LibraryLock::Problem& problem, const QString& root);

}  // namespace vesk::shell
