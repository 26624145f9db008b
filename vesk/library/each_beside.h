#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>

namespace vesk::library {

// Runs `work` on each item, items side by side on Qt's shared pool and back when all are done; or
// here, one after the other, where there is no pool (while and after the application goes).
template <class Items, class Work>
void eachBeside(Items& items, Work&& work) {
  if (QThreadPool* pool = QThreadPool::globalInstance())
    QtConcurrent::blockingMap(pool, items, std::forward<Work>(work));
  else
    std::for_each(items.begin(), items.end(), std::forward<Work>(work));
}

}  // namespace vesk::library
