#include "vesk/shell/app_model.h"

#include "vesk/backup/backup_files.h"
#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/database/database_connection.h"
#include "vesk/library/problem_text.h"
#include "vesk/import/folder_monitor.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"
#include "vesk/core/detached_task.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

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
  std::optional<QByteArray> bookmark;
  std::optional<QString> displayPath;
  std::optional<qint64> automatic, keep;
  std::optional<QString> lastError;
  std::optional<QString> leftOut;
  std::optional<qint64> leftOutBooks;
  std::optional<QString> checkedSnapshot;
  std::optional<qint64> checkedMissing, checkedChanged;
  std::optional<QString> checkedProblem;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("bookmark", self.bookmark);
    visit("display_path", self.displayPath);
    visit("automatic", self.automatic);
    visit("keep", self.keep);
    visit("last_error", self.lastError);
    visit("left_out", self.leftOut);
    visit("left_out_books", self.leftOutBooks);
    visit("checked_snapshot", self.checkedSnapshot);
    visit("checked_missing", self.checkedMissing);
    visit("checked_changed", self.checkedChanged);
    visit("checked_problem", self.checkedProblem);
  }
};

// Of the entries a backup left out ("<kind>/<sha256>"), those another complete backup of the same
// library in `destination` lists, each with the date of the newest that does. A backup a check
// found damaged (`untrusted`) holds nothing that can be had again.
QHash<QString, QDateTime> leftOutHeldElsewhere(const FolderBackup::Made& made, const QString& destination,
                                               const std::optional<QString>& untrusted) {
  QHash<QString, QDateTime> held;
  if (made.leftOut.empty() && made.damaged.empty()) return held;
  const auto own = FolderBackup::manifest(made.snapshot.url);
  if (!own) return held;
  QSet<QString> wanted(made.leftOut.begin(), made.leftOut.end());
  for (const QString& entry : made.damaged) wanted.insert(entry);
  std::vector<FolderBackup::Snapshot> others = FolderBackup::snapshots(destination, own->libraryID);
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.created > b.created; });
  for (const FolderBackup::Snapshot& other : others) {
    if (wanted.isEmpty()) break;
    if (!other.complete || other.url == made.snapshot.url || other.url == untrusted) continue;
    const auto manifest = FolderBackup::manifest(other.url);
    if (!manifest) continue;
    for (const FolderBackup::Manifest::Entry& entry : manifest->objects)
      if (const QString path = entry.path.section(u'/', 1); wanted.remove(path)) held.insert(path, other.created);
  }
  return held;
}

}  // namespace

bool AppModel::backupDue(const std::optional<QDateTime>& newestComplete, const QDateTime& now) {
  if (!newestComplete) return true;
  return newestComplete->secsTo(now) > 7200;
}

void AppModel::loadBackupDestination() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  std::optional<DestinationRow> row;
  QString libraryID;
  try {
    environment_->database().writer->read([&](DatabaseConnection& c) {
      row = c.fetchOne<DestinationRow>(
          "SELECT bookmark, display_path, automatic, keep, last_error, left_out, left_out_books, checked_snapshot, "
          "checked_missing, checked_changed, checked_problem FROM backup_destination LIMIT 1");
      libraryID = FolderBackup::libraryID(c);
    });
  } catch (...) {
  }
  if (row && row->bookmark) {
    const auto resolved = import::FolderMonitor::resolve(*row->bookmark);
    setBackupFolder(resolved ? QString::fromStdString(resolved->string()) : row->displayPath.value_or(QString()));
    setAutoBackup(row->automatic.value_or(1) != 0);
    setKeepSnapshots(static_cast<int>(row->keep.value_or(12)));
    setLastBackupError(row->lastError);
    setBackupLeftOut(row->leftOut ? std::optional(BackupLeftOut{*backupFolder_, *row->leftOut, row->leftOutBooks.value_or(0)})
                                  : std::nullopt);
    setSnapshotCheck(row->checkedSnapshot ? std::optional(SnapshotCheck{*row->checkedSnapshot, row->checkedMissing.value_or(0),
                                                                        row->checkedChanged.value_or(0), row->checkedProblem})
                                          : std::nullopt);
  }
  lookForBackupFolder();
  // Another library's backups in the same folder protect nothing here.
  setBackupSnapshots(backupFolder_ ? FolderBackup::snapshots(*backupFolder_, libraryID)
                                   : std::vector<FolderBackup::Snapshot>{});
}

bool AppModel::lookForBackupFolder() {
  setBackupFolderFound(!backupFolder_ || QFileInfo(*backupFolder_).isDir());
  return backupFolderFound_;
}

void AppModel::chooseBackupFolder() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library || !services_.hooks.chooseDestination)
    return;
  const auto folder = services_.hooks.chooseDestination(
      QStringLiteral("Back Up Here"),
      QStringLiteral("Choose a folder for vesk’s snapshots: an external or network drive or another drive is safest."));
  if (!folder) return;
  // Choosing a folder may make it; a backup never does.
  QDir().mkpath(*folder);
  // The folder is found again by its canonical path and identity, as monitored folders are.
  const QByteArray bookmark = import::FolderMonitor::bookmark(import::FolderMonitor::canonicalPath(folder->toStdString()));
  save([&](DatabaseConnection& c) {
    c.execute("DELETE FROM backup_destination");
    c.execute("INSERT INTO backup_destination (id, bookmark, display_path, scope, automatic, keep) VALUES (?, ?, ?, "
              "'complete', ?, ?)",
              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), bookmark, *folder, autoBackup_,
              qint64{keepSnapshots_});
  });
  loadBackupDestination();
  backUp(BackupScope::complete);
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
    // What was listed there is out of reach with it.
    loadBackupDestination();
    announce(FolderBackup::Problem(FolderBackup::Problem::Kind::folderGone, *backupFolder_).text());
    return;
  }
  setBackupRunning(true);
  setBackupDone(false);
  setBackupProgress(0.0);
  setLastBackupError(std::nullopt);
  TaskToken token;
  tasks_.store(QStringLiteral("backup"), token);
  emit tasksChanged();

  QPointer<AppModel> self(this);
  const bool oneOff = to.has_value();
  const qint64 keep = keepSnapshots_;
  const std::optional<QString> untrusted =
      snapshotCheck_ && !snapshotCheck_->whole() ? std::optional(snapshotCheck_->snapshot) : std::nullopt;
  auto environment = environment_;
  // Closing the library stops the backup at the next piece of the file in hand, and it takes away
  // what it wrote.
  [[maybe_unused]] auto running = QtConcurrent::run(WorkThreads::runs(), [self, environment, scope, folder = *target, keep, oneOff, untrusted,
                                                     run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    std::optional<FolderBackup::Made> made;
    QHash<QString, QDateTime> heldElsewhere;
    QString failure;
    try {
      const auto progress = [self, &run](qint64 done, qint64 total) {
        run.token().check();
        postToMain(self, [done, total](AppModel& model) { model.reportBackupProgress(done, total); });
      };
      made = environment->backups().make(folderScope(scope), folder, progress, [&run] { run.token().check(); });
      if (!oneOff) environment->backups().prune(folder, keep);
      heldElsewhere = leftOutHeldElsewhere(*made, folder, untrusted);
    } catch (const preparation::Cancelled&) {
      postToMain(self, [](AppModel& model) {
        model.setBackupProgress(std::nullopt);
        model.setBackupRunning(false);
      });
      return;
    } catch (...) {
      failure = describeBackupError(std::current_exception());
    }
    postToMain(self, [made, failure, oneOff, folder, heldElsewhere](AppModel& model) {
      model.finishBackup(made, failure, oneOff, folder, heldElsewhere);
    });
  });
}

void AppModel::reportBackupProgress(qint64 done, qint64 total) {
  setBackupProgress(total == 0 ? 1.0 : double(done) / double(total));
}

qint64 AppModel::booksLeftOut() const {
  return backupLeftOut_ && backupLeftOut_->folder == backupFolder_ ? backupLeftOut_->books : 0;
}

QString AppModel::leftOutText(const std::vector<QString>& titles, qint64 otherFiles, const OriginalsHeld& held,
                              const std::vector<QString>& damagedTitles) {
  QString text = QStringLiteral("The backup finished without ");
  const std::size_t books = titles.size() + damagedTitles.size();
  const auto originalsOf = [&] {
    return books == 1 ? QStringLiteral("the original of 1 book") : QStringLiteral("the originals of %1 books").arg(books);
  };
  const QString damagedWhy = damagedTitles.size() == 1 ? QStringLiteral("doesn’t match its fingerprint")
                                                       : QStringLiteral("don’t match their fingerprints");
  if (!titles.empty() && !damagedTitles.empty()) {
    // Each book with its own reason.
    text += originalsOf() + QStringLiteral(": ") + library::quotedTitles(titles) +
            QStringLiteral(", missing from this computer’s library, and ") + library::quotedTitles(damagedTitles) +
            QStringLiteral(", whose files here ") + (damagedTitles.size() == 1 ? QStringLiteral("doesn’t match its fingerprint")
                                                                               : QStringLiteral("don’t match their fingerprints"));
  } else if (!damagedTitles.empty()) {
    text += originalsOf() + (damagedTitles.size() == 1 ? QStringLiteral(" whose file here ") : QStringLiteral(" whose files here ")) +
            damagedWhy + QStringLiteral(": ") + library::quotedTitles(damagedTitles);
  } else if (!titles.empty()) {
    text += originalsOf() + QStringLiteral(", missing from this computer’s library: ") + library::quotedTitles(titles);
  }
  if (books > 0 && otherFiles > 0)
    text += QStringLiteral(", and ") + library::countText(otherFiles, QStringLiteral("other file"), QStringLiteral("other files"));
  else if (books == 0)
    text += library::countText(otherFiles, QStringLiteral("file"), QStringLiteral("files")) +
            QStringLiteral(" missing from this computer’s library");
  // A restore is offered only for what a backup holds.
  QString remedy = originalsRemedy(qint64(books) + otherFiles, held);
  remedy[0] = remedy[0].toUpper();
  return text + QStringLiteral(". ") + remedy + u'.';
}

void AppModel::finishBackup(const std::optional<backup::FolderBackup::Made>& made, const QString& failure,
                            bool oneOff, const QString& folder, const QHash<QString, QDateTime>& heldElsewhere) {
  setBackupProgress(std::nullopt);
  std::optional<BackupLeftOut> leftOut;
  // A backup folder gone during the run is told as gone, not kept as a failure: it is waited for.
  if (!made && !oneOff && !QFileInfo(folder).isDir()) {
    announce(FolderBackup::Problem(FolderBackup::Problem::Kind::folderGone, folder).text());
  } else if (!made) {
    const QString text = QStringLiteral("The backup didn’t finish: ") + library::sentenceBody(failure) +
                         QStringLiteral(". Your library is unchanged.");
    setLastBackupError(text);
    save([&](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET last_error = ?", text); });
  } else {
    const FolderBackup::Snapshot& snapshot = made->snapshot;
    // Which books the backup couldn't hold, those in the Trash too: named, and kept as the
    // backup's error until one holds them.
    std::vector<QString> titles, damagedTitles;
    qint64 otherFiles = 0;
    OriginalsHeld held;
    std::optional<QDateTime> source;
    bool oneSource = true;
    const auto lookUp = [&](const QString& entry) {
      const auto found = heldElsewhere.constFind(entry);
      if (found == heldElsewhere.constEnd()) {
        ++held.lost;
        return;
      }
      ++held.onlyEarlier;
      if (source && *source != *found) oneSource = false;
      source = *found;
    };
    for (const QString& entry : made->leftOut) {
      bool named = false;
      if (entry.startsWith(QStringLiteral("originals/"))) {
        const QString sha = entry.section(u'/', 1);
        for (const library::Book& book : books_)
          if (book.sourceSHA256 == sha) {
            titles.push_back(book.title);
            lookUp(entry);
            named = true;
          }
      }
      // An original no book in the library uses any more is no loss.
      if (!named && !entry.startsWith(QStringLiteral("originals/"))) {
        ++otherFiles;
        lookUp(entry);
      }
    }
    // A damaged original is left out as a missing one is, and told with its own reason.
    for (const QString& entry : made->damaged) {
      const QString sha = entry.section(u'/', 1);
      bool named = false;
      if (entry.startsWith(QStringLiteral("originals/")))
        for (const library::Book& book : books_)
          if (book.sourceSHA256 == sha) {
            damagedTitles.push_back(book.title);
            lookUp(entry);
            named = true;
          }
      if (!named && !entry.startsWith(QStringLiteral("originals/"))) {
        ++otherFiles;
        lookUp(entry);
      }
    }
    // Named only when one earlier backup holds every one to restore.
    if (oneSource) held.from = source;
    if (!titles.empty() || !damagedTitles.empty() || otherFiles > 0)
      leftOut = BackupLeftOut{folder, leftOutText(titles, otherFiles, held, damagedTitles),
                              qint64(titles.size() + damagedTitles.size())};
    // What the backup found gone is known to be missing from now on, as a check would have it.
    std::vector<QString> gone;
    for (const QString& entry : made->leftOut)
      if (entry.startsWith(QStringLiteral("originals/"))) gone.push_back(entry.section(u'/', 1));
    recordMissingOriginals(gone);
    // And what it found damaged is known to be so, as a check would have it.
    if (!made->damaged.empty()) {
      const QDateTime at = now();
      save([&](DatabaseConnection& c) {
        for (const QString& entry : made->damaged)
          if (entry.startsWith(QStringLiteral("originals/"))) library::recordDamagedOriginal(c, entry.section(u'/', 1), at);
      });
    }
    setBackupDone(true);
    setBackupMessage(QStringLiteral("Snapshot saved and every file re-read: ") +
                     library::byteCountText(snapshot.bytes) + u'.');
    setBackupMessageWarns(false);
    save([&](DatabaseConnection& c) {
      c.execute("UPDATE backup_destination SET last_run = ?, last_verified = ?, last_error = NULL", snapshot.created,
                snapshot.created);
      // Only the backup folder's own backups speak for it.
      if (!oneOff)
        c.execute("UPDATE backup_destination SET left_out = ?, left_out_books = ?",
                  leftOut ? std::optional(leftOut->text) : std::nullopt, leftOut ? leftOut->books : 0);
    });
    if (oneOff && services_.hooks.reveal) services_.hooks.reveal(QUrl::fromLocalFile(snapshot.url));
  }
  // The new backup is listed before the run is over, so nothing reads a list without it.
  loadBackupDestination();
  // Said whether or not a backup folder is chosen, and wherever the backup went.
  if (made) setBackupLeftOut(leftOut);
  setBackupRunning(false);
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
  const bool wasFound = backupFolderFound_;
  if (lookForBackupFolder() != wasFound) loadBackupDestination();
  if (!backupFolderFound_) return;
  std::optional<QDateTime> newest;
  for (const auto& s : backupSnapshots_)
    if (s.complete) {
      newest = s.created;
      break;
    }
  if (autoBackup_ && backupFolder_ && backupDue(newest, now())) backUp(BackupScope::complete);
}

}  // namespace vesk::shell
