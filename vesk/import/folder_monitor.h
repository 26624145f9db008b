#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/monitored_folder_record.h"
#include "vesk/import/folder_events.h"
#include "vesk/preparation/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {
class SystemEvents;
}

namespace vesk::import {

class MonitoredSourceService;

// Follows the folders the person chose to monitor: one inotify stream per enabled folder,
// scan requests debounced per folder, at most one scan of a folder at a time, a sweep every
// few minutes and a rescan after waking or a mount; adds, pauses, resumes and removes folders.
//
// An actor: every method is called on the thread the monitor lives on, which runs an event
// loop; its coroutines interleave only at co_await. It is owned through a shared_ptr because
// the scans and the background work it starts keep it alive until they end.
class FolderMonitor : public QObject, public std::enable_shared_from_this<FolderMonitor> {
  Q_OBJECT

 public:
  struct Tuning {
    std::chrono::milliseconds quiet{1000};    // stream latency and debounce delay
    std::chrono::milliseconds sweep{120'000};  // period of the whole-folder sweep
    std::size_t maxDirty = 512;               // most paths one batch turns into a path scan
  };

  // What one scan covers: the whole folder (with `verify`, every file is read again even when
  // it looks unchanged) or a set of paths relative to the folder's root.
  class Scope {
   public:
    static Scope all(bool verify) { return Scope(true, verify, {}); }
    static Scope paths(std::set<std::string> paths) { return Scope(false, false, std::move(paths)); }

    bool isAll() const { return all_; }
    bool verify() const { return verify_; }
    const std::set<std::string>& dirty() const { return paths_; }

    // `newer` arriving while this scope waits: a whole scan absorbs paths, verifies when
    // either does; two path sets unite.
    Scope merged(const Scope& newer) const;
    static Scope merge(const std::optional<Scope>& waiting, const Scope& newer) {
      return waiting ? waiting->merged(newer) : newer;
    }

    bool operator==(const Scope&) const = default;

   private:
    Scope(bool all, bool verify, std::set<std::string> paths) : all_(all), verify_(verify), paths_(std::move(paths)) {}
    bool all_;
    bool verify_;
    std::set<std::string> paths_;
  };

  // Why a folder can't be added; `what()` is the sentence the person reads.
  class Problem : public std::runtime_error {
   public:
    enum class Kind { overlaps, notAFolder, holdsLibrary, insideLibrary, holdsBackups };
    explicit Problem(Kind kind, QString overlapped = {});
    Kind kind() const { return kind_; }
    const QString& overlapped() const { return overlapped_; }
    QString description() const { return QString::fromUtf8(what()); }
    bool operator==(const Problem& other) const { return kind_ == other.kind_ && overlapped_ == other.overlapped_; }

   private:
    Kind kind_;
    QString overlapped_;  // the display path of the folder already monitored
  };

  // One book file as seen on disk.
  struct Seen {
    std::filesystem::path url;  // as enumerated or given, not resolved
    std::int64_t size = 0;
    QDateTime modifiedAt;  // whole milliseconds, as the catalog keeps dates
    QString resourceID;    // "<st_dev as signed 32-bit>:<st_ino>"
    bool operator==(const Seen&) const = default;
  };

  struct Enumeration {
    std::vector<Seen> seen;
    bool complete = true;  // false when some entry or the folder itself couldn't be read
  };

  using Work = std::function<QCoro::Task<>(MonitoredSourceService&)>;

  // `events` (wake and mount notices) may be null. `sources` must outlive the monitor.
  static std::shared_ptr<FolderMonitor> create(AppDatabase database, MonitoredSourceService& sources,
                                               std::filesystem::path library,
                                               Clock& clock, Tuning tuning,
                                               SystemEvents* events = nullptr);
  ~FolderMonitor() override;

  // Carries on candidates a stopped program left preparing, watches and scans every enabled
  // folder, starts the sweep and listens for wake and mount. Does nothing while started.
  QCoro::Task<> start();
  // Drops streams, waiting requests, the sweep and the listeners; running scans and work end
  // on their own.
  void stop();
  bool started() const { return started_; }
  // At the library's close: stops as `stop` does, each running scan ends after the file it is on,
  // and no scan or work starts from now on. `ended` is called on the monitor's thread once no
  // scan and no work runs, so that the catalog closes after their last write.
  void halt(std::function<void()> ended);
  // Any thread, ahead of the halt, which waits for the monitor's thread: a scan stops between
  // the pieces of the file it reads (a large one from a slow disk takes seconds), and reads no
  // file from then on.
  void stopReading() const { reading_.cancel(); }

  // Starts following a folder (always recursively from the application) and scans it at
  // once; answers its id. Throws `Problem`, or the catalog's error; nothing is written then.
  QCoro::Task<QString> add(std::filesystem::path folder, bool recursive);
  // Pauses or resumes a folder. Throws the catalog's error; an unknown id is no error.
  QCoro::Task<> setEnabled(QString folder, bool enabled);
  // Stops following a folder; its books stay. An unknown id is no error.
  QCoro::Task<> remove(QString folder);
  // The person ignores one monitored file: its changes are no longer acted on.
  QCoro::Task<> ignore(QString file);

  // A scan of the folder now, or after the running one, merged with what it still owes.
  void startScan(const QString& folder, const Scope& scope);
  // A scan once `delay` (the quiet period when none) has passed with no newer request for the folder.
  void schedule(const QString& folder, const Scope& scope, std::optional<std::chrono::milliseconds> delay = {});
  // Background work that outlives a scan; its error is dropped.
  void track(Work work);
  // Every folder row, paused ones included, oldest first; empty when the read fails.
  QCoro::Task<std::vector<MonitoredFolderRecord>> folders();

  // A batch from a folder's stream: root changes and dropped events ask for the whole folder,
  // other events for their paths. A folder that moved is followed to where it is now.
  void receive(const QString& folder, const std::string& root, const std::vector<FolderEvents::Event>& events);
  // A whole-folder scan of every enabled folder (after waking or a mount).
  QCoro::Task<> rescanAll(bool verify);

  // What is running, for the application's status and for tests.
  bool isWatching(const QString& folder) const { return streams_.contains(folder); }
  bool isScanning(const QString& folder) const { return scanning_.contains(folder); }
  bool isSettling(const QString& folder) const { return debounce_.contains(folder); }
  std::optional<Scope> owed(const QString& folder) const;
  std::size_t runningWork() const { return work_.size(); }
  // Nothing scanning, settling, owed or working.
  bool idle() const { return scanning_.isEmpty() && debounce_.isEmpty() && pending_.empty() && work_.isEmpty(); }

  // --- The disk as the monitor sees it: stateless, safe on any thread. ---

  // The book files of a folder (in name order), directly inside it or, with `recursive`, at
  // any depth, never inside hidden folders, unpacked EPUB folders or other volumes.
  static Enumeration enumerate(const std::filesystem::path& folder, bool recursive);
  // The file as a book file: a visible, plain (not linked) file with a book extension.
  static std::optional<Seen> seen(const std::filesystem::path& url);
  static QString resourceID(std::uint64_t device, std::uint64_t inode);
  // A folder's problem while the library's disk is too full to keep the books found there.
  static QString diskFullText();

  // A folder's problem that its row couldn't take, the catalog's disk being full too: said from
  // here until a scan's record gets through. An empty problem takes it back.
  Q_SIGNAL void unrecordedProblem(const QString& folder, const QString& problem);
  // realpath, or the lexically normal path when that fails.
  static std::string canonicalPath(const std::filesystem::path& url);
  // The UUID of the file system holding `path`, when the system names one.
  static std::optional<QString> volumeUUID(const std::string& path);
  // "<volume UUID or st_dev>:<st_ino>" of a folder (links followed); none when it can't be read.
  static std::optional<QString> rootIdentity(const std::string& path);
  // Whether a folder on the way from the root to `relative` (itself included) is an unpacked EPUB.
  static bool isInsideUnpackedEPUB(const std::string& relative, const std::string& root);
  // `relative` equals one of `paths` or lies below one of them.
  static bool isUnder(const std::string& relative, const std::set<std::string>& paths);
  // What a folder row keeps to find its folder again: its canonical path and identity.
  static QByteArray bookmark(const std::string& canonical);
  // The folder a bookmark was made of, when it is at its path with the identity it had (a
  // bookmark that keeps no identity: whatever folder is there); nothing is mounted to find it.
  static std::optional<std::filesystem::path> resolve(const QByteArray& bookmark);
  // Whatever folder is at a bookmark's path now, the chosen one or not.
  static std::optional<std::filesystem::path> locate(const QByteArray& bookmark);
  // Whether a bookmark keeps its folder's identity (none when its status couldn't be read).
  static bool keepsIdentity(const QByteArray& bookmark);
  // Whether the folder at `path` has the identity a bookmark keeps, wherever it is now: its drive
  // may be mounted at another path than the bookmark's.
  static bool hasIdentity(const QByteArray& bookmark, const std::string& path);

 protected:
  FolderMonitor(AppDatabase database, MonitoredSourceService& sources, std::filesystem::path library,
                Clock& clock, Tuning tuning, SystemEvents* events);

  // Brings the catalog's picture of one folder up to date with the disk. Never throws.
  virtual QCoro::Task<> scan(QString folder, Scope scope);

 private:
  struct Settling {
    std::shared_ptr<bool> cancelled;
  };
  void watch(const MonitoredFolderRecord& folder);
  void unwatch(const QString& folder);
  QCoro::Task<> rewatch(QString folder);
  // The folder itself moved to `movedTo` on its disk: its row leads there when the folder there
  // is the one chosen; then it is watched and scanned again.
  QCoro::Task<> follow(QString folder, std::string movedTo);
  QCoro::Task<> recoverCandidates();
  QCoro::Task<> runScans(QString folder, Scope scope);
  QCoro::Task<> runWork(QUuid key, Work work);
  // Runs a task of the monitor to its end, keeping the monitor alive meanwhile.
  void detach(QCoro::Task<> task);
  // Debounce tasks and the sweep sleep outside the monitor and hold it weakly.
  static QCoro::Task<> debounced(std::weak_ptr<FolderMonitor> monitor, Clock& clock,
                                 QString folder, std::chrono::milliseconds delay, std::shared_ptr<bool> cancelled);
  static QCoro::Task<> sweepEvery(std::weak_ptr<FolderMonitor> monitor, Clock& clock,
                                  std::chrono::milliseconds period, std::shared_ptr<bool> cancelled);

  AppDatabase database_;
  MonitoredSourceService& sources_;
  std::filesystem::path library_;
  Clock& clock_;
  Tuning tuning_;
  SystemEvents* events_;

  bool started_ = false;
  std::uint64_t runs_ = 0;  // counts starts, so that a start outrun by stop and start gives way
  std::map<QString, std::unique_ptr<FolderEvents>> streams_;
  QSet<QString> scanning_;
  std::map<QString, Scope> pending_;
  QHash<QString, Settling> debounce_;
  QSet<QUuid> work_;
  std::shared_ptr<bool> sweeper_;  // the running sweep's cancel flag
  std::vector<QMetaObject::Connection> observers_;
  QSet<QString> unrecorded_;  // folders whose problem only `unrecordedProblem` tells
  bool halted_ = false;
  preparation::CancelToken reading_;
  std::vector<std::function<void()>> whenHalted_;  // called once nothing runs after a halt
  void endIfHalted();

};

}  // namespace vesk::import
