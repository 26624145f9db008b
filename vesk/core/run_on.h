#pragma once

#include "vesk/core/answer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

// Starts `work` on `pool` at once; awaiting the answer resumes the caller on its own thread with
// the work's value, or throws what it threw. The work is held by the pool's job, whatever it
// captures.
template <class Work>
auto runOn(QThreadPool& pool, Work work) -> Answer<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  auto outcome = std::make_shared<typename Answer<Result>::Outcome>();
  QFuture<void> settled =
      QtConcurrent::run(&pool, [outcome, work = std::move(work)]() mutable { outcome->settle(work); });
  return Answer<Result>(std::move(outcome), std::move(settled));
}

}  // namespace vesk
