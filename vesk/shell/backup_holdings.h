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

// What vesk last saw of its backup folders' copies of the originals, kept in the catalog per
// folder, so that where an original the library lacks whole can be had again is known while a
// folder's drive is away, and after another folder is chosen. Every folder vesk wrote to (the
// chosen ones and those of one-off backups) stays known until vesk sees it go; a folder's copy is
// forgotten only once a read of that folder's backups finds no whole one.
struct BackupHoldings {
  // A backup folder vesk wrote to, found again as the chosen one is.
  struct Folder {
    QString id;
    QByteArray bookmark;
    QString displayPath;
    std::optional<QString> recordedBackup;  // its newest backup whose every original is recorded
    bool operator==(const Folder&) const = default;
  };
  // What is known of one folder's copy of an original: the newest backup there seen holding it
  // whole, or, with no backup named, that a read of the folder's backups found no whole copy.
  struct Holding {
    QString folderID;
    QString backup;  // the backup's own folder; empty: none there holds it whole
    QDateTime created;
    bool complete = true;
    bool holds() const { return !backup.isEmpty(); }
    bool operator==(const Holding&) const = default;
  };
  // A folder's newest complete backup as the record has it.
  struct Newest {
    QString folderName;
    QDateTime created;
    bool operator==(const Newest&) const = default;
  };
  std::vector<Folder> folders;
  QHash<QString, std::vector<Holding>> of;  // of the originals read, by SHA-256: one per folder known

  // What is known of `sha256` in the folder `folderID`; none: not read since.
  const Holding* in(const QString& sha256, const QString& folderID) const;
  const Folder* folder(const QString& folderID) const;

  // The folders, and the holdings of `originals`. Throws DatabaseError.
  static BackupHoldings read(DatabaseConnection& connection, const QSet<QString>& originals);
  // Knows `folder` as one vesk writes to, keeping what is recorded of it.
  static void remember(DatabaseConnection& connection, const Folder& folder);
  // A whole copy of each of `originals` is in `backup`, the newest complete one of `folder`: their
  // holdings there move to it. The folder's holdings in backups no longer `listed` there are seen
  // gone (not read since).
  static void recordNewest(DatabaseConnection& connection, const Folder& folder,
                           const backup::FolderBackup::Snapshot& backup, const QSet<QString>& originals,
                           const std::vector<backup::FolderBackup::Snapshot>& listed);
  // What a read of the folder's backups found of originals the library lacks whole: where each
  // is whole now, and those whole in none of its backups (`none`).
  static void recordLook(DatabaseConnection& connection, const QString& folderID, const QHash<QString, Holding>& found,
                         const QSet<QString>& none);
  // The folder was found and holds no backup of this library any more: seen gone.
  static void forgetFolder(DatabaseConnection& connection, const QString& folderID);
  // The newest complete backup recorded in a folder vesk wrote to other than `chosenID`, read
  // from the record alone (its drive may be away). Throws DatabaseError.
  static std::optional<Newest> newestElsewhere(DatabaseConnection& connection, const QString& chosenID);
};

// The name a person knows the folder at `path` by among the `known` ones (its own path may be
// among them): its own name, or its path where another of them shares that name.
QString folderNameAmong(const QString& path, const QStringList& known);

// The recorded folder that `path` is (by its identity or its mark), if any, at the path recorded
// or wherever its drive is mounted now.
std::optional<BackupHoldings::Folder> recordedFolderAt(const std::vector<BackupHoldings::Folder>& folders,
                                                       const QString& path, const backup::LibraryIdentity& libraryID);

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
// else in the other folders vesk wrote to that can be reached now, read the same way; else in a
// backup recorded whole in a folder that can't be reached now, or, where such a folder hasn't been
// read since, in that folder perhaps, both told by name. Only what every folder was read for and
// found in none is lost. What the look reads is recorded. Slow: run it off the main thread.
OriginalsHeld whereOriginalsAre(const AppDatabase& database, const QSet<QString>& troubled, const FolderLook& look,
                                std::optional<QSet<QString>> latest, const BackupTrust& trust,
                                const preparation::CancelToken& stop = {});

// The backups of the folders vesk wrote to other than the chosen one that can be reached now,
// newest first within each: where a backup may carry on what the library lacks whole. Their
// folders go to `reached`, by id. Never throws.
std::vector<QString> earlierFoldersBackups(const AppDatabase& database, const std::optional<QString>& chosenID,
                                           const backup::LibraryIdentity& libraryID,
                                           QHash<QString, BackupHoldings::Folder>* reached = nullptr);

// The folder holding a backup a restore reads, as it is found before the restore reads it: its
// drive may go while the restore runs, and the folder is still named afterwards.
struct RestoredFolder {
  QString path;          // the folder holding the backup
  QByteArray bookmark;   // empty: it couldn't be found
  QString markID;        // the id the mark of the backup's library there gives it, if any
  std::optional<BackupHoldings::Folder> known;  // the folder as vesk knows it already
};
// Never throws.
RestoredFolder restoredFolderOf(const AppDatabase& database, const QString& backup, const QString& madeOf);

// After a restore from a backup in `folder` made of this library (`madeOf`, its manifest's
// library id): the folder is known as one vesk wrote to, not yet read for any original, so that
// the next look reads its other backups for what the restore couldn't bring back, whether or not
// its drive is still there. A folder known already keeps what is known of it. Never throws.
void rememberRestoredFrom(const AppDatabase& database, const RestoredFolder& folder, const QString& madeOf);

// A folder a backup could have carried originals from that went while it ran.
struct GoneDuringBackup {
  QString folderName;
  QSet<QString> originals;  // those it was known, or not yet read, to hold
  bool operator==(const GoneDuringBackup&) const = default;
};

// After a backup into `folderID` that couldn't carry `uncarried` (originals it lacked whole):
// the folders of `reached` still there were read for them by the carry and hold none whole, and
// the backup's own folder too; those gone meanwhile keep what was known of them, and are answered.
// Never throws.
std::vector<GoneDuringBackup> recordUncarried(const AppDatabase& database, const QString& folderID,
                                     const QHash<QString, BackupHoldings::Folder>& reached, const backup::LibraryIdentity& libraryID,
                                     const QSet<QString>& uncarried);

}  // namespace vesk::shell
