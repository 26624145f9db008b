#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {

namespace detail {

template <class Make, class T>
QCoro::Task<T> awaitHeld(Make* handed) {
  const std::unique_ptr<Make> make(handed);
  auto task = (*make)();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    T value = co_await std::move(task);
    co_return value;
  }
}

}  // namespace detail

// Starts the coroutine `make()` returns and keeps `make`, with what it captures, on the heap until
// that coroutine is over, so the coroutine may take it (or its parts) by reference. Only a
// pointer crosses into a coroutine here: GCC 12 destroys twice, or frees early, a callable a
// coroutine takes by value.
template <class Make>
auto heldTask(Make make) -> std::invoke_result_t<Make&> {
  using T = typename std::invoke_result_t<Make&>::value_type;
  return detail::awaitHeld<Make, T>(new Make(std::move(make)));
}

}  // namespace vesk
