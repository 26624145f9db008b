/*
 * Moves books into and out of Trash, empties it, and copies originals to a folder the person
 * chooses. Trash is two times on the book’s row: trashed_at puts it in Trash and removed_at marks
 * it as emptied, after which it can’t be put back. Undo carries the time of its own move, so it
 * never reverses a later one. An export collects what it needs from the model first, then works on
 * another thread and posts progress and results back to the main one. Its id ties together the
 * running row, the stop token and the folder until it ends.
 */
#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/core/post_to_main.h"
#include "vesk/core/work_threads.h"
#include "vesk/shell/export_outcome.h"
#include "vesk/shell/originals_export.h"
#include "vesk/shell/model_undo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>

namespace vesk::shell {

namespace {

QString booksText(qsizetype n) { return library::countText(n, QStringLiteral("book"), QStringLiteral("books")); }

}  // namespace

// Takes only listed books that aren’t in Trash yet. Returns nothing when there are none or the
// write failed; otherwise the ids and the shared time, which an undo needs to recognise this very
// move.
std::optional<AppModel::TrashMove> AppModel::trashBooks(const QSet<QString>& ids) {
  std::vector<QString> taken;
  QString title;
  // The title ends up being that of the last match, which is enough because it is used only when
  // exactly one book was taken.
  for (const auto& b : books_) {
    if (ids.contains(b.id) && !b.trashed) {
      taken.push_back(b.id);
      title = b.title;
    }
  }
  if (taken.empty()) return std::nullopt;
  const QDateTime at = now();
  const QString text =
      taken.size() == 1
          ? QStringLiteral("“") + title +
                QStringLiteral("” moved to Trash. It comes off your readers at their next sync; its original and notes are kept.")
          : QString::number(taken.size()) +
                QStringLiteral(" books moved to Trash. They come off your readers at their next sync; originals and notes are kept.");
  // The model’s list may lag behind the database, so the statement checks trashed_at again. A book
  // trashed in the meantime keeps its earlier time, and an undo looking for this one leaves it
  // alone. The journal line is part of the same write and can’t exist without it.
  const bool written = save([&](DatabaseConnection& c) {
                         for (const auto& id : taken)
                           c.execute("UPDATE book SET trashed_at = ?, updated_at = ? WHERE id = ? AND trashed_at IS NULL",
                                     at, at, id);
                         journal(c, QStringLiteral("trash"), text);
                       }).has_value();
  if (!written) return std::nullopt;
  // Reached only after the write succeeded, so a failed one leaves the selection as it was.
  auto selection = selection_;
  for (const auto& id : taken) selection.remove(id);
  setSelection(std::move(selection));
  recordNotice(text, true);
  return TrashMove{taken, at};
}

// An emptied book keeps its trash time; it must not come back as if it were still in Trash.
std::vector<QString> AppModel::putBackBooks(const std::vector<QString>& ids, const std::optional<QDateTime>& expected) {
  // With an expected time only books trashed at exactly that moment come back; without one, any
  // book in Trash does. Say a book was trashed at 10:00, put back, and trashed again at 10:05:
  // undoing the first move looks for 10:00, changes no row and leaves the book in Trash.
  const QDateTime at = now();
  const auto restored = save([&](DatabaseConnection& c) {
                          std::vector<QString> back;
                          for (const auto& id : ids) {
                            const qint64 changed =
                                expected ? c.execute("UPDATE book SET trashed_at = NULL, updated_at = ? WHERE id = ? "
                                                     "AND trashed_at = ? AND removed_at IS NULL",
                                                     at, id, *expected)
                                         : c.execute("UPDATE book SET trashed_at = NULL, updated_at = ? WHERE id = ? "
                                                     "AND trashed_at IS NOT NULL AND removed_at IS NULL",
                                                     at, id);
                            // A row that no longer fits the conditions counts as zero changes and
                            // is left out of the result, so callers carry on with the books that
                            // really came back.
                            if (changed > 0) back.push_back(id);
                          }
                          if (!back.empty())
                            journal(c, QStringLiteral("put-back"),
                                    QStringLiteral("Put back ") + QString::number(back.size()) + QStringLiteral(" from Trash"));
                          return back;
                        }).value_or(std::vector<QString>{});
  if (!restored.empty()) {
    recordNotice(QStringLiteral("Restored from Trash, exactly as it was."), false);
  } else if (expected) {
    // Only a call with an expected time, one from undo or redo, explains an empty result here; a
    // plain request gets an empty list and no message from this branch.
    const QString text = QStringLiteral("Those books have changed since; nothing was undone.");
    setProblemAlert(text);
    announce(text);
  }
  return restored;
}

void AppModel::moveToTrash(const QSet<QString>& ids, QUndoStack* undo) {
  const auto moved = trashBooks(ids);
  if (!moved) return;
  const auto n = static_cast<int>(moved->taken.size());
  // Both callbacks share this state. Undo narrows it to the books that came back, and redo
  // replaces it with the new move and its new time, without which the next undo would look for a
  // time no row carries. The guarded pointer covers an undo stack that outlives the model.
  auto state = std::make_shared<TrashMove>(*moved);
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, n == 1 ? tr("Move to Trash") : tr("Move %n Books to Trash", nullptr, n),
      [self, state] {
        if (!self) return false;
        // If three books were moved and one has since been emptied from Trash, two come back, and
        // a later redo takes just those two.
        state->taken = self->putBackBooks(state->taken, state->at);
        if (state->taken.empty()) return false;
        // Back as they went: selected, so that Delete takes them again.
        self->setSelection(QSet<QString>(state->taken.begin(), state->taken.end()));
        return true;
      },
      [self, state] {
        if (!self) return false;
        const auto again = self->trashBooks(QSet<QString>(state->taken.begin(), state->taken.end()));
        if (!again) return false;
        *state = *again;
        return true;
      });
}

void AppModel::putBack(const QSet<QString>& ids, QUndoStack* undo) {
  // Books in Trash may have been put there at different times, so no single time is asked for.
  auto restored = putBackBooks(std::vector<QString>(ids.begin(), ids.end()), std::nullopt);
  if (restored.empty()) return;
  // The mirror of moveToTrash: here undo trashes and redo puts back. The time starts out empty
  // because only an undo, which always precedes a redo, supplies it.
  auto state = std::make_shared<TrashMove>(TrashMove{std::move(restored), {}});
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, tr("Put Back from Trash"),
      [self, state] {
        if (!self) return false;
        const auto moved = self->trashBooks(QSet<QString>(state->taken.begin(), state->taken.end()));
        if (!moved) return false;
        *state = *moved;
        return true;
      },
      [self, state] {
        if (!self) return false;
        state->taken = self->putBackBooks(state->taken, state->at);
        return !state->taken.empty();
      });
}

// Rows are marked, not deleted, and keep their trashed_at. The condition passes over a book that
// was put back since the list was made. No undo command is pushed for this.
void AppModel::emptyTrash() {
  const auto trashed = trashedBooks();
  if (trashed.empty()) return;
  const QDateTime at = now();
  save([&](DatabaseConnection& c) {
    for (const auto& b : trashed)
      c.execute("UPDATE book SET removed_at = ?, updated_at = ? WHERE id = ? AND trashed_at IS NOT NULL", at, at, b.id);
    journal(c, QStringLiteral("empty-trash"), QStringLiteral("Emptied Trash: ") + booksText(trashed.size()));
  });
}

std::optional<QString> AppModel::originalPath(const QString& bookId) const {
  if (!environment_) return std::nullopt;
  const auto b = book(bookId);
  if (!b || b->sourceSHA256.isEmpty()) return std::nullopt;
  // The hash becomes part of a path, so one that isn’t a well-formed object name is turned away
  // before any path is built from it.
  if (!library::ObjectStore::isObjectName(b->sourceSHA256.toStdString())) return std::nullopt;
  const QString path = QString::fromStdString(
      environment_->objects().url(library::ObjectStore::Kind::originals, b->sourceSHA256.toStdString()).string());
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

// True only when the file system clearly answers that nothing is there. A lookup that fails, for
// instance in a folder that can’t be read, sets the error and counts as not gone, so trouble with
// the disk isn’t recorded as a missing original.
bool AppModel::originalGone(const library::Book& book) const {
  if (!environment_ || !library::ObjectStore::isObjectName(book.sourceSHA256.toStdString())) return false;
  std::error_code error;
  const bool there = std::filesystem::exists(
      environment_->objects().url(library::ObjectStore::Kind::originals, book.sourceSHA256.toStdString()), error);
  return !there && !error;
}

void AppModel::recordMissingOriginals(const std::vector<QString>& sha256s) {
  if (!environment_ || sha256s.empty()) return;
  const QDateTime at = now();
  // Written without save(), so a failure here raises no alert and doesn’t interrupt what the
  // person asked for.
  try {
    environment_->database().writer->write([&](DatabaseConnection& c) {
      for (const QString& sha : sha256s) library::recordMissingOriginal(c, sha, at);
    });
  } catch (const std::exception&) {
  }
}

void AppModel::showOriginalInFiles(const QString& bookId) {
  const auto path = originalPath(bookId);
  if (!path) {
    // A missing path has other causes too, such as an unknown book or a malformed hash. Only an
    // original confirmed as absent is recorded, while the person gets the same message in every
    // case.
    if (const auto shown = book(bookId); shown && originalGone(*shown)) recordMissingOriginals({shown->sourceSHA256});
    const QString text = QStringLiteral("The original file isn’t on this computer.");
    setProblemAlert(text);
    announce(text);
    return;
  }
  if (services_.hooks.reveal) services_.hooks.reveal(QUrl::fromLocalFile(*path));
}

QString AppModel::exportName(const library::Book& book) {
  // A book without a file name gets one from its title and format: “Emma” and “EPUB” give
  // “Emma.epub”.
  QString name = book.file.isEmpty() ? book.title + u'.' + book.format.toLower() : book.file;
  // The name comes from the book; keep it one plain name inside the chosen folder.
  name.remove(u'/');
  name.remove(QChar(u'\0'));
  while (name.startsWith(u'.')) name.remove(0, 1);
  if (name.trimmed().isEmpty()) name = QStringLiteral("Book");
  return name;
}

// The name to tell the chosen backup folder apart by, or an empty string when no other folder is
// known. A failed read leaves the list of others empty and so ends the same way.
QString AppModel::chosenFolderAmongKnown() const {
  if (!environment_ || !backupDestination_ || !backupFolder_) return {};
  QStringList others;
  try {
    const BackupHoldings known =
        environment_->database().writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); });
    for (const BackupHoldings::Folder& f : known.folders)
      if (f.id != backupDestination_->id) others << f.displayPath;
  } catch (const std::exception&) {
  }
  if (others.isEmpty()) return {};
  return folderNameAmong(*backupFolder_, others);
}

void AppModel::exportOriginals(const QSet<QString>& ids) {
  // Asked for before the opening's listing of the chosen folder came: listed now, as the export
  // looks through its backups for what it can't give out whole.
  if (backupsUnlisted_) loadBackupDestination();
  // Everything the export needs is copied into the items here, since the worker must not reach
  // into the model’s lists.
  std::vector<OriginalsExport::Item> items;
  for (const auto& b : books_) {
    if (!ids.contains(b.id)) continue;
    OriginalsExport::Item item{b.title, b.sourceSHA256, exportName(b), {}, b.originalDamaged, b.originalMissing};
    if (snapshot_)
      if (const auto original = snapshot_->originals.constFind(b.sourceSHA256); original != snapshot_->originals.cend())
        item.size = original->size;
    // Only where its file is: whether it is there is looked at by the export, off this thread.
    if (environment_ && library::ObjectStore::isObjectName(b.sourceSHA256.toStdString()))
      item.source = QString::fromStdString(
          environment_->objects().url(library::ObjectStore::Kind::originals, b.sourceSHA256.toStdString()).string());
    items.push_back(std::move(item));
  }
  if (items.empty() || !services_.hooks.chooseDestination) return;
  const QString message =
      items.size() == 1
          ? QStringLiteral("Choose where to put a copy of “") + items.front().title + QStringLiteral("”.")
          : QStringLiteral("Choose where to put copies of ") + QString::number(items.size()) +
                QStringLiteral(" originals.");
  const auto folder = services_.hooks.chooseDestination(QStringLiteral("Export"), message);
  // Backing out of the choice leaves nothing to clean up, because the row, the token and the
  // folder are registered only after it.
  if (!folder) return;

  library::ActivityJob shown;
  shown.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  shown.title = OriginalsExport::activityTitle(items);
  shown.running = true;
  if (items.size() == 1) shown.bookTitle = items.front().title;
  auto running = exportsRunning_;
  running.push_back(shown);
  setExportsRunning(std::move(running));
  // One copy stays in the model for stopExport and another goes to the worker; this relies on
  // copies of a token sharing their state.
  preparation::CancelToken stop;
  exportStops_.insert(shown.id, stop);

  // Where the originals it can't give out whole can be had again: what the last look found, or a
  // look of the export's own, through the folders as they are known now, for those it finds changed.
  ExportLook look;
  // Taken before the first file is read and used to date all the findings recorded later, so none
  // claims to be newer than the reading behind it.
  look.readFrom = now();
  look.known = originalsHeldNow_;
  // With neither a chosen backup folder nor an earlier look, nothing is searched afterwards and
  // the outcome carries no advice on where to get the originals.
  look.asked = backupDestination_.has_value() || originalsHeldNow_.has_value();
  {
    const std::vector<backup::FolderBackup::Snapshot> complete = completeBackups();
    const std::optional<QString> newest = complete.empty() ? std::nullopt : std::optional(complete.front().url);
    // Either source is enough to count the newest backup as damaged. It is added to a local copy,
    // so the model’s own set stays unchanged.
    const bool newestDamaged = latestSnapshotDamage().has_value() || (newest && damagedBackups_.contains(*newest));
    QSet<QString> damaged = damagedBackups_;
    if (newestDamaged && newest) damaged.insert(*newest);
    look.folder = FolderLook{backupDestination_, backupFolder_.value_or(QString()),
                             backupDestination_ && backupFolderFound_, backupSnapshots_, nullptr};
    // The list of held originals is used only if it belongs to the newest backup, not an older
    // one. A damaged newest backup still passes on its list for the folder look, but isn’t offered
    // as the latest holdings.
    if (newest && backupOriginals_ && backupOriginals_->first == *newest) {
      look.folder.newestHolds = backupOriginals_;
      if (!newestDamaged) look.latest = backupOriginals_->second;
    }
    look.trust = BackupTrust{damaged, backupCopies_, false};
  }

  exportFolders_.insert(shown.id, *folder);
  // Without a library there is no run to join, so the copying happens right here with no progress
  // and no way to stop, and the row ends before this returns.
  if (!environment_) {
    finishExport(shown.id, OriginalsExport::run(items, *folder, {}, {}), std::nullopt);
    return;
  }
  QPointer<AppModel> self(this);
  auto environment = environment_;
  // A quit stops the export at its next piece of a file, as it does every run on the library.
  auto run = environment->runs().begin();
  // The returned future can be dropped, as destroying it neither waits for the task nor cancels
  // it. Results travel by postToMain instead, through a guarded pointer because the model may go
  // first.
  [[maybe_unused]] auto working = QtConcurrent::run(
      WorkThreads::runs(), [self, environment, items = std::move(items), folder = *folder, id = shown.id, stop,
                            look = std::move(look), run = std::move(run)]() mutable {
        // The library goes before the run ends: its last owner is then the main thread.
        const auto letGo = qScopeGuard([&] { environment.reset(); });
        const std::function<void()> between = environment->betweenFiles(run);
        // Folds two reasons into one answer: the library’s run ending, which arrives as an
        // exception, and the person’s own stop. They are told apart afterwards by run.stopped():
        // the first drops the export without a word, the second still finishes with a “Stopped”
        // entry.
        const auto stopped = [&] {
          try {
            between();
          } catch (const preparation::Cancelled&) {
            return true;
          }
          return stop.isCancelled();
        };
        // Told as it moves on by a hundredth, the share the row shows, and no more than a few times
        // a second: each telling redraws the row on the main thread.
        int told = -1;
        std::optional<Clock::Duration> toldAt;
        const auto progress = [&](qint64 done, qint64 total) {
          // Whole hundredths, rounded down: 37 of 200 gives 18. A total of zero gives 0 instead of
          // a division by zero, and since the last told value starts at -1, that first 0 is
          // reported too.
          const int now = total > 0 ? int(done * 100 / total) : 0;
          if (now == told) return;
          const Clock::Duration at = environment->clock()->monotonic();
          // A value held back for time isn’t remembered as told, so the same hundredth can still
          // be reported once 250 milliseconds have passed. 100 is let through regardless, or the
          // row could end short of it.
          if (toldAt && at - *toldAt < std::chrono::milliseconds(250) && now < 100) return;
          told = now;
          toldAt = at;
          postToMain(self, [id, share = now / 100.0](AppModel& model) { model.reportExportProgress(id, share); });
        };
        // Ended with the library: nothing is told, and its line goes.
        const auto dropped = [&] {
          postToMain(self, [id](AppModel& model) {
            model.exportStops_.remove(id);
            model.exportFolders_.remove(id);
            auto running = model.exportsRunning_;
            std::erase_if(running, [&](const library::ActivityJob& job) { return job.id == id; });
            model.setExportsRunning(std::move(running));
          });
        };
        OriginalsExport::Result result = OriginalsExport::run(items, folder, progress, stopped);
        // Has to come before the write below, as a run cut off by the library’s closing records
        // nothing and only clears its registrations.
        if (run.stopped()) return dropped();
        const AppDatabase& database = environment->database();
        try {
          database.writer->write([&](DatabaseConnection& c) {
            for (const QString& sha : result.gone) library::recordMissingOriginal(c, sha, look.readFrom);
            for (const QString& sha : result.changed)
              library::recordOriginalReadDamaged(
                  c, sha, look.readFrom,
                  result.changedLooks.contains(sha) ? std::optional(result.changedLooks.value(sha)) : std::nullopt);
            // Followed by the look until it is whole or has stood still for long.
            for (const QString& sha : result.incomplete) library::recordOriginalGone(c, sha, look.readFrom);
            for (const QString& sha : result.readWhole) library::recordOriginalReadWhole(c, sha, look.readFrom);
          });
        } catch (const std::exception&) {
          // The catalog learns it at the next look or check; the person is told now.
        }
        // Once every one of them has been looked for in the backups: a file this export found
        // changed is one the last look didn't ask about.
        std::optional<OriginalsHeld> held;
        if (!result.troubled.isEmpty() && look.asked) {
          // The earlier look is reused only if it covers every troubled original. If it knows two
          // of three, all three are looked for afresh.
          if (look.known && look.known->of(result.troubled).count() == result.troubled.size())
            held = look.known->of(result.troubled);
          else
            held = whereOriginalsAre(database, result.troubled, look.folder, look.latest, look.trust, run.token());
          // Checked again because the look takes time and the run may have ended during it,
          // leaving an answer that can’t be relied on.
          if (run.stopped()) return dropped();
        }
        postToMain(self, [id, result = std::move(result), held = std::move(held)](AppModel& model) mutable {
          model.finishExport(id, std::move(result), held);
        });
      });
}

// The list is copied, changed and set as a whole. If the export has already ended, no job matches
// and nothing is altered.
void AppModel::reportExportProgress(const QString& id, double share) {
  auto running = exportsRunning_;
  for (library::ActivityJob& job : running)
    if (job.id == id) job.progress = share;
  setExportsRunning(std::move(running));
}

// Only raises the flag. The row stays until the worker notices and finishExport runs; an id that
// has already ended is ignored.
void AppModel::stopExport(const QString& id) {
  if (const auto stop = exportStops_.constFind(id); stop != exportStops_.cend()) stop->cancel();
}

void AppModel::finishExport(const QString& id, OriginalsExport::Result result, const std::optional<OriginalsHeld>& held) {
  exportStops_.remove(id);
  auto running = exportsRunning_;
  std::erase_if(running, [&](const library::ActivityJob& job) { return job.id == id; });
  setExportsRunning(std::move(running));
  learnOriginalsRead(QSet<QString>(result.readWhole.begin(), result.readWhole.end()),
                     QSet<QString>(result.incomplete.begin(), result.incomplete.end()));
  ExportOutcome& outcome = result.outcome;
  // Advice is added only when it speaks for every troubled original. This must come before the
  // lines below, which read the outcome for the entry, the notice and the alert.
  if (held && held->count() == result.troubled.size())
    outcome.remedy = originalsRemedySentence(*held, result.titles, chosenFolderAmongKnown());
  // Taking the folder also removes it from the map, the last trace of the running export.
  recordEndedExport(id, outcome, result.stopped, exportFolders_.take(id));
  recordNotice(result.stopped ? OriginalsExport::stoppedText(outcome.exported, outcome.asked) : outcome.noticeText(),
               false);
  if (const auto alert = outcome.alert()) {
    // The books are set before the text, so whatever reads the alert once its text appears finds
    // the right ones. Setting none clears those of an earlier alert.
    setProblemAlertBooks(alert->books.empty() ? std::nullopt : std::optional(AlertBooks{alert->text, alert->books}));
    setProblemAlert(alert->text);
  }
}

void AppModel::recordEndedExport(const QString& id, const ExportOutcome& outcome, bool stopped, const QString& folder) {
  library::ActivityEntry entry;
  entry.id = QUuid(id);
  entry.title = outcome.activityTitle();
  QStringList detail;
  // A stop outranks a halt, and a halt outranks single books left out, so the entry gives one main
  // reason. Mismatched fingerprints are mentioned in every case. With 2 left out and 1 damaged the
  // detail reads “2 couldn’t be copied · 1 doesn’t match its fingerprint”, then the folder and the
  // time.
  if (stopped) {
    entry.status = library::CopyStatus::library;
    detail << QStringLiteral("Stopped");
  } else if (outcome.halt) {
    entry.status = library::CopyStatus::attention;
    detail << outcome.haltText();
  } else if (outcome.leftOut() > 0 || !outcome.damaged.empty()) {
    entry.status = library::CopyStatus::attention;
  }
  if (!stopped && !outcome.halt && outcome.leftOut() > 0)
    detail << QString::number(outcome.leftOut()) + QStringLiteral(" couldn’t be copied");
  if (!outcome.damaged.empty())
    detail << (outcome.damaged.size() == 1 ? QStringLiteral("1 doesn’t match its fingerprint")
                                           : QString::number(outcome.damaged.size()) +
                                                 QStringLiteral(" don’t match their fingerprints"));
  if (!folder.isEmpty()) detail << QDir::toNativeSeparators(QDir::cleanPath(folder));
  const QDateTime at = now();
  detail << library::timeText(at.toLocalTime().time(), QLocale());
  entry.detail = detail.join(QStringLiteral(" · "));
  // The new entry goes first and earlier ones follow until there are 20, so with 20 already held
  // the oldest drops off.
  std::vector<EndedExport> ended{{at, std::move(entry)}};
  // As many as the history of preparations shows.
  for (const EndedExport& earlier : exportsEnded_)
    if (ended.size() < 20) ended.push_back(earlier);
  setExportsEnded(std::move(ended));
}

}  // namespace vesk::shell
