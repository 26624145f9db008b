#include "vesk/shell/launch_failure.h"

#include "vesk/backup/no_room.h"
#include "vesk/database/app_database.h"
#include "vesk/database/database_error.h"
#include "vesk/library/object_store.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <sys/statvfs.h>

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

LibraryDisk libraryDisk(const QString& root) {
  LibraryDisk disk;
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(root).constData(), &info) == 0)
    disk.freeBytes = qint64(info.f_bavail) * qint64(info.f_frsize);
  QFile catalog(QDir(root).filePath(QLatin1StringView(AppDatabase::fileName)));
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
  const bool diskSaysFull = disk.freeBytes && *disk.freeBytes < backup::roomToOpen(disk.catalogBytes);
  const bool noRoom =
      primary == SQLITE_FULL || failure.errnoValue == ENOSPC || failure.errnoValue == EDQUOT ||
      ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || failure.sqliteCode == 0) && diskSaysFull);
  return noRoom ? backup::noRoomProblem(failure.reason) : LaunchProblem::unreadable(failure.reason);
}

}  // namespace vesk::shell
