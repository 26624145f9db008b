#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

namespace vesk::testing {

// Runs a coroutine to its end in a nested event loop and hands back its result or
// rethrows its exception (QCoro::waitFor alone would wait forever on an exception).
template <typename T>
T runTask(QCoro::Task<T> task) {
  std::exception_ptr error;
  auto body = [&]() -> QCoro::Task<std::optional<T>> {
    try {
      co_return co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    co_return std::nullopt;
  };
  std::optional<T> result = QCoro::waitFor(body());
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void runTask(QCoro::Task<void> task) {
  std::exception_ptr error;
  auto body = [&]() -> QCoro::Task<bool> {
    try {
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
    co_return true;
  };
  (void)QCoro::waitFor(body());
  if (error) std::rethrow_exception(error);
}

}  // namespace vesk::testing
