#pragma once

#include "vesk/core/work_threads.h"

#include <cstddef>
#include <functional>
#include <iterator>

class QThreadPool;

namespace vesk::library {

namespace detail {
void eachIndexBeside(std::size_t count, const std::function<void(std::size_t)>& run, QThreadPool* pool);
}  // namespace detail

// Runs `work` on each item and returns when all are done. This thread takes items in turn while
// helpers on the free threads of `pool` take items beside it. A helper never waits, and this
// thread waits only for items a helper has begun: the map ends whether or not a helper ever
// starts (a busy pool, a computer with one processor, a caller that is itself on the pool).
// What `work` throws is thrown here once every item begun has ended; the items after it are
// left undone.
template <class Items, class Work>
void eachBeside(Items& items, Work&& work, QThreadPool* pool = WorkThreads::helpers()) {
  const auto first = std::begin(items);
  detail::eachIndexBeside(
      static_cast<std::size_t>(std::size(items)), [&](std::size_t i) { work(first[i]); }, pool);
}

}  // namespace vesk::library
