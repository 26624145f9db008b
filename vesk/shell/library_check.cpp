#include "vesk/shell/library_check.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "vesk/backup/folder_backup.h"
#include "vesk/database/database_pool.h"

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("LibraryCheck", text); }

}  // namespace

LibraryCheckResult checkLibraryFiles(const AppDatabase& database, const library::ObjectStore& objects,
                                     const QDateTime& now, const std::optional<QString>& newestBackup,
                                     const preparation::CancelToken& stop) {
  LibraryCheckResult result;
  std::vector<QString> hashes;
  try {
    hashes = database.writer->read([](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT sha256 FROM original"); });
  } catch (const std::exception&) {
    result.catalogRead = false;
    return result;
  }
  result.checked = int(hashes.size());

  std::vector<QString> intact, missing;
  for (const QString& hash : hashes) {
    if (stop.isCancelled()) {
      result.stopped = true;
      return result;
    }
    std::error_code error;
    const auto file = objects.url(library::ObjectStore::Kind::originals, hash.toStdString());
    if (!std::filesystem::exists(file, error)) {
      missing.push_back(hash);
      continue;
    }
    try {
      objects.verify(library::ObjectStore::Kind::originals, hash.toStdString());
      intact.push_back(hash);
    } catch (const std::exception&) {
      ++result.damaged;
      result.damagedOriginals.push_back(hash);
    }
  }
  result.missing = int(missing.size());

  try {
    database.writer->write([&](DatabaseConnection& c) {
      for (const QString& hash : intact)
        c.execute("UPDATE original SET verified_at = ?, missing_at = NULL WHERE sha256 = ?", now, hash);
      for (const QString& hash : missing) c.execute("UPDATE original SET missing_at = ? WHERE sha256 = ?", now, hash);
    });
  } catch (const std::exception&) {
    // The dates stay as they were; what was found is still reported.
  }

  if (newestBackup) {
    result.backupChecked = true;
    try {
      backup::FolderBackup::verify(*newestBackup, [&](qint64, qint64) { stop.check(); });
    } catch (const backup::FolderBackup::Problem& problem) {
      result.backupProblem = problem.text();
    } catch (const preparation::Cancelled&) {
      result.backupChecked = false;
      result.stopped = true;
    }
  }
  return result;
}

std::optional<std::vector<QString>> absentOriginals(const AppDatabase& database, const library::ObjectStore& objects,
                                                    const preparation::CancelToken& stop) {
  std::vector<QString> hashes;
  try {
    hashes = database.writer->read(
        [](DatabaseConnection& c) { return c.fetchValues<QString>("SELECT sha256 FROM original WHERE missing_at IS NULL"); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::vector<QString> gone;
  for (const QString& hash : hashes) {
    if (stop.isCancelled()) return std::nullopt;
    std::error_code error;
    const auto file = objects.url(library::ObjectStore::Kind::originals, hash.toStdString());
    // Only a file known to be absent counts: a look that fails tells nothing.
    if (!std::filesystem::exists(file, error) && !error) gone.push_back(hash);
  }
  return gone;
}

QString libraryCheckMessage(const LibraryCheckResult& r) {
  if (!r.catalogRead) return tr("The check couldn’t run: the library’s catalog couldn’t be read. Nothing was changed.");
  if (r.damaged == 0 && r.missing == 0 && !r.backupProblem) {
    return (r.checked == 1 ? tr("The 1 original matches its fingerprint")
                           : tr("All %1 originals match their fingerprints").arg(r.checked)) +
           (r.backupChecked ? tr(", and the latest snapshot is whole") : QString()) + QStringLiteral(".");
  }
  QStringList sentences;
  if (r.damaged == 1) sentences << tr("1 original doesn’t match its fingerprint.");
  else if (r.damaged > 1) sentences << tr("%1 originals don’t match their fingerprints.").arg(r.damaged);
  if (r.missing == 1) sentences << tr("1 original is missing.");
  else if (r.missing > 1) sentences << tr("%1 originals are missing.").arg(r.missing);
  if (r.backupProblem) sentences << tr("The latest snapshot: %1").arg(*r.backupProblem);
  return sentences.join(QLatin1Char(' ')) +
         (r.damaged + r.missing == 1 ? tr(" Restore it from a backup.") : tr(" Restore them from a backup."));
}

std::optional<QSet<QString>> originalsInBackup(const QString& folder) {
  const auto manifest = backup::FolderBackup::manifest(folder);
  if (!manifest) return std::nullopt;
  const QString prefix = QStringLiteral("objects/") +
                         QString::fromLatin1(library::ObjectStore::rawText(library::ObjectStore::Kind::originals)) +
                         QLatin1Char('/');
  QSet<QString> held;
  for (const auto& entry : manifest->objects)
    if (entry.path.startsWith(prefix)) held.insert(entry.sha256);
  return held;
}

qint64 booksOutsideBackup(const library::LibrarySnapshot& snapshot, const QSet<QString>& held,
                          const QSet<QString>& absent) {
  qint64 outside = 0;
  for (const BookRecord& book : snapshot.books) {
    if (book.trashedAt) continue;
    const auto original = snapshot.originals.constFind(book.currentSource);
    // A missing original is no new book: the table says it is missing instead.
    if (original == snapshot.originals.cend() || original->missingAt || absent.contains(book.currentSource)) continue;
    if (!held.contains(book.currentSource)) ++outside;
  }
  return outside;
}

qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (__builtin_add_overflow(std::max<qint64>(a, 0), std::max<qint64>(b, 0), &sum)) return std::numeric_limits<qint64>::max();
  return sum;
}

qint64 folderSize(const QString& folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total = saturatingAdd(total, it.fileInfo().size());
  }
  return total;
}

std::vector<std::pair<QString, qint64>> storageItems(const QString& root) {
  const auto at = [&](const char* name) { return root + QLatin1Char('/') + QLatin1String(name); };
  const QFileInfo catalog(at("library.sqlite"));
  return {
      {tr("Originals"), folderSize(at("originals"))},
      {tr("Reader copies"), folderSize(at("packs"))},
      {tr("History"), saturatingAdd(folderSize(at("snapshots")), catalog.isFile() ? catalog.size() : 0)},
      {tr("Firmware recovery"), folderSize(at("firmware"))},
  };
}

qint64 changesSince(const AppDatabase& database, const QDateTime& since) {
  try {
    return database.writer->read([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT COUNT(*) FROM library_op WHERE at > ?", since).value_or(0);
    });
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vesk::shell
