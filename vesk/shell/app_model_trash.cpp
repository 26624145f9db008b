#include "vesk/shell/app_model.h"

#include "vesk/database/database_connection.h"
#include "vesk/library/display_texts.h"
#include "vesk/library/missing_original.h"
#include "vesk/shell/backup_holdings.h"
#include "vesk/shell/export_outcome.h"
#include "vesk/shell/model_undo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <filesystem>

namespace vesk::shell {

namespace {

QString booksText(qsizetype n) { return library::countText(n, QStringLiteral("book"), QStringLiteral("books")); }

}  // namespace

std::optional<AppModel::TrashMove> AppModel::trashBooks(const QSet<QString>& ids) {
  std::vector<QString> taken;
  QString title;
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
  const bool written = save([&](DatabaseConnection& c) {
                         for (const auto& id : taken)
                           c.execute("UPDATE book SET trashed_at = ?, updated_at = ? WHERE id = ? AND trashed_at IS NULL",
                                     at, at, id);
                         journal(c, QStringLiteral("trash"), text);
                       }).has_value();
  if (!written) return std::nullopt;
  auto selection = selection_;
  for (const auto& id : taken) selection.remove(id);
  setSelection(std::move(selection));
  recordNotice(text, true);
  return TrashMove{taken, at};
}

// An emptied book keeps its trash time; it must not come back as if it were still in Trash.
std::vector<QString> AppModel::putBackBooks(const std::vector<QString>& ids, const std::optional<QDateTime>& expected) {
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
  auto state = std::make_shared<TrashMove>(*moved);
  QPointer<AppModel> self(this);
  ModelCommand::push(
      undo, n == 1 ? tr("Move to Trash") : tr("Move %n Books to Trash", nullptr, n),
      [self, state] {
        if (!self) return false;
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
  auto restored = putBackBooks(std::vector<QString>(ids.begin(), ids.end()), std::nullopt);
  if (restored.empty()) return;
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
  if (!library::ObjectStore::isObjectName(b->sourceSHA256.toStdString())) return std::nullopt;
  const QString path = QString::fromStdString(
      environment_->objects().url(library::ObjectStore::Kind::originals, b->sourceSHA256.toStdString()).string());
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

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
    if (const auto shown = book(bookId); shown && originalGone(*shown)) recordMissingOriginals({shown->sourceSHA256});
    const QString text = QStringLiteral("The original file isn’t on this computer.");
    setProblemAlert(text);
    announce(text);
    return;
  }
  if (services_.hooks.reveal) services_.hooks.reveal(QUrl::fromLocalFile(*path));
}

QString AppModel::exportName(const library::Book& book) {
  QString name = book.file.isEmpty() ? book.title + u'.' + book.format.toLower() : book.file;
  // The name comes from the book; keep it one plain name inside the chosen folder.
  name.remove(u'/');
  name.remove(QChar(u'\0'));
  while (name.startsWith(u'.')) name.remove(0, 1);
  if (name.trimmed().isEmpty()) name = QStringLiteral("Book");
  return name;
}

namespace {

// Whether the copy at `path` hashes to `sha256`; none where it can't be read back.
std::optional<bool> exportedWhole(const QString& path, const QString& sha256) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return std::nullopt;
  return QString::fromLatin1(hash.result().toHex()) == sha256;
}

}  // namespace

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
  std::vector<library::Book> chosen;
  for (const auto& b : books_)
    if (ids.contains(b.id)) chosen.push_back(b);
  if (chosen.empty() || !services_.hooks.chooseDestination) return;
  const QString message =
      chosen.size() == 1
          ? QStringLiteral("Choose where to put a copy of “") + chosen.front().title + QStringLiteral("”.")
          : QStringLiteral("Choose where to put copies of ") + QString::number(chosen.size()) +
                QStringLiteral(" originals.");
  const auto folder = services_.hooks.chooseDestination(QStringLiteral("Export"), message);
  if (!folder) return;
  ExportOutcome outcome;
  const QDateTime readFrom = now();
  std::vector<QString> gone, changed, readWhole;
  QSet<QString> troubled;  // originals known missing or damaged, whose whole copies may be had elsewhere
  QHash<QString, QString> titles;
  const QDir dir(*folder);
  for (const auto& b : chosen) {
    const auto source = originalPath(b.id);
    if (!source) {
      outcome.notHere.push_back(b.title);
      if (originalGone(b)) gone.push_back(b.sourceSHA256);
      troubled.insert(b.sourceSHA256);
      titles.insert(b.sourceSHA256, b.title);
      continue;
    }
    const QString name = exportName(b);
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    QString destination = dir.filePath(name);
    for (int n = 2; QFileInfo::exists(destination); ++n)
      destination = dir.filePath(stem + u' ' + QString::number(n) + (suffix.isEmpty() ? QString() : u'.' + suffix));
    QFile original(*source);
    if (!original.copy(destination)) {
      outcome.failed.emplace_back(b.title, original.errorString());
      continue;
    }
    QFile::setPermissions(destination, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    ++outcome.exported;
    // What the person keeps is read as a check reads the file: the catalog's last finding may be
    // older than the bytes (a file put back by hand since).
    const std::optional<bool> whole = exportedWhole(destination, b.sourceSHA256);
    if (whole == false) changed.push_back(b.sourceSHA256);
    else if (whole && (b.originalDamaged || b.originalMissing)) readWhole.push_back(b.sourceSHA256);
    // Its bytes are what is here: the person keeps that copy, so they are told it isn't whole.
    if (whole == false || (!whole && b.originalDamaged)) {
      outcome.damaged.push_back(b.title);
      troubled.insert(b.sourceSHA256);
      titles.insert(b.sourceSHA256, b.title);
    }
  }
  recordMissingOriginals(gone);
  if (environment_ && (!changed.empty() || !readWhole.empty())) {
    try {
      environment_->database().writer->write([&](DatabaseConnection& c) {
        for (const QString& sha : changed) library::recordOriginalReadDamaged(c, sha, readFrom);
        for (const QString& sha : readWhole) library::recordOriginalReadWhole(c, sha, readFrom);
      });
    } catch (const std::exception&) {
      // The catalog learns it at the next look or check; the person is told now.
    }
  }
  // Where they can be had whole, once every one of them has been looked for in the backups.
  if (!troubled.isEmpty() && originalsHeldNow_) {
    const OriginalsHeld held = originalsHeldNow_->of(troubled);
    if (held.count() == troubled.size()) outcome.remedy = originalsRemedySentence(held, titles, chosenFolderAmongKnown());
  }
  recordNotice(outcome.noticeText(), false);
  if (const auto alert = outcome.alertText()) setProblemAlert(*alert);
}

}  // namespace vesk::shell
