/*
 * Checks a backup's copy by size and SHA-256, remembering successes so that an unchanged file
 * needs no second hash. The lock is let go while hashing, so threads can read different copies at
 * once.
 */
#include "vesk/shell/backup_copies.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

#include "vesk/backup/backup_files.h"

namespace vesk::shell {

bool BackupCopies::whole(const QString& folder, const backup::FolderBackup::Manifest::Entry& entry, bool reread,
                         const std::function<bool()>& stopped) {
  const backup::FileDescriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  const backup::FileDescriptor file = backup::openBeneath(dir.get(), entry.path);
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || status.st_size != entry.size) return false;
  const QString path = folder + QLatin1Char('/') + entry.path;
  // Taken before the read, so a write during it that moves the time makes the next look hash
  // again. 5 s and 250,000,000 ns give 5250.
  const std::pair<qint64, qint64> seen{status.st_size,
                                       qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000};
  {
    const std::lock_guard lock(mutex_);
    if (!reread && known_.value(path) == seen) return true;
    // Forgotten before the hash, so a failed or stopped read leaves no old success behind.
    known_.remove(path);
  }
  struct Stopped {};
  std::optional<std::string> sha;
  try {
    sha = backup::hashDescriptor(file.get(), [&] {
      if (stopped && stopped()) throw Stopped{};
    });
  } catch (const Stopped&) {
    return false;
  }
  if (!sha || QString::fromStdString(*sha) != entry.sha256) return false;
  const std::lock_guard lock(mutex_);
  known_.insert(path, seen);
  return true;
}

}  // namespace vesk::shell
