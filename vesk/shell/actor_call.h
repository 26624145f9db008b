#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vesk::shell {

// The actor went away before it answered.
struct ActorGone : std::runtime_error {
  ActorGone() : std::runtime_error("The service stopped before it answered.") {}
};

namespace detail {

template <class T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
};

template <class Make, class T>
QCoro::Task<> runOnActor(Make make, std::shared_ptr<QPromise<Outcome<T>>> promise) {
  Outcome<T> outcome;
  try {
    auto task = make();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value.emplace(true);
    } else {
      outcome.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  promise->addResult(std::move(outcome));
  promise->finish();
}

}  // namespace detail

// Runs `make()` (which starts a coroutine of `actor`) on the actor's thread and resumes the
// caller on its own thread with the result; what the coroutine throws reaches the caller.
// On the actor's own thread it is awaited directly.
template <class Make>
auto callActor(QObject& actor, Make make) -> std::invoke_result_t<Make&> {
  using T = typename std::invoke_result_t<Make&>::value_type;
  if (QThread::currentThread() == actor.thread()) {
    auto direct = make();
    if constexpr (std::is_void_v<T>) {
      co_await std::move(direct);
      co_return;
    } else {
      co_return co_await std::move(direct);
    }
  }
  auto promise = std::make_shared<QPromise<detail::Outcome<T>>>();
  promise->start();
  QFuture<detail::Outcome<T>> future = promise->future();
  QMetaObject::invokeMethod(
      &actor,
      [make = std::move(make), promise]() mutable {
        // Frees itself when it ends.
        [[maybe_unused]] auto running = detail::runOnActor<Make, T>(std::move(make), promise);
      },
      Qt::QueuedConnection);
  promise.reset();  // a promise dropped unanswered cancels the future
  // Awaited without its value: a cancelled future has none.
  QFuture<void> finished(future);
  co_await finished;
  if (future.resultCount() == 0) throw ActorGone();
  detail::Outcome<T> outcome = future.result();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) {
    // Moved out first: GCC 12 can return a dereferenced optional empty.
    T value = std::move(*outcome.value);
    co_return value;
  }
}

// Runs a plain call on the actor's thread and waits for it; for calls that don't suspend.
template <class F>
auto callActorBlocking(QObject& actor, F f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (QThread::currentThread() == actor.thread()) return f();
  std::conditional_t<std::is_void_v<R>, std::optional<bool>, std::optional<R>> result;
  std::exception_ptr error;
  const bool ran = QMetaObject::invokeMethod(
      &actor,
      [&] {
        try {
          if constexpr (std::is_void_v<R>) {
            f();
            result.emplace(true);
          } else {
            result.emplace(f());
          }
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
  if (!ran || !result) throw ActorGone();
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace vesk::shell
