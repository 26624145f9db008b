#include "vesk/import/monitoring_snapshot.h"

#include "vesk/database/monitored_file_record.h"
#include "vesk/database/monitored_folder_record.h"

#include <QDir>
#include <QStringList>

#include <set>

namespace vesk::import {

MonitoringSnapshot MonitoringSnapshot::load(DatabaseConnection& c) {
  const auto folderRows = c.fetchAll<MonitoredFolderRecord>("SELECT * FROM monitored_folder ORDER BY created_at");
  const auto fileRows = c.fetchAll<MonitoredFileRecord>();
  const auto preparingList =
      c.fetchValues<QString>("SELECT file_id FROM monitored_candidate WHERE state = 'preparing'");
  const std::set<QString> preparing(preparingList.begin(), preparingList.end());
  std::map<QString, QDateTime> updates;
  c.forEachRow(
      "SELECT book_id, MAX(at) AS at FROM source_transition WHERE origin = 'monitor' GROUP BY book_id",
      [&](const SqlStatement& row) {
        if (auto at = ColumnCoding<QDateTime>::decode(row.value(1))) updates[row.text(0)] = *at;
      });

  MonitoringSnapshot snapshot;
  std::map<QString, QString> paths;
  for (const MonitoredFolderRecord& f : folderRows) {
    Folder folder{f.id, f.displayPath, f.enabled, f.recursive, f.lastScan, f.lastError, 0, 0};
    for (const MonitoredFileRecord& file : fileRows) {
      if (file.folderId != f.id) continue;
      if (file.role == MonitoredFileRecord::Role::follow) ++folder.followed;
      if (file.error) ++folder.attention;
    }
    snapshot.folders.push_back(std::move(folder));
    paths[f.id] = f.displayPath;
  }

  for (const MonitoredFileRecord& row : fileRows) {
    const bool standsForBook =
        row.role == MonitoredFileRecord::Role::follow || row.role == MonitoredFileRecord::Role::suppressed;
    const auto folder = paths.find(row.folderId);
    if (!standsForBook || !row.bookId || folder == paths.end()) continue;
    File file;
    file.id = row.id;
    file.folderID = row.folderId;
    file.url = QUrl::fromLocalFile(QDir(folder->second).filePath(row.path));
    file.missing = row.missingAt.has_value();
    file.error = row.error;
    file.preparing = preparing.contains(row.id);
    if (const auto update = updates.find(*row.bookId); update != updates.end()) file.lastUpdate = update->second;
    // A later row for the same book stands.
    snapshot.files[*row.bookId] = std::move(file);
  }
  return snapshot;
}

QString MonitoringSnapshot::Folder::note(const QDateTime& now, const library::Calendar& calendar) const {
  if (error) return *error;
  if (!enabled) return QStringLiteral("Paused. Its books stay in your library.");
  QStringList parts;
  parts << QString::number(followed) + (followed == 1 ? QStringLiteral(" book") : QStringLiteral(" books")) +
               QStringLiteral(" followed");
  if (attention > 0)
    parts << QString::number(attention) + (attention == 1 ? QStringLiteral(" needs") : QStringLiteral(" need")) +
                 QStringLiteral(" attention");
  parts << (lastScan ? QStringLiteral("scanned ") + library::relativeDayText(*lastScan, now, calendar)
                     : QStringLiteral("not scanned yet"));
  return parts.join(QStringLiteral(" · "));
}

QString MonitoringSnapshot::File::note(const QDateTime& now, const library::Calendar& calendar) const {
  if (error) return *error;
  if (missing)
    return QStringLiteral("Missing from its folder. The book and its copies stay; it’s followed again if the file "
                          "comes back.");
  if (preparing) return QStringLiteral("Preparing its latest version…");
  if (!lastUpdate) return QStringLiteral("Followed for changes.");
  return QStringLiteral("Updated from this file ") + library::relativeDayText(*lastUpdate, now, calendar) +
         QLatin1Char('.');
}

}  // namespace vesk::import
