#pragma once

#include "vesk/core/answer.h"

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vesk {

// The actor went away before it answered.
struct ActorGone : std::runtime_error {
  ActorGone() : std::runtime_error("The service stopped before it answered.") {}
};

namespace detail {

template <class Make, class T>
struct ActorRun {
  Make make;
  std::shared_ptr<typename Answer<T>::Outcome> outcome;
  QPromise<void> settled;
};

// Awaits, on the actor's thread, the coroutine `make` starts, and settles the answer. It takes
// its run as a pointer: GCC 12 destroys twice what a coroutine's call hands it.
template <class Make, class T>
QCoro::Task<> settleOnActor(ActorRun<Make, T>* handed) {
  const std::unique_ptr<ActorRun<Make, T>> run(handed);
  try {
    auto task = run->make();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      run->outcome->value.emplace();
    } else {
      T value = co_await std::move(task);
      run->outcome->value.emplace(std::move(value));
    }
    run->outcome->error = nullptr;
  } catch (...) {
    run->outcome->error = std::current_exception();
  }
  run->settled.finish();
}

}  // namespace detail

// Runs `make()` (which starts a coroutine of `actor`) on the actor's thread at once; awaiting the
// answer resumes the caller on its own thread with the coroutine's value, or throws what it
// threw, or ActorGone. `make` is held on the heap until its coroutine is over.
template <class Make>
auto callActor(QObject& actor, Make make) -> Answer<typename std::invoke_result_t<Make&>::value_type> {
  using T = typename std::invoke_result_t<Make&>::value_type;
  auto outcome = std::make_shared<typename Answer<T>::Outcome>();
  // Until it answers: a call dropped with the actor's thread never does.
  outcome->error = std::make_exception_ptr(ActorGone());
  auto run = std::make_unique<detail::ActorRun<Make, T>>(detail::ActorRun<Make, T>{std::move(make), outcome, {}});
  run->settled.start();
  QFuture<void> settled = run->settled.future();
  if (QThread::currentThread() == actor.thread()) {
    // Frees itself when it ends.
    [[maybe_unused]] auto running = detail::settleOnActor(run.release());
  } else {
    QMetaObject::invokeMethod(
        &actor,
        [run = std::move(run)]() mutable {
          [[maybe_unused]] auto running = detail::settleOnActor(run.release());
        },
        Qt::QueuedConnection);
  }
  return Answer<T>(std::move(outcome), std::move(settled));
}

}  // namespace vesk
