#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace vesk {

// From any thread: calls `call(*target)` on the main thread if `target` is still there when the
// call arrives. The guard is read there only: on another thread it can't tell that the main
// thread is deleting the object, and a call posted to a deleted object is delivered into freed
// memory. The call goes through the application, which outlives every object of the main thread.
template <class T, class F>
void postToMain(const QPointer<T>& target, F call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [target, call = std::move(call)]() mutable {
        if (T* alive = target.data()) call(*alive);
      },
      Qt::QueuedConnection);
}

}  // namespace vesk
