#pragma once

#include "vesk/library/enumerations.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace vesk::window {

using library::CopyStatus;
using library::Shelf;

struct ShelfLabel {
  QString title;
  QString icon;
};
ShelfLabel shelfLabel(Shelf shelf);
// The shelves under "Shelves", in their fixed order.
std::vector<Shelf> listedShelves();

// "The book in Trash, with its original and notes, leaves your library. …" for n = 1; the
// plural for any other n, 0 included.
QString emptyTrashMessage(qsizetype count);

// A card prompt's caption: the card's name quoted, then what to do about it.
QString cardCaption(const QString& cardName, bool anyKnownReader);
QString cardMenuItem(const QString& readerName);
QString forgetReaderTitle(const QString& readerName);
extern const QString kForgetReaderMessage;

// The sync circle of a reader row: stage 1 is 0, stage 2 adds the sent percentage over 500.
double readerSyncFraction(int stage, int percent);

// One line of the sidebar's foot.
struct StatusLine {
  CopyStatus status;
  QString title;
  QString detail;
  bool operator==(const StatusLine&) const = default;
};

struct BackupSnapshotInfo {
  QDateTime created;
  bool complete = false;
};

struct BackupFacts {
  bool running = false;
  std::optional<QString> lastError;
  std::optional<QString> folder;                // the chosen folder's path
  std::vector<BackupSnapshotInfo> snapshots;    // newest first
  qint64 booksLeftOut = 0;                      // books the newest backup lacks: their originals are missing
  bool checking = false;                        // the run is Check Every File Now, not a backup
  bool latestDamaged = false;                   // a check found the newest complete backup damaged
  qint64 lost = 0;                              // originals gone or damaged here that no backup holds
  bool folderFound = true;                      // the chosen folder is there
  qint64 sinceBackup = 0;                       // books whose original the newest complete backup lacks
  bool scheduled = false;                       // automatic backups are on
  qint64 onlyUnfinished = 0;                    // originals gone or damaged here whole only in an unfinished backup
  // The newest complete backup in a folder vesk wrote to before the chosen one (with none chosen,
  // in any: a one-off backup's).
  struct Earlier {
    QString folderName;
    QDateTime created;
  };
  std::optional<Earlier> earlier = std::nullopt;
};

// The backup line: the first of checking, running, failed, no folder, folder not found, latest backup damaged,
// originals in no backup, originals only in an unfinished backup, backed up without some books, books added
// since, backed up, backed up in an earlier folder, not yet that applies.
// The first snapshot is "on its way" only while automatic backups will make it.
StatusLine backupStatusLine(const BackupFacts& facts, const QDateTime& now);
// A backup line that wants to be seen even where the sidebar has given way: anything but backed
// up or at work.
bool backupLineWarns(const StatusLine& line);

// The prototype's two fixed lines: the backup, then the sync between computers.
std::vector<StatusLine> prototypeStatusLines(bool backupDone, bool syncPaused, const QString& lastSync);

// A path with the home folder shown as "~" when it is the home folder or under it.
QString homeAbbreviated(const QString& path, const QString& home);
QString homeAbbreviated(const QString& path);

}  // namespace vesk::window
