// Any bytes as a backup's "library.sqlite", listed in its manifest: opening it for a
// restore (copied out, checked, opened as untrusted SQLite, migrated) and reading the rows
// a restore brings back either works or fails with the subsystem's own errors.
#include "base/sha256.h"
#include "vesk/backup/backup_files.h"
#include "vesk/backup/restore_service.h"
#include "vesk/database/database_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::backup;
  static QTemporaryDir dir;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  {
    QFile file(dir.filePath("library.sqlite"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(bytes);
  }
  FolderBackup::Manifest manifest;
  manifest.catalog = {QStringLiteral("library.sqlite"), QString::fromStdString(vesk::sha256Hex(bytes.toStdString())),
                      bytes.size()};
  try {
    RestoreService::WorkingCopy copy = RestoreService::openBackupCatalog(dir.path(), manifest, QDir::tempPath());
    (void)RestoreService::Backup::read(copy.connection());
  } catch (const vesk::DatabaseError&) {
  } catch (const FolderBackup::Problem&) {
  } catch (const Failure&) {
  }
  return 0;
}
