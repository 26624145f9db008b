#include "vesk/shell/backup_holdings.h"

#include "vesk/database/database_connection.h"
#include "vesk/database/database_pool.h"
#include "vesk/import/folder_monitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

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
  std::optional<QString> backup;
  std::optional<QDateTime> created;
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

struct NewestRow {
  static constexpr std::string_view table = "backup_folder";
  QString displayPath;
  QDateTime created;

  template <class Self, class Visit>
  static void columns(Self& self, Visit&& visit) {
    visit("display_path", self.displayPath);
    visit("created", self.created);
  }
};

void putHolding(DatabaseConnection& c, const QString& sha, const BackupHoldings::Holding& h) {
  c.execute("INSERT OR REPLACE INTO original_holding (sha256, folder_id, backup, created, complete) VALUES (?, ?, ?, ?, ?)",
            sha, h.folderID, h.holds() ? std::optional(h.backup) : std::nullopt,
            h.holds() ? std::optional(h.created) : std::nullopt, h.complete);
}

QString holdingFolderName(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
  const QString name = QFileInfo(trimmed).fileName();
  return name.isEmpty() ? trimmed : name;
}

QString trimmedFolderPath(const QString& path) {
  QString trimmed = QDir::cleanPath(path);
  while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
  return trimmed;
}

// Of two copies elsewhere, the one to name: in a complete backup before an unfinished one, then
// the newer.
bool betterHeld(const HeldAway& candidate, const HeldAway* best) {
  if (!best) return true;
  if (candidate.complete != best->complete) return candidate.complete;
  return candidate.at > best->at;
}

// What a read of one folder's backups found of the originals asked about, and where each is.
struct FolderRead {
  OriginalsHeld held;
  QHash<QString, BackupHoldings::Holding> found;
};

FolderRead readFolderBackups(const QString& folderID, const QSet<QString>& wanted,
                             const std::vector<FolderBackup::Snapshot>& listed, std::optional<QSet<QString>> latest,
                             const BackupTrust& trust, const preparation::CancelToken& stop) {
  std::vector<FolderBackup::Snapshot> complete, unfinished;
  for (const FolderBackup::Snapshot& s : listed) (s.complete ? complete : unfinished).push_back(s);
  FolderRead read;
  read.held = originalsHeld(wanted, complete, std::move(latest), trust, stop);
  lookInUnfinished(read.held, unfinished, trust, stop);
  const auto urlOf = [](const std::vector<FolderBackup::Snapshot>& list, const QDateTime& at) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const FolderBackup::Snapshot& s) { return s.created == at; });
    return it == list.end() ? QString() : it->url;
  };
  for (const QString& sha : read.held.latest)
    read.found.insert(sha, {folderID, complete.front().url, complete.front().created, true});
  for (auto it = read.held.earlier.cbegin(); it != read.held.earlier.cend(); ++it)
    if (const QString url = urlOf(complete, *it); !url.isEmpty()) read.found.insert(it.key(), {folderID, url, *it, true});
  for (auto it = read.held.unfinished.cbegin(); it != read.held.unfinished.cend(); ++it)
    if (const QString url = urlOf(unfinished, *it); !url.isEmpty()) read.found.insert(it.key(), {folderID, url, *it, false});
  return read;
}

// Of what a read found, what the record doesn't say already.
QHash<QString, BackupHoldings::Holding> newlySeen(const FolderRead& read, const BackupHoldings& holdings,
                                                  const QString& folderID) {
  QHash<QString, BackupHoldings::Holding> seen = read.found;
  for (auto it = seen.begin(); it != seen.end();) {
    const BackupHoldings::Holding* known = holdings.in(it.key(), folderID);
    it = known && *known == *it ? seen.erase(it) : std::next(it);
  }
  return seen;
}

}  // namespace

const BackupHoldings::Holding* BackupHoldings::in(const QString& sha256, const QString& folderID) const {
  const auto it = of.constFind(sha256);
  if (it == of.cend()) return nullptr;
  for (const Holding& h : *it)
    if (h.folderID == folderID) return &h;
  return nullptr;
}

const BackupHoldings::Folder* BackupHoldings::folder(const QString& folderID) const {
  const auto it = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.id == folderID; });
  return it == folders.end() ? nullptr : &*it;
}

BackupHoldings BackupHoldings::read(DatabaseConnection& c, const QSet<QString>& originals) {
  BackupHoldings holdings;
  for (FolderRow& row : c.fetchAll<FolderRow>("SELECT id, bookmark, display_path, recorded_backup FROM backup_folder"))
    holdings.folders.push_back({row.id, row.bookmark, row.displayPath, row.recordedBackup});
  for (const QString& sha : originals)
    for (const HoldingRow& row : c.fetchAll<HoldingRow>(
             "SELECT sha256, folder_id, backup, created, complete FROM original_holding WHERE sha256 = ?", sha))
      holdings.of[sha].push_back(
          {row.folderID, row.backup.value_or(QString()), row.created.value_or(QDateTime()), row.complete});
  return holdings;
}

void BackupHoldings::remember(DatabaseConnection& c, const Folder& folder) {
  c.execute("INSERT INTO backup_folder (id, bookmark, display_path, recorded_backup) VALUES (?, ?, ?, NULL) "
            "ON CONFLICT (id) DO UPDATE SET bookmark = excluded.bookmark, display_path = excluded.display_path",
            folder.id, folder.bookmark, folder.displayPath);
}

void BackupHoldings::recordNewest(DatabaseConnection& c, const Folder& folder, const FolderBackup::Snapshot& backup,
                                  const QSet<QString>& originals, const std::vector<FolderBackup::Snapshot>& listed) {
  remember(c, folder);
  c.execute("UPDATE backup_folder SET recorded_backup = ? WHERE id = ?", backup.url, folder.id);
  const Holding here{folder.id, backup.url, backup.created, true};
  for (const QString& sha : originals) putHolding(c, sha, here);
  // What the folder's listing lacks is gone from it: those originals are to be read there again.
  std::set<QString> there;
  for (const FolderBackup::Snapshot& s : listed) there.insert(s.url);
  for (const QString& named : c.fetchValues<QString>(
           "SELECT DISTINCT backup FROM original_holding WHERE folder_id = ? AND backup IS NOT NULL", folder.id))
    if (!there.contains(named)) c.execute("DELETE FROM original_holding WHERE folder_id = ? AND backup = ?", folder.id, named);
  // Originals no longer in the catalog need no copy.
  c.executeScript("DELETE FROM original_holding WHERE sha256 NOT IN (SELECT sha256 FROM original)");
}

void BackupHoldings::recordLook(DatabaseConnection& c, const QString& folderID, const QHash<QString, Holding>& found,
                                const QSet<QString>& none) {
  for (auto it = found.cbegin(); it != found.cend(); ++it) putHolding(c, it.key(), *it);
  for (const QString& sha : none) putHolding(c, sha, {folderID, {}, {}, true});
}

void BackupHoldings::forgetFolder(DatabaseConnection& c, const QString& folderID) {
  c.execute("DELETE FROM original_holding WHERE folder_id = ?", folderID);
  c.execute("DELETE FROM backup_folder WHERE id = ?", folderID);
}

std::optional<BackupHoldings::Newest> BackupHoldings::newestElsewhere(DatabaseConnection& c, const QString& chosenID) {
  // The backup a folder's record names is its newest complete one; each original it holds has a row.
  const std::optional<NewestRow> row = c.fetchOne<NewestRow>(
      "SELECT f.display_path, h.created FROM backup_folder f JOIN original_holding h ON h.folder_id = f.id AND "
      "h.backup = f.recorded_backup WHERE f.id <> ? AND h.complete = 1 AND h.created IS NOT NULL "
      "ORDER BY h.created DESC LIMIT 1",
      chosenID);
  if (!row) return std::nullopt;
  return Newest{holdingFolderName(row->displayPath), row->created};
}

QString folderNameAmong(const QString& path, const QStringList& known) {
  const QString name = holdingFolderName(path);
  const QString here = trimmedFolderPath(path);
  for (const QString& other : known)
    if (trimmedFolderPath(other) != here && holdingFolderName(other) == name) return here;
  return name;
}

std::optional<BackupHoldings::Folder> recordedFolderAt(const std::vector<BackupHoldings::Folder>& folders,
                                                       const QString& path, const backup::LibraryIdentity& libraryID) {
  const QString here = QFileInfo(path).canonicalFilePath();
  if (here.isEmpty()) return std::nullopt;
  for (const BackupHoldings::Folder& folder : folders)
    if (const auto found = BackupDestination{folder.bookmark, folder.id, libraryID}.find();
        found && QFileInfo(*found).canonicalFilePath() == here)
      return folder;
  // Its drive may be mounted at another path than the one recorded: the folder tells which it is.
  for (const BackupHoldings::Folder& folder : folders)
    if (BackupDestination{folder.bookmark, folder.id, libraryID}.isFolder(here)) return folder;
  return std::nullopt;
}

OriginalsHeld whereOriginalsAre(const AppDatabase& database, const QSet<QString>& troubled, const FolderLook& look,
                                std::optional<QSet<QString>> latest, const BackupTrust& trust,
                                const preparation::CancelToken& stop) {
  using Folder = BackupHoldings::Folder;
  using Holding = BackupHoldings::Holding;
  // A listing made of another folder (the one chosen a moment before) tells nothing of this one.
  const QString here = QFileInfo(look.path).absoluteFilePath();
  const bool found = look.destination && look.found &&
                     std::all_of(look.listed.begin(), look.listed.end(), [&](const FolderBackup::Snapshot& s) {
                       return QFileInfo(s.url).absolutePath() == here;
                     });
  const QString chosenID = look.destination ? look.destination->id : QString();
  const FolderRead chosenRead =
      readFolderBackups(chosenID, troubled, found ? look.listed : std::vector<FolderBackup::Snapshot>{},
                        std::move(latest), trust, stop);
  OriginalsHeld held = chosenRead.held;
  if (stop.isCancelled()) return held;
  try {
    BackupHoldings holdings = database.writer->read([&](DatabaseConnection& c) { return BackupHoldings::read(c, troubled); });
    const backup::LibraryIdentity libraryID = look.destination ? look.destination->libraryID
                                               : database.writer->read([](DatabaseConnection& c) {
                                                   return backup::LibraryIdentity::read(c);
                                                 });
    // Each folder is named as the person knows it: by its path where another known folder shares its name.
    QStringList knownPaths;
    if (look.destination && !look.path.isEmpty()) knownPaths << look.path;
    for (const Folder& folder : holdings.folders)
      if (folder.id != chosenID) knownPaths << folder.displayPath;
    // The folders read now: their copies are told from the read, not from the record.
    QSet<QString> readNow;
    if (found) {
      // What the look saw of the chosen folder is what is known of it from now on.
      const Folder chosen{chosenID, look.destination->bookmark, look.path, std::nullopt};
      std::vector<FolderBackup::Snapshot> complete;
      for (const FolderBackup::Snapshot& s : look.listed)
        if (s.complete) complete.push_back(s);
      const Folder* recorded = holdings.folder(chosenID);
      const bool newestRecorded = !complete.empty() && recorded && recorded->recordedBackup == complete.front().url;
      const bool newestReadable = !complete.empty() && look.newestHolds && look.newestHolds->first == complete.front().url;
      const QHash<QString, Holding> seen = newlySeen(chosenRead, holdings, chosenID);
      // Only a look that saw the folder's backups reads a copy gone from them: an empty listing
      // may be one made before the folder was found again.
      QSet<QString> none;
      if (!look.listed.empty())
        for (const QString& sha : held.lost)
          if (const Holding* known = holdings.in(sha, chosenID); !known || known->holds()) none.insert(sha);
      // A drive gone while it was read shows nothing of its copies: what was seen stays as it was.
      const bool stillThere = look.destination->find().has_value();
      if (stillThere && !look.listed.empty()) readNow.insert(chosenID);
      if (stillThere && (!recorded || (newestReadable && !newestRecorded) || !seen.isEmpty() || !none.isEmpty())) {
        database.writer->write([&](DatabaseConnection& c) {
          if (newestReadable && !newestRecorded)
            BackupHoldings::recordNewest(c, chosen, complete.front(), look.newestHolds->second, look.listed);
          else
            BackupHoldings::remember(c, chosen);
          BackupHoldings::recordLook(c, chosenID, seen, none);
        });
      }
    }

    // The other folders vesk wrote to that can be reached are read for what is still lost, where
    // they aren't known to hold none of it.
    // Those whole only in an unfinished backup of the chosen folder are looked for too: a complete
    // backup elsewhere is the better copy to name.
    QSet<QString> sought = held.lost;
    for (auto it = held.unfinished.cbegin(); it != held.unfinished.cend(); ++it) sought.insert(it.key());
    // An unfinished copy here gives way only to a complete one elsewhere.
    const auto betterHere = [&](const QString& sha, const HeldAway& candidate) {
      return held.lost.contains(sha) || candidate.complete;
    };
    QHash<QString, HeldAway> named;  // of the originals found elsewhere, the copy to name
    QSet<QString> reachable;
    for (const Folder& folder : holdings.folders) {
      if (folder.id == chosenID || stop.isCancelled()) continue;
      QSet<QString> wanted;
      for (const QString& sha : sought)
        if (const Holding* known = holdings.in(sha, folder.id); !known || known->holds()) wanted.insert(sha);
      if (wanted.isEmpty()) continue;
      const BackupDestination destination{folder.bookmark, folder.id, libraryID};
      const std::optional<QString> there = destination.find();
      if (!there) continue;
      reachable.insert(folder.id);
      const std::vector<FolderBackup::Snapshot> listed = FolderBackup::kinSnapshots(*there, libraryID);
      if (!destination.find()) continue;
      if (listed.empty()) {
        // Found, and holding no backup of this library any more: seen gone.
        database.writer->write([&](DatabaseConnection& c) { BackupHoldings::forgetFolder(c, folder.id); });
        for (auto& list : holdings.of) std::erase_if(list, [&](const Holding& h) { return h.folderID == folder.id; });
        readNow.insert(folder.id);
        continue;
      }
      const FolderRead read = readFolderBackups(folder.id, wanted, listed, std::nullopt, trust, stop);
      if (stop.isCancelled()) return held;
      // A backup named there by its minute is told apart from the others there of that minute.
      for (const FolderBackup::Snapshot& s : listed) held.madeElsewhere.push_back(s.created);
      held.foundDamaged += read.held.foundDamaged;
      const QHash<QString, Holding> seen = newlySeen(read, holdings, folder.id);
      if (destination.find()) {
        readNow.insert(folder.id);
        database.writer->write([&](DatabaseConnection& c) { BackupHoldings::recordLook(c, folder.id, seen, read.held.lost); });
      }
      const QString name = folderNameAmong(*there, knownPaths);
      for (auto it = read.found.cbegin(); it != read.found.cend(); ++it) {
        const HeldAway candidate{folder.id, name, it->created, it->complete, true};
        const auto known = named.constFind(it.key());
        if (betterHere(it.key(), candidate) && betterHeld(candidate, known == named.cend() ? nullptr : &*known))
          named.insert(it.key(), candidate);
      }
    }

    // What can't be read now is told from what was last seen of it; a folder not read since the
    // original went missing may hold a copy, and is named so.
    for (const QString& sha : sought) {
      if (named.contains(sha)) continue;
      const bool lostHere = held.lost.contains(sha);
      std::optional<HeldAway> away, unread;
      for (const Folder& folder : holdings.folders) {
        if (readNow.contains(folder.id)) continue;
        const bool chosenFolder = folder.id == chosenID;
        const bool reached = chosenFolder ? found : reachable.contains(folder.id);
        const QString name =
            folderNameAmong(chosenFolder && !look.path.isEmpty() ? look.path : folder.displayPath, knownPaths);
        const Holding* known = holdings.in(sha, folder.id);
        if (known && known->holds()) {
          const HeldAway candidate{folder.id, name, known->created, known->complete, reached};
          if (betterHere(sha, candidate) && betterHeld(candidate, away ? &*away : nullptr)) away = candidate;
        } else if (lostHere && !known && !reached && (!unread || name < unread->folderName)) {
          unread = HeldAway{folder.id, name, {}, true, false, true};
        }
      }
      if (away) named.insert(sha, *away);
      else if (unread) named.insert(sha, *unread);
    }
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
      held.lost.remove(it.key());
      if (held.unfinished.remove(it.key())) held.alsoUnfinished.insert(it.key());
      held.away.insert(it.key(), *it);
    }
  } catch (const std::exception&) {
    // Without the record, the chosen folder's look alone tells.
  }
  return held;
}

std::vector<QString> earlierFoldersBackups(const AppDatabase& database, const std::optional<QString>& chosenID,
                                           const backup::LibraryIdentity& libraryID, QHash<QString, BackupHoldings::Folder>* reached) {
  std::vector<QString> backups;
  try {
    const BackupHoldings holdings = database.writer->read([](DatabaseConnection& c) { return BackupHoldings::read(c, {}); });
    for (const BackupHoldings::Folder& folder : holdings.folders) {
      if (chosenID && folder.id == *chosenID) continue;
      const std::optional<QString> found = BackupDestination{folder.bookmark, folder.id, libraryID}.find();
      if (!found) continue;
      if (reached) reached->insert(folder.id, folder);
      for (const FolderBackup::Snapshot& s : FolderBackup::kinSnapshots(*found, libraryID)) backups.push_back(s.url);
    }
  } catch (const std::exception& e) {
    // The backup is made without them: it then carries only what the library holds.
    qWarning("vesk: can't read the earlier backup folders: %s", e.what());
  }
  return backups;
}

namespace {

// The folders vesk knows, the chosen one too, whether or not its record is written yet.
std::vector<BackupHoldings::Folder> knownFolders(DatabaseConnection& c) {
  std::vector<BackupHoldings::Folder> folders = BackupHoldings::read(c, {}).folders;
  for (const FolderRow& row : c.fetchAll<FolderRow>(
           "SELECT id, bookmark, display_path, NULL AS recorded_backup FROM backup_destination WHERE id IS NOT NULL "
           "AND bookmark IS NOT NULL"))
    folders.push_back({row.id, row.bookmark, row.displayPath, std::nullopt});
  return folders;
}

}  // namespace

RestoredFolder restoredFolderOf(const AppDatabase& database, const QString& backup, const QString& madeOf) {
  RestoredFolder restored{QFileInfo(backup).absolutePath(), {}, {}, std::nullopt};
  try {
    const auto [own, folders] = database.writer->read([](DatabaseConnection& c) {
      return std::pair{backup::LibraryIdentity::read(c), knownFolders(c)};
    });
    // Known by this library's own mark, or by the mark the backup's library left there.
    restored.known = recordedFolderAt(folders, restored.path, own);
    if (!restored.known) restored.known = recordedFolderAt(folders, restored.path, madeOf);
    if (restored.known) return restored;
    const std::string canonical = import::FolderMonitor::canonicalPath(restored.path.toStdString());
    if (canonical.empty()) return restored;
    restored.bookmark = import::FolderMonitor::bookmark(canonical);
    // The mark the library's backups left there names the folder as its backups knew it.
    const BackupDestination unnamed{{}, {}, madeOf};
    if (QFile mark(unnamed.markPath(restored.path)); QFileInfo(mark.fileName()).isFile() && mark.open(QIODevice::ReadOnly))
      restored.markID = QString::fromUtf8(mark.read(256)).trimmed();
  } catch (const std::exception& e) {
    qWarning("vesk: can't find the folder restored from: %s", e.what());
  }
  return restored;
}

void rememberRestoredFrom(const AppDatabase& database, const RestoredFolder& folder, const QString& madeOf) {
  if (folder.known || folder.bookmark.isEmpty()) return;
  try {
    struct Known {
      backup::LibraryIdentity libraryID;
      std::vector<BackupHoldings::Folder> folders;
    };
    const Known known = database.writer->read([](DatabaseConnection& c) {
      return Known{backup::LibraryIdentity::read(c), knownFolders(c)};
    });
    // Another library's backups say nothing of this one's copies.
    if (!known.libraryID.cameFrom(madeOf)) return;
    const auto taken = [&](const QString& id) {
      return std::any_of(known.folders.begin(), known.folders.end(),
                         [&](const BackupHoldings::Folder& f) { return f.id == id; });
    };
    const QString id = folder.markID.isEmpty() || taken(folder.markID)
                           ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                           : folder.markID;
    database.writer->write([&](DatabaseConnection& c) {
      BackupHoldings::remember(c, {id, folder.bookmark, folder.path, std::nullopt});
    });
  } catch (const std::exception& e) {
    // Its backups are then looked through once the folder is chosen.
    qWarning("vesk: can't note the folder restored from: %s", e.what());
  }
}

std::vector<GoneDuringBackup> recordUncarried(const AppDatabase& database, const QString& folderID,
                                              const QHash<QString, BackupHoldings::Folder>& reached,
                                              const backup::LibraryIdentity& libraryID, const QSet<QString>& uncarried) {
  std::vector<GoneDuringBackup> gone;
  if (uncarried.isEmpty()) return gone;
  try {
    const BackupHoldings holdings =
        database.writer->read([&](DatabaseConnection& c) { return BackupHoldings::read(c, uncarried); });
    QSet<QString> stillThere;
    for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
      if (BackupDestination{it->bookmark, it->id, libraryID}.find()) {
        stillThere.insert(it.key());
        continue;
      }
      GoneDuringBackup went{holdingFolderName(it->displayPath), {}};
      for (const QString& sha : uncarried)
        if (const BackupHoldings::Holding* known = holdings.in(sha, it.key()); !known || known->holds())
          went.originals.insert(sha);
      if (!went.originals.isEmpty()) gone.push_back(std::move(went));
    }
    // The carry read every backup of those still there, and of the backup's own folder.
    database.writer->write([&](DatabaseConnection& c) {
      for (const QString& id : stillThere) BackupHoldings::recordLook(c, id, {}, uncarried);
      if (holdings.folder(folderID)) BackupHoldings::recordLook(c, folderID, {}, uncarried);
    });
  } catch (const std::exception& e) {
    // The next look at those folders reads them instead.
    qWarning("vesk: can't note the copies the backup couldn't carry: %s", e.what());
  }
  std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.folderName < b.folderName; });
  return gone;
}

}  // namespace vesk::shell
