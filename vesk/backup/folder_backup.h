#pragma once

#include "vesk/backup/library_identity.h"
#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/file_look.h"
#include "vesk/library/object_store.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk::backup {

// Self-checking backup folders: "vesk-backup-<stamp>-<tag>" in a destination,
// holding a trimmed catalog copy "library.sqlite", the objects under
// "objects/<kind>/<sha256>", "manifest.json" listing every file with its
// fingerprint and size, and "COMPLETE.json", written last, carrying the
// manifest's fingerprint. Every operation blocks its caller.
class FolderBackup {
 public:
  enum class Scope { complete, originals };
  static QString scopeText(Scope scope);
  static std::optional<Scope> scopeFromText(const QString& text);

  struct Manifest {
    struct Entry {
      QString path;  // relative to the backup folder, parts joined by "/"
      QString sha256;
      qint64 size = 0;
      bool operator==(const Entry&) const = default;
    };
    QString format = QStringLiteral("vesk-backup-folder");
    qint64 version = 1;
    QString libraryID;
    // The computer it was made on, by its host name; empty for backups of versions that didn't say.
    QString host;
    QDateTime created;
    Scope scope = Scope::complete;
    Entry catalog;
    std::vector<Entry> objects;

    bool operator==(const Manifest&) const = default;

    // Pretty-printed, keys sorted.
    std::string encode() const;
    // Only "library.sqlite" for the catalog and "objects/<kind>/<sha256>" for
    // objects, named by their own fingerprint, each once, no negative size:
    // anything else would steer reads outside the folder.
    bool holdsOnlyBackupPaths() const;
    // Every key required, others ignored; none when the bytes don't decode.
    static std::optional<Manifest> decode(std::span<const char> bytes);
  };

  struct Snapshot {
    QString url;
    QDateTime created;
    Scope scope = Scope::complete;
    bool complete = false;
    qint64 bytes = 0;  // the catalog and every object
    bool operator==(const Snapshot&) const = default;
  };

  // Why a backup folder can't be used; `text()` is the sentence the person sees. `driveGone`: the
  // drive holding the backup (`path`) went while it was read, which says nothing of its files.
  class Problem : public std::exception {
   public:
    enum class Kind { damaged, missing, notABackup, unfinished, newer, folderGone, driveGone };
    Problem(Kind kind, QString path = {});
    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }
    bool operator==(const Problem& other) const { return kind_ == other.kind_ && path_ == other.path_; }

   private:
    Kind kind_;
    QString path_;
    std::string what_;
  };

  // (done, in all): bytes while writing, files while verifying.
  using Progress = std::function<void(qint64, qint64)>;
  // Called between the pieces of every file read or copied, a large one from a slow disk
  // taking seconds: what it throws ends the operation there and reaches the caller.
  using Between = std::function<void()>;

  // What a backup wrote, and the catalog's objects it couldn't take from the library (kind folder
  // and name, as "originals/<sha256>"): those the store lacked, and those whose file in the store
  // doesn't match its fingerprint. Of those, the originals it holds all the same, linked whole
  // from an earlier backup of this library, are `carried`.
  // `incomplete`: of the objects it couldn't take, those whose file was short or moving as it was
  // copied (still being copied back in), told neither missing nor damaged. `readWhole`: the
  // originals it copied from the library's files and found whole.
  struct Made {
    Snapshot snapshot;
    std::vector<QString> leftOut;
    std::vector<QString> damaged;
    std::vector<QString> carried;
    std::vector<QString> incomplete;
    std::vector<QString> readWhole;
    QHash<QString, library::FileLook> damagedLooks;  // how each damaged original's file looked as it was read
  };

  static constexpr QLatin1StringView folderPrefix{"vesk-backup-"};
  static constexpr QLatin1StringView catalogName{"library.sqlite"};
  static constexpr QLatin1StringView manifestName{"manifest.json"};
  static constexpr QLatin1StringView completeName{"COMPLETE.json"};
  // Written first and removed last: the library an unfinished backup is of, so that one stopped
  // before its manifest can be removed. Locked by its writer while that runs.
  static constexpr QLatin1StringView startedName{"STARTED.json"};

  // `clock` must outlive the value and its copies.
  FolderBackup(AppDatabase database, library::ObjectStore objects, Clock& clock);

  // The computer its backups say they were made on: this one's host name unless told otherwise.
  void setComputerName(QString name) { host_ = std::move(name); }
  const QString& computerName() const { return host_; }

  // Writes one backup folder into `destination`, every file synced before
  // "COMPLETE.json" is written. The destination must be there (Problem folderGone otherwise):
  // a drive gone from a mount point that stays must never be stood in for by the disk under it. Objects the newest complete backup there holds
  // unchanged are hard-linked from it; an original the library lacks whole, from the newest of
  // this library's backups there that holds it whole. On a drive that can't link, each is copied
  // and read against its fingerprint, and the room needed counts every copy. This library's backups there that were
  // stopped unfinished are removed first. With `keep`, the count the destination is pruned to
  // afterwards: where the backup won't fit, this library's backups the prune would let go, and
  // then its oldest, are removed first, as many as the room needs, under the prune's guard (never
  // the newest complete one, nor one holding the only whole copy of an original the library
  // lacks). Where even letting all of those go can't make room, none goes, nothing is copied and
  // the Failure says how much more is needed, naming another library's backups there where they
  // hold the room. "This library's" are those of its LibraryIdentity, its past's too while that
  // library has made none since. Room is counted in the drive's allocation units, and
  // where the drive still proves short (it refuses a copy for room, or has less room left than the
  // rest needs), the next of those goes and the backup starts again, until it fits or none may go.
  // A want of room anywhere else (SQLite's temporary folder, the library's disk) lets none go: the
  // Failure names the place short of room where it can be told. Throws DatabaseError, Failure or
  // Problem; what `between` throws leaves no part of this backup behind. `carryAlso`: backups
  // elsewhere (a backup folder chosen before, newest first) an original the library lacks whole
  // may be carried on from, after those of `destination`.
  Made make(Scope scope, const QString& destination, const Progress& progress = {},
            const Between& between = {}, std::optional<qint64> keep = std::nullopt,
            const std::vector<QString>& carryAlso = {}) const;

  // Checks every listed file against the manifest; the manifest when all pass.
  // Throws Problem only. Files the manifest doesn't name are never read.
  static Manifest verify(const QString& folder, const Progress& progress = {}, const Between& between = {});

  // What a re-read of every listed file found wrong, by path relative to the folder.
  struct Damage {
    std::vector<QString> missing;  // listed but not there
    std::vector<QString> changed;  // there, but of another size or fingerprint, or unreadable
    bool whole() const { return missing.empty() && changed.empty(); }
    bool operator==(const Damage&) const = default;
  };
  // As verify, but reads on past a bad file so that all of them are told. Throws Problem only
  // for a folder that isn't a finished backup (never for a damaged file), and both throw
  // Problem driveGone where a read fails because the drive went.
  static std::pair<Manifest, Damage> inspect(const QString& folder, const Progress& progress = {},
                                             const Between& between = {});
  // The manifest of a backup folder, read without checking any file; none when it can't be read
  // or names paths outside the folder. Never throws.
  static std::optional<Manifest> manifest(const QString& folder);

  // The backups of a destination, newest first; with `library` (as LibraryIdentity::read reads
  // it), only that library's, its past's too: a library is protected only by its own backups.
  // Never throws: what `between` (called before each backup is read) throws ends the listing
  // with none listed.
  static std::vector<Snapshot> snapshots(const QString& destination,
                                         const std::optional<LibraryIdentity>& library = std::nullopt,
                                         const Between& between = {});
  // A backup of a destination with the library and computer it was made of.
  struct Owned {
    Snapshot snapshot;
    QString libraryID;
    QString host;  // empty where the backup doesn't say
    QString catalogSha256;
    bool operator==(const Owned&) const = default;
  };
  // Every library's backups of a destination, newest first. Never throws.
  static std::vector<Owned> ownedSnapshots(const QString& destination);
  // Those and the backups the libraries of its past made after it came from them: where a copy
  // of an original may be had, read against its fingerprint, though none of them is this
  // library's to let go. Newest first; never throws.
  static std::vector<Snapshot> kinSnapshots(const QString& destination, const LibraryIdentity& library);

  // The backups in a folder of a library this one was restored from, while nobody has said whether
  // this computer took that one's place: what the person is asked about before any of them may go.
  struct PlaceQuestion {
    QString libraryID;
    QString host;  // that library's computer, empty where its backups never said
    qint64 count = 0;
    QDateTime newest;
    std::vector<QString> lacking;  // titles of books its backups hold that this library lacks
    bool operator==(const PlaceQuestion&) const = default;
  };
  // The first such library of `destination`; none where there is nothing to ask. Never throws.
  std::optional<PlaceQuestion> placeQuestion(const QString& destination, const Between& between = {}) const;

  // A backup of this library that the count would remove, kept because it holds the only whole
  // copy (by its manifest and fingerprint) of originals the catalog lists and the library lacks
  // whole, named by their fingerprints.
  struct Kept {
    QString folder;
    std::vector<QString> originals;
    bool operator==(const Kept&) const = default;
  };

  // Keeps this library's `keep` newest complete backups (its past's counted with them while
  // that library has made none since), and its unfinished
  // ones not older than its newest complete one; its backups stopped before
  // their manifest are removed. Other libraries' backups, and those a running
  // backup is writing, are never touched. Nor is one that holds the last whole copy of an
  // original the library lists: those are returned, newest first. Never throws: what `between`
  // throws (a quit, say) ends the look at those copies with nothing removed, or a removal between
  // two of its files: a backup cut short so has lost its COMPLETE.json first, and is an unfinished
  // one that the next backup there removes.
  std::vector<Kept> prune(const QString& destination, qint64 keep, const Between& between = {}) const;
  // What prune would keep beyond the count, removing nothing. Never throws.
  std::vector<Kept> keptBeyond(const QString& destination, qint64 keep, const Between& between = {}) const;

  // The SHA-256 of a file read in 1 MiB pieces, 64 lower-case hex digits.
  // Throws Failure.
  static QString sha256(const QString& path);
  // The size from the file's attributes; 0 when it can't be read.
  static qint64 fileSize(const QString& path);

  // The identifier in the catalog's library_meta, or "unknown".
  static QString libraryID(DatabaseConnection& connection);

 private:
  // One attempt at writing a backup folder, stage by stage.
  class Writing;

  // Removes this library's backups there that stopped unfinished, under the prune's guard.
  void tidyStopped(const QString& destination, const LibraryIdentity& ownID, const Between& between) const;
  std::vector<Kept> pruning(const QString& destination, qint64 keep, bool remove, const Between& between) const;
  // Sees that `folder`, the backup being written into `destination`, has room for `needed` bytes
  // (`neededLinked` where the drive links), letting this library's older backups go as `make`
  // says; throws the Failure that tells what is lacking.
  void ensureRoom(const QString& destination, const QString& folder, const LibraryIdentity& id, std::optional<qint64> keep,
                  qint64 needed, qint64 neededLinked, bool links, const Between& between) const;
  // This library's backups that may go to make room, in the order they go (past the count, then
  // the oldest), under the prune's guard; none when the catalog can't be read.
  std::vector<QString> mayGo(const QString& destination, const LibraryIdentity& id, qint64 keep, const Between& between) const;
  // Lets the first of those not in `letGo` go, noting it there; false when none is left.
  bool letNextGo(const QString& destination, const LibraryIdentity& id, qint64 keep, std::set<QString>& letGo,
                 const Between& between) const;
  // Of `doomed` (newest first), those that hold the only whole copy of an original the catalog
  // lists and the library lacks whole; what `staying` hold stays. Throws when the catalog can't
  // be read: nothing may go then.
  std::vector<Kept> onlyCopies(const std::vector<QString>& doomed, std::vector<QString> staying,
                               const Between& between) const;

  // Of `all` (a folder's listing), those this library may let go: its own, and those of a library
  // whose place it took, less any of those made after the one restored that holds a book this
  // library lacks (noted in `keptForBooks`, by folder).
  template <class Listing>
  std::vector<Listing> mayLetGoOf(const std::vector<Listing>& all, const LibraryIdentity& id,
                                  std::vector<std::pair<QString, std::vector<QString>>>* keptForBooks = nullptr) const;
  // Removes the backup `folder` of `destination`; one of another library is noted in the folder.
  void letGo(const QString& destination, const QString& folder, const LibraryIdentity& id,
             const Between& between) const;

  AppDatabase database_;
  library::ObjectStore objects_;
  Clock* clock_;
  QString host_;
};

}  // namespace vesk::backup
