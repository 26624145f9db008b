#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/backup/folder_backup.h"
#include "vesk/database/app_database.h"
#include "vesk/preparation/cancel_token.h"
#include "vesk/shell/backup_destination.h"
#include "vesk/shell/library_check.h"

namespace vesk::shell {

// What vesk last saw of its backup folders' copies of the originals, kept in the catalog, so that
// where an original the library lacks whole can be had again is known while the folder's drive is
// away, and after another folder is chosen. A copy is forgotten only once vesk sees it gone.
struct BackupHoldings {
  // A backup folder chosen now or before, found again as the chosen one is.
  struct Folder {
    QString id;
    QByteArray bookmark;
    QString displayPath;
    std::optional<QString> recordedBackup;  // its newest backup whose every original is recorded
    bool operator==(const Folder&) const = default;
  };
  // The newest backup seen holding an original whole.
  struct Holding {
    QString folderID;
    QString backup;  // the backup's own folder
    QDateTime created;
    bool complete = true;
    bool operator==(const Holding&) const = default;
  };
  std::vector<Folder> folders;
  QHash<QString, Holding> of;  // of the originals read, by SHA-256

  // The folders, and the holdings of `originals`. Throws DatabaseError.
  static BackupHoldings read(DatabaseConnection& connection, const QSet<QString>& originals);
  // A whole copy of each of `originals` is in `backup`, the newest complete one of the chosen
  // folder: their holdings move to it. The folder's holdings in backups no longer `listed` there
  // are seen gone, and a folder chosen before that holds nothing needed any more is forgotten.
  static void recordNewest(DatabaseConnection& connection, const Folder& folder,
                           const backup::FolderBackup::Snapshot& backup, const QSet<QString>& originals,
                           const std::vector<backup::FolderBackup::Snapshot>& listed);
  // What a look through the chosen folder found of originals the library lacks whole: where each
  // is whole now, and those whole in none of its backups, which are forgotten there.
  static void recordLook(DatabaseConnection& connection, const QString& folderID, const QHash<QString, Holding>& found,
                         const QSet<QString>& gone);
  // A backup that looked for whole copies of `originals` in the folders `folderIDs` found none.
  static void forget(DatabaseConnection& connection, const QSet<QString>& folderIDs, const QSet<QString>& originals);
};

// The chosen backup folder as a look through it sees it.
struct FolderLook {
  std::optional<BackupDestination> destination;  // none: no folder chosen
  QString path;                                   // where it is, or was last
  bool found = false;                             // it can be looked through now
  std::vector<backup::FolderBackup::Snapshot> listed;  // its backups of this library, newest first
  // What the newest complete one holds, read from its manifest; none when it can't be read.
  std::shared_ptr<const std::pair<QString, QSet<QString>>> newestHolds;
};

// Where each of `troubled` (originals the library lacks whole) can be had again: in the chosen
// folder's complete backups, then its unfinished ones, each copy read whole before it is named;
// else in a backup recorded whole in a folder that can't be looked through now (the chosen one
// away, or one chosen before), which is told by name. What the look sees is recorded. Slow: run
// it off the main thread.
OriginalsHeld whereOriginalsAre(const AppDatabase& database, const QSet<QString>& troubled, const FolderLook& look,
                                std::optional<QSet<QString>> latest, const BackupTrust& trust,
                                const preparation::CancelToken& stop = {});

// The backups of the folders chosen before the chosen one that can be reached now, newest first
// within each: where a backup may carry on what the library lacks whole. Their folders' ids go to
// `folderIDs`. Never throws.
std::vector<QString> earlierFoldersBackups(const AppDatabase& database, const std::optional<QString>& chosenID,
                                           const QString& libraryID, QSet<QString>* folderIDs = nullptr);

}  // namespace vesk::shell
