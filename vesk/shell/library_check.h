#pragma once

#include <QDateTime>
#include <QHash>
#include <memory>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/backup/folder_backup.h"
#include "vesk/shell/backup_copies.h"
#include "vesk/shell/returning_files.h"
#include "vesk/database/app_database.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cancel_token.h"

namespace vesk::shell {

// What the last re-read of a backup found: of its listed files, how many are gone and how many
// differ; or why it isn't a finished backup at all.
struct SnapshotCheck {
  QString snapshot;  // the backup's folder
  qint64 missing = 0;
  qint64 changed = 0;
  std::optional<QString> problem;
  // The files behind the counts, by path, each as the last read of it found it; none where only
  // the counts are known (an earlier version kept no more).
  std::optional<backup::FolderBackup::Damage> files = std::nullopt;
  bool whole() const { return missing == 0 && changed == 0 && !problem; }
  bool operator==(const SnapshotCheck&) const = default;
};

// The files of a check as kept with the backup destination: {"missing": […], "changed": […]}.
QString checkedFilesJson(const backup::FolderBackup::Damage& files);
// None for a text that isn't such an object.
std::optional<backup::FolderBackup::Damage> checkedFilesFromJson(const QString& json);

// What is known of `snapshot` once a look has read `read` of its files again and found `lost` of
// them gone or changed, after `before`: one file, one finding, the last. Where `before` knew only
// counts, the larger of each stands.
SnapshotCheck snapshotCheckAfterRead(const std::optional<SnapshotCheck>& before, const QString& snapshot,
                                     const QSet<QString>& read, const backup::FolderBackup::Damage& lost);

// "1 file missing", "2 files changed", "1 file missing, 2 changed", or "can’t be read" for a
// folder that isn't a finished backup; empty when whole.
QString snapshotFindingText(const SnapshotCheck& check);
// The warning a damaged latest backup gets, with its remedy: a new backup, never a restore from it.
QString snapshotWarning(const SnapshotCheck& check);

// A backup vesk last saw holding a whole copy of an original, in a folder it can't look through
// now: the backup folder on a drive that isn't connected, or a folder chosen before this one.
struct HeldAway {
  QString folderID;    // the backup folder's own id
  QString folderName;  // its name, as the person knows the folder
  QDateTime at;        // when that backup was made
  bool complete = true;    // false: it had lost its COMPLETE.json when it was last seen
  bool reachable = false;  // the folder, one chosen before, is connected now
  // Not read since the original went missing: its backups may hold a copy (`at` means nothing).
  bool unread = false;
  bool operator==(const HeldAway&) const = default;
};

// Where each original asked about (by SHA-256) can be had again. A backup counts only where its
// copy is known whole: one a check or a restore found damaged holds nothing.
struct OriginalsHeld {
  QSet<QString> lost;                 // in no backup known whole
  QSet<QString> latest;               // in the latest backup
  QHash<QString, QDateTime> earlier;  // not in the latest, but whole in an earlier one: the newest such one's time
  // In no complete backup of the folder, but whole in an unfinished one there: the newest such one's time.
  QHash<QString, QDateTime> unfinished;
  // In none of the folder's backups that can be looked at, but recorded whole in one that can't.
  QHash<QString, HeldAway> away;
  // Of those away, the ones whole in an unfinished backup of the folder too: a complete copy
  // elsewhere is named instead.
  QSet<QString> alsoUnfinished;
  QSet<QString> foundDamaged;         // backups whose copy of an original asked about wasn't whole
  std::optional<QDateTime> latestAt;  // when the latest backup was made
  std::vector<QDateTime> madeAt;      // when each backup looked through was made
  std::vector<QDateTime> madeElsewhere;  // the same of the backups looked through in other folders
  // Of the latest backup's files, those read, and of them those found gone or changed since it was made.
  QSet<QString> latestCopiesRead;
  backup::FolderBackup::Damage latestCopiesLost;

  qint64 count() const { return lost.size() + latest.size() + earlier.size() + unfinished.size() + away.size(); }
  qint64 onlyEarlier() const { return earlier.size(); }
  // The one backup every original that can be restored from the folder is in, when it is one.
  std::optional<QDateTime> from() const;
  // Those whose whole copy is in the backup folder (or, while it can't be found, last seen there)
  // and in no other folder known.
  QSet<QString> onlyInFolder(const QString& folderID) const;
  // The same facts of `originals` alone.
  OriginalsHeld of(const QSet<QString>& originals) const;
  bool operator==(const OriginalsHeld&) const = default;
};

// What decides whether a backup's copies can be restored from.
struct BackupTrust {
  QSet<QString> damaged;                   // backups a check or a restore found damaged
  std::shared_ptr<BackupCopies> copies;   // copies already read whole; none: read every one
  bool reread = false;                     // read every copy again, whatever was found before
};

// `backups` are complete, newest first; `latest` what the first of them holds, read from its
// manifest when not given (empty when that backup is damaged). A backup is named only once its
// copies of the originals asked about are looked at as they are now (one read since found whole
// and unchanged in size and time is not read again) or read and found whole; one that isn't is
// passed over and told in `foundDamaged`. Slow: run it off the main thread.
OriginalsHeld originalsHeld(const QSet<QString>& originals, const std::vector<backup::FolderBackup::Snapshot>& backups,
                            std::optional<QSet<QString>> latest = std::nullopt, const BackupTrust& trust = {},
                            const preparation::CancelToken& stop = {});

// Takes what `held` has lost that `unfinishedBackups` (the folder's backups without their
// COMPLETE.json, newest first) hold whole, read as the complete ones are, into `held.unfinished`.
void lookInUnfinished(OriginalsHeld& held, const std::vector<backup::FolderBackup::Snapshot>& unfinishedBackups,
                      const BackupTrust& trust = {}, const preparation::CancelToken& stop = {});

// "restore them from a backup", "add its file again", "restore 2 from a backup, add 1 again",
// "its backups are on a drive that isn’t connected: connect the drive holding “vesk-backups”, then
// restore it from …", "a whole copy is in the unfinished backup of …: Back Up Now carries it into a
// complete one": the remedy for the originals of `held`. Given `chosenFolder` (the chosen folder's
// name, for a sentence said away from the Backups pane where other folders are known too), a
// backup of the chosen folder is named with it: "restore it from the backup of … in “…”".
QString originalsRemedy(const OriginalsHeld& held, const QString& chosenFolder = {});
// The same as a sentence that names the books where some can be restored and some can't:
// "Restore “Emma” from the backup of 17 Dec 2026; add “Persuasion” again." `titles` by SHA-256;
// an original without one is counted as a file.
QString originalsRemedySentence(const OriginalsHeld& held, const QHash<QString, QString>& titles,
                                const QString& chosenFolder = {});

// What a check of every original (and of the newest complete backup) found.
struct LibraryCheckResult {
  QDateTime at;             // when the check began
  bool catalogRead = true;  // false: the list of originals couldn't be read, nothing was checked
  int checked = 0;
  int damaged = 0;
  std::vector<QString> damagedOriginals;  // SHA-256 of each original that didn't match
  std::vector<QString> damagedTitles;     // the books outside the Trash whose original that is
  std::vector<std::pair<QString, QString>> damagedBooks;  // the same, as (SHA-256, title)
  int missing = 0;
  std::vector<QString> missingOriginals;  // SHA-256 of each original whose file was gone
  // Those shorter than their originals and still for a while: they may still be being copied in.
  std::vector<QString> incompleteOriginals;
  OriginalsHeld held;  // of the damaged and missing originals
  QHash<QString, QString> titles;  // of their books, by SHA-256
  std::optional<SnapshotCheck> backup;  // the latest backup's re-read, when there is one
  bool stopped = false;  // stopped part-way: nothing was recorded, and what was found isn't whole
  bool operator==(const LibraryCheckResult&) const = default;
};

// What is known of the originals a check found missing or damaged when its findings are told.
struct OriginalsNow {
  QSet<QString> missing;  // gone from the store now
  QSet<QString> damaged;  // not matching their fingerprints now
  QSet<QString> incomplete;  // of those the check found short, the ones not read whole since
  std::optional<OriginalsHeld> held;  // where they can be had now; none: not yet looked at
  bool backupStillWhole = true;  // the backup the check read whole is still the latest, found whole
  // The titles of each one's books as they are now, with whether each is in the Trash: a rename
  // since the check is told at once. None: as the check named them.
  std::optional<QHash<QString, std::vector<std::pair<QString, bool>>>> books;
};

// A check's findings as they stand now: only what is still missing or damaged, with where it can
// be had as the backups are now. The check's words are never kept; they are made from this.
LibraryCheckResult checkFindingsNow(const LibraryCheckResult& found, const OriginalsNow& now);

// Re-reads every original against its fingerprint, records the intact ones as verified, the
// absent ones as missing and the others as damaged (a failed write changes nothing), then
// re-reads the newest of `backups` (complete ones, newest first) and looks up the damaged and
// missing originals in them, reading again the copies of the earlier ones it would name. A file
// still being copied in is read once it is still, given `returning`. Slow:
// run it off the main thread. Once `stop` is cancelled the check ends at the next piece of the
// file in hand and records nothing.
LibraryCheckResult checkLibraryFiles(const AppDatabase& database, const library::ObjectStore& objects,
                                     const QDateTime& now,
                                     const std::vector<backup::FolderBackup::Snapshot>& backups = {},
                                     const preparation::CancelToken& stop = {}, BackupTrust trust = {},
                                     ReturningFiles* returning = nullptr);

// What the check found of the originals, with the remedy each can have (unless
// `remedyToldBeside`: a sentence said next to this one gives it), and whether the latest backup is
// whole. A damaged one is told by snapshotWarning, which stands until a new backup.
QString libraryCheckMessage(const LibraryCheckResult& result, bool remedyToldBeside = false);
// Whether that message tells of something wrong.
bool libraryCheckWarns(const LibraryCheckResult& result);

// The originals not known to be missing whose file is gone from the store, found by a look at
// each file without reading it: cheap, one look per original. Each newly found gone is recorded
// so (`gone_at`), past a restart. One told gone (so recorded, or in `toldGone`) whose file is there
// again is read: whole, it is no longer gone; changed, it is recorded damaged by a read begun
// `readFrom`; unread, or still being copied in (`returning` keeps it for a later look), it still
// counts as gone. None when the catalog can't be read or `stop` is cancelled before the end.
std::optional<std::vector<QString>> absentOriginals(const AppDatabase& database, const library::ObjectStore& objects,
                                                    const QDateTime& readFrom, ReturningFiles& returning,
                                                    const preparation::CancelToken& stop = {},
                                                    const QSet<QString>& toldGone = {});

// The originals known to be missing whose file is in the store again, put back by hand: each is
// read against its fingerprint, and one that matches is recorded as found `at`, one that doesn't
// as damaged; one still being copied in is left to a later look. Answers those found whole.
// Reads only what was missing: run it off the main thread.
std::vector<QString> originalsBackInStore(const AppDatabase& database, const library::ObjectStore& objects,
                                          const QDateTime& at, ReturningFiles& returning,
                                          const preparation::CancelToken& stop = {});

// The originals a backup folder's manifest lists, by SHA-256; none when it can't be read.
std::optional<QSet<QString>> originalsInBackup(const QString& folder);

// The books outside the Trash whose original is on this computer (not known to be missing or
// damaged, not in `absent`) but not among `held`: added since the backup that holds `held`.
qint64 booksOutsideBackup(const library::LibrarySnapshot& snapshot, const QSet<QString>& held,
                          const QSet<QString>& absent);
// The originals known to be missing (`missing_at`, or in `absent`) or damaged (`damaged_at`).
QSet<QString> troubledOriginals(const library::LibrarySnapshot& snapshot, const QSet<QString>& absent);
// The originals the catalog knows to be damaged.
QSet<QString> damagedOriginals(const library::LibrarySnapshot& snapshot);
// The titles of the books outside the Trash whose original is one of `originals`, in title order.
std::vector<QString> titlesOfOriginals(const library::LibrarySnapshot& snapshot, const QSet<QString>& originals);

// a + b for byte counts (never negative), held at the largest value instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b);

// Total bytes of every file below `folder`, hidden ones included; 0 when it can't be listed.
// `between` is called before each file is looked up (one a slow disk takes long over): what it
// throws (a quit) ends the walk there and reaches the caller.
qint64 folderSize(const QString& folder, const std::function<void()>& between = {});

// The four figures of the storage bar for the library at `root`: originals, reader copies,
// history (earlier catalog versions and the catalog) and firmware recovery. `between` as above.
std::vector<std::pair<QString, qint64>> storageItems(const QString& root, const std::function<void()>& between = {});

// Journal rows strictly after `since`; 0 when they can't be counted.
qint64 changesSince(const AppDatabase& database, const QDateTime& since);

}  // namespace vesk::shell
