#pragma once

// Awaits a task (or an answer) that is expected to fail and answers its error: QCoro's waitFor
// never returns from a task that throws.

#include <qcoro/qcorotask.h>

#include <exception>

namespace vesk::preparation::test {

template <class Awaited>
std::exception_ptr failureOf(Awaited task) {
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
