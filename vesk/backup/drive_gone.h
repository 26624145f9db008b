#pragma once

#include <QString>

namespace vesk::backup {

// Whether a read in the backup folder `folder` that failed with `error` failed because the drive
// went (pulled, its daemon ended, unmounted), not because of what the backup holds: the drive
// answers as a drive that is gone (ENOTCONN, EIO, ENODEV, ENXIO, ESHUTDOWN), or the folder is no
// longer where it was, the one held open as `dir` (-1 when none is). A file missing or changed
// in a folder still there is the backup's own finding.
bool backupDriveGone(const QString& folder, int dir, int error);

// The name the person knows the backups' folder by: the folder holding the backup `backup`.
QString backupsFolderName(const QString& backup);

}  // namespace vesk::backup
