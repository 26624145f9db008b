#pragma once

#include "vesk/core/actor_call.h"

#include <QObject>
#include <QThread>

#include <exception>
#include <optional>
#include <type_traits>

namespace vesk::shell {

using vesk::ActorGone;
using vesk::callActor;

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
