/*
 * Recognises a backup destination by its bookmark's identity, its mark file or the library's
 * backups in it. mark() writes the id that find() and isFolder() later compare; find() starts from
 * the bookmark, while isFolder() judges a folder it is handed.
 */
#include "vesk/shell/backup_destination.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/folder_backup.h"
#include "vesk/import/folder_monitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesk::shell {

namespace {

// The mark is a few dozen bytes: anything else there is not one.
std::optional<QString> markIn(const QString& path) {
  // Nullopt means no readable mark; an empty file gives an empty string, which isFolder() still
  // counts as a mark, one that doesn't match.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.read(256)).trimmed();
}

}  // namespace

QString BackupDestination::markPath(const QString& folder) const {
  return QDir(folder).filePath(QStringLiteral(".vesk-destination-") + libraryID.id);
}

std::optional<QString> BackupDestination::find() const {
  using import::FolderMonitor;
  const bool keepsIdentity = FolderMonitor::keepsIdentity(bookmark);
  if (keepsIdentity)
    if (const auto chosen = FolderMonitor::resolve(bookmark)) return QString::fromStdString(chosen->string());
  const auto there = FolderMonitor::locate(bookmark);
  if (!there) return std::nullopt;
  const QString folder = QString::fromStdString(there->string());
  if (!id.isEmpty() && markIn(markPath(folder)) == id) return folder;
  // Backups settle it only for a bookmark without identity; otherwise a folder that failed both
  // tests above is refused even if it holds some.
  if (!keepsIdentity && !backup::FolderBackup::snapshots(folder, libraryID).empty()) return folder;
  return std::nullopt;
}

bool BackupDestination::isFolder(const QString& folder) const {
  // A mark names the one destination whose backups the folder holds; another's is another folder.
  if (const std::optional<QString> there = markIn(markPath(folder))) return !id.isEmpty() && *there == id;
  // Reached only without a readable mark. Both are needed: the right identity doesn't pass a
  // folder emptied of backups.
  return import::FolderMonitor::hasIdentity(bookmark, folder.toStdString()) &&
         !backup::FolderBackup::snapshots(folder, libraryID).empty();
}

void BackupDestination::mark(const QString& folder) const {
  const QString path = markPath(folder);
  if (id.isEmpty() || markIn(path) == id) return;
  try {
    backup::writeAtomically(path, id.toStdString());
  } catch (const backup::Failure&) {
  }
}

}  // namespace vesk::shell
