#pragma once

#include "vesk/core/work_threads.h"

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <utility>

namespace vesk::library {

// Frees large values on a helper thread instead of the calling thread: letting 10,000 books, a
// whole snapshot or a pass's per-book lists go costs tens of milliseconds. Only for values whose
// parts may be freed on any thread (Qt's shared texts and dates, standard containers). Where
// there is no pool (while the program ends) they go here.
template <class... T>
void letGoOffThread(T... values) {
  QThreadPool* pool = WorkThreads::helpers();
  if (!pool) return;
  auto held = std::make_shared<std::tuple<T...>>(std::move(values)...);
  pool->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace vesk::library
