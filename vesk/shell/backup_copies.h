#pragma once

#include <QHash>
#include <QString>
#include <mutex>
#include <utility>

#include "vesk/backup/folder_backup.h"

namespace vesk::shell {

// Which backups' copies of files were read and found whole, remembered by the file's size and
// modification time so that asking again costs one look at the file. Shared by the threads that
// decide where a file can be had again.
class BackupCopies {
 public:
  // Whether the copy `folder`'s manifest lists as `entry` is there and matches its size and
  // fingerprint. Read again when `reread`, or when the file changed since it was last found whole.
  bool whole(const QString& folder, const backup::FolderBackup::Manifest::Entry& entry, bool reread = false);

 private:
  std::mutex mutex_;
  QHash<QString, std::pair<qint64, qint64>> known_;  // path → size and modification time found whole
};

}  // namespace vesk::shell
