#pragma once

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <utility>

namespace vesk::library {

// Frees large values on Qt's shared pool instead of the calling thread: letting 10,000 books, a
// whole snapshot or a pass's per-book lists go costs tens of milliseconds. Only for values whose
// parts may be freed on any thread (Qt's shared texts and dates, standard containers). Where
// there is no pool (while and after the application goes) they go here.
template <class... T>
void letGoOffThread(T... values) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (!pool) return;
  auto held = std::make_shared<std::tuple<T...>>(std::move(values)...);
  pool->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace vesk::library
