#pragma once

#include "vesk/backup/catalog_revisions.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/database/book_place_record.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/collection_member_record.h"
#include "vesk/database/collection_record.h"
#include "vesk/database/edition_record.h"
#include "vesk/database/firmware_backup_record.h"
#include "vesk/database/note_revision_record.h"
#include "vesk/database/original_record.h"
#include "vesk/database/saved_item_record.h"

#include <QTemporaryDir>

#include <memory>
#include <set>
#include <utility>

namespace vesk::backup {

// Brings a backup folder back into the live library: a preview of what would
// change, then an apply by merge or by replace in one write transaction. The
// backup's catalog is only ever opened as a private working copy, checked
// against its manifest, and removed when the call ends. Every operation blocks.
class RestoreService {
 public:
  enum class How { merge, replace };

  // A book of the backup whose original can't come back from it: its copy there is missing, or
  // doesn't match its fingerprint.
  struct NotBack {
    QString title;
    bool missing = false;
    bool here = false;  // the library holds that original whole: it needs nothing from the backup
    bool operator==(const NotBack&) const = default;
  };

  struct Preview {
    QDateTime created;
    FolderBackup::Scope scope = FolderBackup::Scope::complete;
    qint64 booksToBringBack = 0;  // not removed, none of whose sources the library knows
    qint64 alreadyHere = 0;
    qint64 savedToAdd = 0;        // origin keys the library lacks
    qint64 collectionsToAdd = 0;  // names of collections, not removed, the library lacks
    qint64 books = 0;             // books of the backup not removed
    qint64 booksOnlyHere = 0;     // live books, not removed, with no source in the backup
    qint64 filesToBringBack = 0;  // files the backup holds that this library lacks whole: a merge puts them back
    // Of those, the originals of books here, by title: gone from the store, or damaged there.
    std::vector<QString> missingHere, damagedHere;
    // The backup's own files found missing or changed: a merge leaves them behind, a replace is
    // refused. Books by title; any other file (a prepared copy, a firmware image) only counted.
    FolderBackup::Damage damage;
    std::vector<NotBack> notBack;
    qint64 otherFilesNotBack = 0;  // that this library lacks
    qint64 otherFilesHere = 0;     // that this library holds whole all the same
    // Books to bring back whose file neither the backup nor the library holds, by title: they come
    // back with their notes, their file missing.
    std::vector<QString> withoutFile = {};
    // A backup of the same library made after this one, beside it in its folder, that holds books
    // this one lacks: the newest such, with their titles.
    struct Newer {
      QDateTime created;
      std::vector<QString> titles;
      bool operator==(const Newer&) const = default;
    };
    std::optional<Newer> newerBeside = std::nullopt;
    // The computer the backup was made on (empty where it doesn't say), and whether it is a backup
    // of this library (its own, or of its past) or of another.
    QString host = {};
    bool ofThisLibrary = false;
    // When each backup in the folder holding it was made: two in one minute are told by seconds.
    std::vector<QDateTime> folderMoments = {};
    // Each library's newest complete backup in that folder, newest first, this library's own
    // counted as one with its past's: where another library's backup is one choice away. None
    // where the folder holds one library's backups.
    struct Library {
      QString folder;
      QString host;  // empty where its backup doesn't say
      QDateTime created;
      bool ofThisLibrary = false;
      bool reviewed = false;  // the library this backup is of
      bool operator==(const Library&) const = default;
    };
    std::vector<Library> folderLibraries = {};
    bool operator==(const Preview&) const = default;
    bool backupWhole() const { return damage.whole(); }
  };

  // What an apply did: the books none of whose files the library knew before, and the books
  // already here whose original came back whole, by title.
  struct Applied {
    qint64 books = 0;
    std::vector<QString> filesBack;
    std::vector<NotBack> notBack;  // what the backup held but couldn't give back
    qint64 otherFilesNotBack = 0;  // that this library lacks
    std::vector<QString> withoutFile = {};  // books brought back whose file it never held, by title
    bool operator==(const Applied&) const = default;
  };

  // The rows a restore brings back, read from the backup's working copy.
  struct Backup {
    std::vector<OriginalRecord> originals;
    std::vector<BookRecord> books;  // not removed
    std::vector<BookSourceRecord> sources;
    std::vector<EditionRecord> editions;
    std::vector<CollectionRecord> collections;          // not removed
    std::vector<CollectionMemberRecord> members;        // not removed
    std::vector<SavedItemRecord> saved;
    std::vector<NoteRevisionRecord> notes;
    std::vector<FirmwareBackupRecord> firmware;
    std::vector<BookPlaceRecord> places;
    // Originals whose copy the backup lists but lost: their books stay behind.
    std::set<QString> originalsLost;
    LibraryIdentity library;  // the library the backup was made of, as its catalog tells it
    // The backup's own date and catalog fingerprint, from its manifest: where the past of a
    // library restored from it ends.
    QDateTime created;
    QString catalogSha256;
    QString host;  // the computer it was made on, where its manifest says

    static Backup read(DatabaseConnection& connection);
  };

  // A migrated copy of a backup's catalog in a private file, gone with this value.
  class WorkingCopy {
   public:
    WorkingCopy() = default;
    WorkingCopy(WorkingCopy&& other) noexcept { *this = std::move(other); }
    WorkingCopy& operator=(WorkingCopy&& other) noexcept {
      if (this != &other) {
        release();
        connection_ = std::move(other.connection_);
        path_ = std::exchange(other.path_, QString());
      }
      return *this;
    }
    ~WorkingCopy() { release(); }
    DatabaseConnection& connection() { return *connection_; }
    const QString& path() const { return path_; }

   private:
    friend class RestoreService;
    // Closes the copy, then removes its file and any journal beside it.
    void release() noexcept;
    QString path_;
    std::unique_ptr<DatabaseConnection> connection_;
  };

  static constexpr QLatin1StringView pauseText{
      "Paused when the library was replaced from a backup. Resume to follow it again."};

  // `clock` must outlive the value and its copies.
  RestoreService(AppDatabase database, library::ObjectStore objects, CatalogRevisions revisions, Clock& clock);

  // Verifies the folder (progress in files) and compares its catalog with the
  // library's. A file of the backup missing or changed is told in the preview, not thrown: the
  // rest can still be merged; only a catalog that can't be read is thrown, and a drive that went
  // while it was read (Problem driveGone). Every original here
  // the backup lists is read against its fingerprint first, so that nothing is said to be
  // here that wasn't read; what is found of each, whole, damaged or gone, is recorded so. A newer
  // backup of the same library beside it that holds books it lacks is named (`newerBeside`).
  // Throws FolderBackup::Problem, DatabaseError or Failure, and what `between` throws: it is
  // called between the pieces of each file read.
  std::pair<FolderBackup::Manifest, Preview> preview(const QString& folder,
                                                     const FolderBackup::Progress& progress = {},
                                                     const FolderBackup::Between& between = {}) const;

  // The folder's catalog copied out without following links into a private folder in `staging`,
  // checked against `manifest`'s catalog entry, opened as untrusted SQLite and migrated.
  // Throws FolderBackup::Problem (damaged, newer, driveGone), DatabaseError or Failure.
  static WorkingCopy openBackupCatalog(const QString& folder, const FolderBackup::Manifest& manifest,
                                       const QString& staging);
  // Where a restore stages the backup's catalog: beside the library, whose disk the restore needs
  // room on anyway, never the computer's temporary folder.
  QString stagingFolder() const;

  // Stores the backup's objects, takes a revision first for a replace, then
  // merges or replaces in one transaction. Answers what came back.
  // `between` is called before each object is stored, between the pieces of its copy, and
  // before the transaction; what it throws stops the apply with the library as it was and no
  // part of the object in flight left behind. A merge leaves behind the files of `damage` and any
  // other found not whole on the way; a replace from a backup with any is refused (Problem). A
  // drive that goes before the transaction ends either with the library as it was (Problem
  // driveGone).
  Applied apply(const QString& folder, const FolderBackup::Manifest& manifest, How how,
                const std::function<void()>& between = {}, const FolderBackup::Damage& damage = {}) const;

  // The body of the apply's one write transaction; answers the books none of whose sources
  // the library held before it. Those brought back without their file go to `withoutFile`.
  // A library with no history of its own (no book, note, collection or backup folder, as on a
  // first run) continues the one the backup was made of: that library's backups up to this one
  // are its past, its own from then on under its own id.
  qint64 write(DatabaseConnection& live, How how, const Backup& backup, const QDateTime& at,
               std::vector<QString>* withoutFile = nullptr) const;

  // The backup's rows into the live catalog by the merge rules; answers the number of books
  // inserted. A book whose file neither side holds comes back with its file missing since `at`,
  // named in `withoutFile`.
  qint64 mergeRows(const Backup& backup, DatabaseConnection& live, const QDateTime& at,
                   std::vector<QString>* withoutFile = nullptr) const;

 private:
  AppDatabase database_;
  library::ObjectStore objects_;
  CatalogRevisions revisions_;
  Clock* clock_;
};

}  // namespace vesk::backup
