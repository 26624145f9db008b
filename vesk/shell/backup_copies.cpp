#include "vesk/shell/backup_copies.h"

#include <QFileInfo>

namespace vesk::shell {

bool BackupCopies::whole(const QString& folder, const backup::FolderBackup::Manifest::Entry& entry, bool reread) {
  const QString path = folder + QLatin1Char('/') + entry.path;
  const QFileInfo file(path);
  if (!file.isFile() || file.isSymLink() || file.size() != entry.size) return false;
  const std::pair<qint64, qint64> seen{file.size(), file.lastModified().toMSecsSinceEpoch()};
  {
    const std::lock_guard lock(mutex_);
    if (!reread && known_.value(path) == seen) return true;
    known_.remove(path);
  }
  try {
    if (backup::FolderBackup::sha256(path) != entry.sha256) return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::lock_guard lock(mutex_);
  known_.insert(path, seen);
  return true;
}

}  // namespace vesk::shell
