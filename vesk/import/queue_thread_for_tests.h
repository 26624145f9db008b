#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/app_database.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/preparation_queue.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

namespace vesk::import::test {

// The real preparation queue on a thread of its own, as the application runs it, with the
// real engine; its own waits pass at once.
class QueueThread {
 public:
  QueueThread(AppDatabase& database, const library::ObjectStore& objects) {
    clock_.setSleepsPassAtOnce(true);
    thread_.start();
    queue_ = std::make_unique<preparation::PreparationQueue>(database, objects, preparation::Compiler::background(),
                                                             clock_);
    queue_->moveToThread(&thread_);
    QMetaObject::invokeMethod(queue_.get(), [q = queue_.get()] { [[maybe_unused]] auto started = q->start(); });
  }
  ~QueueThread() {
    // The queue goes on its own thread, where its work runs.
    QMetaObject::invokeMethod(queue_.get(), [this] { queue_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  QueueThread(const QueueThread&) = delete;
  QueueThread& operator=(const QueueThread&) = delete;

  preparation::PreparationQueue& queue() { return *queue_; }

 private:
  ManualClock clock_;
  QThread thread_;
  std::unique_ptr<preparation::PreparationQueue> queue_;
};

}  // namespace vesk::import::test
