/*
 * Turns folder rows in the database, events from the file system and timers into scans of the
 * monitored folders. Batches arrive on stream threads, are queued to the monitor's thread, become
 * scopes in `receive` and wait in `pending_` until `debounced` passes them to `startScan`.
 * `runScans` holds a folder's place in `scanning_` and carries on with whatever became owed
 * meanwhile. State is read again after a co_await, because stop, pause or removal can happen
 * during it. Sleeping tasks are ended through shared cancel flags, while running scans and tracked
 * work are left to finish, which `halt` waits for.
 */
#include "vesk/import/folder_monitor.h"

#include "vesk/core/held_task.h"
#include "vesk/database/library_op_record.h"
#include "vesk/import/import_service.h"
#include "vesk/import/monitored_source_service.h"
#include "vesk/platform/system_events.h"

#include <sys/stat.h>

#include <algorithm>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

// The closing slash keeps siblings apart: "/a/books2" starts with "/a/books" but not with
// "/a/books/". The root "/" already ends with one and stays as it is.
std::string folderWithSlash(const std::string& path) { return path.ends_with('/') ? path : path + '/'; }

// `inner` lies strictly below `outer`.
bool below(const std::string& inner, const std::string& outer) { return inner.starts_with(folderWithSlash(outer)); }

// The comparison is of text alone, so both paths must already be canonical; a link or a ".." in
// either would hide an overlap.
bool overlap(const std::string& a, const std::string& b) { return a == b || below(a, b) || below(b, a); }

QString lastComponent(const QString& path) {
  // Trailing slashes go first, or "/a/books/" would give an empty name instead of "books". The
  // loop stops at one character, so "/" stays whole here and gives an empty name below.
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // With no slash in the path, lastIndexOf answers -1 and the whole string is kept.
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string problemSentence(FolderMonitor::Problem::Kind kind, const QString& overlapped) {
  using Kind = FolderMonitor::Problem::Kind;
  switch (kind) {
    case Kind::overlaps:
      return "It overlaps a folder already monitored (" + overlapped.toStdString() + ").";
    case Kind::notAFolder:
      return "Choose a folder.";
    case Kind::holdsLibrary:
    case Kind::insideLibrary:
      return "vesk’s own library can’t be monitored.";
    case Kind::holdsBackups:
      return "A backup folder can’t be monitored.";
  }
  // Reached only for a value outside the enumerators, since each named kind returns above.
  return {};
}

// Inside the adding transaction, so that two overlapping folders added at once can't both pass.
void checkAddable(const std::string& canonical, DatabaseConnection& connection) {
  // Paused folders count too. A row is compared by where its bookmark leads now, and by its stored
  // display path when no folder is found there.
  for (const MonitoredFolderRecord& row : connection.fetchAll<MonitoredFolderRecord>()) {
    const auto resolved = FolderMonitor::locate(row.bookmark);
    const std::string existing = FolderMonitor::canonicalPath(resolved ? *resolved : fs::path(row.displayPath.toStdString()));
    if (overlap(existing, canonical)) throw FolderMonitor::Problem(FolderMonitor::Problem::Kind::overlaps, row.displayPath);
  }
  // The overlap counts both ways: a folder that contains a backup destination is refused just like
  // one that lies inside it.
  for (const QString& shown : connection.fetchValues<QString>("SELECT display_path FROM backup_destination")) {
    if (overlap(FolderMonitor::canonicalPath(shown.toStdString()), canonical))
      throw FolderMonitor::Problem(FolderMonitor::Problem::Kind::holdsBackups);
  }
}

// Keeps the monitor alive while a task it started runs; the task's error has nowhere to go.
QCoro::Task<> keepAlive(std::shared_ptr<FolderMonitor>, QCoro::Task<> task) {
  // The unnamed shared_ptr parameter lives in this coroutine's frame, so the monitor can't be
  // destroyed before the awaited task has ended.
  try {
    co_await std::move(task);
  } catch (...) {
  }
}

}  // namespace

// Two whole scans keep verification if either asked for it: all(true) with all(false) gives
// all(true). A whole scan beside a path set wins with its own flag, and nothing is lost because
// path scopes never verify. Sets {a} and {b} give {a, b}.
FolderMonitor::Scope FolderMonitor::Scope::merged(const Scope& newer) const {
  if (all_ && newer.all_) return all(verify_ || newer.verify_);
  if (all_) return *this;
  if (newer.all_) return newer;
  std::set<std::string> united = paths_;
  united.insert(newer.paths_.begin(), newer.paths_.end());
  return paths(std::move(united));
}

// The base class is initialised before the members, so the sentence is built from `overlapped`
// before it is moved into `overlapped_`.
FolderMonitor::Problem::Problem(Kind kind, QString overlapped)
    : std::runtime_error(problemSentence(kind, overlapped)), kind_(kind), overlapped_(std::move(overlapped)) {}

std::shared_ptr<FolderMonitor> FolderMonitor::create(AppDatabase database, MonitoredSourceService& sources,
                                                     fs::path library, Clock& clock,
                                                     Tuning tuning, SystemEvents* events) {
  // make_shared can't reach the protected constructor, hence the plain new. The shared_ptr has to
  // exist before anything calls `detach`, which relies on shared_from_this.
  return std::shared_ptr<FolderMonitor>(
      new FolderMonitor(std::move(database), sources, std::move(library), clock, tuning, events));
}

FolderMonitor::FolderMonitor(AppDatabase database, MonitoredSourceService& sources, fs::path library,
                             Clock& clock, Tuning tuning, SystemEvents* events)
    : database_(std::move(database)),
      sources_(sources),
      library_(std::move(library)),
      clock_(clock),
      tuning_(tuning),
      events_(events) {}

// Streams go first: their threads are joined, so no batch is queued for a monitor that's gone.
FolderMonitor::~FolderMonitor() { stop(); }

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle. shared_from_this throws when no shared_ptr owns the monitor, so this can't be used from
// the constructor or destructor.
void FolderMonitor::detach(QCoro::Task<> task) { keepAlive(shared_from_this(), std::move(task)); }

QCoro::Task<> FolderMonitor::start() {
  if (started_) co_return;
  started_ = true;
  // Identifies this start across the awaits below. After start, stop, start, the first call
  // resumes with `started_` true again, but its run is 1 while `runs_` is 2, so it leaves the work
  // to the second.
  const std::uint64_t run = ++runs_;

  auto recovering = recoverCandidates();
  co_await std::move(recovering);

  auto reading = folders();
  const std::vector<MonitoredFolderRecord> rows = co_await std::move(reading);
  if (!started_ || run != runs_) co_return;  // stopped meanwhile, perhaps started again
  for (const MonitoredFolderRecord& row : rows) {
    if (!row.enabled) continue;
    // Watching comes before scanning, so that a change made while the scan runs can still arrive
    // as an event.
    watch(row);
    startScan(row.id, Scope::all(true));
  }

  // Each start makes a new flag. A sweep from before a stop still holds its own flag, set to true,
  // and ends even if the monitor is started again during its sleep.
  sweeper_ = std::make_shared<bool>(false);
  sweepEvery(weak_from_this(), clock_, tuning_.sweep, sweeper_);

  if (events_) {
    // Verifies, unlike the periodic sweep: after a sleep or a mount, files are read again even
    // when they look unchanged.
    const auto rescan = [this] { detach(rescanAll(true)); };
    observers_.push_back(connect(events_, &SystemEvents::woke, this, rescan));
    observers_.push_back(connect(events_, &SystemEvents::mounted, this, rescan));
  }
}

// Candidates a stopped program left preparing are carried on as tracked work, and books it left
// unprepared are queued.
QCoro::Task<> FolderMonitor::recoverCandidates() {
  try {
    auto queueing = sources_.queueUnprepared();
    co_await std::move(queueing);
  } catch (...) {
    // Tried again at the next opening.
  }
  std::vector<QString> candidates;
  // Separate from the block above, so that a failure to queue books doesn't keep the candidates
  // from being recovered.
  try {
    auto recovering = sources_.recoverCandidates();
    candidates = co_await std::move(recovering);
  } catch (...) {
    candidates.clear();
  }
  for (const QString& candidate : candidates) {
    // Each candidate is a piece of work of its own, so one that fails doesn't hold up the others,
    // and `start` doesn't wait for any of them to settle.
    track([candidate](MonitoredSourceService& sources) -> QCoro::Task<> {
      auto settling = sources.settle(candidate);
      co_await std::move(settling);
    });
  }
}

void FolderMonitor::stop() {
  started_ = false;
  // Batches already queued to this thread find no entry in `streams_` when they arrive, and
  // `receive` drops them.
  streams_.clear();
  // The sleeping tasks share these flags, so they must be set before the entries are cleared;
  // clearing alone would not tell a sleeper to give up.
  for (const Settling& settling : std::as_const(debounce_)) *settling.cancelled = true;
  debounce_.clear();
  // With nothing owed, a `runScans` still under way ends after its current scan.
  pending_.clear();
  if (sweeper_) *sweeper_ = true;
  sweeper_.reset();
  for (const QMetaObject::Connection& observer : observers_) disconnect(observer);
  observers_.clear();
}

void FolderMonitor::halt(std::function<void()> ended) {
  stop();
  stopReading();
  // Set before `endIfHalted`, which does nothing without it. When no scan or work is running,
  // `ended` is called before `halt` returns.
  halted_ = true;
  whenHalted_.push_back(std::move(ended));
  endIfHalted();
}

void FolderMonitor::endIfHalted() {
  if (!halted_ || !scanning_.isEmpty() || !work_.isEmpty()) return;
  // The list is emptied before the first callback runs, so each is called once, and a callback
  // that calls `halt` again doesn't change the list being walked.
  for (const auto& ended : std::exchange(whenHalted_, {})) ended();
}

QCoro::Task<QString> FolderMonitor::add(fs::path folder, bool recursive) {
  struct stat st {};
  // stat follows links, so a link to a folder is accepted; the canonical path below then stands
  // for its target.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Problem(Problem::Kind::notAFolder);
  const std::string canonical = canonicalPath(folder);
  const std::string library = canonicalPath(library_);
  // With the library at "/u/lib", both "/u/lib" and "/u" count as holding it, while "/u/lib/x" is
  // inside it.
  if (canonical == library || below(library, canonical)) throw Problem(Problem::Kind::holdsLibrary);
  if (below(canonical, library)) throw Problem(Problem::Kind::insideLibrary);

  const QDateTime at = clock_.now();
  MonitoredFolderRecord row;
  row.id = ImportService::newId();
  row.bookmark = bookmark(canonical);
  row.displayPath = QString::fromStdString(canonical);
  row.volumeId = volumeUUID(canonical);
  row.rootId = rootIdentity(canonical);
  row.enabled = true;
  row.recursive = recursive;
  row.generation = 1;
  row.createdAt = row.updatedAt = at;

  auto writing = database_.writer->asyncWrite([row, canonical, at](DatabaseConnection& connection) {
    // Throws before either insert, and the exception reaches the caller of `add` through the
    // co_await, so the folder is neither watched nor scanned.
    checkAddable(canonical, connection);
    connection.insert(row);
    connection.insert(LibraryOpRecord{std::nullopt, ImportService::newId(), QStringLiteral("monitor"),
                                      QStringLiteral("Monitoring ") + lastComponent(row.displayPath), at});
  });
  co_await std::move(writing);

  // Read after the write, since the monitor may have been stopped meanwhile. A folder added while
  // stopped gets its stream from the next `start`, which watches all enabled rows.
  if (started_) watch(row);
  startScan(row.id, Scope::all(true));
  co_return row.id;
}

QCoro::Task<> FolderMonitor::setEnabled(QString folder, bool enabled) {
  const QDateTime at = clock_.now();
  auto writing = database_.writer->asyncWrite([folder, enabled, at](DatabaseConnection& connection) {
    // The generation advances on resuming as well as on pausing, and the folder's last error is
    // cleared both ways.
    connection.execute(
        "UPDATE monitored_folder SET enabled = ?, generation = generation + 1, updated_at = ?, last_error = NULL "
        "WHERE id = ?",
        enabled, at, folder);
    // The advanced generation already keeps them from publishing; superseding says so.
    if (!enabled)
      connection.execute(
          "UPDATE monitored_candidate SET state = 'superseded', updated_at = ?\n"
          "WHERE state = 'preparing' AND file_id IN (SELECT id FROM monitored_file WHERE folder_id = ?)",
          at, folder);
  });
  co_await std::move(writing);

  // Comes after the write: if that throws, the stream and any settling request stay as they were.
  // On resuming, it clears the old stream before a new one is made.
  unwatch(folder);
  if (!enabled) co_return;
  auto reading = folders();
  const std::vector<MonitoredFolderRecord> rows = co_await std::move(reading);
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == folder; });
  // Ends here for an unknown id, for a folder removed meanwhile, and when `folders` couldn't read
  // and answered with no rows.
  if (row == rows.end()) co_return;
  if (started_) watch(*row);
  startScan(folder, Scope::all(true));
}

QCoro::Task<> FolderMonitor::remove(QString folder) {
  // Unwatching first means that batches arriving during the write are dropped by `receive`.
  unwatch(folder);
  const QDateTime at = clock_.now();
  auto writing = database_.writer->asyncWrite([folder, at](DatabaseConnection& connection) {
    // Read before the delete, because the log entry needs the display path. An unknown id writes
    // nothing, not even the entry.
    const auto row = connection.fetchByKey<MonitoredFolderRecord>(folder);
    if (!row) return;
    // The folder's files and their candidates go with it; its books stay.
    connection.execute("DELETE FROM monitored_folder WHERE id = ?", folder);
    connection.insert(LibraryOpRecord{std::nullopt, ImportService::newId(), QStringLiteral("monitor"),
                                      QStringLiteral("Stopped monitoring ") + lastComponent(row->displayPath), at});
  });
  co_await std::move(writing);
}

QCoro::Task<> FolderMonitor::ignore(QString file) {
  const QDateTime at = clock_.now();
  auto writing = database_.writer->asyncWrite([file, at](DatabaseConnection& connection) {
    connection.execute("UPDATE monitored_file SET role = 'ignored', error = NULL, updated_at = ? WHERE id = ?", at,
                       file);
    // In the same transaction as the role, so the file is never seen as ignored with a candidate
    // still preparing.
    connection.execute(
        "UPDATE monitored_candidate SET state = 'superseded', updated_at = ? WHERE file_id = ? AND state = 'preparing'",
        at, file);
  });
  co_await std::move(writing);
}

std::optional<FolderMonitor::Scope> FolderMonitor::owed(const QString& folder) const {
  const auto found = pending_.find(folder);
  if (found == pending_.end()) return std::nullopt;
  return found->second;
}

void FolderMonitor::startScan(const QString& folder, const Scope& scope) {
  if (halted_) return;
  if (scanning_.contains(folder)) {
    // `owed` gives a copy, so the merge is complete before the entry is replaced. However many
    // requests come in during a scan, they add up to one further scan.
    pending_.insert_or_assign(folder, Scope::merge(owed(folder), scope));
    return;
  }
  // Must come before `runScans` is called: the coroutine starts at once and could finish without
  // suspending, and the folder would then be marked as scanning after its scan had ended.
  scanning_.insert(folder);
  detach(runScans(folder, scope));
}

// Plain frame variables only: with an optional in the loop's header and a map node in the
// if's, GCC 12 handed the next scan a scope whose flag was garbage.
QCoro::Task<> FolderMonitor::runScans(QString folder, Scope scope) {
  for (;;) {
    // An error must not leave the loop, or the folder would stay in `scanning_` and each later
    // request would only be added to `pending_`.
    try {
      auto scanning = scan(folder, scope);
      co_await std::move(scanning);
    } catch (...) {
    }
    // A request still settling starts its own scan when its delay ends.
    if (halted_ || debounce_.contains(folder)) break;
    // There is no co_await from this lookup to the removal from `scanning_`, so no request can
    // slip in between: it is either found here or starts a scan of its own.
    const auto owedEntry = pending_.find(folder);
    if (owedEntry == pending_.end()) break;
    // Copied out before the erase, which destroys the entry.
    scope = owedEntry->second;
    pending_.erase(owedEntry);
  }
  scanning_.remove(folder);
  endIfHalted();
}

void FolderMonitor::schedule(const QString& folder, const Scope& scope, std::optional<std::chrono::milliseconds> delay) {
  if (halted_) return;
  pending_.insert_or_assign(folder, Scope::merge(owed(folder), scope));
  // A sleep already begun isn't recalled; its task wakes, sees its flag and quits. The delay
  // therefore starts over: with 1000 ms, requests at 0 and 600 ms lead to one scan at 1600 ms
  // covering both.
  if (const auto waiting = debounce_.find(folder); waiting != debounce_.end()) *waiting->cancelled = true;
  const auto cancelled = std::make_shared<bool>(false);
  debounce_.insert(folder, Settling{cancelled});
  debounced(weak_from_this(), clock_, folder, delay.value_or(tuning_.quiet), cancelled);
}

QCoro::Task<> FolderMonitor::debounced(std::weak_ptr<FolderMonitor> monitor, Clock& clock,
                                       QString folder, std::chrono::milliseconds delay,
                                       std::shared_ptr<bool> cancelled) {
  // A sleep cut short by the thread's end throws, and the debounce ends with it.
  auto sleeping = clock.sleep(delay);
  co_await std::move(sleeping);
  // Tested before the monitor is touched: a newer request may have put its own entry in
  // `debounce_`, which this task must not remove.
  if (*cancelled) co_return;
  const std::shared_ptr<FolderMonitor> self = monitor.lock();
  if (!self) co_return;
  self->debounce_.remove(folder);
  const auto owedEntry = self->pending_.find(folder);
  if (owedEntry == self->pending_.end()) co_return;
  const Scope owedScope = owedEntry->second;
  self->pending_.erase(owedEntry);
  // If a scan is running, the scope goes back into `pending_`, now without a settling entry, and
  // `runScans` picks it up when that scan ends.
  self->startScan(folder, owedScope);
}

QCoro::Task<> FolderMonitor::sweepEvery(std::weak_ptr<FolderMonitor> monitor,
                                        Clock& clock, std::chrono::milliseconds period,
                                        std::shared_ptr<bool> cancelled) {
  while (!*cancelled) {
    auto sleeping = clock.sleep(period);
    co_await std::move(sleeping);
    if (*cancelled) co_return;
    // Declared inside the loop so that it is released before the next sleep; held across the
    // sleep, it would keep the monitor from being destroyed.
    const std::shared_ptr<FolderMonitor> self = monitor.lock();
    if (!self) co_return;
    auto sweeping = self->rescanAll(false);
    // Waits only until the scans are requested, not until they end.
    co_await std::move(sweeping);
  }
}

QCoro::Task<> FolderMonitor::rescanAll(bool verify) {
  auto reading = folders();
  const std::vector<MonitoredFolderRecord> rows = co_await std::move(reading);
  for (const MonitoredFolderRecord& row : rows)
    if (row.enabled) startScan(row.id, Scope::all(verify));
}

void FolderMonitor::track(Work work) {
  if (halted_) return;
  const QUuid key = QUuid::createUuid();
  // Inserted before the work starts, because work that ends without suspending removes its key at
  // once.
  work_.insert(key);
  detach(runWork(key, std::move(work)));
}

QCoro::Task<> FolderMonitor::runWork(QUuid key, Work work) {
  // A lambda coroutine reads its captures through the closure object and not from its own frame,
  // so the closure has to live until the work has ended.
  return heldTask([this, key, work = std::move(work)]() -> QCoro::Task<> {
    try {
      auto running = work(sources_);
      co_await std::move(running);
    } catch (...) {
    }
    // Reached after success and failure alike. The key must be gone before `endIfHalted` looks, or
    // the last piece of work would keep the halt from ending.
    work_.remove(key);
    endIfHalted();
  });
}

QCoro::Task<std::vector<MonitoredFolderRecord>> FolderMonitor::folders() {
  std::vector<MonitoredFolderRecord> rows;
  try {
    auto reading = database_.writer->asyncRead([](DatabaseConnection& connection) {
      return connection.fetchAll<MonitoredFolderRecord>("SELECT * FROM monitored_folder ORDER BY created_at, rowid");
    });
    rows = co_await std::move(reading);
  } catch (...) {
    // Callers can't tell a failed read from having no folders; either way they do nothing for this
    // round.
    rows.clear();
  }
  co_return rows;
}

// Replaces only the stream: a request settling for the folder (the whole-folder scan a root
// change asks for) still runs.
void FolderMonitor::watch(const MonitoredFolderRecord& folder) {
  // The old stream goes even if no new one can be made, so the folder may be left without one
  // until it is watched again.
  streams_.erase(folder.id);
  // Whichever folder is at the path: the chosen one coming back there is a change of its root,
  // and the scan says whether the folder there is the one chosen.
  const auto resolved = locate(folder.bookmark);
  if (!resolved) return;  // the scan says why
  // `receive` cuts this root off the event paths by plain text, so the stream and the comparison
  // must use the same canonical form.
  const std::string root = canonicalPath(*resolved);
  const QString id = folder.id;
  // The handler runs on the stream's thread: it only queues the batch onto the monitor. The
  // stream is destroyed (its thread joined) before the monitor, so `this` is valid here.
  auto stream = FolderEvents::start(root, tuning_.quiet, [this, id, root](const std::vector<FolderEvents::Event>& batch) {
    // The batch carries the root it was reported under, so its paths are still cut correctly if
    // the folder has since been watched at another path.
    QMetaObject::invokeMethod(this, [this, id, root, batch] { receive(id, root, batch); }, Qt::QueuedConnection);
  });
  // No stream when the folder can't be watched, for example because it is missing; the periodic
  // sweep still asks for its scans.
  if (stream) streams_.insert_or_assign(id, std::move(stream));
}

void FolderMonitor::unwatch(const QString& folder) {
  streams_.erase(folder);
  if (const auto waiting = debounce_.find(folder); waiting != debounce_.end()) {
    *waiting->cancelled = true;
    debounce_.erase(waiting);
  }
}

QCoro::Task<> FolderMonitor::rewatch(QString folder) {
  auto reading = folders();
  const std::vector<MonitoredFolderRecord> rows = co_await std::move(reading);
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == folder; });
  // Judged on the row as it is now: the folder may have been removed or paused, or the monitor
  // stopped, during the read.
  if (row != rows.end() && row->enabled && started_) watch(*row);
}

QCoro::Task<> FolderMonitor::follow(QString folder, std::string movedTo) {
  const std::string canonical = canonicalPath(movedTo);
  const std::optional<QString> identity = rootIdentity(canonical);
  const QByteArray mark = bookmark(canonical);
  const QDateTime at = clock_.now();
  auto writing = database_.writer->asyncWrite([folder, canonical, identity, mark, at](DatabaseConnection& connection) {
    // A row that keeps no root identity accepts whatever folder is there, but a folder whose own
    // identity can't be read is never followed.
    const auto row = connection.fetchByKey<MonitoredFolderRecord>(folder);
    // Only the folder that was chosen: another one now at that path isn't followed.
    if (!row || !identity || (row->rootId && *row->rootId != *identity)) return;
    connection.execute("UPDATE monitored_folder SET bookmark = ?, display_path = ?, updated_at = ? WHERE id = ?", mark,
                       QString::fromStdString(canonical), at, folder);
  });
  try {
    co_await std::move(writing);
  } catch (...) {
  }  // the scan finds the folder gone and says so
  // Done even when the row was left alone, since the old stream was made for a place the folder
  // has left.
  auto rewatching = rewatch(folder);
  co_await std::move(rewatching);
  if (started_) schedule(folder, Scope::all(false));
}

void FolderMonitor::receive(const QString& folder, const std::string& root,
                            const std::vector<FolderEvents::Event>& events) {
  // Runs on the monitor's thread, where `streams_` may have changed since the batch was queued.
  if (!streams_.contains(folder)) return;  // unwatched while the batch was on its way
  constexpr std::uint32_t dropped =
      FolderEvents::mustScanSubDirs | FolderEvents::userDropped | FolderEvents::kernelDropped;
  const std::string prefix = folderWithSlash(root);
  std::set<std::string> dirty;
  bool whole = false;
  bool rootChanged = false;
  std::string movedTo;  // where the folder itself went, when it moved rather than went
  // A root change outranks dropped events, and both outrank the path, so each event counts once
  // even with several flags set.
  for (const FolderEvents::Event& event : events) {
    if (event.flags & FolderEvents::rootChanged) {
      rootChanged = whole = true;
      // A folder that went keeps its old path in the event, so only a different path means a move.
      // If a batch holds several, the last one counts.
      if (event.path != root) movedTo = event.path;
    } else if (event.flags & dropped) {
      whole = true;
    } else if (event.path.starts_with(prefix) && event.path.size() > prefix.size()) {
      // With the root "/a/books", "/a/books/x/y.md" becomes "x/y.md"; an event for the root itself
      // adds nothing. The set folds repeated events for one file into one path.
      dirty.insert(event.path.substr(prefix.size()));
    }
  }
  // The folder moved: its row follows it first, then the whole folder is scanned where it is now.
  if (!movedTo.empty()) {
    // The paths gathered so far can be let go, because `follow` ends by asking for the whole
    // folder.
    detach(follow(folder, std::move(movedTo)));
    return;
  }
  // The folder, or one above it, went: the old stream watches the wrong place.
  if (rootChanged) detach(rewatch(folder));
  // With the default limit, 512 different paths are still scanned one by one, and 513 turn into a
  // scan of the whole folder.
  if (whole || dirty.size() > tuning_.maxDirty)
    schedule(folder, Scope::all(false));
  else if (!dirty.empty())
    schedule(folder, Scope::paths(std::move(dirty)));
}

}  // namespace vesk::import
