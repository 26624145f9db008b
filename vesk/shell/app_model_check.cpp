// The check of every original and of the newest complete backup, and the storage figures.
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "vesk/backup/folder_backup.h"
#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/shell/library_check.h"
#include "vesk/core/detached_task.h"

namespace vesk::shell {

void AppModel::checkEveryFile() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  // A running backup keeps its flag: clearing it would let a second one start.
  if (backupRunning_) return;
  // Asked for before the opening's listing of the chosen folder came: listed now, as the check
  // reads its newest backup.
  if (backupsUnlisted_) loadBackupDestination();
  setCheckingFiles(true);
  setBackupRunning(true);
  tellBackup(tr("Checking every file…"), false);
  // The newest complete backup is re-read; the earlier ones are asked only which originals they hold.
  std::vector<backup::FolderBackup::Snapshot> complete;
  if (backupFolder_) complete = completeBackups();
  TaskToken token;
  tasks_.store(QStringLiteral("check"), token);
  emit tasksChanged();
  // Kept until the check ends, so that one ended by a kill is told at the next opening.
  save([&](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET check_started_at = ?", now()); });
  detach(checkFilesInBackground(QPointer<AppModel>(this), environment_, environment_->now(), std::move(complete)));
}

std::optional<SnapshotCheck> AppModel::latestSnapshotDamage() const {
  if (!snapshotCheck_ || snapshotCheck_->whole()) return std::nullopt;
  for (const backup::FolderBackup::Snapshot& snapshot : backupSnapshots_)
    if (snapshot.complete) return snapshot.url == snapshotCheck_->snapshot ? snapshotCheck_ : std::nullopt;
  return std::nullopt;
}

void AppModel::keepSnapshotCheck(const SnapshotCheck& check) {
  setSnapshotCheck(check);
  save([&](DatabaseConnection& c) {
    c.execute("UPDATE backup_destination SET checked_snapshot = ?, checked_missing = ?, checked_changed = ?, "
              "checked_problem = ?, checked_files = ?",
              check.snapshot, check.missing, check.changed, check.problem,
              check.files ? std::optional(checkedFilesJson(*check.files)) : std::nullopt);
  });
}

void AppModel::noteLatestCopiesRead(const QString& latest, const QSet<QString>& read,
                                    const backup::FolderBackup::Damage& lost) {
  // The look reads only the copies it names: what a check found of the others stands.
  const SnapshotCheck check = snapshotCheckAfterRead(snapshotCheck_, latest, read, lost);
  const bool wasDamaged = snapshotCheck_ && snapshotCheck_->snapshot == latest && !snapshotCheck_->whole();
  if (snapshotCheck_ == check || (check.whole() && !wasDamaged)) return;
  keepSnapshotCheck(check);
  // Every file found wrong was read whole again since.
  if (check.whole()) {
    forgetDamagedBackup(latest);
    return;
  }
  // "Snapshot saved and every file re-read" was true of the run; it no longer is of the backup.
  if (!backupRunning_ && backupMessage_ && !backupMessageWarns_ && !checkFindings_) tellBackup(std::nullopt, false);
}

std::vector<backup::FolderBackup::Snapshot> AppModel::completeBackups() const {
  std::vector<backup::FolderBackup::Snapshot> complete;
  // A damaged one is listed too: its whole copies can still be merged back, each read before
  // it is named.
  for (const backup::FolderBackup::Snapshot& snapshot : backupSnapshots_)
    if (snapshot.complete) complete.push_back(snapshot);
  return complete;
}

std::optional<qint64> AppModel::originalsInNoBackup() const {
  if (!originalsHeldNow_) return std::nullopt;
  return qint64(originalsHeldNow_->lost.size());
}

qint64 AppModel::originalsOnlyUnfinished() const {
  return originalsHeldNow_ ? qint64(originalsHeldNow_->unfinished.size()) : 0;
}

std::optional<QString> AppModel::unfinishedCopiesText() const {
  if (!originalsHeldNow_ || originalsHeldNow_->unfinished.isEmpty() || !snapshot_) return std::nullopt;
  OriginalsHeld only;
  QHash<QString, QString> titles;
  for (auto it = originalsHeldNow_->unfinished.cbegin(); it != originalsHeldNow_->unfinished.cend(); ++it)
    only.unfinished.insert(it.key(), *it);
  only.madeAt = originalsHeldNow_->madeAt;
  for (const BookRecord& book : snapshot_->books)
    if (!book.removedAt && only.unfinished.contains(book.currentSource) && !titles.contains(book.currentSource))
      titles.insert(book.currentSource, book.title);
  std::vector<QString> named;
  for (const QString& title : titles) named.push_back(title);
  std::sort(named.begin(), named.end());
  const bool one = only.unfinished.size() == 1;
  // "A whole copy of “Two” is in …": the book is named where its copy is.
  QString text = originalsRemedySentence(only, titles);
  if (!named.empty()) {
    const QString lead = one ? QStringLiteral("A whole copy") : QStringLiteral("Whole copies");
    text.replace(0, lead.size(), lead + QStringLiteral(" of ") + library::quotedTitles(named));
  }
  return text;
}

QCoro::Task<> AppModel::checkFilesInBackground(QPointer<AppModel> model, std::shared_ptr<AppEnvironment> environment,
                                               QDateTime at, std::vector<backup::FolderBackup::Snapshot> backups) {
  // Closing the library stops the check at the next piece of the file in hand.
  BackupTrust trust{model->damagedBackups_, model->backupCopies_, true};
  QFuture<LibraryCheckResult> running = QtConcurrent::run(WorkThreads::runs(), [environment, at, backups, trust,
                                                            run = environment->runs().begin()]() mutable {
    // The library goes before the run ends: its last owner is then the main thread.
    const auto letGo = qScopeGuard([&] { environment.reset(); });
    // A file still being copied in is read once it is still.
    ReturningFiles returning(environment->clock());
    return checkLibraryFiles(environment->database(), environment->objects(), at, backups, run.token(), trust,
                             &returning);
  });
  const LibraryCheckResult result = co_await running;
  if (!model) co_return;
  model->setCheckingFiles(false);
  model->setBackupRunning(false);
  if (result.stopped) {
    // What it didn't reach keeps its last finding; nothing says the check is still on.
    model->tellBackup(tr("The check was stopped before it finished."), true);
    co_return;
  }
  model->save([](DatabaseConnection& c) { c.execute("UPDATE backup_destination SET check_started_at = NULL"); });
  model->recordDamagedBackups(result.held.foundDamaged);
  // The latest read whole again holds what it lists, whatever a restore's check found before.
  if (result.backup && result.backup->whole()) model->forgetDamagedBackup(result.backup->snapshot);
  // What it found damaged reaches the books with the catalog's next snapshot.
  // The check recorded what is missing; what the look at opening found is read again.
  model->lookForOriginals();
  // Kept with the destination: the latest backup's row tells it until a new backup is made.
  if (result.backup) model->keepSnapshotCheck(*result.backup);
  // Kept as findings: what it says is made from them and the facts of the moment it is shown.
  model->tellBackup(std::nullopt, false);
  model->setCheckFindings(result);
}

void AppModel::tellBackup(const std::optional<QString>& text, bool warns) {
  messageSnapshot_.reset();
  setCheckFindings(std::nullopt);
  setBackupMessage(text);
  setBackupMessageWarns(warns);
}

std::optional<LibraryCheckResult> AppModel::checkFoundNow() const {
  if (!checkFindings_) return std::nullopt;
  const LibraryCheckResult& found = *checkFindings_;
  OriginalsNow now;
  for (const auto* list : {&found.missingOriginals, &found.damagedOriginals})
    for (const QString& sha : *list) {
      const OriginalRecord* row = nullptr;
      if (snapshot_)
        if (const auto it = snapshot_->originals.constFind(sha); it != snapshot_->originals.cend()) row = &*it;
      const bool absent = absentOriginals_.contains(sha);
      // Gone from the catalog, or read whole since the check: nothing is wrong with it now. A row
      // not yet told of the check still says what it found.
      if (!row || (!row->missingAt && !row->damagedAt && !absent && row->verifiedAt && *row->verifiedAt >= found.at))
        continue;
      if (absent || row->missingAt) now.missing.insert(sha);
      else if (row->damagedAt) now.damaged.insert(sha);
      else (list == &found.missingOriginals ? now.missing : now.damaged).insert(sha);
    }
  for (const QString& sha : found.incompleteOriginals)
    if (snapshot_)
      if (const auto it = snapshot_->originals.constFind(sha);
          it != snapshot_->originals.cend() && !it->missingAt && !it->damagedAt &&
          !(it->verifiedAt && *it->verifiedAt >= found.at))
        now.incomplete.insert(sha);
  const auto latest = std::find_if(backupSnapshots_.begin(), backupSnapshots_.end(),
                                   [](const backup::FolderBackup::Snapshot& s) { return s.complete; });
  if (latest == backupSnapshots_.end() && originalsHeldNow_) {
    // No complete backup can be looked at: what was last seen of the backups tells.
    now.held = originalsHeldNow_;
  } else if (latest == backupSnapshots_.end()) {
    // No backup is known now: none can give anything back.
    now.held = OriginalsHeld{};
    now.held->lost = now.missing + now.damaged;
  } else if (originalsSinceBackup_ && originalsSinceBackup_->backup == latest->url) {
    now.held = originalsSinceBackup_->held;
  }
  now.backupStillWhole = found.backup && latest != backupSnapshots_.end() && latest->url == found.backup->snapshot &&
                         !latestSnapshotDamage();
  // Its books are named as they are called now. Only a check that found something wrong looks.
  if (snapshot_ && !(now.missing.isEmpty() && now.damaged.isEmpty())) {
    now.books.emplace();
    for (const BookRecord& book : snapshot_->books)
      if (now.missing.contains(book.currentSource) || now.damaged.contains(book.currentSource))
        (*now.books)[book.currentSource].emplace_back(book.title, book.trashedAt.has_value());
  }
  return checkFindingsNow(found, now);
}

std::optional<QString> AppModel::checkMessage() const {
  const std::optional<LibraryCheckResult> now = checkFoundNow();
  if (!now) return std::nullopt;
  // Once all it found wrong is mended there is nothing left to tell.
  if (libraryCheckWarns(*checkFindings_) && !libraryCheckWarns(*now)) return std::nullopt;
  // The last backup's note is told beside it: where its remedy covers every original the check
  // names, the remedy is said once, there.
  bool remedyInNote = false;
  // Beside a failure the note isn't told, nor its remedy.
  if (backupLeftOutText() && !lastBackupError_ && leftOutRemedy(*leftOutNote_)) {
    const OriginalsHeld& noted = leftOutNote_->held;
    // Wherever the note's remedy sends the person: a folder away and an unfinished backup too.
    const auto covered = [&](const QString& sha) {
      return noted.lost.contains(sha) || noted.latest.contains(sha) || noted.earlier.contains(sha) ||
             noted.unfinished.contains(sha) || noted.away.contains(sha);
    };
    remedyInNote = std::all_of(now->missingOriginals.begin(), now->missingOriginals.end(), covered) &&
                   std::all_of(now->damagedOriginals.begin(), now->damagedOriginals.end(), covered);
  }
  return libraryCheckMessage(*now, remedyInNote);
}

std::optional<QString> AppModel::backupStatusMessage() const {
  return backupMessage_ ? backupMessage_ : checkMessage();
}

bool AppModel::backupStatusWarns() const {
  if (backupMessage_) return backupMessageWarns_;
  const std::optional<LibraryCheckResult> now = checkFoundNow();
  return now && libraryCheckWarns(*now);
}

void AppModel::learnOriginalsRead(const QSet<QString>& whole, const QSet<QString>& incomplete) {
  if (whole.isEmpty() && incomplete.isEmpty()) return;
  setIncompleteOriginals((incompleteOriginals_ - whole) | incomplete);
  setAbsentOriginals((absentOriginals_ - whole) | incomplete);
  // One still coming in is followed by the look until it is whole or has stood still for long.
  if (!incomplete.isEmpty()) lookForOriginals();
}

void AppModel::lookForOriginals() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  detach(lookForOriginalsInBackground(QPointer<AppModel>(this), environment_));
}

QCoro::Task<> AppModel::lookForOriginalsInBackground(QPointer<AppModel> model,
                                                     std::shared_ptr<AppEnvironment> environment) {
  // Closing the library stops the look at its next file.
  const QDateTime at = environment->now();
  const quint64 look = ++model->looksStarted_;
  struct Looked {
    std::optional<std::vector<QString>> absent;
    std::optional<ReturningFiles> returning;
  };
  QFuture<Looked> looking = QtConcurrent::run(
      WorkThreads::runs(), [environment, at, toldGone = model->absentOriginals_,
                            returning = model->returning_.value_or(ReturningFiles(environment->clock())),
                            run = environment->runs().begin()]() mutable -> Looked {
        const auto letGo = qScopeGuard([&] { environment.reset(); });
        // An original put back into the store by hand counts once it is read whole.
        shell::originalsBackInStore(environment->database(), environment->objects(), at, returning, run.token());
        auto absent = shell::absentOriginals(environment->database(), environment->objects(), at, returning,
                                             run.token(), toldGone);
        return {std::move(absent), std::move(returning)};
      });
  Looked looked = co_await looking;
  const std::optional<std::vector<QString>>& absent = looked.absent;
  // A look cut short, or a library replaced meanwhile, tells nothing of the one shown.
  if (!model || !absent || model->environment_ != environment) co_return;
  // A look begun before one already told read the files before it did: its finding is older.
  if (look < model->lookTold_) co_return;
  model->lookTold_ = look;
  model->returning_ = std::move(looked.returning);
  // A file still being copied in is read again once it has had time to be still.
  if (model->returning_->anySettling() && !model->lookAgainSoon_) {
    model->lookAgainSoon_ = true;
    detach(lookAgainOnceStill(model, environment));
  }
  const QSet<QString> found(absent->begin(), absent->end());
  model->setIncompleteOriginals(model->returning_->incompleteFiles() & found);
  // The backups' copies it names are looked at again, whatever the originals' look found.
  if (found == model->absentOriginals_) {
    model->countOriginalsSinceBackup();
    co_return;
  }
  // One still gone keeps the time it was first found so; a new one is found now, when the look
  // tells it, never before the file went.
  const QDateTime toldAt = environment->now();
  QHash<QString, QDateTime> since;
  for (const QString& sha : found) since.insert(sha, model->absentSince_.value(sha, toldAt));
  model->absentSince_ = std::move(since);
  model->setAbsentOriginals(found);
}

QCoro::Task<> AppModel::lookAgainOnceStill(QPointer<AppModel> model, std::weak_ptr<AppEnvironment> environment) {
  // Holds no share of the clock or the library while it waits: a manual clock keeps its
  // sleepers, and the library closes without waiting for this.
  Clock* clock = nullptr;
  if (const auto open = environment.lock()) clock = open->clock().get();
  if (!clock) co_return;
  try {
    auto pause = clock->sleep(ReturningFiles::settleTime);
    co_await std::move(pause);
  } catch (const SleepCancelled&) {
    co_return;
  }
  if (!model) co_return;
  model->lookAgainSoon_ = false;
  const auto open = environment.lock();
  if (open && model->environment_ == open) model->lookForOriginals();
}

void AppModel::countOriginalsSinceBackup() {
  if (!environment_ || environment_->mode() != AppEnvironment::Mode::library) return;
  if (countingSinceBackup_) {
    countSinceBackupAgain_ = true;
    return;
  }
  countingSinceBackup_ = true;
  countSinceBackupAgain_ = false;
  detach(countOriginalsSinceBackupInBackground(QPointer<AppModel>(this), environment_));
}

QCoro::Task<> AppModel::countOriginalsSinceBackupInBackground(QPointer<AppModel> model,
                                                              std::shared_ptr<AppEnvironment> environment) {
  using Held = std::shared_ptr<const std::pair<QString, QSet<QString>>>;
  struct Counted {
    Held held;
    std::optional<qint64> books;
    OriginalsHeld troubled;
    std::optional<LeftOutNote> leftOut;
    bool recorded = false;  // the record knows a folder vesk wrote to
  };
  const std::vector<backup::FolderBackup::Snapshot> complete = model->completeBackups();
  std::optional<QString> newest;
  if (!complete.empty()) newest = complete.front().url;
  // A backup found damaged is trusted for none of its copies: each is read before it is named.
  const bool newestDamaged = model->latestSnapshotDamage().has_value() || (newest && model->damagedBackups_.contains(*newest));
  QSet<QString> damagedBackups = model->damagedBackups_;
  if (newestDamaged && newest) damagedBackups.insert(*newest);
  // The chosen folder as the look sees it; what is recorded of it tells while it is away.
  FolderLook look{model->backupDestination_, model->backupFolder_.value_or(QString()),
                  model->backupDestination_ && model->backupFolderFound_, model->backupSnapshots_, nullptr};
  Counted counted;
  const bool looks = newest || model->backupLeftOut_ || model->backupDestination_;
  {
    // The manifest is read once per backup; the books are counted again at each change. Both
    // grow with the library, so neither is done here.
    Held known = newest && model->backupOriginals_ && model->backupOriginals_->first == *newest ? model->backupOriginals_
                                                                                                : nullptr;
    QFuture<Counted> counting = QtConcurrent::run(
        WorkThreads::runs(),
        [snapshot = model->snapshot_, absent = model->absentOriginals_, incomplete = model->incompleteOriginals_,
         newestDamaged, newest, known = std::move(known), leftOut = model->backupLeftOut_,
         leftOutHere = model->backupLeftOut_ && model->backupLeftOut_->folder == model->backupFolder_,
         trust = BackupTrust{damagedBackups, model->backupCopies_, false}, environment, look = std::move(look), looks,
         run = environment->runs().begin()]() mutable {
          const auto letGo = qScopeGuard([&] { environment.reset(); });
          Counted c{known, std::nullopt, {}, std::nullopt};
          // A one-off backup's folder is looked through as well, with no folder chosen.
          try {
            c.recorded = environment->database().writer->read(
                [](DatabaseConnection& db) { return db.fetchValue<qint64>("SELECT COUNT(*) FROM backup_folder").value_or(0) > 0; });
          } catch (const std::exception&) {
          }
          if (!looks && !c.recorded) return c;
          if (newest && !c.held) {
            if (auto held = originalsInBackup(*newest))
              c.held = std::make_shared<const std::pair<QString, QSet<QString>>>(*newest, std::move(*held));
          }
          const QSet<QString> troubled = troubledOriginals(*snapshot, absent);
          const QSet<QString> damaged = shell::damagedOriginals(*snapshot);
          const std::optional<QSet<QString>> latest =
              newestDamaged ? std::nullopt : std::optional(c.held ? c.held->second : QSet<QString>());
          if (c.held) c.books = booksOutsideBackup(*snapshot, c.held->second, absent);
          // Of what the last backup left out, what is still missing here; an earlier version's
          // note names the originals known missing that the newest backup lacks.
          QSet<QString> leftOriginals;
          qint64 otherFiles = 0;
          if (leftOut) {
            if (leftOut->entries) {
              for (const QString& entry : *leftOut->entries) {
                const QString kind = entry.section(u'/', 0, 0), sha = entry.section(u'/', 1);
                if (kind == QLatin1String("originals")) {
                  if (troubled.contains(sha)) leftOriginals.insert(sha);
                } else if (const auto store = library::ObjectStore::kindFromRawText(kind.toStdString());
                           store && !environment->objects().contains(*store, sha.toStdString())) {
                  ++otherFiles;
                }
              }
            } else if (c.held) {
              for (const QString& sha : troubled)
                if (!c.held->second.contains(sha)) leftOriginals.insert(sha);
            }
          }
          look.newestHolds = c.held;
          const OriginalsHeld all =
              whereOriginalsAre(environment->database(), troubled, look, latest, trust, run.token());
          c.troubled = all;
          if (leftOut) {
            LeftOutNote note;
            note.otherFiles = otherFiles;
            // Named by their books, those in the Trash too; an original no book uses is no loss.
            for (const BookRecord& book : snapshot->books)
              if (!book.removedAt && leftOriginals.contains(book.currentSource) && !note.named.contains(book.currentSource))
                note.named.insert(book.currentSource, book.title);
            QSet<QString> unnamed;
            for (const QString& sha : leftOriginals)
              if (!note.named.contains(sha)) unnamed.insert(sha);
            note.held = all.of(leftOriginals - unnamed - (incomplete & leftOriginals));
            // What the backup folder's latest backup lists of what it left out, its writer carried
            // on from an earlier one: the book's file is missing here, not from the backup. Whether
            // that copy is still whole is told with the latest backup and the remedy.
            // A copy carried into it that the look found gone or changed since is carried no more.
            QSet<QString> lostSince;
            for (const auto* paths : {&all.latestCopiesLost.missing, &all.latestCopiesLost.changed})
              for (const QString& path : *paths) lostSince.insert(path.section(u'/', -1));
            for (auto named = note.named.cbegin(); named != note.named.cend(); ++named) {
              // A copy carried into a backup that has since lost its COMPLETE.json is still there.
              const bool carried = leftOutHere && ((c.held && c.held->second.contains(named.key())) ||
                                                   all.unfinished.contains(named.key()) ||
                                                   all.alsoUnfinished.contains(named.key()));
              const bool lost = carried && lostSince.contains(named.key());
              const bool damagedHere = damaged.contains(named.key());
              // One still coming back is neither missing nor damaged: it isn't whole here yet.
              if (!carried && incomplete.contains(named.key())) {
                note.incompleteTitles.push_back(named.value());
                continue;
              }
              (lost      ? (damagedHere ? note.lostCarriedDamagedTitles : note.lostCarriedTitles)
               : carried ? (damagedHere ? note.carriedDamagedTitles : note.carriedTitles)
                         : (damagedHere ? note.damagedTitles : note.titles))
                  .push_back(named.value());
            }
            for (auto* titles : {&note.titles, &note.damagedTitles, &note.carriedTitles, &note.carriedDamagedTitles,
                                 &note.lostCarriedTitles, &note.lostCarriedDamagedTitles, &note.incompleteTitles})
              std::sort(titles->begin(), titles->end());
            c.leftOut = note;
          }
          return c;
        });
    counted = co_await counting;
    if (!model) co_return;
  }
  model->countingSinceBackup_ = false;
  if (model->environment_ == environment) {
    model->backupOriginals_ = counted.held;
    // The note first: what redraws on the count reads the books left out too.
    model->setLeftOutNote(counted.leftOut);
    model->setOriginalsSinceBackup(counted.books
                                       ? std::optional(OriginalsSinceBackup{*newest, *counted.books, counted.troubled})
                                       : std::nullopt);
    model->setOriginalsHeldNow(looks || counted.recorded ? std::optional(counted.troubled) : std::nullopt);
    model->recordDamagedBackups(counted.troubled.foundDamaged);
    // What the look found lost from the latest backup is told as a check's finding is, and
    // stays so once nothing here needs that copy any more.
    if (newest)
      model->noteLatestCopiesRead(*newest, counted.troubled.latestCopiesRead, counted.troubled.latestCopiesLost);
  }
  if (model->countSinceBackupAgain_) model->countOriginalsSinceBackup();
}

void AppModel::measureStorage() {
  if (!environment_) return;
  if (measuringStorage_) {
    measureStorageAgain_ = true;
    return;
  }
  measuringStorage_ = true;
  measureStorageAgain_ = false;
  QPointer<AppModel> self(this);
  const QString root = environment_->location().root;
  const LibraryRuns::Run run = environment_->runs().begin();
  [[maybe_unused]] auto measuring =
      QtConcurrent::run(WorkThreads::runs(), [self, root, run, between = environment_->betweenFiles(run)] {
        // A closing library isn't walked, and a close ends the walk at the next file; the answer
        // still comes, so that a later measure can start.
        StorageItems items;
        try {
          if (!run.stopped()) items = shell::storageItems(root, between);
        } catch (const preparation::Cancelled&) {
          items.clear();
        }
        postToMain(self, [root, items = std::move(items)](AppModel& model) {
          model.measuringStorage_ = false;
          // Figures of a library since closed tell nothing of the one open.
          if (!items.empty() && model.environment_ && model.environment_->location().root == root)
            model.setStorageItems(items);
          if (model.measureStorageAgain_) model.measureStorage();
        });
      });
}

qint64 AppModel::changesSinceBackup(const QDateTime& since) const {
  return environment_ ? changesSince(environment_->database(), since) : 0;
}

}  // namespace vesk::shell
