#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/database/app_database.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cancel_token.h"

namespace vesk::shell {

// What a check of every original (and of the newest complete backup) found.
struct LibraryCheckResult {
  bool catalogRead = true;  // false: the list of originals couldn't be read, nothing was checked
  int checked = 0;
  int damaged = 0;
  std::vector<QString> damagedOriginals;  // SHA-256 of each original that didn't match
  int missing = 0;
  bool backupChecked = false;
  std::optional<QString> backupProblem;
  bool stopped = false;  // stopped part-way: nothing was recorded, and what was found isn't whole
};

// Re-reads every original against its fingerprint, records the intact ones as verified and the
// absent ones as missing (damaged rows keep their dates; a failed write changes nothing), then
// checks the backup folder when one is given. Slow: run it off the main thread. Once `stop` is
// cancelled the check ends at the next file and records nothing.
LibraryCheckResult checkLibraryFiles(const AppDatabase& database, const library::ObjectStore& objects,
                                     const QDateTime& now, const std::optional<QString>& newestBackup,
                                     const preparation::CancelToken& stop = {});

QString libraryCheckMessage(const LibraryCheckResult& result);

// The originals not known to be missing whose file is gone from the store, found by a look at
// each file without reading it: cheap, one look per original. None when the catalog can't be
// read or `stop` is cancelled before the end.
std::optional<std::vector<QString>> absentOriginals(const AppDatabase& database, const library::ObjectStore& objects,
                                                    const preparation::CancelToken& stop = {});

// The originals a backup folder's manifest lists, by SHA-256; none when it can't be read.
std::optional<QSet<QString>> originalsInBackup(const QString& folder);

// The books outside the Trash whose original is on this computer (not known to be missing, not
// in `absent`) but not among `held`: added since the backup that holds `held`.
qint64 booksOutsideBackup(const library::LibrarySnapshot& snapshot, const QSet<QString>& held,
                          const QSet<QString>& absent);

// a + b for byte counts (never negative), held at the largest value instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b);

// Total bytes of every file below `folder`, hidden ones included; 0 when it can't be listed.
qint64 folderSize(const QString& folder);

// The four figures of the storage bar for the library at `root`: originals, reader copies,
// history (earlier catalog versions and the catalog) and firmware recovery.
std::vector<std::pair<QString, qint64>> storageItems(const QString& root);

// Journal rows strictly after `since`; 0 when they can't be counted.
qint64 changesSince(const AppDatabase& database, const QDateTime& since);

}  // namespace vesk::shell
