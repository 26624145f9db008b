#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>
#include <utility>

#include "vesk/backup/folder_backup.h"

namespace vesk::shell {

// Which backups' copies of files were read and found whole, remembered by the file's size and
// modification time so that asking again costs one look at the file. Shared by the threads that
// decide where a file can be had again.
class BackupCopies {
 public:
  // Whether the copy `folder`'s manifest lists as `entry` is there, reached through no link, and
  // matches its size and fingerprint. Read again when `reread`, or when the file changed since it
  // was last found whole. A read that `stopped` answers true to ends unfinished, as not whole.
  bool whole(const QString& folder, const backup::FolderBackup::Manifest::Entry& entry, bool reread = false,
             const std::function<bool()>& stopped = {});

 private:
  std::mutex mutex_;
  QHash<QString, std::pair<qint64, qint64>> known_;  // path → size and modification time found whole
};

}  // namespace vesk::shell
