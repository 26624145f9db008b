// One scan of one monitored folder: brings the catalog's picture of the folder up to date with
// the disk. It records new files, follows moved ones, marks vanished ones missing and hands
// every new or changed file to the monitored-source service; everything else about a file is
// that service's to write.
#include "vesk/import/folder_monitor.h"

#include "vesk/database/monitored_file_record.h"
#include "vesk/import/import_service.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/library/problem_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

const QString cantFind = QStringLiteral("The folder can’t be found. Connect its disk, or choose it again.");
const QString notChosen = QStringLiteral("The folder at this path isn’t the one chosen. Choose it again.");

}  // namespace

QString FolderMonitor::diskFullText() {
  return QStringLiteral("The library’s disk is full, so new books here wait until there’s space.");
}

namespace {

// A file must have kept still this long before it is read: a writer may not be done with it.
constexpr qint64 settlingMs = 1000;

bool present(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isFolderOnDisk(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class Written { yes, no, diskFull };

// How a write went, for a write whose failure the scan doesn't report, apart from a full disk.
QCoro::Task<Written> outcomeOf(Answer<void> writing) {
  Written written = Written::yes;
  try {
    co_await writing;
  } catch (const std::exception& e) {
    written = library::isDiskFull(e) ? Written::diskFull : Written::no;
  } catch (...) {
    written = Written::no;
  }
  co_return written;
}

// One write of its own; the block, holding the catalog open, goes with the write.
template <class Body>
QCoro::Task<Written> attempt(const AppDatabase& database, Body body) {
  return outcomeOf(database.writer->asyncWrite(
      [database, body = std::move(body)](DatabaseConnection& c) mutable { body(c); }));
}

QCoro::Task<> writeProblem(AppDatabase database, QString folder, QString problem) {
  auto writing = attempt(database, [folder, problem](DatabaseConnection& c) {
    c.execute("UPDATE monitored_folder SET last_error = ? WHERE id = ?", problem, folder);
  });
  co_await std::move(writing);
}

QCoro::Task<> writeMove(AppDatabase database, QString file, QString path, QDateTime at) {
  auto writing = attempt(database, [file, path, at](DatabaseConnection& c) {
    c.execute("UPDATE monitored_file SET path = ?, missing_at = NULL, updated_at = ? WHERE id = ?", path, at, file);
  });
  co_await std::move(writing);
}

void dropRow(std::vector<MonitoredFileRecord>& rows, const QString& id) {
  std::erase_if(rows, [&](const MonitoredFileRecord& row) { return row.id == id; });
}

}  // namespace

QCoro::Task<> FolderMonitor::scan(QString folderID, Scope scope) {
  auto reading = folders();
  const std::vector<MonitoredFolderRecord> folderRows = co_await std::move(reading);
  const auto folderRow =
      std::find_if(folderRows.begin(), folderRows.end(), [&](const auto& row) { return row.id == folderID; });
  if (folderRow == folderRows.end() || !folderRow->enabled) co_return;
  const MonitoredFolderRecord folder = *folderRow;
  const QDateTime at = clock_.now();

  // Only the folder that was chosen is scanned, never whatever now sits at its path.
  const auto resolved = resolve(folder.bookmark);
  if (!resolved || (folder.rootId && rootIdentity(canonicalPath(*resolved)) != folder.rootId)) {
    auto writing = writeProblem(database_, folderID, locate(folder.bookmark) ? notChosen : cantFind);
    co_await std::move(writing);
    co_return;
  }
  const std::string root = canonicalPath(*resolved);
  const std::string prefix = root.ends_with('/') ? root : root + '/';

  // What is on disk, by path relative to the root.
  std::map<std::string, Seen> found;
  bool complete = true;
  const auto enter = [&](const Enumeration& listing) {
    for (const Seen& seen : listing.seen) {
      const std::string path = seen.url.string();
      if (path == root)
        found.insert_or_assign(std::string(), seen);
      else if (path.starts_with(prefix))
        found.insert_or_assign(path.substr(prefix.size()), seen);
    }
  };
  if (scope.isAll()) {
    const Enumeration listing = enumerate(root, folder.recursive);
    complete = listing.complete;
    enter(listing);
  } else {
    for (const std::string& dirty : scope.dirty()) {
      if (isInsideUnpackedEPUB(dirty, root)) continue;
      const fs::path url = fs::path(root) / dirty;
      const bool nested = dirty.find('/') != std::string::npos;
      if (isFolderOnDisk(url)) {
        // A folder that isn't followed recursively contributes only what lies directly in it.
        if (!folder.recursive && nested) continue;
        const Enumeration listing = enumerate(url, folder.recursive);
        complete = complete && listing.complete;
        enter(listing);
      } else if (const auto seen = FolderMonitor::seen(url); seen && (folder.recursive || !nested)) {
        found.insert_or_assign(dirty, *seen);
      }
    }
  }

  if (!present(root)) {
    auto writing = writeProblem(database_, folderID, cantFind);
    co_await std::move(writing);
    co_return;
  }

  std::vector<MonitoredFileRecord> rows;
  try {
    auto fetching = database_.writer->asyncRead([folderID](DatabaseConnection& c) {
      return c.fetchAll<MonitoredFileRecord>("SELECT * FROM monitored_file WHERE folder_id = ?", folderID);
    });
    rows = co_await std::move(fetching);
  } catch (...) {
    rows.clear();  // every file found counts as new; inserts over existing paths fail
  }
  std::map<std::string, MonitoredFileRecord> byPath;
  for (const MonitoredFileRecord& row : rows) byPath.insert_or_assign(row.path.toStdString(), row);

  // Rows whose file isn't where the row says. Only a complete listing may call a file gone,
  // and only inside what this scan looked at.
  const auto inScope = [&](const std::string& path) { return scope.isAll() || isUnder(path, scope.dirty()); };
  std::vector<MonitoredFileRecord> absent;
  for (const MonitoredFileRecord& row : rows) {
    const std::string path = row.path.toStdString();
    if (found.contains(path)) continue;  // a missing file back at its own path isn't absent
    if (row.missingAt || (complete && inScope(path) && !present(fs::path(root) / path))) absent.push_back(row);
  }

  // A new path with the device and inode of exactly one absent row is that row, moved.
  std::map<std::string, MonitoredFileRecord> moved;
  for (const auto& [path, seen] : found) {
    if (byPath.contains(path)) continue;
    std::vector<const MonitoredFileRecord*> matches;
    for (const MonitoredFileRecord& row : absent)
      if (row.resourceId && *row.resourceId == seen.resourceID) matches.push_back(&row);
    if (matches.size() != 1) continue;
    const MonitoredFileRecord row = *matches.front();
    moved.insert_or_assign(path, row);
    dropRow(absent, row.id);
  }
  for (const auto& [path, row] : moved) {
    auto writing = writeMove(database_, row.id, QString::fromStdString(path), at);
    co_await std::move(writing);
  }

  const bool force = !scope.isAll() || scope.verify();
  std::set<std::string> retry;
  bool diskFull = false;
  for (const auto& [path, seen] : found) {
    // Halted as the library closes: the files left are found again by the next opening's scan.
    if (halted_) co_return;
    std::optional<MonitoredFileRecord> row;
    if (const auto m = moved.find(path); m != moved.end())
      row = m->second;
    else if (const auto p = byPath.find(path); p != byPath.end())
      row = p->second;
    if (row && row->role == MonitoredFileRecord::Role::ignored) continue;

    // Unchanged by its directory entry: not opened at all.
    if (row && !row->missingAt && row->size == seen.size && row->modifiedAt == seen.modifiedAt &&
        row->observedSha256 && !force && !moved.contains(path))
      continue;

    if (seen.modifiedAt.msecsTo(clock_.now()) < settlingMs) {
      retry.insert(path);
      continue;
    }
    std::variant<MonitoredSourceService::Capture, MonitoredSourceService::CaptureProblem> read;
    try {
      read = MonitoredSourceService::capture(seen.url, root, [this] { reading_.check(); });
    } catch (const preparation::Cancelled&) {
      co_return;  // as at a halt between files
    }
    if (const auto* problem = std::get_if<MonitoredSourceService::CaptureProblem>(&read)) {
      if (*problem == MonitoredSourceService::CaptureProblem::changed) retry.insert(path);
      continue;  // refused files get no row and no message
    }
    MonitoredSourceService::Capture capture = std::get<MonitoredSourceService::Capture>(std::move(read));

    QString fileID;
    if (row) {
      fileID = row->id;
    } else {
      // A file with no row whose content an absent row last held is that row, moved.
      std::vector<const MonitoredFileRecord*> matches;
      for (const MonitoredFileRecord& r : absent)
        if (r.observedSha256 == capture.sha256 || r.acceptedSha256 == capture.sha256) matches.push_back(&r);
      if (matches.size() == 1) {
        fileID = matches.front()->id;
        dropRow(absent, fileID);
        auto writing = writeMove(database_, fileID, QString::fromStdString(path), at);
        co_await std::move(writing);
      } else {
        MonitoredFileRecord fresh;
        fresh.id = ImportService::newId();
        fresh.folderId = folderID;
        fresh.path = QString::fromStdString(path);
        fresh.resourceId = seen.resourceID;
        fresh.role = MonitoredFileRecord::Role::follow;
        fresh.revision = 0;
        fresh.updatedAt = at;
        auto inserting = attempt(database_, [fresh](DatabaseConnection& c) { c.insert(fresh); });
        // Awaited into a named local: GCC 12 miscompiles a co_await inside a condition.
        const Written inserted = co_await std::move(inserting);
        if (inserted != Written::yes) {
          diskFull = diskFull || inserted == Written::diskFull;
          continue;
        }
        fileID = fresh.id;
      }
    }

    MonitoredSourceService::Outcome outcome;
    try {
      auto processing = sources_.process(std::move(capture), fileID);
      outcome = co_await std::move(processing);
    } catch (const std::exception& e) {
      // What processing wrote before it failed stays; a file it couldn't keep is captured again
      // by a later scan. A full disk is said on the folder until a scan gets through.
      diskFull = diskFull || library::isDiskFull(e);
      continue;
    } catch (...) {
      continue;
    }
    if (outcome.kind == MonitoredSourceService::Outcome::Kind::added && outcome.jobId) {
      // Keeps the new book's first preparation followed past the end of the scan.
      track([job = *outcome.jobId](MonitoredSourceService& sources) -> QCoro::Task<> {
        auto waiting = sources.preparation().waitAsync({job});
        co_await std::move(waiting);
      });
    }
    if (outcome.kind == MonitoredSourceService::Outcome::Kind::candidate) {
      track([candidate = outcome.id](MonitoredSourceService& sources) -> QCoro::Task<> {
        auto settling = sources.settle(candidate);
        co_await std::move(settling);
      });
    }
  }

  if (!retry.empty()) schedule(folderID, Scope::paths(std::move(retry)));

  const bool lastScan = scope.isAll() && complete;
  std::vector<QString> newlyMissing;
  for (const MonitoredFileRecord& row : absent)
    if (!row.missingAt) newlyMissing.push_back(row.id);
  const std::optional<QString> problem = diskFull ? std::optional(diskFullText()) : std::nullopt;
  auto finishing = attempt(database_, [newlyMissing, lastScan, folderID, at, problem](DatabaseConnection& c) {
    for (const QString& file : newlyMissing)
      c.execute("UPDATE monitored_file SET missing_at = ?, updated_at = ? WHERE id = ?", at, at, file);
    if (lastScan)
      c.execute("UPDATE monitored_folder SET last_scan = ?, last_error = ? WHERE id = ?", at, problem, folderID);
    else
      c.execute("UPDATE monitored_folder SET last_error = ? WHERE id = ?", problem, folderID);
  });
  const Written finished = co_await std::move(finishing);
  // With the catalog's disk full too the folder's row can't say it: the monitor does, once,
  // until a record gets through.
  if (finished == Written::yes) {
    if (unrecorded_.remove(folderID)) emit unrecordedProblem(folderID, QString());
  } else if (problem) {
    if (!unrecorded_.contains(folderID)) {
      unrecorded_.insert(folderID);
      emit unrecordedProblem(folderID, diskFullText());
    }
  }
}

}  // namespace vesk::import
