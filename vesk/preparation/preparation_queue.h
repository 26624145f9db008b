#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/database/job_record.h"
#include "vesk/library/engine_identity.h"
#include "vesk/library/object_store.h"
#include "vesk/library/prepare_options.h"
#include "vesk/preparation/cancel_token.h"
#include "vesk/preparation/compiler.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace vesk::preparation {

// Turns the need to typeset a book for one appearance into `job` rows that survive quitting,
// and runs them one at a time on the background compiler, highest priority first.
//
// An actor: every method is called on the thread the queue lives on, which runs an event loop;
// its coroutines interleave only at co_await. Only `takeUpdates` may be called anywhere.
class PreparationQueue : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString jobId;
    std::optional<QString> bookId;
    std::optional<double> fraction;  // none: the job is over
    // The copy is made but can't be stored until the library's disk has room; the job goes on
    // (tried again, or its end written) and this holds until its next progress or its end.
    bool waitingForSpace = false;
    bool operator==(const Update&) const = default;
  };

  // What `job.params` holds: the original to typeset and the options of the copy.
  struct Params {
    QString source;
    library::PrepareOptions options;
    QString toJson() const;
    static std::optional<Params> fromJson(const QString& json);
  };

  // The newest undelivered updates kept for a slow reader; older ones are dropped.
  static constexpr std::size_t updateBuffer = 64;

  PreparationQueue(AppDatabase database, library::ObjectStore objects, Compiler& compiler,
                   Clock& clock,
                   library::EngineIdentity engine = library::EngineIdentity::current(),
                   QObject* parent = nullptr);
  // On the queue's thread, and not from a slot its own signal called directly: it stops the
  // running job, waits for the work it handed to other threads to answer and ends the runs
  // waiting on it. A run in a pause ends when the pause does, or when the thread ends.
  ~PreparationQueue() override;

  // Puts jobs a stopped program left running back in the queue, then enables the pump. A failed
  // write is reported through `failure` and tried again after a growing delay.
  QCoro::Task<> start();
  void wake();
  bool isEnabled() const { return enabled_; }
  // The pump is running a job or looking for the next one.
  bool isPumping() const { return pumping_; }

  // Queues a copy of a book (its current source unless `source` is given). Answers the job id,
  // or none when the copy exists or the book doesn't. Throws the database error.
  std::optional<QString> request(const QString& book, const std::optional<QString>& source,
                                 const library::PrepareOptions& options, const QString& title,
                                 qint64 priority, const std::optional<QString>& reader);

  // The insert behind `request`, inside the caller's write. A job for the same copy that is
  // still active is reused, its priority raised when the new one is higher.
  static std::optional<QString> enqueue(const QString& book, const std::optional<QString>& source,
                                        const QString& key, qint64 priority,
                                        const library::PrepareOptions& options,
                                        const std::optional<QString>& reader, const QString& title,
                                        const QDateTime& now, DatabaseConnection& connection);

  // Queues every copy the readers need, connected readers' first, and answers the job ids.
  // Copies that failed, or were cancelled at or after `since`, are left alone.
  QCoro::Task<std::vector<QString>> enqueueNeeded(QSet<QString> connected, QDateTime since);

  // Drops every pack no reader, transfer or recent preparation keeps, and answers how many.
  // Throws the first database error; packs dropped before it stay dropped.
  QCoro::Task<qint64> replan(QDateTime now);

  // Fills the content hash of editions stored before it was kept. Packs that are missing or no
  // longer match their name are left for the next run. Never fails.
  QCoro::Task<> backfillContentHashes();
  // Fills, from their reports, whether editions stored before it was kept were hyphenated. Rows
  // are read and decoded a batch at a time and written in one transaction. Never fails.
  QCoro::Task<> backfillHyphenation();

  // Removes a pack: its edition rows, and its file unless an unsettled transfer still uses it.
  void discardPack(const QString& sha256);
  static void dropPack(const QString& sha256, const library::ObjectStore& objects,
                       DatabaseConnection& connection);
  bool hasPackFile(const QString& sha256) const;

  // Stops a job: a queued one becomes "canceled", a running one is told to stop. The job's
  // waiters resume at once.
  void cancel(const QString& jobId);
  // Resumes when every job has ended (or never existed), when the queue closes, or when it goes.
  // Never fails.
  QCoro::Task<> wait(std::vector<QString> jobIds);
  // As the library closes: the running job stops and is left for the next opening to take up
  // again, with every queued one; no other job starts; every wait resumes, now and from now on.
  void close();

  std::vector<Update> takeUpdates();

  // Delays before the run of a job tries again after an error of this computer (a full disk,
  // an unreadable file, a busy catalog); the engine's own errors are never retried.
  static const std::vector<std::chrono::milliseconds>& retryDelays();
  // How often a write waiting for another program's hold on the catalog looks again.
  static constexpr std::chrono::milliseconds catalogRetry{500};

  // Inside the caller's write: queues again the latest failed job of each copy that failed for a
  // reason of this computer's own (its `detail` says when it is tried again), unless the copy
  // was made or queued since. Answers how many.
  static qint64 requeueLocalFailures(const QDateTime& now, DatabaseConnection& connection);
  // Queues those jobs again once the library's disk has more space than when a job found it
  // full. Called now and then while the library is open; true when jobs were queued.
  bool retryIfSpaceReturned();
  // The space free for the library, in bytes; none when it can't be told. Tests stand in for it.
  using FreeSpace = std::function<std::optional<std::uintmax_t>()>;
  void setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }
  // More than this must be free beyond what was when the disk was found full.
  static constexpr std::uintmax_t spaceMargin = 1 << 20;

 signals:
  // Updates are waiting in `takeUpdates`. May be emitted from the compiler's thread.
  void updatesAvailable();
  // A write the queue can't do without; it keeps trying.
  void failure(const QString& message);
  // Another program holds the catalog past the writer's own wait: the queue's writes wait for it,
  // looked at again now and then, and it is told once more when they go on.
  void catalogHeldChanged(bool held);

 private:
  struct Waiter {
    QUuid token;
    std::coroutine_handle<> waiting;
  };
  struct JobEnd;
  struct Ending {
    JobRecord::State state = JobRecord::State::failed;
    std::optional<QString> error, code, message;
    bool transient = false;  // this computer's trouble, worth trying again
    bool full = false;       // no space left on the disk
    bool originalGone = false;  // the original's file isn't in the store
    static Ending of(const std::exception_ptr& error);
  };

  // Where other threads reach the queue: the engine's progress, and the answers of work handed
  // to them, which resume their runs on the queue's thread (in its destructor once it goes).
  struct Inbox;
  template <class Work>
  class HandOff;
  // Runs the blocking `work` where `start` puts it once awaited, and resumes on the queue's
  // thread with its value, or its error.
  template <class Start, class Work>
  auto handOff(Start start, Work work) -> HandOff<Work>;
  // A catalog block on the catalog's own reader or writer threads; file work on our helper threads.
  template <class F>
  auto catalogRead(F body);
  template <class F>
  auto catalogWrite(F body);
  // The same write, waited for while another program holds the catalog; the busy error only once
  // the queue closes or goes.
  template <class F>
  auto catalogWriteWhenFree(F body) -> QCoro::Task<std::invoke_result_t<F&, DatabaseConnection&>>;
  void catalogWaiting(bool waiting);
  template <class Work>
  auto offThread(Work work) -> HandOff<Work>;
  // A waiter resumes on the queue's thread once the current step of the queue is over.
  void release(std::coroutine_handle<> waiting);

  QCoro::Task<> drain();
  QCoro::Task<> run(JobRecord job, CancelToken token);
  QCoro::Task<> runOnce(const JobRecord& job, const CancelToken& token);
  QCoro::Task<> recordEnd(JobRecord job, Ending ending);
  QCoro::Task<> resumeIfFinished(QString jobId, QUuid token);
  void finished(const QString& jobId, const std::optional<QString>& bookId);
  // The content hash of a stored pack whose bytes still hash to its name. Any thread.
  static std::optional<QString> contentHashOfPack(const library::ObjectStore& objects, const QString& sha256);
  void send(Update update);

  AppDatabase database_;
  library::ObjectStore objects_;
  Compiler& compiler_;
  Clock& clock_;
  library::EngineIdentity engine_;

  bool enabled_ = false;
  bool needsDrain_ = false;
  bool pumping_ = false;
  struct Current {
    QString id;
    CancelToken token;
  };
  std::optional<Current> current_;
  QHash<QString, std::vector<Waiter>> waiters_;
  bool closed_ = false;
  int catalogWaits_ = 0;  // writes waiting for another program to let go of the catalog
  // Set when the queue goes, so detached work stops touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Inbox> inbox_;

  std::mutex updatesMutex_;
  std::deque<Update> updates_;

  FreeSpace freeSpace_;
  // The free space when a job last found the disk full; none while no job waits for space.
  std::optional<std::uintmax_t> spaceWhenFull_;
};

}  // namespace vesk::preparation
