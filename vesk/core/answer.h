#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

// What work handed to another thread answers, awaited on the caller's own thread: resumes the
// caller there with the work's value, or throws what the work threw.
//
// An awaiter made by a plain function, not a coroutine: GCC 12 destroys twice what a coroutine's
// call hands it (a block's captures among them), so the work never passes through a coroutine's
// parameters. It lives in a block on the heap that the answer and the other thread share.
template <class T>
class Answer {
 public:
  // Filled once on the other thread; read once `settled` has finished. Work that may never run
  // sets the error it answers with if it doesn't.
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    template <class Work>
    void settle(Work& work) noexcept {
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          value.emplace();
        } else {
          value.emplace(work());
        }
        error = nullptr;
      } catch (...) {
        error = std::current_exception();
      }
    }
  };

  Answer(std::shared_ptr<Outcome> outcome, QFuture<void> settled)
      : outcome_(std::move(outcome)), settled_(std::move(settled)) {}

  bool await_ready() const noexcept { return settled_.isFinished(); }

  void await_suspend(std::coroutine_handle<> waiting) {
    // The watcher lives on the awaiting thread, so the caller resumes there.
    auto* watcher = new QFutureWatcher<void>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
      watcher->deleteLater();
      waiting.resume();
    });
    watcher->setFuture(settled_);
  }

  T await_resume() {
    if (outcome_->error) std::rethrow_exception(outcome_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome_->value);
  }

 private:
  std::shared_ptr<Outcome> outcome_;
  QFuture<void> settled_;
};

}  // namespace vesk
