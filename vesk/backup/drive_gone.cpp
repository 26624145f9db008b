#include "vesk/backup/drive_gone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

namespace vesk::backup {

bool backupDriveGone(const QString& folder, int dir, int error) {
  switch (error) {
    case ENOTCONN:
    case EIO:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
      return true;
    default:
      break;
  }
  struct stat there {};
  if (::stat(QFile::encodeName(folder).constData(), &there) != 0) return true;
  if (dir < 0) return false;
  struct stat held {};
  // Another folder at its path (the mount point under a drive that went) is not the one read.
  return ::fstat(dir, &held) != 0 || held.st_dev != there.st_dev || held.st_ino != there.st_ino;
}

QString backupsFolderName(const QString& backup) {
  return QFileInfo(QFileInfo(QDir::cleanPath(backup)).absolutePath()).fileName();
}

}  // namespace vesk::backup
