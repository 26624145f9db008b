#include "vesk/backup/unlisted_originals.h"

#include "vesk/backup/restore_leftovers.h"
#include "vesk/library/object_store.h"
#include "vesk/library/pending_object.h"

#include <QDir>

#include <set>

namespace vesk::backup {

std::vector<QString> unlistedOriginals(const QString& libraryRoot, DatabaseConnection& catalog) {
  const QString kind = QString::fromUtf8(library::ObjectStore::rawText(library::ObjectStore::Kind::originals));
  std::set<QString> stored;
  for (const QString& name : QDir(QDir(libraryRoot).filePath(kind)).entryList(QDir::Files | QDir::Hidden))
    if (library::ObjectStore::isObjectName(name.toStdString())) stored.insert(name);
  if (stored.empty()) return {};
  std::vector<QString> stray = unfinishedRestoreObjects(libraryRoot);
  for (const library::PendingObject::Note& note : library::PendingObject::notes(libraryRoot)) stray.push_back(note.object);
  for (const QString& path : stray)
    if (path.section(u'/', 0, 0) == kind) stored.erase(path.section(u'/', 1));
  if (catalog.tableExists("original"))
    for (const QString& sha : catalog.fetchValues<QString>("SELECT sha256 FROM original")) stored.erase(sha);
  return {stored.begin(), stored.end()};
}

std::optional<std::vector<QString>> unlistedOriginals(const QString& libraryRoot, const QString& catalogPath) {
  try {
    // Earlier versions are kept in rollback-journal mode: a read-only look makes no file beside them.
    DatabaseConnection catalog(catalogPath, DatabaseConnection::Access::readOnly, 0);
    // A copy that would open damaged in the catalog's place is no way out.
    if (catalog.fetchValues<QString>("PRAGMA quick_check") != std::vector<QString>{QStringLiteral("ok")})
      return std::nullopt;
    return unlistedOriginals(libraryRoot, catalog);
  } catch (const DatabaseError&) {
    return std::nullopt;
  }
}

}  // namespace vesk::backup
