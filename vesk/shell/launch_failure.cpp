#include "vesk/shell/launch_failure.h"

#include "vesk/backup/no_room.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_error.h"
#include "vesk/library/object_store.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vesk::shell {

OpeningFailure OpeningFailure::of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError& e) {
    return {QString::fromUtf8(e.what()), e.code(), 0};
  } catch (const library::ObjectStore::Problem& e) {
    return {QString::fromUtf8(e.what()), 0, e.errnoValue};
  } catch (const std::exception& e) {
    return {QString::fromUtf8(e.what()), 0, 0};
  } catch (...) {
    return {QStringLiteral("The library couldn’t be opened."), 0, 0};
  }
}

namespace {

// Errors that say the file system refuses writing here, whatever the file.
bool refusesWriting(int error) { return error == EROFS || error == EACCES || error == EPERM; }

}  // namespace

LibraryDisk libraryDisk(const QString& root) {
  LibraryDisk disk;
  disk.folder = root;
  const QByteArray rootPath = QFile::encodeName(root);
  struct statvfs info {};
  if (::statvfs(rootPath.constData(), &info) == 0)
    disk.freeBytes = qint64(info.f_bavail) * qint64(info.f_frsize);
  const QString catalogPath = QDir(root).filePath(QLatin1StringView(AppDatabase::fileName));
  // A folder that isn't there yet isn't refused: opening makes it.
  disk.writable = !(::access(rootPath.constData(), W_OK) != 0 && refusesWriting(errno));
  disk.catalogWritable = !(::access(QFile::encodeName(catalogPath).constData(), W_OK) != 0 && refusesWriting(errno));
  QFile catalog(catalogPath);
  if (!catalog.exists()) return disk;
  disk.catalogBytes = catalog.size();
  if (disk.catalogBytes == 0) return disk;
  if (!catalog.open(QIODevice::ReadOnly)) return disk;  // unreadable is not the same as damaged
  // The header's magic text, then a page size that is a power of two from 512 to 65536 (1 standing for 65536).
  const QByteArray header = catalog.read(100);
  const auto pageSize = header.size() == 100 ? (uchar(header[16]) << 8 | uchar(header[17])) : 0;
  disk.catalogHeaderSound = header.startsWith(QByteArrayView("SQLite format 3\0", 16)) &&
                            (pageSize == 1 || (pageSize >= 512 && (pageSize & (pageSize - 1)) == 0));
  return disk;
}

LaunchProblem openingProblem(const OpeningFailure& failure, const LibraryDisk& disk) {
  const int primary = failure.sqliteCode & 0xff;
  const bool damagedFile =
      !disk.catalogHeaderSound || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
  if (damagedFile) return LaunchProblem::unreadable(failure.reason);
  // A lock another program keeps on a sound catalog is no damage: it opens whole once let go.
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return LaunchProblem::busy(disk.folder, failure.reason,
                               QDir(disk.folder).filePath(QLatin1StringView(AppDatabase::fileName)));
  // A sound catalog that can't be written is no damage: nothing replaces it, the folder is fixed.
  const bool readOnly =
      primary == SQLITE_READONLY || refusesWriting(failure.errnoValue) || !disk.writable || !disk.catalogWritable;
  // Only the catalog refused: making the folder writable wouldn't help, the file is what to mend.
  if (readOnly && disk.writable && !disk.catalogWritable)
    return LaunchProblem::readOnly(disk.folder, failure.reason,
                                   QDir(disk.folder).filePath(QLatin1StringView(AppDatabase::fileName)));
  if (readOnly) return LaunchProblem::readOnly(disk.folder, failure.reason);
  const bool diskSaysFull = disk.freeBytes && *disk.freeBytes < backup::roomToOpen(disk.catalogBytes);
  const bool noRoom =
      primary == SQLITE_FULL || failure.errnoValue == ENOSPC || failure.errnoValue == EDQUOT ||
      ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || failure.sqliteCode == 0) && diskSaysFull);
  return noRoom ? backup::noRoomProblem(failure.reason) : LaunchProblem::unreadable(failure.reason);
}

LaunchProblem lockProblem(const library::LibraryLock::Problem& problem, const QString& root) {
  if (problem.kind == library::LibraryLock::Problem::Kind::inUse) return LaunchProblem::inUse();
  if (refusesWriting(problem.errnoValue))
    return LaunchProblem::readOnly(root, lockFailureText() + u' ' + QString::fromLocal8Bit(std::strerror(problem.errnoValue)) + u'.');
  return LaunchProblem::unreadable(lockFailureText());
}

}  // namespace vesk::shell
