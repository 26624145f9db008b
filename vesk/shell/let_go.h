#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace vesk::shell {

// Frees a large value on Qt's shared pool instead of the calling thread: letting 10,000 books
// or a whole library snapshot go costs the main thread tens of milliseconds. Only for values
// whose parts may be freed on any thread (Qt's shared texts and dates, standard containers).
template <class T>
void letGoOffThread(T value) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool) return;  // no pool after the application is gone: it goes here
  auto held = std::make_shared<T>(std::move(value));
  pool->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace vesk::shell
