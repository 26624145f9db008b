#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace vesk::test {

// Runs the event loop until `task` is over; the bound only keeps a broken build from hanging.
template <class T>
void finish(const QCoro::Task<T>& task) {
  const QDeadlineTimer deadline(20'000);
  while (!task.isReady() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  ASSERT_TRUE(task.isReady());
  // What the awaits let go of with deleteLater goes now, as the running loop would let it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace vesk::test
