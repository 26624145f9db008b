/*
 * Keeps dated copies of the SQLite catalog in a folder and puts one back when asked. Taking one
 * copies the catalog under a temporary name, renames it into place, writes a JSON sidecar and then
 * thins out the older ones. The folder itself is the only record: listing reads it afresh, and
 * both pruning and the check whether one is due work from that listing. Restoring holds the
 * library lock, readies a copy beside the live catalog, links the old files into a separate folder
 * and only then swaps the new one in by rename.
 */
#include "vesk/backup/catalog_revisions.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/catalog_copy.h"
#include "vesk/backup/stamp_formatter.h"
#include "vesk/database/date_text.h"
#include "vesk/library/library_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::backup {

namespace {

using Json = nlohmann::json;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

bool exists(const QString& path) {
  struct stat info {};
  return ::lstat(encoded(path).constData(), &info) == 0;
}

QDateTime wholeSeconds(const QDateTime& date) {
  return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), QTimeZone::utc());
}

QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()); }

// The path must end in “.sqlite”, since its last seven characters are cut to find the sidecar.
// Stopped between the two removals, it leaves a lone “.json”, which the listing skips and
// freeRevisionPath treats as a name in use.
void removeRevisionFiles(const QString& sqlitePath) {
  QFile::remove(sqlitePath);
  QFile::remove(sqlitePath.chopped(int(QStringLiteral(".sqlite").size())) + QStringLiteral(".json"));
}

// Each field falls back by itself, so one bad value in the sidecar doesn't cost the others: the
// date falls back to the file's modification time, the reason to an empty string, the count to the
// copy's own rows.
CatalogRevisions::Revision readRevision(const QString& sqlitePath) {
  CatalogRevisions::Revision revision;
  revision.url = sqlitePath;
  Json sidecar = Json::object();
  QFile file(sqlitePath.chopped(int(QStringLiteral(".sqlite").size())) + QStringLiteral(".json"));
  if (file.size() <= 64 * 1024 && file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_object()) sidecar = std::move(parsed);
  }
  std::optional<QDateTime> taken;
  if (auto it = sidecar.find("taken"); it != sidecar.end() && it->is_string())
    taken = parseInternetDate(QString::fromStdString(it->get<std::string>()));
  if (!taken) {
    const QDateTime modified = QFileInfo(sqlitePath).lastModified().toUTC();
    if (modified.isValid()) taken = modified;
  }
  revision.taken = taken.value_or(distantPast());
  if (auto it = sidecar.find("reason"); it != sidecar.end() && it->is_string())
    revision.reason = QString::fromStdString(it->get<std::string>());
  if (auto it = sidecar.find("books"); it != sidecar.end() && it->is_number_integer()) {
    revision.books = it->get<qint64>();
  } else {
    // A run stopped between putting the copy in place and writing its sidecar: the copy itself
    // still says how many books it holds.
    try {
      DatabaseConnection copy(sqlitePath, DatabaseConnection::Access::readOnly, 0);
      if (copy.tableExists("book"))
        revision.books = copy.fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE removed_at IS NULL").value_or(0);
    } catch (const DatabaseError&) {
      // Not a readable copy: no books to speak of.
    }
  }
  return revision;
}

// "<stamp>.sqlite", or "<stamp>-2.sqlite" and on when a revision of the same
// second is there: a second revision never overwrites the first.
QString freeRevisionPath(const QString& folder, const QDateTime& at) {
  const QDir dir(folder);
  const QString stamp = stampText(at);
  QString name = stamp;
  // Both names must be free: a “.json” without its copy would otherwise be overwritten by the new
  // sidecar. With “2025-03-01 09.30.00” in use the loop tries “-2”, then “-3”.
  for (int n = 2; exists(dir.filePath(name + QStringLiteral(".sqlite"))) ||
                  exists(dir.filePath(name + QStringLiteral(".json")));
       ++n)
    name = stamp + u'-' + QString::number(n);
  return dir.filePath(name + QStringLiteral(".sqlite"));
}

// Sets aside one catalog file by linking it into `aside`; the live name stays.
int setAside(const QString& from, const QString& to) {
  // Returns 0 or an errno value. Errors that linksUnsupported doesn't recognise go back as they
  // are; only the others get the copy below.
  const int error = hardLink(from, to);
  if (error == 0) return 0;
  if (!linksUnsupported(error)) return error;
  // A file system without hard links: a copy serves, never over an existing file.
  if (exists(to)) return EEXIST;
  return QFile::copy(from, to) ? 0 : EIO;
}

}  // namespace

CatalogRevisions::CatalogRevisions(AppDatabase database, QString folder, Clock& clock, qint64 keep)
    : database_(std::move(database)), folder_(std::move(folder)), clock_(&clock), keep_(keep) {}

QString CatalogRevisions::folderIn(const QString& libraryRoot) { return QDir(libraryRoot).filePath(folderName); }

CatalogRevisions::Revision CatalogRevisions::take(const QString& reason, const QDateTime& at) const {
  return take(*database_.writer, folder_, reason, at, keep_);
}

CatalogRevisions::Revision CatalogRevisions::take(DatabasePool& pool, const QString& folder, const QString& reason,
                                                  const QDateTime& at, qint64 keep) {
  // One revision at a time in this process (the library lock keeps others out),
  // so the free name chosen below stays free until it is used.
  static std::mutex taking;
  const std::lock_guard lock(taking);
  makeFolders(folder);
  const QString path = freeRevisionPath(folder, at);
  // Written aside and renamed in, so that a revision is never half a copy.
  const QString partial = path + QStringLiteral(".partial");
  QFile::remove(partial);
  // SQLite would take a stale journal of this name for the new file's own and could roll it back
  // into the copy.
  QFile::remove(partial + QStringLiteral("-journal"));
  Revision revision{path, wholeSeconds(at), reason, 0};
  try {
    auto copy = copyCatalog(pool, partial);
    // Counted in the copy, not in the live catalog, so the number fits what the revision holds
    // even if books are added meanwhile.
    if (copy->tableExists("book"))
      revision.books = copy->fetchValue<qint64>("SELECT COUNT(*) FROM book WHERE removed_at IS NULL").value_or(0);
    closeCatalogFile(std::move(copy), partial);
    // Both names are in one folder, so the rename is a single step: the listing sees no “.sqlite”
    // name until the copy is whole.
    if (::rename(encoded(partial).constData(), encoded(path).constData()) != 0)
      throw Failure::fromErrno(QStringLiteral("Couldn’t save the earlier version"), path, errno);
  } catch (...) {
    QFile::remove(partial);
    throw;
  }
  const Json sidecar = {{"books", revision.books},
                        {"reason", reason.toStdString()},
                        {"taken", internetDateText(at).toStdString()}};
  // Written after the rename: a stop in between leaves a copy without a sidecar, which
  // readRevision can still describe, rather than a sidecar without a copy.
  writeAtomically(path.chopped(int(QStringLiteral(".sqlite").size())) + QStringLiteral(".json"), sidecar.dump());
  syncPath(folder);
  prune(folder, keep);
  return revision;
}

void CatalogRevisions::takeIfDue(const QString& reason, double everySeconds) const noexcept {
  try {
    const QDateTime now = clock_->now();
    // The loop doesn't stop at the first revision: one dated ahead of now sorts first and would
    // hide a recent one behind it. With 3600 seconds, one taken 3599 seconds ago stops the take
    // and one taken exactly 3600 ago doesn't.
    for (const Revision& revision : revisions()) {
      const double elapsed = double(revision.taken.msecsTo(now)) / 1000.0;
      if (elapsed >= 0 && elapsed < everySeconds) return;
    }
    take(reason, clock_->now());
  } catch (...) {
    // A revision that can't be taken now is taken at the next chance.
  }
}

std::vector<CatalogRevisions::Revision> CatalogRevisions::revisions(const QString& folder) {
  std::vector<Revision> list;
  try {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
      if (name.endsWith(QStringLiteral(".sqlite"))) list.push_back(readRevision(dir.filePath(name)));
    }
  } catch (...) {
    return {};
  }
  // Within one second the later revision has the longer or greater "-<n>" name.
  std::stable_sort(list.begin(), list.end(), [](const Revision& a, const Revision& b) {
    if (a.taken != b.taken) return a.taken > b.taken;
    // Length is compared first so that “-10” counts as later than “-9”, which plain text order
    // would reverse.
    return a.url.size() != b.url.size() ? a.url.size() > b.url.size() : a.url > b.url;
  });
  return list;
}

void CatalogRevisions::prune(const QString& folder, qint64 keep) {
  const std::vector<Revision> list = revisions(folder);
  const std::size_t kept = std::size_t(std::max<qint64>(keep, 1));
  std::set<QString> days;
  // The list is newest first, so the first revision of a day met here is the one that stays. The
  // days of the `kept` newest aren't entered: with 50 on one day and 48 kept, index 48 stays as
  // the newest of the rest and index 49 goes.
  for (std::size_t i = kept; i < list.size(); ++i) {
    if (!days.insert(stampText(list[i].taken).left(10)).second) removeRevisionFiles(list[i].url);
  }
}

void CatalogRevisions::restore(const QString& revisionPath, const library::LibraryLocation& location,
                               const QDateTime& now) {
  std::optional<library::LibraryLock> lock;
  try {
    lock.emplace(location.root);
  } catch (const library::LibraryLock::Problem& problem) {
    if (problem.kind == library::LibraryLock::Problem::Kind::inUse)
      throw Failure(QStringLiteral("Another copy of vesk has the library open"));
    throw Failure::fromErrno(QStringLiteral("Couldn’t lock the library folder"), location.root, problem.errnoValue);
  }
  const QDir root(location.root);
  const QString live = root.filePath(QLatin1StringView(AppDatabase::fileName));
  const QString incoming = live + QStringLiteral(".restoring");
  QFile::remove(incoming);
  QFile::remove(incoming + QStringLiteral("-journal"));

  // The revision is made ready beside the catalog first: nothing is set aside
  // until a sound copy can take its place.
  try {
    if (!QFile::copy(revisionPath, incoming))
      throw Failure(QStringLiteral("Couldn’t copy the earlier version “%1”").arg(QFileInfo(revisionPath).fileName()));
    auto copy = openCatalogFile(incoming);
    copy->executeScript("BEGIN IMMEDIATE");
    try {
      // Removals still open in the revision are closed as of `now`; those already cleared keep
      // their date. A revision from before the table existed has nothing to close.
      if (copy->tableExists("reader_removal"))
        copy->execute("UPDATE reader_removal SET cleared_at = ? WHERE cleared_at IS NULL", dateText(now));
      copy->executeScript("COMMIT");
    } catch (...) {
      copy->executeScript("ROLLBACK");
      throw;
    }
    closeCatalogFile(std::move(copy), incoming);
  } catch (...) {
    QFile::remove(incoming);
    throw;
  }

  const QString aside = root.filePath(QStringLiteral("damaged-") + stampText(now));
  // mkdir fails when the folder is already there, so files set aside earlier are never mixed with
  // these.
  if (::mkdir(encoded(aside).constData(), 0755) != 0) {
    // Saved first, because removing the file may change errno.
    const int error = errno;
    QFile::remove(incoming);
    throw Failure::fromErrno(QStringLiteral("Couldn’t set the catalog aside in"), aside, error);
  }
  const QString name = QLatin1StringView(AppDatabase::fileName);
  const QString logs[] = {name + QStringLiteral("-wal"), name + QStringLiteral("-shm")};
  std::vector<QString> removedLogs;
  // Undoes the only change made to the live names before the rename: the catalog's own name is
  // never unlinked, so just the logs need linking back. Results are ignored, as the first failure
  // is already on its way to the caller.
  auto putLogsBack = [&] {
    for (const QString& log : removedLogs) setAside(QDir(aside).filePath(log), root.filePath(log));
  };
  try {
    for (const QString& file : {name, logs[0], logs[1]}) {
      if (!exists(root.filePath(file))) continue;
      if (const int error = setAside(root.filePath(file), QDir(aside).filePath(file)); error != 0)
        throw Failure::fromErrno(QStringLiteral("Couldn’t set the catalog aside"), root.filePath(file), error);
    }
    syncPath(aside);
    // The new catalog must never meet the old one's log.
    for (const QString& log : logs) {
      if (!exists(root.filePath(log))) continue;
      if (::unlink(encoded(root.filePath(log)).constData()) != 0)
        throw Failure::fromErrno(QStringLiteral("Couldn’t set the catalog aside"), root.filePath(log), errno);
      removedLogs.push_back(log);
    }
    // Replaces the catalog in one step: its name points to the old file or the new, never to
    // nothing.
    if (::rename(encoded(incoming).constData(), encoded(live).constData()) != 0)
      throw Failure::fromErrno(QStringLiteral("Couldn’t put the earlier version in place"), live, errno);
  } catch (...) {
    putLogsBack();
    QFile::remove(incoming);
    throw;
  }
  syncPath(location.root);
}

void CatalogRevisions::removeUnfinished(const QString& folder) {
  const QDir dir(folder);
  // Finished revisions end in “.sqlite” or “.json”, so none of these patterns matches one.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
    if (name.endsWith(QStringLiteral(".partial")) || name.endsWith(QStringLiteral(".partial-journal")) ||
        (name.contains(QStringLiteral(".json.")) && name.endsWith(QStringLiteral(".tmp"))))
      QFile::remove(dir.filePath(name));
}

}  // namespace vesk::backup
