/*
 * Prepares books one job at a time, from rows of kind 'prepare' in the job table to stored packs
 * and edition rows. A request writes a row and calls wake, which starts a drain unless one is
 * already going. The drain picks a row, sees it through reading, compiling, storing and the
 * completing write, then looks for the next. Coroutines resume on the queue's thread, while the
 * work they wait for runs elsewhere and answers through a shared Inbox. The shared `alive` flag
 * tells a resumed coroutine whether the queue still exists. Nothing is picked until start has
 * requeued interrupted jobs and set enabled_.
 */
#include "vesk/preparation/preparation_queue.h"

#include "vesk/database/book_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/database_error.h"
#include "vesk/database/edition_record.h"
#include "base/sha256.h"
#include "vesk/database/original_record.h"
#include "vesk/library/hyphenated_reports.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/missing_original.h"
#include "vesk/library/pending_object.h"
#include "vesk/library/preparation_key.h"
#include "vesk/library/problem_text.h"
#include "vesk/preparation/book_refresh.h"
#include "vesk/preparation/edition_row.h"
#include "vesk/preparation/preparation_needs.h"
#include "vesk/core/whole_file.h"
#include "vesk/core/work_threads.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <type_traits>
#include <variant>

namespace vesk::preparation {

using namespace std::chrono_literals;

namespace {

const QString couldNotPrepare = QStringLiteral("vesk couldn’t prepare it: ");
// A failure of this computer's own is no fault of the book: it is tried again, and the job's
// second line says when.
const QString triedWhenSpace = QStringLiteral("It’s prepared once there’s space again.");
// These two texts also serve as a mark in the job's `detail`: requeueLocalFailures takes up only
// failed jobs whose detail isn't empty. A transient end has to write one of them, and a lasting
// one has to leave the detail empty.
const QString triedAtOpening = QStringLiteral("It’s tried again when vesk next opens.");
const QString originalMissing = QStringLiteral("The original file isn’t in the library.");

// The original's file couldn't be read (missing, unreadable, a failing disk).
struct OriginalReadError : std::runtime_error {
  OriginalReadError(const std::string& what, bool gone) : std::runtime_error(what), gone(gone) {}
  // Decides how the failure is told: recordEnd then counts the original as missing, and run emits
  // no failure signal for it.
  bool gone;  // the file isn't there at all
};

// The job's parameters aren't what the queue writes.
struct ParamsError : std::runtime_error {
  // Ending::of has no case of its own for this, so it ends as "internal" and the job isn't tried
  // again.
  ParamsError() : std::runtime_error("The job’s settings couldn’t be read.") {}
};

// For drain and resumeIfFinished, whose starters can't wait for them. Nobody holds such a task
// afterwards, so it has to check `alive` itself when it resumes.
template <class T>
void detach(QCoro::Task<T>&& task) {
  // A task whose handle goes keeps running; it frees itself when it ends.
  [[maybe_unused]] auto dropped = std::move(task);
}

// A large original from a slow disk takes seconds to read: the job's stop is heard between its pieces.
QByteArray readOriginal(const std::filesystem::path& path, const CancelToken& token) {
  const QString file = QString::fromStdString(path.string());
  QString error;
  std::optional<QByteArray> bytes = readWholeFile(file, [&token] { token.check(); }, &error);
  // Existence is asked only after the read has failed: a file that is there but can't be read
  // gives gone = false, and is tried again like one that is gone.
  if (!bytes)
    throw OriginalReadError("The original file couldn’t be read: " + error.toStdString(), !QFile::exists(file));
  return std::move(*bytes);
}

QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    // Something thrown that isn't a std::exception carries no text to show.
    return QStringLiteral("An unknown error occurred.");
  }
}

}  // namespace

// Rethrows the error to sort it by type. The fifth value marks a failure of this computer's own,
// which run tries again after a pause; the sixth marks a full disk. Compiler and unknown errors
// set neither, so they end the job at the first attempt. A cancelled job gets no code, which is
// why recordEnd leaves its book's problem alone.
PreparationQueue::Ending PreparationQueue::Ending::of(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const Cancelled&) {
      return {JobRecord::State::canceled, std::nullopt, std::nullopt, std::nullopt};
    } catch (const CompilerError& e) {
      const CompilerProblem& p = e.problem();
      // Only the kind `failed` gets the prefix; the messages of other kinds are shown as they
      // stand.
      const QString shown = e.kind() == CompilerError::Kind::failed ? couldNotPrepare + p.message : p.message;
      return {JobRecord::State::failed, p.message, p.code, shown};
    } catch (const OriginalReadError& e) {
      const QString text = QString::fromUtf8(e.what());
      Ending ending{JobRecord::State::failed, text, QStringLiteral("unreadable"), couldNotPrepare + text, true};
      ending.originalGone = e.gone;
      return ending;
    } catch (const library::ObjectStore::Problem& e) {
      const QString text = library::problemText(e);
      const bool full = library::isDiskFull(e);
      return {JobRecord::State::failed, text, QStringLiteral("storage"), couldNotPrepare + text, true, full};
    } catch (const DatabaseError& e) {
      const QString text = library::problemText(e);
      const bool full = library::isDiskFull(e);
      return {JobRecord::State::failed, text, QStringLiteral("catalog"), couldNotPrepare + text, true, full};
    } catch (...) {
      // Every failure shows on its book, so no book is left looking as if it were still being
      // prepared.
      const QString text = describe(std::current_exception());
      return {JobRecord::State::failed, text, QStringLiteral("internal"), couldNotPrepare + text};
    }
}

QString PreparationQueue::Params::toJson() const {
  const QByteArray optionsJson = options.toJson();
  nlohmann::ordered_json json;
  json["source"] = source.toStdString();
  // The options are parsed again so that they nest as an object, as in
  // {"source":"ab12","options":{…}}. Put in as text they would become a JSON string, which
  // fromJson refuses.
  json["options"] = nlohmann::ordered_json::parse(optionsJson.begin(), optionsJson.end());
  return QString::fromStdString(json.dump());
}

std::optional<PreparationQueue::Params> PreparationQueue::Params::fromJson(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // With exceptions turned off, malformed text gives a discarded value that is no object, so
  // broken JSON and JSON of the wrong shape leave by the same return.
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto source = json.find("source");
  const auto options = json.find("options");
  if (source == json.end() || !source->is_string() || options == json.end() || !options->is_object())
    return std::nullopt;
  auto decoded = library::PrepareOptions::fromJson(QByteArray::fromStdString(options->dump()));
  if (!decoded) return std::nullopt;
  return Params{QString::fromStdString(source->get<std::string>()), std::move(*decoded)};
}

// The number of entries is also the number of retries. Attempts 0, 1 and 2 are followed by pauses
// of 5 s, 30 s and 120 s; attempt 3 has no pause left, so its failure is recorded.
const std::vector<std::chrono::milliseconds>& PreparationQueue::retryDelays() {
  static const std::vector<std::chrono::milliseconds> delays{5s, 30s, 120s};
  return delays;
}

// Queues again the failed jobs that carry a detail, at most one for each dedupe key. A job is
// passed over if another with its key is queued, running, complete or newer; for equal times the
// greater id wins. Of two failed rows made at the same moment with ids A1 and B2, only B2 is
// queued. Without this, two active jobs could make the same copy.
qint64 PreparationQueue::requeueLocalFailures(const QDateTime& now, DatabaseConnection& c) {
  c.execute(
      "UPDATE job SET state = 'queued', detail = '', updated_at = ?, finished_at = NULL, error = NULL WHERE id IN (\n"
      "  SELECT j.id FROM job j WHERE j.kind = 'prepare' AND j.state = 'failed' AND j.detail != ''\n"
      "    AND NOT EXISTS (SELECT 1 FROM job k WHERE k.dedupe_key = j.dedupe_key AND k.id != j.id\n"
      "      AND (k.state IN ('queued', 'running', 'complete') OR k.created_at > j.created_at\n"
      "           OR (k.created_at = j.created_at AND k.id > j.id))))",
      now);
  return c.changes();
}

bool PreparationQueue::retryIfSpaceReturned() {
  // Set only when a job has ended on a full disk, so at other times the call costs nothing.
  if (!spaceWhenFull_) return false;
  const std::optional<std::uintmax_t> free = freeSpace_ ? freeSpace_() : std::nullopt;
  // Free space has to pass the recorded level by more than the margin, so small swings don't start
  // jobs that would fail again. With 100 recorded and a margin of 50, 150 isn't enough and 151 is.
  // Space that can't be measured counts as not returned.
  if (!free || *free <= *spaceWhenFull_ + spaceMargin) return false;
  const QDateTime now = clock_.now();
  qint64 queued = 0;
  try {
    // Takes up every job that qualifies as a local failure, not just those the full disk stopped.
    queued = database_.writer->write([&](DatabaseConnection& c) { return requeueLocalFailures(now, c); });
  } catch (const std::exception&) {
    return false;  // tried again at the next call
  }
  // Cleared only after the write went through, and even if it queued nothing: the next full disk
  // records a level of its own.
  spaceWhenFull_.reset();
  if (queued > 0) wake();
  return queued > 0;
}

// Where other threads hand coroutines back to the queue's thread. It is held by shared_ptr, so an
// answer that comes late still finds the mutex and the list. `mutex` guards the other fields.
// Handles are resumed with the lock released, because a resumed coroutine may hand off new work
// and take the same lock.
struct PreparationQueue::Inbox {
  std::mutex mutex;
  std::condition_variable answered;
  PreparationQueue* queue = nullptr;  // none once the queue goes
  std::vector<std::coroutine_handle<>> ready;  // to resume on the queue's thread, in order
  int handedOff = 0;                  // work on other threads that hasn't answered yet
  bool drainPosted = false;

  // Any thread: `waiting` resumes on the queue's thread, through its events, or in its
  // destructor once it goes.
  static void answer(const std::shared_ptr<Inbox>& inbox, std::coroutine_handle<> waiting, bool wasHandedOff) {
    const std::lock_guard lock(inbox->mutex);
    // Lowered under the same lock as the push below. The destructor stops once nothing is ready
    // and the count is zero; if it could see the lowered count before the handle, it would leave
    // that coroutine suspended for good.
    if (wasHandedOff) --inbox->handedOff;
    inbox->ready.push_back(waiting);
    if (inbox->queue && !inbox->drainPosted) {
      // Answers that arrive before the event runs share it: three in a row post one call, which
      // resumes all three in order.
      inbox->drainPosted = true;
      // Posted under the lock, which the destructor needs to clear `queue`, so the object can't go
      // during the call. Qt drops an event still pending when its object is destroyed; the
      // destructor resumes those handles itself.
      QMetaObject::invokeMethod(inbox->queue, [inbox] { inbox->resumeReady(); }, Qt::QueuedConnection);
    }
    inbox->answered.notify_all();
  }

  // On the queue's thread.
  void resumeReady() {
    std::vector<std::coroutine_handle<>> resuming;
    {
      const std::lock_guard lock(mutex);
      // The list is taken whole before anything resumes. Handles that become ready meanwhile go
      // into the emptied list and, with drainPosted cleared, post an event of their own.
      resuming.swap(ready);
      drainPosted = false;
    }
    for (const auto waiting : resuming) waiting.resume();
  }
};

// The awaiter is all there is between the caller and the other thread: no coroutine of its own
// whose parameters would hold the work. GCC 12 miscompiles a coroutine that takes a closure
// with non-trivial captures by value (it has freed them while the copy in its frame still
// used them); here the work lives in a block on the heap that the awaiter and the job share.
template <class Work>
class PreparationQueue::HandOff {
 public:
  using Result = std::invoke_result_t<Work&>;

  // `start` decides where the work runs: it is given one item and has to run it, on a pool or on
  // the compiler's thread.
  HandOff(std::shared_ptr<Inbox> inbox, std::function<void(std::function<void()>)> start, Work work)
      : state_(std::make_shared<State>(std::move(inbox), std::move(start), std::move(work))) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> waiting) {
    {
      // Counted before the work starts. An item that answered at once would otherwise lower the
      // count before it was raised.
      const std::lock_guard lock(state_->inbox->mutex);
      ++state_->inbox->handedOff;
    }
    // The closure holds its own share of the state: the waiting coroutine may resume and destroy
    // the awaiter while this item is still returning.
    state_->start([state = state_, waiting] {
      try {
        if constexpr (std::is_void_v<Result>) {
          state->work();
          state->value.emplace();
        } else {
          state->value.emplace(state->work());
        }
      } catch (...) {
        // An exception can't leave the other thread by itself; it is kept here and thrown again
        // where the coroutine resumes.
        state->error = std::current_exception();
      }
      Inbox::answer(state->inbox, waiting, true);
    });
  }

  // Runs on the queue's thread. Value and error were written before `answer` took the inbox's
  // lock, so they can be read here without one.
  Result await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<Result>) return std::move(*state_->value);
  }

 private:
  // Owned by the awaiter and the running item together, so the work and what it captured may be
  // destroyed on either thread, whichever lets go last.
  struct State {
    State(std::shared_ptr<Inbox> i, std::function<void(std::function<void()>)> s, Work w)
        : inbox(std::move(i)), start(std::move(s)), work(std::move(w)) {}
    std::shared_ptr<Inbox> inbox;
    std::function<void(std::function<void()>)> start;
    Work work;
    // std::monostate stands in for void, which an optional can't hold.
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr error;
  };
  std::shared_ptr<State> state_;
};

template <class Start, class Work>
auto PreparationQueue::handOff(Start start, Work work) -> HandOff<Work> {
  return HandOff<Work>(inbox_, std::move(start), std::move(work));
}

namespace {

auto onPool(QThreadPool& pool) {
  return [&pool](std::function<void()> item) { pool.start(std::move(item)); };
}

}  // namespace

// The body may capture the caller's locals by reference: the caller's frame stays suspended until
// the work has answered. That holds only while the result is awaited before those locals go.
template <class F>
auto PreparationQueue::catalogRead(F body) {
  // Copied into the closure so that the other thread doesn't reach through the queue's own
  // members.
  const auto pool = database_.writer;
  return handOff(onPool(pool->readThreads()), [pool, body = std::move(body)]() mutable { return pool->read(body); });
}

template <class F>
auto PreparationQueue::catalogWrite(F body) {
  const auto pool = database_.writer;
  return handOff(onPool(pool->writeThread()), [pool, body = std::move(body)]() mutable { return pool->write(body); });
}

// Does a write like catalogWrite, but repeats it after each catalogRetry while the catalog is
// busy; other errors go to the caller. `waited` remembers that this call has announced its wait,
// so the wait is announced once and withdrawn once, however many rounds it takes.
template <class F>
auto PreparationQueue::catalogWriteWhenFree(F body) -> QCoro::Task<std::invoke_result_t<F&, DatabaseConnection&>> {
  using Result = std::invoke_result_t<F&, DatabaseConnection&>;
  const auto alive = alive_;
  bool waited = false;
  for (;;) {
    std::exception_ptr busy;
    try {
      // Passes a copy and keeps the original for the next round. The body can therefore run more
      // than once and must not count on running a single time.
      auto writing = catalogWrite(body);
      if constexpr (std::is_void_v<Result>) {
        co_await std::move(writing);
        if (waited && *alive) catalogWaiting(false);
        co_return;
      } else {
        Result result = co_await std::move(writing);
        if (waited && *alive) catalogWaiting(false);
        co_return result;
      }
    } catch (const DatabaseError& e) {
      if (!library::isCatalogBusy(e)) {
        if (waited && *alive) catalogWaiting(false);
        throw;
      }
      // Kept for after the handler, since a coroutine can't co_await inside a catch block and the
      // pause has to be awaited.
      busy = std::current_exception();
    }
    // Closing never waits on another program: the job is left to the next opening.
    if (!*alive) std::rethrow_exception(busy);
    if (closed_) {
      if (waited) catalogWaiting(false);
      std::rethrow_exception(busy);
    }
    if (!std::exchange(waited, true)) catalogWaiting(true);
    auto pause = clock_.sleep(catalogRetry);
    co_await std::move(pause);
  }
}

// Counts the overlapping waits, so that listeners hear only the first start and the last end. With
// two waiting, the count goes 0, 1, 2, 1, 0: `true` is emitted at the first step and `false` at
// the last.
void PreparationQueue::catalogWaiting(bool waiting) {
  if (waiting ? catalogWaits_++ == 0 : --catalogWaits_ == 0) emit catalogHeldChanged(waiting);
}

template <class Work>
auto PreparationQueue::offThread(Work work) -> HandOff<Work> {
  // Blocking file work (reading a book, storing a pack with its sync to disk).
  return handOff(onPool(*WorkThreads::helpers()), std::move(work));
}

// Resumes a waiter through the queue's events, not inside the caller, so code going through
// `waiters_` isn't re-entered. The handle was never counted as handed off, hence `false`.
void PreparationQueue::release(std::coroutine_handle<> waiting) { Inbox::answer(inbox_, waiting, false); }

struct PreparationQueue::JobEnd {
  PreparationQueue& queue;
  QString jobId;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    const QUuid token = QUuid::createUuid();
    // Registered before the job's state is read. If the job ends in between, either `finished`
    // takes the waiter or the read sees the end; in the other order an end could slip by unheard.
    // The token tells this wait from others on the same job.
    queue.waiters_[jobId].push_back({token, waiting});
    detach(queue.resumeIfFinished(jobId, token));
  }
  void await_resume() const noexcept {}
};

PreparationQueue::PreparationQueue(AppDatabase database, library::ObjectStore objects, Compiler& compiler,
                                   Clock& clock, library::EngineIdentity engine, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      objects_(std::move(objects)),
      compiler_(compiler),
      clock_(clock),
      engine_(std::move(engine)),
      inbox_(std::make_shared<Inbox>()) {
  inbox_->queue = this;
  // Holds a copy of the root, not the queue. An unknown amount comes back as nullopt, which
  // retryIfSpaceReturned takes as no reason to try again.
  freeSpace_ = [root = objects_.root()]() -> std::optional<std::uintmax_t> {
    std::error_code error;
    const auto space = std::filesystem::space(root, error);
    if (error) return std::nullopt;
    return space.available;
  };
}

PreparationQueue::~PreparationQueue() {
  *alive_ = false;
  // Asked to stop before the wait below, which would otherwise last until the running step had
  // finished in full.
  if (current_) current_->token.cancel();
  std::unique_lock lock(inbox_->mutex);
  // From here no more events are posted to this object, and a progress report from the compiler's
  // thread finds no queue to send to.
  inbox_->queue = nullptr;
  // Its waits resume rather than wait for jobs no one will end.
  for (const auto& list : std::as_const(waiters_))
    for (const Waiter& waiter : list) inbox_->ready.push_back(waiter.waiting);
  waiters_.clear();
  // Runs waiting on other threads resume here as those answer, and stop at their `alive`
  // guards: this thread may end before its events would have brought the answers.
  for (;;) {
    // A resumed coroutine may hand off more work, so this repeats until nothing is ready and
    // nothing is outstanding. An empty list after the wait means that the count is zero too.
    inbox_->answered.wait(lock, [&] { return !inbox_->ready.empty() || inbox_->handedOff == 0; });
    if (inbox_->ready.empty()) break;
    const auto resuming = std::exchange(inbox_->ready, {});
    // Resumed coroutines may take this lock themselves, so it can't be held across resume().
    lock.unlock();
    for (const auto waiting : resuming) waiting.resume();
    lock.lock();
  }
}

// Readies the catalog for a new session and then lets the queue run. A wake before that only sets
// needsDrain_. It goes on until its write succeeds or the queue is destroyed.
QCoro::Task<> PreparationQueue::start() {
  const auto alive = alive_;
  bool waited = false;
  // The pause after an ordinary failure doubles up to a minute: 1, 2, 4, 8, 16, 32 and then 60 s.
  for (std::chrono::milliseconds delay = 1s;; delay = std::min<std::chrono::milliseconds>(delay * 2, 60s)) {
    std::optional<QString> problem;
    bool busy = false;
    try {
      const QDateTime now = clock_.now();
      database_.writer->write([&](DatabaseConnection& c) {
        // The queue picks nothing while enabled_ is false, so a row that says 'running' was left
        // by a job cut short.
        c.execute("UPDATE job SET state = 'queued', updated_at = ? WHERE state = 'running' AND kind = 'prepare'",
                  now);
        requeueLocalFailures(now, c);
      });
    } catch (const std::exception& e) {
      problem = library::problemText(e);
      busy = library::isCatalogBusy(e);
    }
    // The hold is over once an attempt ends in any other way, even with a different error, which
    // is then told as a failure.
    if (waited && !busy) {
      waited = false;
      catalogWaiting(false);
    }
    if (!problem) {
      enabled_ = true;
      wake();
      co_return;
    }
    // Giving up would leave every book unprepared until the next opening. Another program's hold
    // is waited for, and told where the jobs are listed, not as a failure.
    if (busy && !std::exchange(waited, true)) catalogWaiting(true);
    if (!busy) emit failure(*problem);
    auto startPause = clock_.sleep(busy ? catalogRetry : delay);
    co_await std::move(startPause);
    if (!*alive) co_return;
  }
}

// needsDrain_ is set even while a drain is going, so one that just found no job looks again before
// it ends. `pumping_` allows a single drain, and with it a single running job.
void PreparationQueue::wake() {
  needsDrain_ = true;
  if (!enabled_ || pumping_ || closed_) return;
  pumping_ = true;
  detach(drain());
}

// Asks for one copy of a book and returns the id of the job that will make it, new or already
// active. It returns nothing if the book is unknown or the copy is already in the catalog. The
// write is done before this returns, and its errors reach the caller.
std::optional<QString> PreparationQueue::request(const QString& book, const std::optional<QString>& source,
                                                 const library::PrepareOptions& options, const QString& title,
                                                 qint64 priority, const std::optional<QString>& reader) {
  // Font set and build are part of the key, so the same options under another engine count as
  // another copy.
  const QString key = library::preparationKey(options, engine_.fontSet, engine_.build);
  const QDateTime now = clock_.now();
  auto id = database_.writer->write([&](DatabaseConnection& c) {
    return enqueue(book, source, key, priority, options, reader, title, now, c);
  });
  wake();
  return id;
}

std::optional<QString> PreparationQueue::enqueue(const QString& bookId, const std::optional<QString>& source,
                                                 const QString& key, qint64 priority,
                                                 const library::PrepareOptions& options,
                                                 const std::optional<QString>& reader, const QString& title,
                                                 const QDateTime& now, DatabaseConnection& c) {
  const auto book = c.fetchByKey<BookRecord>(bookId);
  if (!book) return std::nullopt;
  // Settled now and stored in the job, so a later change of the book's source doesn't alter what
  // this job prepares.
  const QString from = source.value_or(book->currentSource);
  // Asks for the row alone, not for the pack's file. This is why enqueueNeeded drops a stale row
  // before it asks for the copy again.
  if (c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE source_sha256 = ? AND preparation_key = ?", from, key)
          .value_or(0) > 0)
    return std::nullopt;
  const QString dedupe = dedupeKey(from, key);
  // Only queued and running jobs stand in the way; a failed, canceled or complete one doesn't keep
  // the copy from being asked for again.
  if (const auto active = c.fetchOne<JobRecord>(
          "SELECT * FROM job WHERE dedupe_key = ? AND state IN ('queued', 'running') LIMIT 1", dedupe)) {
    // Priority is raised, never lowered: a request with 1 lifts a job at 0, while one with 0
    // leaves a job at 1.
    if (active->priority < priority) c.execute("UPDATE job SET priority = ? WHERE id = ?", priority, active->id);
    return active->id;
  }
  JobRecord job;
  job.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  job.kind = JobRecord::Kind::prepare;
  job.state = JobRecord::State::queued;
  job.priority = priority;
  job.bookId = bookId;
  job.readerId = reader;
  job.dedupeKey = dedupe;
  job.params = Params{from, options}.toJson();
  job.title = title;
  job.createdAt = now;
  job.updatedAt = now;
  c.insert(job);
  return job.id;
}

// The loop behind `wake`: picks a job, runs it to its end and picks the next. It is the only place
// that marks jobs as running.
QCoro::Task<> PreparationQueue::drain() {
  const auto alive = alive_;
  for (;;) {
    // Cleared before the pick, so that a request made while the pick is waiting sets it again and
    // isn't overlooked when no job is found.
    needsDrain_ = false;
    const QDateTime now = clock_.now();
    std::optional<JobRecord> job;
    try {
      auto picking = catalogWriteWhenFree([&](DatabaseConnection& c) -> std::optional<JobRecord> {
        // Activity lists the waiting jobs in this same order.
        auto next = c.fetchOne<JobRecord>(
            "SELECT * FROM job WHERE kind = 'prepare' AND state = 'queued' "
            "ORDER BY priority DESC, created_at ASC, rowid ASC LIMIT 1");
        if (!next) return std::nullopt;
        // Marked in the same write that found it, so that a job still counts as active to
        // `enqueue` and a later start can tell that it was cut short.
        next->state = JobRecord::State::running;
        next->attempts += 1;
        next->updatedAt = now;
        c.update(*next);
        return next;
      });
      job = co_await std::move(picking);
    } catch (const std::exception& e) {
      if (!*alive) co_return;
      // `job` stays empty after an error, so the drain ends below as it does with nothing to do,
      // and the next wake starts another.
      if (!closed_) emit failure(library::problemText(e));
    }
    if (!*alive) co_return;
    // Picked as the queue closed: left running, for the next opening to queue again.
    if (job && closed_) co_return;
    if (!job) {
      if (needsDrain_) continue;
      pumping_ = false;
      co_return;
    }
    CancelToken token;
    // Lets `cancel`, `close` and the destructor reach the running job. It is reset when the job
    // ends, so a late cancel doesn't touch the next one.
    current_ = Current{job->id, token};
    auto running = run(*job, token);
    co_await std::move(running);
    if (!*alive) co_return;
    current_.reset();
    if (closed_) co_return;
  }
}

// Carries one job through its attempts to a single end: finished, recorded as failed or canceled,
// or left as it is because the queue closes or goes.
QCoro::Task<> PreparationQueue::run(JobRecord job, CancelToken token) {
  const auto alive = alive_;
  send({job.id, job.bookId, 0.0});
  for (std::size_t attempt = 0;; ++attempt) {
    std::exception_ptr error;
    try {
      auto trying = runOnce(job, token);
      co_await std::move(trying);
    } catch (...) {
      error = std::current_exception();
    }
    if (!*alive) co_return;
    if (!error) {
      finished(job.id, job.bookId);
      co_return;
    }
    // Stopped by the closing library: the job stays running, for the next opening to take up.
    if (closed_) co_return;
    const Ending ending = Ending::of(error);
    if (ending.full) send({job.id, job.bookId, 1.0, true});
    if (ending.transient && attempt < retryDelays().size() && !token.isCancelled()) {
      // A full disk is said as its book will say it, with when it is tried again. A file gone is
      // said by its book alone, whose original is counted missing with its remedy: an alert naming
      // no book would come again at every opening.
      if (!ending.originalGone)
        emit failure(ending.full ? *ending.message + QStringLiteral(". ") + triedWhenSpace : *ending.error);
      // The pause isn't given the token, so a cancel made during it is looked for when it ends,
      // and is then recorded instead of a new attempt.
      auto retryPause = clock_.sleep(retryDelays()[attempt]);
      co_await std::move(retryPause);
      if (!*alive) co_return;
      if (!token.isCancelled()) continue;
      auto recordingCancel = recordEnd(job, Ending::of(std::make_exception_ptr(Cancelled())));
      co_await std::move(recordingCancel);
      co_return;
    }
    // Measured before the end is written, as that write may take many rounds. If space came back
    // meanwhile, a later measure would be taken as the full level, and the retry would wait for
    // still more.
    const std::optional<std::uintmax_t> space = ending.full && freeSpace_ ? freeSpace_() : std::nullopt;
    auto recordingEnd = recordEnd(job, ending);
    co_await std::move(recordingEnd);
    // Only once its waiters have heard of this end: queued again sooner, the job's next run
    // would have them resumed by this one's end.
    if (*alive && ending.full) spaceWhenFull_ = space;
    co_return;
  }
}

// One attempt at a job: look up the original, read it, compile it, store the pack, then write
// edition, book and job. The token is checked between steps, and a failure at any of them is
// thrown to `run`, which sorts it.
QCoro::Task<> PreparationQueue::runOnce(const JobRecord& job, const CancelToken& token) {
  const auto params = Params::fromJson(job.params);
  if (!params) throw ParamsError();
  token.check();
  const QString source = params->source;
  auto originalRead = catalogRead(
      [&](DatabaseConnection& c) { return c.fetchByKey<OriginalRecord>(source); });
  const auto original = co_await std::move(originalRead);
  token.check();
  // No row for the original at all. Thrown as a compiler failure, this isn't retried, unlike a
  // file that can't be read.
  if (!original) throw CompilerError(CompilerError::Kind::failed, {QStringLiteral("missing"), originalMissing});
  const auto originalPath = objects_.url(library::ObjectStore::Kind::originals, source.toStdString());
  auto originalReading = offThread([originalPath, token] { return readOriginal(originalPath, token); });
  const QByteArray bytes = co_await std::move(originalReading);
  token.check();

  // Called on the compiler's thread, possibly while the queue is going away.
  auto progress = [sink = inbox_, id = job.id, book = job.bookId](double fraction) {
    // The lock keeps the queue from going during send. It also sets an order: this mutex first,
    // updatesMutex_ second, so code that holds updatesMutex_ must not take the inbox's.
    const std::lock_guard lock(sink->mutex);
    if (sink->queue) sink->queue->send({id, book, fraction});
  };
  // Goes through the compiler's own start and not a pool. The work holds copies of all it needs.
  auto preparing = handOff([&compiler = compiler_](std::function<void()> item) { compiler.start(std::move(item)); },
                           [bytes, name = original->fileName, options = params->options, progress, token] {
                             return Compiler::prepareSync(bytes, name, options, progress, token);
                           });
  const Prepared prepared = co_await std::move(preparing);
  token.check();

  auto packStoring = offThread([objects = objects_, bytes = prepared.pack] {
    // The pack is named by the SHA-256 of its bytes, so equal packs share a name and several
    // editions may point to one file.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::span span(data, static_cast<std::size_t>(bytes.size()));
    // Noted until its edition is written: a job stopped in between leaves the pack to the next
    // opening, which removes it unless a row names it.
    const std::string sha = vesk::sha256Hex(span);
    return std::pair(QString::fromStdString(sha), library::storeNoted(objects, span, sha, library::ObjectStore::Kind::packs));
  });
  auto [pack, pending] = co_await std::move(packStoring);
  token.check();
  const QDateTime now = clock_.now();
  const EditionRecord edition = editionRow(prepared, pack, source, params->options, now, engine_);
  // The last look at the token: a cancel that comes after this no longer stops the edition from
  // being written.
  token.check();
  auto completing = catalogWriteWhenFree([&](DatabaseConnection& c) {
    storeEdition(edition, c);
    if (job.bookId) {
      // The book may have been given another source while this one was prepared. The edition is
      // kept even so, but the book's report and problem are then left alone, since they belong to
      // the new source.
      if (auto book = c.fetchByKey<BookRecord>(*job.bookId); book && book->currentSource == source) {
        refreshBook(*book, prepared.report);
        // A copy of this source that failed for good has no job behind it: its problem stays
        // shown until the source changes or someone asks for that copy again.
        const QString prefix = dedupeKey(source, QString());
        // With source ab12 the prefix is "prepare:ab12:", which takes in the copies of this source
        // under any options. A failed job counts unless one with the same key, made no earlier, is
        // queued, running or complete. This job's own row still says 'running' here, so an older
        // failure of the same copy is already outweighed.
        const bool otherFailed =
            c.fetchValue<qint64>(
                 "SELECT COUNT(*) FROM job j WHERE j.kind = 'prepare' AND j.state = 'failed' AND j.book_id = ?\n"
                 "  AND substr(j.dedupe_key, 1, length(?)) = ?\n"
                 "  AND NOT EXISTS (SELECT 1 FROM job k WHERE k.dedupe_key = j.dedupe_key\n"
                 "                    AND k.state IN ('queued', 'running', 'complete') AND k.created_at >= j.created_at)",
                 *job.bookId, prefix, prefix)
                .value_or(0) > 0;
        if (!otherFailed) {
          book->problemCode.reset();
          book->problemMessage.reset();
        }
        book->updatedAt = now;
        c.update(*book);
      }
    }
    c.execute("UPDATE job SET state = 'complete', updated_at = ?, finished_at = ?, error = NULL WHERE id = ?", now,
              now, job.id);
  });
  co_await std::move(completing);
  // Reached only once an edition row names the pack; any failure before this skips it, and the
  // note stays.
  pending.settle();
}

// Writes how a job ended, to its row and its book, and only then tells the waiters, so that they
// find the final state in the catalog.
QCoro::Task<> PreparationQueue::recordEnd(JobRecord job, Ending ending) {
  const auto alive = alive_;
  std::optional<QString> source;
  // Settings that can't be read leave `source` empty: the job's end is still written, but no book
  // or original is touched.
  if (const auto params = Params::fromJson(job.params)) source = params->source;
  // The end is written whatever it takes: a row left "running" would show the book as being
  // prepared until the next opening.
  for (std::chrono::milliseconds delay = 1s;; delay = std::min<std::chrono::milliseconds>(delay * 2, 60s)) {
    const QDateTime now = clock_.now();
    std::optional<QString> problem;
    bool held = false;
    try {
      auto endWrite = catalogWriteWhenFree([&](DatabaseConnection& c) {
        // Empty for a lasting failure, which keeps requeueLocalFailures from taking the job up
        // later.
        const QString again = !ending.transient ? QString() : ending.full ? triedWhenSpace : triedAtOpening;
        c.execute("UPDATE job SET state = ?, detail = ?, updated_at = ?, finished_at = ?, error = ? WHERE id = ?",
                  ending.state, again, now, now, ending.error, job.id);
        const std::optional<QString> message =
            again.isEmpty() || !ending.message ? ending.message : *ending.message + QStringLiteral(". ") + again;
        // The match on current_source keeps the failure of a replaced original from being shown on
        // a book that has moved on.
        if (ending.code && job.bookId && source)
          c.execute(
              "UPDATE book SET problem_code = ?, problem_message = ?, updated_at = ? WHERE id = ? AND current_source = ?",
              *ending.code, message, now, *job.bookId, *source);
        if (ending.originalGone && source) library::recordMissingOriginal(c, *source, now);
      });
      co_await std::move(endWrite);
    } catch (const std::exception& e) {
      problem = library::problemText(e);
      held = library::isCatalogBusy(e);
      if (library::isDiskFull(e)) send({job.id, job.bookId, 1.0, true});
    }
    if (!*alive) co_return;
    if (!problem) break;
    // Only as the queue closes: the job stays running, for the next opening to take up.
    if (held) co_return;
    emit failure(ending.full ? *ending.message + QStringLiteral(". ") + triedWhenSpace : *problem);
    auto writePause = clock_.sleep(delay);
    co_await std::move(writePause);
    if (!*alive) co_return;
  }
  finished(job.id, job.bookId);
}

// A queued job ends here. A running one only has its token cancelled: the WHERE leaves its row
// alone, and `run` records the end. Waiters are released at once in both cases, without waiting
// for a running job to stop.
void PreparationQueue::cancel(const QString& jobId) {
  if (current_ && current_->id == jobId) current_->token.cancel();
  const QDateTime now = clock_.now();
  database_.writer->write([&](DatabaseConnection& c) {
    c.execute("UPDATE job SET state = 'canceled', updated_at = ?, finished_at = ? WHERE id = ? AND state = 'queued'",
              now, now, jobId);
  });
  finished(jobId, std::nullopt);
}

// Waits for the jobs one after another, which takes as long as the slowest; one that has already
// ended costs a single read. The ids are taken by value because the coroutine outlives the call.
QCoro::Task<> PreparationQueue::wait(std::vector<QString> jobIds) {
  const auto alive = alive_;
  for (const QString& id : jobIds) {
    if (!*alive || closed_) co_return;  // resumed by the queue closing or going
    JobEnd end{*this, id};
    co_await end;
  }
}

// Frees a waiter whose job had ended before it began to wait. An id with no row counts as ended.
// While the job is active the waiter stays, and `finished` will release it.
QCoro::Task<> PreparationQueue::resumeIfFinished(QString jobId, QUuid token) {
  const auto alive = alive_;
  bool active = false;
  try {
    auto activityRead = catalogRead([&](DatabaseConnection& c) {
      return c.fetchValue<qint64>("SELECT COUNT(*) FROM job WHERE id = ? AND state IN ('queued', 'running')", jobId)
                 .value_or(0) > 0;
    });
    active = co_await std::move(activityRead);
  } catch (const std::exception&) {
    active = false;  // a waiter never hangs on a failing read
  }
  if (!*alive || active) co_return;
  // Looked up anew after the read, as `finished` or `close` may have released this waiter
  // meanwhile. Without the check by token its handle could be resumed twice.
  auto it = waiters_.find(jobId);
  if (it == waiters_.end()) co_return;
  auto& list = *it;
  const auto found = std::find_if(list.begin(), list.end(), [&](const Waiter& w) { return w.token == token; });
  if (found == list.end()) co_return;
  const auto waiting = found->waiting;
  list.erase(found);
  release(waiting);
}

// Stops the queue for good while the object lives on. An attempt stopped here fails with closed_
// set, and `run` then writes no end for it. Released waiters see closed_ too and return without
// waiting for their remaining jobs.
void PreparationQueue::close() {
  closed_ = true;
  if (current_) current_->token.cancel();
  for (const auto& list : std::as_const(waiters_))
    for (const Waiter& waiter : list) release(waiter.waiting);
  waiters_.clear();
}

// Sends an update without a fraction, unlike the progress reports, and releases the job's waiters.
// They are taken out of the map first, so none is released twice.
void PreparationQueue::finished(const QString& jobId, const std::optional<QString>& bookId) {
  send({jobId, bookId, std::nullopt});
  const std::vector<Waiter> list = waiters_.take(jobId);
  for (const Waiter& waiter : list) release(waiter.waiting);
}

// May be called from any thread.
void PreparationQueue::send(Update update) {
  {
    const std::lock_guard lock(updatesMutex_);
    // The buffer is bounded: once it is over updateBuffer the oldest updates go, so a slow reader
    // loses early progress rather than the latest state.
    updates_.push_back(std::move(update));
    while (updates_.size() > updateBuffer) updates_.pop_front();
  }
  // Emitted after the lock is released, so a receiver called directly can use takeUpdates without
  // a deadlock.
  emit updatesAvailable();
}

// Hands over what has gathered and empties the buffer. One call may serve several signals, so a
// later one can find nothing.
std::vector<PreparationQueue::Update> PreparationQueue::takeUpdates() {
  const std::lock_guard lock(updatesMutex_);
  std::vector<Update> taken(std::make_move_iterator(updates_.begin()), std::make_move_iterator(updates_.end()));
  updates_.clear();
  return taken;
}

// Queues the copies that readers lack and returns the ids of their jobs, including those already
// active. The snapshot is read on another thread, then the needs are worked out and the rows
// written on this one.
QCoro::Task<std::vector<QString>> PreparationQueue::enqueueNeeded(QSet<QString> connected, QDateTime since) {
  struct Read {
    library::LibrarySnapshot snapshot;
    QSet<QString> skipping;
  };
  auto snapshotRead = catalogRead([&](DatabaseConnection& c) {
    Read r{library::LibrarySnapshot::load(c), {}};
    // A failed copy is passed over whenever it failed, but a canceled one only if it was canceled
    // at `since` or later; an older cancel doesn't hold it back.
    for (const QString& key : c.fetchValues<QString>(
             "SELECT dedupe_key FROM job WHERE kind = 'prepare' AND dedupe_key IS NOT NULL\n"
             "  AND (state = 'failed' OR (state = 'canceled' AND finished_at >= ?))",
             since))
      r.skipping.insert(key);
    return r;
  });
  const auto alive = alive_;
  const Read read = co_await std::move(snapshotRead);
  if (!*alive) co_return std::vector<QString>{};
  // Readers of one model share their copies: each pack file is looked for once.
  QHash<QString, bool> present;
  const auto hasPack = [&](const QString& sha) {
    auto it = present.constFind(sha);
    if (it == present.cend()) it = present.insert(sha, hasPackFile(sha));
    return *it;
  };
  const auto needs = neededCopies(read.snapshot, connected, read.skipping, engine_, hasPack);
  std::vector<QString> ids;
  for (const Need& need : needs) {
    // Has to come first: `enqueue` finds a copy by its edition row and would refuse this one while
    // the stale row stands.
    if (need.stale) discardPack(*need.stale);
    // No source is passed, so the book's current one is read within the write, not taken from the
    // snapshot.
    if (auto id = request(need.book, std::nullopt, need.options, need.title, need.urgent ? 1 : 0, need.reader))
      ids.push_back(*id);
  }
  co_return ids;
}

// Drops the packs that nothing keeps and returns how many were chosen.
QCoro::Task<qint64> PreparationQueue::replan(QDateTime now) {
  struct Read {
    library::LibrarySnapshot snapshot;
    QSet<QString> protectedPacks;
  };
  auto snapshotRead = catalogRead([&](DatabaseConnection& c) {
    Read r{library::LibrarySnapshot::load(c), {}};
    // Packs of transfers that haven't settled have to stay, even where the snapshot alone shows no
    // reason to keep them.
    for (const QString& sha : c.fetchValues<QString>(
             "SELECT i.pack_sha256 FROM transfer_item i JOIN transfer_job j ON j.op_id = i.op_id\n"
             "WHERE j.status IN ('prepared', 'unknown')"))
      r.protectedPacks.insert(sha);
    return r;
  });
  const auto alive = alive_;
  const Read read = co_await std::move(snapshotRead);
  if (!*alive) co_return 0;
  const QSet<QString> unneeded = unneededPacks(read.snapshot, read.protectedPacks, engine_, now);
  for (const QString& sha : unneeded) {
    // dropPack asks about transfers again, so the file of a pack that joined one after the
    // snapshot was read isn't removed.
    database_.writer->write([&](DatabaseConnection& c) { dropPack(sha, objects_, c); });
    wake();
  }
  co_return unneeded.size();
}

// Fills in the content hash for editions without one, pack by pack. A pack that fails is skipped
// and the others go on.
QCoro::Task<> PreparationQueue::backfillContentHashes() {
  const auto alive = alive_;
  std::vector<QString> packs;
  try {
    auto listing = catalogRead([](DatabaseConnection& c) {
      return c.fetchValues<QString>("SELECT DISTINCT pack_sha256 FROM edition WHERE content_sha256 IS NULL");
    });
    packs = co_await std::move(listing);
  } catch (const std::exception&) {
    co_return;  // tried again at the next opening
  }
  for (const QString& sha : packs) {
    if (!*alive) co_return;
    std::optional<QString> content;
    try {
      auto hashing = offThread([objects = objects_, sha] { return contentHashOfPack(objects, sha); });
      content = co_await std::move(hashing);
    } catch (const std::exception&) {
      content.reset();
    }
    if (!*alive) co_return;
    if (!content) continue;  // missing, unreadable or damaged: no content hash
    try {
      auto storing = catalogWrite([&](DatabaseConnection& c) {
        // Covers all editions that share this pack, and the NULL check keeps a hash written in the
        // meantime.
        c.execute("UPDATE edition SET content_sha256 = ? WHERE pack_sha256 = ? AND content_sha256 IS NULL", *content,
                  sha);
      });
      co_await std::move(storing);
    } catch (const std::exception&) {
      // Left NULL, to be tried again at the next run.
    }
    if (!*alive) co_return;
  }
}

// Works out for older editions whether their report is hyphenated: reads and decodes them in pages
// on other threads, then stores the answers in one write.
QCoro::Task<> PreparationQueue::backfillHyphenation() {
  struct Row {
    QString id;
    QByteArray report;
  };
  const qint64 batch = 1'024;
  const auto alive = alive_;
  std::vector<std::pair<QString, bool>> answers;
  QString after;  // ids are never empty
  try {
    for (;;) {
      auto listing = catalogRead([after, batch](DatabaseConnection& c) {
        std::vector<Row> rows;
        // Pages go by id and not by what is still NULL: nothing is written until the end, so a
        // plain LIMIT would return the same rows each time. With 2,500 rows the pages hold 1,024,
        // 1,024 and 452, and an empty fourth ends the loop.
        c.forEachRow("SELECT id, report FROM edition WHERE hyphenated IS NULL AND id > ? ORDER BY id LIMIT ?",
                     [&](const SqlStatement& row) { rows.push_back({row.text(0), row.text(1).toUtf8()}); }, after,
                     batch);
        return rows;
      });
      std::vector<Row> rows = co_await std::move(listing);
      if (!*alive || rows.empty()) break;
      // Has to be read before the rows are moved into the closure below.
      after = rows.back().id;
      auto decoding = offThread([rows = std::move(rows)] {
        std::vector<std::pair<QString, bool>> decoded;
        decoded.reserve(rows.size());
        for (const Row& row : rows) decoded.emplace_back(row.id, library::HyphenatedReports::decode(row.report));
        return decoded;
      });
      std::vector<std::pair<QString, bool>> decoded = co_await std::move(decoding);
      if (!*alive) co_return;
      answers.insert(answers.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
    }
  } catch (const std::exception&) {
    co_return;  // tried again at the next opening
  }
  if (!*alive || answers.empty()) co_return;
  try {
    // An edition's report never changes in place (a new preparation is a new row), so an answer
    // stays true for its id.
    auto storing = catalogWrite([&answers](DatabaseConnection& c) {
      for (const auto& [id, hyphenated] : answers)
        c.execute("UPDATE edition SET hyphenated = ? WHERE id = ? AND hyphenated IS NULL", hyphenated, id);
    });
    co_await std::move(storing);
  } catch (const std::exception&) {
    // Left NULL, to be tried again at the next opening; the snapshot decodes those reports.
  }
}

// Returns a hash only for a pack whose bytes still match its name; a bad name, a missing or
// unreadable file and a damaged one all give nothing.
std::optional<QString> PreparationQueue::contentHashOfPack(const library::ObjectStore& objects,
                                                          const QString& sha256) {
  if (!library::ObjectStore::isObjectName(sha256.toStdString())) return std::nullopt;
  QFile file(QString::fromStdString(objects.url(library::ObjectStore::Kind::packs, sha256.toStdString()).string()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Mapped, so a large pack is read once and never copied; a file that can't be mapped is read.
  QByteArray read;
  std::span<const std::uint8_t> bytes;
  // An empty file has nothing to map; it goes on to the check against its name like any other.
  if (file.size() == 0) {
    bytes = {};
  } else if (const uchar* mapped = file.map(0, file.size())) {
    // The mapping lasts only while `file` does, so `bytes` must not outlive it. `read` is declared
    // outside the branches for the same reason.
    bytes = std::span(reinterpret_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(file.size()));
  } else {
    read = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    bytes = std::span(reinterpret_cast<const std::uint8_t*>(read.constData()), static_cast<std::size_t>(read.size()));
  }
  if (QString::fromStdString(sha256Hex(bytes)) != sha256) return std::nullopt;
  return library::contentSha256(bytes);
}

void PreparationQueue::discardPack(const QString& sha256) {
  database_.writer->write([&](DatabaseConnection& c) { dropPack(sha256, objects_, c); });
  wake();
}

// Runs inside the caller's write. The edition rows go in any case; the file goes only if no
// unsettled transfer uses it.
void PreparationQueue::dropPack(const QString& sha256, const library::ObjectStore& objects,
                                DatabaseConnection& c) {
  c.execute("DELETE FROM edition WHERE pack_sha256 = ?", sha256);
  const qint64 users = c.fetchValue<qint64>(
                            "SELECT COUNT(*) FROM transfer_item i JOIN transfer_job j ON j.op_id = i.op_id\n"
                            "WHERE i.pack_sha256 = ? AND j.status IN ('prepared', 'unknown')",
                            sha256)
                           .value_or(0);
  if (users > 0) return;
  if (!library::ObjectStore::isObjectName(sha256.toStdString())) return;
  std::error_code error;
  // Called with an error code, so a failing lookup doesn't throw: it counts as absent and the file
  // is left.
  if (std::filesystem::exists(objects.url(library::ObjectStore::Kind::packs, sha256.toStdString()), error))
    objects.removePack(sha256.toStdString());
}

// A name that isn't an object's and a file that can't be looked up both count as absent.
bool PreparationQueue::hasPackFile(const QString& sha256) const {
  if (!library::ObjectStore::isObjectName(sha256.toStdString())) return false;
  std::error_code error;
  return std::filesystem::exists(objects_.url(library::ObjectStore::Kind::packs, sha256.toStdString()), error);
}

}  // namespace vesk::preparation
