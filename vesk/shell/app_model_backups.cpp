#include "vesk/shell/app_model.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/backups_let_go.h"
#include "vesk/backup/stamp_formatter.h"
#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/problem_text.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"
#include "vesk/core/detached_task.h"
#include "vesk/shell/backup_holdings.h"

#include <QUuid>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <set>

namespace vesk::shell {

using namespace std::chrono_literals;
using backup::FolderBackup;

namespace {

QString describeBackupError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FolderBackup::Problem& problem) {
    return problem.text();
  } catch (const std::exception& e) {
    return library::problemText(e);
  } catch (...) {
    return QStringLiteral("an unknown error");
  }
}

// Starts a task of the main thread and lets it run to its end.

FolderBackup::Scope folderScope(AppModel::BackupScope scope) {
  return scope == AppModel::BackupScope::complete ? FolderBackup::Scope::complete : FolderBackup::Scope::originals;
}

// The one backup destination row, as the model reads it.
struct DestinationRow {
  static constexpr std::string_view table = "backup_destination";
  std::optional<QString> id;
  std::optional<QByteArray> bookmark;
  std::optional<QString> displayPath;
  std::optional<qint64> automatic, keep;
  std::optional<QString> lastError;
  std::optional<QString> leftOut, leftOutEntries;
  std::optional<QDateTime> backupStartedAt, checkStartedAt;
  std::optional<QString> checkedSnapshot;
  std::optional<qint64> checkedMissing, checkedChanged;
  std::optional<QString> checkedProblem;
  std::optional<QString> checkedFiles;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("bookmark", self.bookmark);
    visit("display_path", self.displayPath);
    visit("automatic", self.automatic);
    visit("keep", self.keep);
    visit("last_error", self.lastError);
    visit("left_out", self.leftOut);
    visit("left_out_entries", self.leftOutEntries);
    visit("backup_started_at", self.backupStartedAt);
    visit("check_started_at", self.checkStartedAt);
    visit("checked_snapshot", self.checkedSnapshot);
    visit("checked_missing", self.checkedMissing);
    visit("checked_changed", self.checkedChanged);
    visit("checked_problem", self.checkedProblem);
    visit("checked_files", self.checkedFiles);
  }
};

// The entries a backup left out, as kept in the catalog.
std::optional<std::vector<QString>> entriesFromJson(const std::optional<QString>& json) {
  if (!json) return std::nullopt;
  std::vector<QString> entries;
  for (const QJsonValue& value : QJsonDocument::fromJson(json->toUtf8()).array()) entries.push_back(value.toString());
  return entries;
}

QString entriesJson(const std::vector<QString>& entries) {
  QJsonArray array;
  for (const QString& entry : entries) array.append(entry);
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Said at the opening after a backup stopped by the end of vesk.
constexpr QLatin1StringView stoppedBackupText{"The last backup was stopped before it finished."};

// Whether a complete backup was made at or after `started`, the second it is named by included.
bool completedSince(const std::vector<FolderBackup::Snapshot>& snapshots, const QDateTime& started) {
  return std::any_of(snapshots.begin(), snapshots.end(), [&](const FolderBackup::Snapshot& s) {
    return s.complete && s.created.toSecsSinceEpoch() >= started.toSecsSinceEpoch();
  });
}

}  // namespace

bool AppModel::backupDue(const std::optional<QDateTime>& newestComplete, const QDateTime& now) {
  if (!newestComplete) return true;
  return newestComplete->secsTo(now) > 7200;
}

void AppModel::loadBackupDestination() { loadBackupDestination(std::nullopt); }

void AppModel::openBackupDestination() {
  // The row as the window shows; a folder of a dozen backups on a slow drive takes long to list,
  // so the chosen folder's backups are listed on a worker and taken in with the row again.
  loadBackupDestination(std::nullopt, false);
  if (backupDestination_ && backupFolder_ && backupFolderFound_) listBackupFolder(*backupFolder_);
}

void AppModel::readBackupDestination() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  // The row now, with the backups as last listed; they are listed again on a worker.
  loadBackupDestination(backupDestination_ && backupFolder_ && !backupsUnlisted_
                            ? std::optional(ListedBackups{*backupFolder_, backupDestination_->libraryID, backupSnapshots_})
                            : std::nullopt,
                        !backupsUnlisted_);
  if (!backupDestination_ || !backupFolder_ || !backupFolderFound_) {
    emit backupDestinationRead();
    return;
  }
  listBackupFolder(*backupFolder_);
}

void AppModel::listBackupFolder(const QString& folder, std::function<void(AppModel&)> then) {
  QPointer<AppModel> self(this);
  auto run = environment_->runs().begin();
  // A quit or a close stops the listing at the next backup: a folder of many on a slow drive
  // takes long to list.
  auto between = environment_->betweenFiles(run);
  [[maybe_unused]] auto listing =
      QtConcurrent::run(WorkThreads::runs(), [self, folder, libraryID = backupDestination_->libraryID,
                                              reading = destinationReadings_, then = std::move(then),
                                              run = std::move(run), between = std::move(between)] {
        ListedBackups listed{folder, libraryID, FolderBackup::snapshots(folder, libraryID, between)};
        if (run.stopped()) return;
        postToMain(self, [listed = std::move(listed), reading, then](AppModel& model) {
          // A reading since has listed the folder as it is later than this.
          if (model.destinationReadings_ == reading) model.loadBackupDestination(listed);
          model.tellBackupsLetGo(listed.folder, listed.libraryID);
          emit model.backupDestinationRead();
          if (then) then(model);
        });
      });
}

void AppModel::loadBackupDestination(const std::optional<ListedBackups>& listed, bool listHere) {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  ++destinationReadings_;
  std::optional<DestinationRow> row;
  backup::LibraryIdentity libraryID;
  std::vector<QString> damaged;
  std::optional<BackupHoldings::Newest> elsewhere;
  try {
    environment_->database().writer->read([&](DatabaseConnection& c) {
      row = c.fetchOne<DestinationRow>(
          "SELECT id, bookmark, display_path, automatic, keep, last_error, left_out, left_out_entries, backup_started_at, "
          "check_started_at, checked_snapshot, checked_missing, checked_changed, checked_problem, checked_files FROM "
          "backup_destination LIMIT 1");
      libraryID = backup::LibraryIdentity::read(c);
      damaged = c.fetchValues<QString>("SELECT folder FROM damaged_backup");
      elsewhere = BackupHoldings::newestElsewhere(c, row && row->id ? *row->id : QString());
    });
  } catch (...) {
  }
  setDamagedBackups(QSet<QString>(damaged.begin(), damaged.end()));
  setNewestBackupElsewhere(elsewhere);
  std::optional<QString> found;
  backupDestination_.reset();
  if (row && row->bookmark) {
    backupDestination_ = BackupDestination{*row->bookmark, row->id.value_or(QString()), libraryID};
    found = backupDestination_->find();
    setBackupFolder(found.value_or(row->displayPath.value_or(QString())));
    setAutoBackup(row->automatic.value_or(1) != 0);
    setKeepSnapshots(static_cast<int>(row->keep.value_or(12)));
    setLastBackupError(row->lastError);
    // A note kept only as a sentence is told again from what is known now.
    setBackupLeftOut(row->leftOutEntries || row->leftOut
                         ? std::optional(BackupLeftOut{*backupFolder_, entriesFromJson(row->leftOutEntries)})
                         : std::nullopt);
    setSnapshotCheck(row->checkedSnapshot
                         ? std::optional(SnapshotCheck{*row->checkedSnapshot, row->checkedMissing.value_or(0),
                                                       row->checkedChanged.value_or(0), row->checkedProblem,
                                                       row->checkedFiles ? checkedFilesFromJson(*row->checkedFiles)
                                                                         : std::nullopt})
                         : std::nullopt);
  }
  setBackupFolderFound(!backupDestination_ || found);
  // Another library's backups in the same folder protect nothing here, and a folder that isn't
  // the chosen one holds none of its backups.
  if (!backupFolder_ || !backupFolderFound_)
    setBackupSnapshots({});
  else if (listed && listed->folder == *backupFolder_ && listed->libraryID == libraryID)
    setBackupSnapshots(listed->snapshots);
  else if (listHere)
    setBackupSnapshots(FolderBackup::snapshots(*backupFolder_, libraryID));
  backupsUnlisted_ = !listHere && backupFolder_ && backupFolderFound_ &&
                     !(listed && listed->folder == *backupFolder_ && listed->libraryID == libraryID);
  // What the backups tell waits for their listing.
  if (backupsUnlisted_) return;
  lookForKeptBackups();
  // A saved backup that has lost its COMPLETE.json, or gone, is no longer one saved and re-read. A
  // one-off backup's folder is no chosen one: it is looked at where it is.
  const auto stillSaved = [&](const QString& url) {
    if (!backupFolder_ || QFileInfo(url).absolutePath() != QFileInfo(*backupFolder_).absoluteFilePath())
      return QFileInfo(QDir(url).filePath(FolderBackup::completeName)).isFile();
    return std::any_of(backupSnapshots_.begin(), backupSnapshots_.end(),
                       [&](const FolderBackup::Snapshot& s) { return s.complete && s.url == url; });
  };
  if (messageSnapshot_ && !stillSaved(*messageSnapshot_)) tellBackup(std::nullopt, false);
  if (!row || !row->bookmark) return;
  // A run that began and never ended was stopped by the end of vesk: said once, when it opens.
  // One ended after its backup was complete finished all the same.
  if (!backupRunning_ && !startRunsTold_ && row->backupStartedAt && completedSince(backupSnapshots_, *row->backupStartedAt)) {
    row->backupStartedAt.reset();
    save([](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET backup_started_at = NULL"); });
  }
  // Said at the one opening that follows, and only where the folder is there to be read of: a
  // note kept past it would be told again at each opening, or when the drive comes back.
  if (!backupRunning_ && !startRunsTold_ && (row->backupStartedAt || row->checkStartedAt)) {
    save([](DatabaseConnection& c) {
      c.execute("UPDATE backup_destination SET backup_started_at = NULL, check_started_at = NULL");
    });
    if (!found) row->backupStartedAt = row->checkStartedAt = std::nullopt;
  }
  if (!backupRunning_ && !startRunsTold_) {
    if (row->backupStartedAt) {
      // A damaged latest backup's warning already says to back up now.
      tellBackup(latestSnapshotDamage() ? QString(stoppedBackupText)
                                        : QString(stoppedBackupText) + QStringLiteral(" Back Up Now to make one."),
                 true);
    } else if (row->checkStartedAt) {
      tellBackup(QStringLiteral("The check was stopped before it finished."), true);
    }
  }
  startRunsTold_ = true;
}

bool AppModel::lookForBackupFolder() {
  setBackupFolderFound(!backupDestination_ || backupDestination_->find());
  return backupFolderFound_;
}

void AppModel::lookAgainForBackupFolder(std::function<void(AppModel&)> then) {
  const bool wasFound = backupFolderFound_;
  const std::optional<QString> found = backupDestination_ ? backupDestination_->find() : std::nullopt;
  if ((!backupDestination_ || found) == wasFound) {
    // A drive holding another folder's copies may be the one that came or went.
    if (originalsHeldNow_ && !originalsHeldNow_->away.isEmpty()) countOriginalsSinceBackup();
    if (then) then(*this);
    return;
  }
  // What was said of the last run is older than the drive's going: it isn't told when it is back.
  if (wasFound && !backupRunning_) {
    setBackupMessage(std::nullopt);
    setBackupMessageWarns(false);
  }
  if (found) {
    // Still told away until its backups are listed, so that nothing reads it found with none.
    listBackupFolder(*found, std::move(then));
    return;
  }
  // Gone, it lists nothing.
  setBackupFolderFound(false);
  loadBackupDestination();
  if (then) then(*this);
}

void AppModel::chooseBackupFolder() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library || !services_.hooks.chooseDestination)
    return;
  const auto folder = services_.hooks.chooseDestination(
      QStringLiteral("Back Up Here"),
      QStringLiteral("Choose a folder for vesk’s snapshots: an external drive, a network drive or another disk is safest."));
  if (!folder) return;
  if (!leaveBackupFolder(*folder)) return;
  // Choosing a folder may make it; a backup never does.
  QDir().mkpath(*folder);
  // The folder is found again by its canonical path and identity, as monitored folders are.
  const QByteArray bookmark = import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(folder->toStdString()));
  // A folder vesk wrote to before keeps its own id, and so what is known of it; the one left
  // stays known as one vesk wrote to.
  QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  bool writtenTo = false;
  backup::LibraryIdentity libraryID;
  try {
    const BackupHoldings known =
        environment_->database().writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); });
    libraryID = backupDestination_ ? backupDestination_->libraryID
                                   : environment_->database().writer->read(
                                         [](DatabaseConnection& c) { return backup::LibraryIdentity::read(c); });
    if (const auto same = recordedFolderAt(known.folders, *folder, libraryID)) {
      id = same->id;
      writtenTo = true;
    }
  } catch (const std::exception&) {
  }
  save([&](DatabaseConnection& c) {
    if (backupDestination_ && backupFolder_ && backupDestination_->id != id)
      BackupHoldings::remember(c, {backupDestination_->id, backupDestination_->bookmark, *backupFolder_, std::nullopt});
    // Chosen again, perhaps with its drive mounted at another path, it is known where it is now.
    if (writtenTo) BackupHoldings::remember(c, {id, bookmark, *folder, std::nullopt});
    c.execute("DELETE FROM backup_destination");
    c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) VALUES (?, ?, ?, "
              "'complete', ?, ?)",
              id, bookmark, *folder, autoBackup_, qint64{keepSnapshots_});
  });
  // The row is read now, the folder's backups not listed yet: a folder holding a dozen takes
  // long to list, and is listed on a worker while the first backup there starts.
  const QString canonical = QString::fromStdString(import::FolderMonitor::canonicalPath(folder->toStdString()));
  loadBackupDestination(ListedBackups{canonical, libraryID, {}});
  if (backupFolder_ && backupFolderFound_) listBackupFolder(*backupFolder_);
  backUp(BackupScope::complete);
}

namespace {

// Of `troubled`, those the backups of `folder` hold by their manifests with the file there: a
// quick read of a folder whose record isn't written yet.
QSet<QString> listedInFolder(const QString& folder, const backup::LibraryIdentity& libraryID, const QSet<QString>& troubled) {
  QSet<QString> listed;
  for (const FolderBackup::Snapshot& s : FolderBackup::snapshots(folder, libraryID))
    if (const std::optional<FolderBackup::Manifest> m = FolderBackup::manifest(s.url))
      for (const FolderBackup::Manifest::Entry& entry : m->objects)
        if (entry.path.startsWith(QStringLiteral("objects/originals/")) && troubled.contains(entry.sha256) &&
            QFileInfo(QDir(s.url).filePath(entry.path)).size() == entry.size)
          listed.insert(entry.sha256);
  return listed;
}

QString quotedFolderNames(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted << u'“' + name + u'”';
  if (quoted.size() <= 1) return quoted.join(QString());
  const QString last = quoted.takeLast();
  return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

bool AppModel::leaveBackupFolder(const QString& next) {
  if (!backupDestination_ || !backupFolder_ || !snapshot_ || !services_.hooks.confirmAction) return true;
  if (QFileInfo(next).canonicalFilePath() == QFileInfo(*backupFolder_).canonicalFilePath() && backupFolderFound_) return true;
  const QSet<QString> troubled = troubledOriginals(*snapshot_, absentOriginals_);
  if (troubled.isEmpty()) return true;
  const QString currentID = backupDestination_->id;
  const backup::LibraryIdentity libraryID = backupDestination_->libraryID;
  BackupHoldings holdings;
  try {
    holdings = environment_->database().writer->read([&](DatabaseConnection& c) { return BackupHoldings::read(c, troubled); });
  } catch (const std::exception&) {
  }
  // The folder chosen may be one vesk wrote to, the same drive mounted elsewhere among them.
  const std::optional<BackupHoldings::Folder> nextFolder = recordedFolderAt(holdings.folders, next, libraryID);
  if (nextFolder && nextFolder->id == currentID) return true;
  // Where the record of the folder left isn't written yet, its backups are read now; with its
  // drive away, it may hold what it wasn't read for.
  QSet<QString> listedHere, maybeHere;
  QSet<QString> unread;
  for (const QString& sha : troubled)
    if (!holdings.in(sha, currentID)) unread.insert(sha);
  if (const std::optional<QString> here = backupDestination_->find()) {
    if (!unread.isEmpty()) listedHere = listedInFolder(*here, libraryID, unread);
  } else {
    maybeHere = unread;
  }
  // Named as the person knows each folder: by its path where another known folder shares its name.
  QStringList knownPaths{*backupFolder_};
  for (const BackupHoldings::Folder& f : holdings.folders)
    if (f.id != currentID) knownPaths << f.displayPath;
  const auto folderName = [&](const QString& id) {
    if (id == currentID) return folderNameAmong(*backupFolder_, knownPaths);
    const BackupHoldings::Folder* f = holdings.folder(id);
    return f ? folderNameAmong(f->displayPath, knownPaths) : QString();
  };
  // The first backup in the new folder carries a copy from any folder it can reach: the one left
  // where its drive is here, else another folder vesk wrote to.
  QHash<QString, bool> reachable;
  const auto canReach = [&](const QString& id) {
    if (id == currentID) return backupFolderFound_;
    if (const auto known = reachable.constFind(id); known != reachable.cend()) return *known;
    const BackupHoldings::Folder* f = holdings.folder(id);
    const bool found = f && BackupDestination{f->bookmark, f->id, libraryID}.find().has_value();
    reachable.insert(id, found);
    return found;
  };
  QSet<QString> onlyElsewhere;  // held by the folder left, and not by the one chosen
  QSet<QString> leftBehind;     // of those, the ones no folder within reach holds
  std::set<QString> holders, carriers;
  for (const QString& sha : troubled) {
    std::set<QString> holding;
    if (listedHere.contains(sha) || maybeHere.contains(sha)) holding.insert(currentID);
    for (const BackupHoldings::Holding& h : holdings.of.value(sha))
      if (h.holds() && holdings.folder(h.folderID)) holding.insert(h.folderID);
    if (!holding.contains(currentID) || (nextFolder && holding.contains(nextFolder->id))) continue;
    onlyElsewhere.insert(sha);
    holders.insert(holding.begin(), holding.end());
    if (canReach(currentID)) {
      carriers.insert(currentID);
      continue;
    }
    const auto from = std::find_if(holding.begin(), holding.end(), canReach);
    if (from == holding.end()) leftBehind.insert(sha);
    else carriers.insert(*from);
  }
  const std::vector<QString> titles = titlesOfOriginals(*snapshot_, onlyElsewhere);
  if (titles.empty()) return true;
  const bool one = titles.size() == 1;
  QStringList names{folderName(currentID)};
  for (const QString& id : holders)
    if (id != currentID) names << folderName(id);
  QStringList carrierNames;
  for (const QString& id : carriers) carrierNames << folderName(id);
  const QString name = u'“' + folderName(currentID) + u'”';
  // Unread, the folder left is only known to be where a copy may be.
  const bool onlyMaybe = names.size() == 1 && std::all_of(onlyElsewhere.begin(), onlyElsewhere.end(),
                                                          [&](const QString& sha) { return maybeHere.contains(sha); });
  const QString message =
      quotedFolderNames(names) +
      (onlyMaybe ? (one ? QStringLiteral(" may hold the only copy of ") : QStringLiteral(" may hold the only copies of "))
       : names.size() == 1
           ? (one ? QStringLiteral(" holds the only copy of ") : QStringLiteral(" holds the only copies of "))
           : QStringLiteral(" hold the only copies of ")) +
      library::quotedTitles(titles) + u'.';
  const QString files = one ? QStringLiteral("Its file isn’t whole in this computer’s library. ")
                            : QStringLiteral("Their files aren’t whole in this computer’s library. ");
  const QString it = one ? QStringLiteral("it") : QStringLiteral("them");
  const QString from = quotedFolderNames(carrierNames);
  const QString connect = QStringLiteral("Connect the drive holding ") + name + QStringLiteral(" first to carry ") +
                          (leftBehind.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                          QStringLiteral(" over; otherwise connect it later and Back Up Now, and keep that drive until "
                                         "then.");
  // Change Folder starts the first backup in the new folder at once: say what it takes along.
  QString informative = files;
  if (leftBehind.isEmpty()) {
    informative += QStringLiteral("Change Folder starts the first backup in the new folder, which carries ") + it +
                   QStringLiteral(" over from ") + from +
                   (carriers.size() == 1 ? QStringLiteral(": keep that folder until it has.")
                                         : QStringLiteral(": keep those folders until it has."));
  } else if (carriers.empty()) {
    informative += QStringLiteral("Change Folder starts the first backup in the new folder now, without ") + it +
                   QStringLiteral(". ") + connect;
  } else {
    informative += QStringLiteral("Change Folder starts the first backup in the new folder now, which carries ") +
                   library::quotedTitles(titlesOfOriginals(*snapshot_, onlyElsewhere - leftBehind)) +
                   QStringLiteral(" over from ") + from + QStringLiteral(", without ") +
                   library::quotedTitles(titlesOfOriginals(*snapshot_, leftBehind)) + QStringLiteral(". ") + connect;
  }
  // A change that leaves a copy behind is taken only by a press on Change Folder, never by a Return.
  return services_.hooks.confirmAction(message, informative, QStringLiteral("Change Folder"), !leftBehind.isEmpty());
}

void AppModel::saveAutoBackup(bool on, DatabaseConnection& connection) {
  connection.execute("UPDATE backup_destination SET automatic = ?", on);
}

void AppModel::saveBackupHere() {
  if (!services_.hooks.chooseDestination) return;
  if (const auto folder = services_.hooks.chooseDestination(QStringLiteral("Save Backup Here"), QString())) {
    QDir().mkpath(*folder);
    backUp(backupScope_, *folder);
  }
}

void AppModel::backUp(BackupScope scope, const std::optional<QString>& to) {
  if (!environment_) {
    // Nothing to copy: say so rather than report a backup that never happened.
    const QString text = QStringLiteral("No library is open, so nothing was backed up.");
    setProblemAlert(text);
    announce(text);
    return;
  }
  if (environment_->mode() == AppEnvironment::Mode::prototype) {
    if (backupRunning_) return;
    setBackupRunning(true);
    setBackupDone(false);
    TaskToken token;
    tasks_.store(QStringLiteral("backup"), token);
    emit tasksChanged();
    detach(simulateBackup(QPointer<AppModel>(this), environment_->clock(), token));
    return;
  }
  const std::optional<QString> target = to ? to : backupFolder_;
  if (!target || backupRunning_) {
    if (!backupFolder_) chooseBackupFolder();
    return;
  }
  if (!to && !lookForBackupFolder()) {
    // What was listed there is out of reach with it; nothing is written at its path.
    loadBackupDestination();
    announce(FolderBackup::Problem(FolderBackup::Problem::Kind::folderGone, *backupFolder_).text());
    return;
  }
  setBackupRunning(true);
  setBackupDone(false);
  setBackupProgress(0.0);
  setLastBackupError(std::nullopt);
  // What was said of a stopped run is answered by this one.
  if (backupMessage_ && backupMessage_->startsWith(stoppedBackupText)) tellBackup(std::nullopt, false);
  TaskToken token;
  tasks_.store(QStringLiteral("backup"), token);
  emit tasksChanged();

  QPointer<AppModel> self(this);
  const bool oneOff = to.has_value();
  const bool asks = !oneOff && !automaticBackup_;
  const qint64 keep = keepSnapshots_;
  const std::optional<BackupDestination> destination = oneOff ? std::nullopt : backupDestination_;
  // The chosen folder, which a one-off backup may have been written into all the same.
  const std::optional<ListedBackups> chosen =
      backupDestination_ && backupFolder_ ? std::optional(ListedBackups{*backupFolder_, backupDestination_->libraryID, {}})
                                          : std::nullopt;
  // Kept until the run ends, so that one ended by a kill is told at the next opening; and the last
  // failure goes with its start, as from the model, so that such a run is never told as that failure.
  save([&](DatabaseConnection& c) {
    c.execute("UPDATE backup_destination SET last_error = NULL");
    if (!oneOff) c.execute("UPDATE backup_destination SET backup_started_at = ?", now());
  });
  auto environment = environment_;
  // Closing the library stops the backup at the next piece of the file in hand, and it takes away
  // what it wrote.
  [[maybe_unused]] auto running = QtConcurrent::run(WorkThreads::runs(), [self, environment, scope, folder = *target, keep, oneOff, asks,
                                                     destination, chosen, run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    std::optional<FolderBackup::Made> made;
    std::vector<GoneDuringBackup> goneDuring;
    QString failure;
    QString savedIn;  // a one-off backup's folder, as the person knows it
    // The chosen folder as the run leaves it, listed here: a folder of a dozen backups takes long
    // to read, too long for the main thread.
    std::optional<ListedBackups> listedAfter;
    const auto listChosen = [&] {
      if (!chosen || (oneOff && QFileInfo(folder).canonicalFilePath() != QFileInfo(chosen->folder).canonicalFilePath()))
        return;
      listedAfter = ListedBackups{oneOff ? chosen->folder : folder, chosen->libraryID,
                                  FolderBackup::snapshots(oneOff ? chosen->folder : folder, chosen->libraryID)};
    };
    try {
      const auto progress = [self, &run](qint64 done, qint64 total) {
        run.token().check();
        postToMain(self, [done, total](AppModel& model) { model.reportBackupProgress(done, total); });
      };
      // Looked at again just before it is written: the drive may have gone since the press.
      if (destination) {
        const std::optional<QString> found = destination->find();
        if (!found) throw FolderBackup::Problem(FolderBackup::Problem::Kind::folderGone, folder);
        folder = *found;
      }
      // Only the person knows whether the computer this library was restored from lives on: asked
      // before a backup they asked for, none of that library's backups going until they answer.
      if (asks) {
        if (std::optional<FolderBackup::PlaceQuestion> question = environment->backups().placeQuestion(folder)) {
          environment->database().writer->write(
              [](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET backup_started_at = NULL"); });
          postToMain(self, [question = std::move(*question)](AppModel& model) {
            model.setBackupProgress(std::nullopt);
            model.setBackupRunning(false);
            model.setPlaceQuestion(question);
          });
          return;
        }
      }
      // A folder vesk wrote to before that can still be reached gives what it alone holds whole
      // of the library's originals, as this folder's earlier backups do.
      QHash<QString, BackupHoldings::Folder> earlierFolders;
      const backup::LibraryIdentity libraryID = destination ? destination->libraryID
                                            : environment->database().writer->read(
                                                  [](DatabaseConnection& c) { return backup::LibraryIdentity::read(c); });
      const std::optional<QString> ownID = destination ? std::optional(destination->id) : std::nullopt;
      const std::vector<QString> carryAlso = earlierFoldersBackups(environment->database(), ownID, libraryID, &earlierFolders);
      // Into the backup folder, which is pruned afterwards: where the backup won't fit, the
      // backups the prune would let go make room first.
      // A removal of an old backup, thousands of files, hears a quit between two of them.
      const std::function<void()> between = environment->betweenFiles(run);
      made = environment->backups().make(folderScope(scope), folder, progress, between,
                                         oneOff ? std::nullopt : std::optional(keep), carryAlso);
      // A one-off backup's folder is one vesk wrote to: known from now on, found again as the
      // chosen one is.
      BackupHoldings::Folder written;
      if (destination) {
        written = {destination->id, destination->bookmark, folder, std::nullopt};
      } else {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        written = {QString(), import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(canonical.toStdString())),
                   folder, std::nullopt};
        try {
          const BackupHoldings known =
              environment->database().writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); });
          if (const auto same = recordedFolderAt(known.folders, folder, libraryID)) written.id = same->id;
        } catch (const std::exception&) {
        }
        if (written.id.isEmpty()) written.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
      }
      // What it couldn't carry from anywhere, those folders still there hold no whole copy of; one
      // gone meanwhile is told.
      QSet<QString> uncarried;
      for (const QString& entry : made->leftOut)
        if (entry.startsWith(QStringLiteral("originals/"))) uncarried.insert(entry.section(u'/', 1));
      for (const QString& entry : made->damaged)
        if (entry.startsWith(QStringLiteral("originals/"))) uncarried.insert(entry.section(u'/', 1));
      for (const QString& entry : made->carried) uncarried.remove(entry.section(u'/', 1));
      try {
        environment->database().writer->write([&](DatabaseConnection& c) { BackupHoldings::remember(c, written); });
      } catch (const std::exception& e) {
        qWarning("vesk: can't note the folder the backup went to: %s", e.what());
      }
      goneDuring = recordUncarried(environment->database(), written.id, earlierFolders, libraryID, uncarried);
      if (oneOff) {
        // Told apart by its path from another folder vesk knows by the same name.
        QStringList known;
        if (chosen) known << chosen->folder;
        try {
          for (const BackupHoldings::Folder& f :
               environment->database().writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); }).folders)
            known << f.displayPath;
        } catch (const std::exception&) {
        }
        savedIn = folderNameAmong(folder, known);
      }
      BackupDestination{written.bookmark, written.id, libraryID}.mark(folder);
      // What it holds is known from now on, told against the folder's backups as the prune leaves them.
      const auto recordWritten = [&, snapshot = made->snapshot](const std::vector<FolderBackup::Snapshot>& listed) {
        try {
          if (const std::optional<FolderBackup::Manifest> m = FolderBackup::manifest(snapshot.url)) {
            QSet<QString> holds;
            for (const FolderBackup::Manifest::Entry& entry : m->objects)
              if (entry.path.startsWith(QStringLiteral("objects/originals/"))) holds.insert(entry.sha256);
            environment->database().writer->write(
                [&](DatabaseConnection& c) { BackupHoldings::recordNewest(c, written, snapshot, holds, listed); });
          }
        } catch (const std::exception& e) {
          qWarning("vesk: can't note what the backup holds: %s", e.what());
        }
      };
      if (oneOff) recordWritten(FolderBackup::snapshots(folder, libraryID));
      if (!oneOff) {
        std::vector<FolderBackup::Kept> kept = environment->backups().prune(folder, keep, between);
        // What is left is what the model lists next: no need to look at it again.
        std::vector<FolderBackup::Snapshot> listed = FolderBackup::snapshots(folder, libraryID);
        recordWritten(listed);
        listedAfter = ListedBackups{folder, libraryID, listed};
        postToMain(self, [kept = std::move(kept), listed = std::move(listed)](AppModel& model) {
          model.keptLookedAt_ = listed;
          model.setKeptBackups(kept);
        });
      } else {
        listChosen();
      }
    } catch (const preparation::Cancelled&) {
      postToMain(self, [](AppModel& model) {
        model.setBackupProgress(std::nullopt);
        model.setBackupRunning(false);
      });
      return;
    } catch (...) {
      failure = describeBackupError(std::current_exception());
      // A failed attempt may have let older backups go, or left its own folder.
      if (!run.stopped()) listChosen();
    }
    postToMain(self, [made, failure, oneOff, folder, goneDuring, savedIn, listedAfter = std::move(listedAfter)](AppModel& model) {
      model.finishBackup(made, failure, oneOff, folder, goneDuring, listedAfter, savedIn);
    });
  });
}

void AppModel::reportBackupProgress(qint64 done, qint64 total) {
  setBackupProgress(total == 0 ? 1.0 : double(done) / double(total));
}

qint64 AppModel::booksLeftOut() const {
  return backupLeftOut_ && backupLeftOut_->folder == backupFolder_ && leftOutNote_
             ? qint64(leftOutNote_->titles.size() + leftOutNote_->damagedTitles.size())
             : 0;
}

namespace {

// Books whose file is missing or damaged here.
QString hereText(const std::vector<QString>& titles, bool damaged) {
  const bool one = titles.size() == 1;
  QString text = (one ? QStringLiteral("The file of ") : QStringLiteral("The files of ")) + library::quotedTitles(titles);
  if (damaged)
    return text + (one ? QStringLiteral(" here doesn’t match its fingerprint") : QStringLiteral(" here don’t match their fingerprints"));
  return text + (one ? QStringLiteral(" is missing from this computer’s library")
                     : QStringLiteral(" are missing from this computer’s library"));
}

// What the backup carried on for books whose file is missing or damaged here.
QString carriedText(const std::vector<QString>& titles, bool damaged) {
  const bool one = titles.size() == 1;
  const QString copies = damaged ? (one ? QStringLiteral("; its whole copy was") : QStringLiteral("; their whole copies were"))
                                 : (one ? QStringLiteral("; its copy was") : QStringLiteral("; their copies were"));
  return hereText(titles, damaged) + copies + QStringLiteral(" carried into the backup from an earlier one.");
}

}  // namespace

QString AppModel::leftOutText(const LeftOutNote& note) {
  QStringList told;
  if (!note.titles.empty() || !note.damagedTitles.empty() || note.otherFiles > 0) told << finishedWithoutText(note);
  if (!note.incompleteTitles.empty())
    told << QStringLiteral("The backup finished without ") + library::quotedTitles(note.incompleteTitles) +
                (note.incompleteTitles.size() == 1
                     ? QStringLiteral(", whose file here is shorter than its original: it may still be being copied.")
                     : QStringLiteral(", whose files here are shorter than their originals: they may still be being copied."));
  if (!note.carriedTitles.empty()) told << carriedText(note.carriedTitles, false);
  if (!note.carriedDamagedTitles.empty()) told << carriedText(note.carriedDamagedTitles, true);
  // Their carried copy gone since, what the latest backup's damage doesn't say is told.
  if (!note.lostCarriedTitles.empty()) told << hereText(note.lostCarriedTitles, false) + u'.';
  if (!note.lostCarriedDamagedTitles.empty()) told << hereText(note.lostCarriedDamagedTitles, true) + u'.';
  if (const auto remedy = leftOutRemedy(note)) told << *remedy;
  return told.join(u' ');
}

std::optional<QString> AppModel::leftOutRemedy(const LeftOutNote& note) {
  // A restore is offered only for what a backup known whole holds.
  if (note.held.count() == 0) return std::nullopt;
  return originalsRemedySentence(note.held, note.named);
}

QString AppModel::finishedWithoutText(const LeftOutNote& note) {
  QString text = QStringLiteral("The backup finished without ");
  const auto& titles = note.titles;
  const auto& damaged = note.damagedTitles;
  const std::size_t books = titles.size() + damaged.size();
  const QString damagedWhy = damaged.size() == 1 ? QStringLiteral("doesn’t match its fingerprint")
                                                 : QStringLiteral("don’t match their fingerprints");
  if (books > 0) {
    text += books == 1 ? QStringLiteral("the original of 1 book") : QStringLiteral("the originals of %1 books").arg(books);
    if (!titles.empty() && !damaged.empty()) {
      // Each book with its own reason.
      text += QStringLiteral(": ") + library::quotedTitles(titles) + QStringLiteral(", missing from this computer’s library, and ") +
              library::quotedTitles(damaged) +
              (damaged.size() == 1 ? QStringLiteral(", whose file here ") : QStringLiteral(", whose files here ")) + damagedWhy;
    } else if (!damaged.empty()) {
      text += (damaged.size() == 1 ? QStringLiteral(" whose file here ") : QStringLiteral(" whose files here ")) +
              damagedWhy + QStringLiteral(": ") + library::quotedTitles(damaged);
    } else {
      text += QStringLiteral(", missing from this computer’s library: ") + library::quotedTitles(titles);
    }
    if (note.otherFiles > 0)
      text += QStringLiteral(", and ") +
              library::countText(note.otherFiles, QStringLiteral("other file"), QStringLiteral("other files"));
  } else {
    text += library::countText(note.otherFiles, QStringLiteral("file"), QStringLiteral("files")) +
            QStringLiteral(" missing from this computer’s library");
  }
  return text + u'.';
}

std::optional<QString> AppModel::backupLeftOutText() const {
  if (!backupLeftOut_ || !leftOutNote_ ||
      (leftOutNote_->titles.empty() && leftOutNote_->damagedTitles.empty() && leftOutNote_->carriedTitles.empty() &&
       leftOutNote_->carriedDamagedTitles.empty() && leftOutNote_->lostCarriedTitles.empty() &&
       leftOutNote_->lostCarriedDamagedTitles.empty() && leftOutNote_->incompleteTitles.empty() &&
       leftOutNote_->otherFiles == 0))
    return std::nullopt;
  return leftOutText(*leftOutNote_);
}

QString AppModel::originalGoneRemedy(const QString& sha256) const {
  const std::optional<OriginalsHeld> held =
      originalsHeldNow_ ? std::optional(originalsHeldNow_->of({sha256})) : std::nullopt;
  // Until the backups, and what is known of those away, are looked through, both ways are offered:
  // a library that knows no folder may have come from a backup all the same.
  if (!held || held->count() == 0) return QStringLiteral("Restore it from a backup, or add the file again.");
  if (!held->lost.isEmpty()) return QStringLiteral("No backup holds it: add the file again.");
  return originalsRemedySentence(*held, {});
}

QString AppModel::restoredWithoutFileRemedy() const {
  if (!originalsHeldNow_ || restoredWithoutFileOriginals_.isEmpty()) return {};
  QSet<QString> originals;
  for (auto it = restoredWithoutFileOriginals_.cbegin(); it != restoredWithoutFileOriginals_.cend(); ++it)
    originals.insert(it.key());
  const OriginalsHeld held = originalsHeldNow_->of(originals);
  // Until the look has found of each where it is, or that none holds it, the sheet's own remedy stands.
  if (held.count() < originals.size()) return {};
  if (held.lost.size() == originals.size())
    return originals.size() == 1 ? QStringLiteral("No backup holds it: add the file again.")
                                 : QStringLiteral("No backup holds them: add the files again.");
  return originalsRemedySentence(held, restoredWithoutFileOriginals_);
}

void AppModel::finishBackup(const std::optional<backup::FolderBackup::Made>& made, const QString& failure,
                            bool oneOff, const QString& folder, const std::vector<GoneDuringBackup>& goneDuring,
                            const std::optional<ListedBackups>& listed, const QString& savedIn) {
  setBackupProgress(std::nullopt);
  std::optional<BackupLeftOut> leftOut;
  // A backup folder gone during the run is told as gone, not kept as a failure: it is waited for.
  if (!made && !oneOff && !lookForBackupFolder()) {
    announce(FolderBackup::Problem(FolderBackup::Problem::Kind::folderGone, folder).text());
  } else if (!made) {
    const QString text = QStringLiteral("The backup didn’t finish: ") + library::sentenceBody(failure) +
                         QStringLiteral(". Your library is unchanged.");
    setLastBackupError(text);
    // What an earlier run said is older than this failure: it would contradict it.
    tellBackup(std::nullopt, false);
    save([&](DatabaseConnection& c) {
      c.execute("UPDATE backup_destination SET last_error = ?", text);
      if (!oneOff) c.execute("UPDATE backup_destination SET backup_started_at = NULL");
    });
  } else {
    const FolderBackup::Snapshot& snapshot = made->snapshot;
    // What the backup couldn't hold, those of books in the Trash too: kept as facts, told from
    // what is known each time it is shown, until a backup holds them. A damaged original is left
    // out as a missing one is.
    std::vector<QString> entries = made->leftOut;
    entries.insert(entries.end(), made->damaged.begin(), made->damaged.end());
    entries.insert(entries.end(), made->incomplete.begin(), made->incomplete.end());
    if (!entries.empty()) leftOut = BackupLeftOut{folder, entries};
    // What the backup found gone is known to be missing from now on, as a check would have it.
    std::vector<QString> gone;
    for (const QString& entry : made->leftOut)
      if (entry.startsWith(QStringLiteral("originals/"))) gone.push_back(entry.section(u'/', 1));
    recordMissingOriginals(gone);
    // The backup is made whatever becomes of the library's record of it: a record that can't be
    // written (the library's disk full) is told as that, once, never as a change of the person's.
    bool recordFailed = false;
    const auto record = [&](const std::function<void(DatabaseConnection&)>& step) {
      if (!environment_) return;
      try {
        environment_->database().writer->write(step);
      } catch (const std::exception& error) {
        if (std::exchange(recordFailed, true)) return;
        const QString text = QStringLiteral("The backup was made, but its record couldn’t be saved: ") +
                             library::problemText(error) + u'.';
        setProblemAlert(text);
        announce(text);
      }
    };
    // And what it found damaged is known to be so, as a check would have it, for the bytes it
    // read; what it read whole is whole, whatever was found of it before; one it found still
    // coming in is read again by the next look.
    QSet<QString> incomplete, readWhole;
    for (const QString& entry : made->incomplete)
      if (entry.startsWith(QStringLiteral("originals/"))) incomplete.insert(entry.section(u'/', 1));
    // Only what was known not to be here whole has anything to clear.
    if (snapshot_) {
      const QSet<QString> troubled = troubledOriginals(*snapshot_, absentOriginals_);
      for (const QString& sha : made->readWhole)
        if (troubled.contains(sha)) readWhole.insert(sha);
    }
    if (!made->damaged.empty() || !readWhole.isEmpty() || !incomplete.isEmpty()) {
      const QDateTime at = now();
      record([&](DatabaseConnection& c) {
        for (const QString& entry : made->damaged)
          if (entry.startsWith(QStringLiteral("originals/"))) {
            const QString sha = entry.section(u'/', 1);
            library::recordDamagedOriginal(c, sha, at,
                                           made->damagedLooks.contains(sha) ? std::optional(made->damagedLooks.value(sha))
                                                                            : std::nullopt);
          }
        for (const QString& sha : readWhole) library::recordOriginalReadWhole(c, sha, snapshot.created);
        for (const QString& sha : incomplete) library::recordOriginalGone(c, sha, at);
      });
    }
    learnOriginalsRead(readWhole, incomplete);
    setBackupDone(true);
    // A folder it could have carried a copy from that went meanwhile is named, with what brings it.
    QStringList wentDuring;
    for (const GoneDuringBackup& went : goneDuring) {
      std::vector<QString> titles = snapshot_ ? titlesOfOriginals(*snapshot_, went.originals) : std::vector<QString>{};
      wentDuring << u'“' + went.folderName + QStringLiteral("” went during the backup: connect it and Back Up Now to carry ") +
                        (titles.empty() ? library::countText(went.originals.size(), QStringLiteral("original"),
                                                             QStringLiteral("originals"))
                                        : library::quotedTitles(titles)) +
                        QStringLiteral(" over.");
    }
    // A one-off backup is in no folder the pane lists: where and when it was made is said.
    const QString saved =
        (oneOff ? QStringLiteral("Snapshot of %1 saved in “%2” and every file re-read: ")
                      .arg(library::dateTimeText(snapshot.created, library::Calendar::current()),
                           savedIn.isEmpty() ? QDir(folder).dirName() : savedIn)
                : QStringLiteral("Snapshot saved and every file re-read: ")) +
        library::byteCountText(snapshot.bytes) + u'.';
    tellBackup(wentDuring.isEmpty() ? saved : saved + u' ' + wentDuring.join(u' '), !wentDuring.isEmpty());
    messageSnapshot_ = snapshot.url;
    record([&](DatabaseConnection& c) {
      c.execute("UPDATE backup_destination SET last_run = ?, last_verified = ?, last_error = NULL", snapshot.created,
                snapshot.created);
      // Only the backup folder's own backups speak for it.
      if (!oneOff)
        c.execute("UPDATE backup_destination SET left_out = NULL, left_out_entries = ?, left_out_books = 0, "
                  "backup_started_at = NULL",
                  leftOut ? std::optional(entriesJson(*leftOut->entries)) : std::nullopt);
    });
    if (oneOff && services_.hooks.reveal) services_.hooks.reveal(QUrl::fromLocalFile(snapshot.url));
  }
  // The new backup is listed before the run is over, so nothing reads a list without it: as the
  // run listed the folder, else as last listed (a one-off backup elsewhere changed nothing there).
  loadBackupDestination(listed ? listed
                        : backupDestination_ && backupFolder_ && !backupsUnlisted_
                            ? std::optional(ListedBackups{*backupFolder_, backupDestination_->libraryID, backupSnapshots_})
                            : std::nullopt);
  // Said whether or not a backup folder is chosen, and wherever the backup went.
  if (made) setBackupLeftOut(leftOut);
  setBackupRunning(false);
}

void AppModel::recordDamagedBackups(const QSet<QString>& folders) {
  if (folders.isEmpty() || (damagedBackups_ & folders) == folders) return;
  setDamagedBackups(damagedBackups_ | folders);
  save([&](DatabaseConnection& c) {
    for (const QString& folder : folders)
      c.execute("INSERT OR IGNORE INTO damaged_backup (folder, found_at) VALUES (?, ?)", folder, now());
  });
}

void AppModel::forgetDamagedBackup(const QString& folder) {
  if (!damagedBackups_.contains(folder)) return;
  setDamagedBackups(damagedBackups_ - QSet<QString>{folder});
  save([&](DatabaseConnection& c) { c.execute("DELETE FROM damaged_backup WHERE folder = ?", folder); });
}

QCoro::Task<> AppModel::simulateBackup(QPointer<AppModel> model, std::shared_ptr<Clock> clock, TaskToken token) {
  auto pausing = pause(std::move(clock), 1800ms, token);
  const bool waited = co_await std::move(pausing);
  if (!waited || !model) co_return;
  model->setBackupRunning(false);
  model->setBackupDone(true);
}

void AppModel::autoBackupCheck() {
  // A folder that went or came back lists its backups anew; while it is gone it is waited for.
  lookAgainForBackupFolder([](AppModel& model) { model.backUpIfDue(); });
  // The backup copies named as where an original can be had again are looked at as they are now.
  countOriginalsSinceBackup();
}

void AppModel::backUpIfDue() {
  if (!backupFolderFound_) return;
  std::optional<QDateTime> newest;
  for (const auto& s : backupSnapshots_)
    if (s.complete) {
      newest = s.created;
      break;
    }
  if (!autoBackup_ || !backupFolder_ || !backupDue(newest, now())) return;
  automaticBackup_ = true;
  backUp(BackupScope::complete);
  automaticBackup_ = false;
}

void AppModel::answerPlaceQuestion(const QString& libraryID, backup::LibraryIdentity::Answer answer, bool thenBackUp) {
  setPlaceQuestion(std::nullopt);
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  save([&](DatabaseConnection& c) { backup::LibraryIdentity::recordAnswer(c, libraryID, answer); });
  // Whose the folder's backups are is read again with the answer.
  if (backupDestination_)
    backupDestination_->libraryID =
        environment_->database().writer->read([](DatabaseConnection& c) { return backup::LibraryIdentity::read(c); });
  emit backupDestinationRead();
  if (thenBackUp) backUp(BackupScope::complete);
}

std::vector<backup::LibraryIdentity::Past> AppModel::restoredFrom() const {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return {};
  try {
    return environment_->database()
        .writer->read([](DatabaseConnection& c) { return backup::LibraryIdentity::read(c); })
        .past;
  } catch (const std::exception&) {
    return {};
  }
}

void AppModel::tellBackupsLetGo(const QString& folder, const backup::LibraryIdentity& identity) {
  // Read with the listing, on its worker; told here once for each newest backup let go.
  const std::optional<backup::BackupsLetGo> letGo = backup::BackupsLetGo::of(folder, identity.id);
  if (!letGo || !environment_) return;
  const QString told = backup::internetDateText(letGo->through);
  bool already = false;
  save([&](DatabaseConnection& c) {
    already = c.fetchValue<QString>("SELECT value FROM library_meta WHERE key = 'backups_let_go_told'") == told;
    if (!already) c.execute("INSERT OR REPLACE INTO library_meta (key, value) VALUES ('backups_let_go_told', ?)", told);
  });
  if (already) return;
  // A refusal counting what letting them go would free is no longer true.
  setLastBackupError(std::nullopt);
  tellBackup(letGo->sentence(QDir(folder).dirName()), true);
}


}  // namespace vesk::shell
