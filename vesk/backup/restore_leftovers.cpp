/*
 * Clears the store of objects that stopped runs left without a catalog row. Candidates come from
 * the restore's record and from the pending notes; one read of the catalog then collects the paths
 * its rows name, and candidates outside that set are deleted. Both sides are compared as plain
 * text, so they must spell a path alike.
 */
#include "vesk/backup/restore_leftovers.h"

#include "vesk/library/pending_object.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <set>

namespace vesk::backup {

std::vector<QString> unfinishedRestoreObjects(const QString& libraryRoot) {
  QFile file(QDir(libraryRoot).filePath(unfinishedRestoreName));
  if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024) return {};
  std::vector<QString> paths;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    const auto kind = library::ObjectStore::kindFromRawText(line.section(u'/', 0, 0).toStdString());
    // The name is all that follows the first slash: "packs/a/b" is tested as "a/b". Lines that
    // fail either test are dropped.
    if (kind && library::ObjectStore::isObjectName(line.section(u'/', 1).toStdString())) paths.push_back(line);
  }
  return paths;
}

void removeStrayObjects(const AppDatabase& database, const library::ObjectStore& objects) {
  const QString root = QString::fromStdString(objects.root().string());
  std::vector<QString> left = unfinishedRestoreObjects(root);
  const std::vector<library::PendingObject::Note> notes = library::PendingObject::notes(root);
  for (const library::PendingObject::Note& note : notes) left.push_back(note.object);
  // A record without a usable line still goes on, so that it is removed below.
  if (left.empty() && !QFile::exists(QDir(root).filePath(unfinishedRestoreName))) return;
  try {
    const std::set<QString> named = database.writer->read([](DatabaseConnection& c) {
      std::set<QString> all;
      for (const char* sql : {"SELECT 'originals/' || sha256 FROM original", "SELECT 'packs/' || pack_sha256 FROM edition",
                              "SELECT 'firmware/' || sha256 FROM firmware_backup"}) {
        const std::vector<QString> paths = c.fetchValues<QString>(sql);
        all.insert(paths.begin(), paths.end());
      }
      return all;
    });
    for (const QString& path : left) {
      if (named.contains(path)) continue;
      const auto kind = *library::ObjectStore::kindFromRawText(path.section(u'/', 0, 0).toStdString());
      // A path listed twice is already gone the second time, which is no error here.
      std::error_code ignored;
      std::filesystem::remove(objects.url(kind, path.section(u'/', 1).toStdString()), ignored);
    }
  } catch (...) {
    return;  // kept for the next opening
  }
  // Last, so that a pass stopped earlier finds its list again.
  QFile::remove(QDir(root).filePath(unfinishedRestoreName));
  for (const library::PendingObject::Note& note : notes) QFile::remove(note.file);
}

}  // namespace vesk::backup
