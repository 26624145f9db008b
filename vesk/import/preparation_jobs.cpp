#include "vesk/import/preparation_jobs.h"

#include "vesk/core/work_threads.h"
#include "vesk/library/preparation_key.h"
#include "vesk/preparation/preparation_queue.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace vesk::import {

JobRowPreparation::JobRowPreparation(AppDatabase database, Clock& clock,
                                     library::EngineIdentity engine)
    : database_(std::move(database)), clock_(clock), engine_(std::move(engine)) {}

std::optional<QString> JobRowPreparation::queue(const QString& book, const std::optional<QString>& source,
                                                const library::PrepareOptions& options, const QString& title) {
  const QString key = library::preparationKey(options, engine_.fontSet, engine_.build);
  const QDateTime now = clock_.now();
  return database_.writer->write([&](DatabaseConnection& c) {
    return preparation::PreparationQueue::enqueue(book, source, key, 0, options, std::nullopt, title, now, c);
  });
}

void JobRowPreparation::wake() {}

void JobRowPreparation::wait(const std::vector<QString>&, const preparation::CancelToken&) {}

QCoro::Task<> JobRowPreparation::waitAsync(std::vector<QString>) { co_return; }

QueuePreparation::QueuePreparation(preparation::PreparationQueue& queue, library::EngineIdentity engine)
    : queue_(queue), engine_(std::move(engine)) {}

namespace {

bool onThreadOf(const QObject& object) { return QThread::currentThread() == object.thread(); }

// The end of a wait on the queue's thread, for a caller that suspends (the future) or blocks
// (the condition) on another thread.
struct WaitEnd {
  QPromise<void> promise;
  std::mutex mutex;
  std::condition_variable ended;
  bool over = false;

  void finish() {
    promise.finish();
    {
      const std::lock_guard lock(mutex);
      over = true;
    }
    ended.notify_all();
  }
};

// Finishes `end` once the queue reports every job over. Runs on the queue's thread.
QCoro::Task<> signalWhenOver(preparation::PreparationQueue& queue, std::vector<QString> jobIds,
                             std::shared_ptr<WaitEnd> end) {
  auto waiting = queue.wait(std::move(jobIds));
  co_await std::move(waiting);
  end->finish();
}

// Starts the wait on the queue's thread.
std::shared_ptr<WaitEnd> waitOnQueueThread(preparation::PreparationQueue& queue, std::vector<QString> jobIds) {
  auto end = std::make_shared<WaitEnd>();
  end->promise.start();
  QMetaObject::invokeMethod(
      &queue,
      [&queue, jobIds = std::move(jobIds), end] {
        // The task frees itself when the wait ends.
        [[maybe_unused]] auto detached = signalWhenOver(queue, jobIds, end);
      },
      Qt::QueuedConnection);
  return end;
}

}  // namespace

std::optional<QString> QueuePreparation::queue(const QString& book, const std::optional<QString>& source,
                                               const library::PrepareOptions& options, const QString& title) {
  const auto request = [&] { return queue_.request(book, source, options, title, 0, std::nullopt); };
  if (onThreadOf(queue_)) return request();
  std::optional<QString> id;
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      &queue_,
      [&] {
        try {
          id = request();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
  return id;
}

void QueuePreparation::wake() {
  if (onThreadOf(queue_)) {
    queue_.wake();
    return;
  }
  QMetaObject::invokeMethod(&queue_, [queue = &queue_] { queue->wake(); }, Qt::QueuedConnection);
}

void QueuePreparation::wait(const std::vector<QString>& jobIds, const preparation::CancelToken& stop) {
  if (jobIds.empty()) return;
  if (onThreadOf(queue_)) {
    QCoro::waitFor(queue_.wait(jobIds));
    return;
  }
  // The jobs read and store on our helper threads: a helper gives its place up while it waits,
  // or a pool of one thread (a one-core machine) would wait on itself for ever.
  struct PlaceGivenUp {
    QThreadPool* pool = WorkThreads::helpers();
    bool given = pool && pool->contains(QThread::currentThread());
    PlaceGivenUp() {
      if (given) pool->releaseThread();
    }
    ~PlaceGivenUp() {
      if (given) pool->reserveThread();
    }
  } place;
  const auto end = waitOnQueueThread(queue_, jobIds);
  // The caller's stop ends its wait, not the jobs: its token is only a flag, looked at now and then.
  std::unique_lock lock(end->mutex);
  while (!end->ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return end->over; }))
    if (stop.isCancelled()) return;
}

QCoro::Task<> QueuePreparation::waitAsync(std::vector<QString> jobIds) {
  if (jobIds.empty()) co_return;
  if (onThreadOf(queue_)) {
    auto waiting = queue_.wait(std::move(jobIds));
    co_await std::move(waiting);
    co_return;
  }
  QFuture<void> over = waitOnQueueThread(queue_, std::move(jobIds))->promise.future();
  co_await over;
}

}  // namespace vesk::import
