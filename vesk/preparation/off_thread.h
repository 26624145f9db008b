#pragma once

#include "vesk/core/work_threads.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace vesk::preparation {

// Runs `work` on `pool` and resumes the caller with its value; what `work` throws is thrown to
// the awaiting caller.
template <class Work>
auto runOn(QThreadPool& pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  struct Outcome {
    std::optional<Result> value;
    std::exception_ptr error;
  };
  // Built before the await: GCC 12 mishandles temporaries inside a co_await expression.
  QFuture<Outcome> future = QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
    Outcome o;
    try {
      o.value.emplace(work());
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  Result value = std::move(*outcome.value);
  co_return value;
}

// Runs blocking file work (reading a book, storing a pack with its sync to disk) on our helper
// threads, so the service's own thread, often the one drawing the windows, never waits on the
// disk. The work waits on no other work.
template <class Work>
auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  return runOn(*WorkThreads::helpers(), std::move(work));
}

}  // namespace vesk::preparation
