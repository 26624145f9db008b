#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace vesk::firmware {

// Awaitable: resumes the awaiting coroutine on its own thread's event loop after
// `delay`, or on the next turn of the loop once woken.
class TimerWait {
 public:
  explicit TimerWait(std::chrono::milliseconds delay) : delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    timer_ = new QTimer;
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, timer_, [timer = timer_, awaiting] {
      timer->deleteLater();
      awaiting.resume();
    });
    timer_->start(delay_);
  }
  void await_resume() const noexcept {}
  // Ends the wait early; does nothing once it is over.
  void wake() {
    if (timer_ && timer_->isActive()) timer_->start(0);
  }

 private:
  std::chrono::milliseconds delay_;
  QPointer<QTimer> timer_;
};

}  // namespace vesk::firmware
