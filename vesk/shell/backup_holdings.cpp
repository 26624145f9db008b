#include "vesk/shell/backup_holdings.h"

#include "vesk/database/database_connection.h"
#include "vesk/database/database_pool.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace vesk::shell {

namespace {

using backup::FolderBackup;

struct FolderRow {
  static constexpr std::string_view table = "backup_folder";
  QString id;
  QByteArray bookmark;
  QString displayPath;
  std::optional<QString> recordedBackup;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("id", self.id);
    visit("bookmark", self.bookmark);
    visit("display_path", self.displayPath);
    visit("recorded_backup", self.recordedBackup);
  }
};

struct HoldingRow {
  static constexpr std::string_view table = "original_holding";
  QString sha256;
  QString folderID;
  QString backup;
  QDateTime created;
  bool complete = true;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("sha256", self.sha256);
    visit("folder_id", self.folderID);
    visit("backup", self.backup);
    visit("created", self.created);
    visit("complete", self.complete);
  }
};

void putHolding(DatabaseConnection& c, const QString& sha, const BackupHoldings::Holding& h) {
  c.execute("INSERT OR REPLACE INTO original_holding (sha256, folder_id, backup, created, complete) VALUES (?, ?, ?, ?, ?)",
            sha, h.folderID, h.backup, h.created, h.complete);
}

// A folder chosen before that no holding names any more has nothing left to tell.
void forgetEmptyFolders(DatabaseConnection& c, const QString& chosenID) {
  c.execute("DELETE FROM backup_folder WHERE id <> ? AND id NOT IN (SELECT DISTINCT folder_id FROM original_holding)",
            chosenID);
}

QString holdingFolderName(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
  const QString name = QFileInfo(trimmed).fileName();
  return name.isEmpty() ? trimmed : name;
}

}  // namespace

BackupHoldings BackupHoldings::read(DatabaseConnection& c, const QSet<QString>& originals) {
  BackupHoldings holdings;
  for (FolderRow& row : c.fetchAll<FolderRow>("SELECT id, bookmark, display_path, recorded_backup FROM backup_folder"))
    holdings.folders.push_back({row.id, row.bookmark, row.displayPath, row.recordedBackup});
  for (const QString& sha : originals)
    if (const auto row = c.fetchOne<HoldingRow>(
            "SELECT sha256, folder_id, backup, created, complete FROM original_holding WHERE sha256 = ?", sha))
      holdings.of.insert(sha, {row->folderID, row->backup, row->created, row->complete});
  return holdings;
}

void BackupHoldings::recordNewest(DatabaseConnection& c, const Folder& folder, const FolderBackup::Snapshot& backup,
                                  const QSet<QString>& originals, const std::vector<FolderBackup::Snapshot>& listed) {
  c.execute("INSERT INTO backup_folder (id, bookmark, display_path, recorded_backup) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (id) DO UPDATE SET bookmark = excluded.bookmark, display_path = excluded.display_path, "
            "recorded_backup = excluded.recorded_backup",
            folder.id, folder.bookmark, folder.displayPath, backup.url);
  const Holding here{folder.id, backup.url, backup.created, true};
  for (const QString& sha : originals) putHolding(c, sha, here);
  // What the folder's listing lacks is gone from it.
  std::set<QString> there;
  for (const FolderBackup::Snapshot& s : listed) there.insert(s.url);
  for (const QString& named : c.fetchValues<QString>("SELECT DISTINCT backup FROM original_holding WHERE folder_id = ?",
                                                      folder.id))
    if (!there.contains(named)) c.execute("DELETE FROM original_holding WHERE folder_id = ? AND backup = ?", folder.id, named);
  // Originals no longer in the catalog need no copy.
  c.executeScript("DELETE FROM original_holding WHERE sha256 NOT IN (SELECT sha256 FROM original)");
  forgetEmptyFolders(c, folder.id);
}

void BackupHoldings::recordLook(DatabaseConnection& c, const QString& folderID, const QHash<QString, Holding>& found,
                                const QSet<QString>& gone) {
  for (auto it = found.cbegin(); it != found.cend(); ++it) putHolding(c, it.key(), *it);
  for (const QString& sha : gone)
    c.execute("DELETE FROM original_holding WHERE sha256 = ? AND folder_id = ?", sha, folderID);
}

void BackupHoldings::forget(DatabaseConnection& c, const QSet<QString>& folderIDs, const QSet<QString>& originals) {
  for (const QString& id : folderIDs)
    for (const QString& sha : originals)
      c.execute("DELETE FROM original_holding WHERE sha256 = ? AND folder_id = ?", sha, id);
}

OriginalsHeld whereOriginalsAre(const AppDatabase& database, const QSet<QString>& troubled, const FolderLook& look,
                                std::optional<QSet<QString>> latest, const BackupTrust& trust,
                                const preparation::CancelToken& stop) {
  using Folder = BackupHoldings::Folder;
  using Holding = BackupHoldings::Holding;
  // A listing made of another folder (the one chosen a moment before) tells nothing of this one.
  const QString here = QFileInfo(look.path).absoluteFilePath();
  const bool found = look.found && std::all_of(look.listed.begin(), look.listed.end(), [&](const FolderBackup::Snapshot& s) {
                       return QFileInfo(s.url).absolutePath() == here;
                     });
  std::vector<FolderBackup::Snapshot> complete, unfinished;
  if (found)
    for (const FolderBackup::Snapshot& s : look.listed) (s.complete ? complete : unfinished).push_back(s);
  OriginalsHeld held = originalsHeld(troubled, complete, std::move(latest), trust, stop);
  lookInUnfinished(held, unfinished, trust, stop);
  if (stop.isCancelled() || !look.destination) return held;
  const QString chosenID = look.destination->id;
  try {
    BackupHoldings holdings = database.writer->read([&](DatabaseConnection& c) { return BackupHoldings::read(c, troubled); });
    if (found) {
      // What the look saw of the chosen folder is what is known of it from now on.
      const Folder chosen{chosenID, look.destination->bookmark, look.path, std::nullopt};
      const auto recorded = std::find_if(holdings.folders.begin(), holdings.folders.end(),
                                         [&](const Folder& f) { return f.id == chosenID; });
      const bool newestRecorded = !complete.empty() && recorded != holdings.folders.end() &&
                                  recorded->recordedBackup == complete.front().url;
      const bool newestReadable = !complete.empty() && look.newestHolds && look.newestHolds->first == complete.front().url;
      QHash<QString, Holding> seen;
      const auto urlOf = [](const std::vector<FolderBackup::Snapshot>& list, const QDateTime& at) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const FolderBackup::Snapshot& s) { return s.created == at; });
        return it == list.end() ? QString() : it->url;
      };
      for (const QString& sha : held.latest) seen.insert(sha, {chosenID, complete.front().url, complete.front().created, true});
      for (auto it = held.earlier.cbegin(); it != held.earlier.cend(); ++it)
        if (const QString url = urlOf(complete, *it); !url.isEmpty()) seen.insert(it.key(), {chosenID, url, *it, true});
      for (auto it = held.unfinished.cbegin(); it != held.unfinished.cend(); ++it)
        if (const QString url = urlOf(unfinished, *it); !url.isEmpty()) seen.insert(it.key(), {chosenID, url, *it, false});
      for (auto it = seen.begin(); it != seen.end();) {
        const auto known = holdings.of.constFind(it.key());
        it = known != holdings.of.cend() && *known == *it ? seen.erase(it) : std::next(it);
      }
      // Only a look that saw the folder's backups sees a copy gone from them: an empty listing
      // may be one made before the folder was found again.
      QSet<QString> gone;
      if (!look.listed.empty())
        for (const QString& sha : held.lost)
          if (const auto known = holdings.of.constFind(sha); known != holdings.of.cend() && known->folderID == chosenID)
            gone.insert(sha);
      // A drive gone while it was read shows nothing of its copies: what was seen stays as it was.
      const bool stillThere = look.destination->find().has_value();
      if (!stillThere) gone.clear();
      if (stillThere && ((newestReadable && !newestRecorded) || !seen.isEmpty() || !gone.isEmpty())) {
        database.writer->write([&](DatabaseConnection& c) {
          if (newestReadable && !newestRecorded)
            BackupHoldings::recordNewest(c, chosen, complete.front(), look.newestHolds->second, look.listed);
          BackupHoldings::recordLook(c, chosenID, seen, gone);
        });
      }
      for (const QString& sha : gone) holdings.of.remove(sha);
    }
    // What can't be looked at now is told from what was last seen of it.
    QHash<QString, bool> connected;  // of the folders chosen before, looked for once
    for (auto it = holdings.of.cbegin(); it != holdings.of.cend(); ++it) {
      if (!held.lost.contains(it.key()) || stop.isCancelled()) continue;
      const bool chosenFolder = it->folderID == chosenID;
      if (chosenFolder && found && !look.listed.empty()) continue;
      const auto folder = std::find_if(holdings.folders.begin(), holdings.folders.end(),
                                       [&](const Folder& f) { return f.id == it->folderID; });
      if (folder == holdings.folders.end()) continue;
      if (!chosenFolder && !connected.contains(folder->id))
        connected.insert(folder->id,
                         BackupDestination{folder->bookmark, folder->id, look.destination->libraryID}.find().has_value());
      const bool reachable = chosenFolder ? found : connected.value(folder->id);
      held.lost.remove(it.key());
      held.away.insert(it.key(), {folder->id, holdingFolderName(chosenFolder ? look.path : folder->displayPath), it->created,
                                  it->complete, reachable});
    }
  } catch (const std::exception&) {
    // Without the record, the chosen folder's look alone tells.
  }
  return held;
}

std::vector<QString> earlierFoldersBackups(const AppDatabase& database, const std::optional<QString>& chosenID,
                                           const QString& libraryID, QSet<QString>* folderIDs) {
  std::vector<QString> backups;
  try {
    const BackupHoldings holdings = database.writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); });
    for (const BackupHoldings::Folder& folder : holdings.folders) {
      if (chosenID && folder.id == *chosenID) continue;
      const std::optional<QString> found = BackupDestination{folder.bookmark, folder.id, libraryID}.find();
      if (!found) continue;
      if (folderIDs) folderIDs->insert(folder.id);
      for (const FolderBackup::Snapshot& s : FolderBackup::snapshots(*found, libraryID)) backups.push_back(s.url);
    }
  } catch (const std::exception& e) {
    // The backup is made without them: it then carries only what the library holds.
    qWarning("vesk: can't read the earlier backup folders: %s", e.what());
  }
  return backups;
}

}  // namespace vesk::shell
