#pragma once

// Awaits a task that is expected to fail and answers its error: QCoro's waitFor never returns
// from a task that throws.

#include <qcoro/qcorotask.h>

#include <exception>

namespace vesk::preparation::test {

template <class T>
std::exception_ptr failureOf(QCoro::Task<T> task) {
  std::exception_ptr error;
  auto catching = [&]() -> QCoro::Task<> {
    try {
      co_await std::move(task);
    } catch (...) {
      error = std::current_exception();
    }
  };
  QCoro::waitFor(catching());
  return error;
}

}  // namespace vesk::preparation::test
