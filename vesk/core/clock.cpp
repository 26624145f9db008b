#include "vesk/core/clock.h"

#include <qcoro/qcorotimer.h>

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <thread>

#include <time.h>

namespace vesk {

namespace {

Clock::Duration reading(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  Duration monotonic() const override { return reading(CLOCK_MONOTONIC); }
  Duration boot() const override { return reading(CLOCK_BOOTTIME); }

  QCoro::Task<> sleep(Duration delay) override {
    // Rounded up: a timer never fires early, and a pause asked for is never skipped.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration(0)));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(ms < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer.start(ms);
    co_await timer;
  }

  void wait(Duration delay) override {
    if (delay > Duration(0)) std::this_thread::sleep_for(delay);
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

// Suspends the sleeping coroutine in the clock's list, or passes at once.
class ManualClock::Awaiter {
 public:
  Awaiter(ManualClock& clock, Duration delay) : clock_(clock), delay_(delay) {}

  bool await_ready() {
    std::vector<Sleeper> due;
    {
      const std::lock_guard lock(clock_.mutex_);
      clock_.asked_.push_back(delay_);
      if (clock_.ending_ || delay_ <= Duration(0)) return true;
      if (!clock_.atOnce_) return false;
      due = clock_.moveLocked(delay_, true);
    }
    resume(due);
    return true;
  }

  void await_suspend(std::coroutine_handle<> handle) {
    const std::lock_guard lock(clock_.mutex_);
    clock_.sleepers_.push_back({clock_.monotonic_ + delay_, clock_.nextOrder_++, handle, QThread::currentThread()});
  }

  void await_resume() const noexcept {}

 private:
  ManualClock& clock_;
  Duration delay_;
};

QDateTime ManualClock::defaultStart() { return {QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()}; }

ManualClock::ManualClock(QDateTime start) : wall_(std::move(start)) {}

ManualClock::~ManualClock() {
  std::vector<Sleeper> left;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    left.swap(sleepers_);
  }
  std::stable_sort(left.begin(), left.end(), [](const Sleeper& a, const Sleeper& b) { return a.due < b.due; });
  resume(left);
}

void ManualClock::readLocked() const {
  moved_ += step_;
  monotonic_ += step_;
  boot_ += step_;
}

QDateTime ManualClock::now() const {
  const std::lock_guard lock(mutex_);
  const QDateTime date = wall_.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(moved_).count());
  readLocked();
  return date;
}

Clock::Duration ManualClock::monotonic() const {
  const std::lock_guard lock(mutex_);
  const Duration value = monotonic_;
  readLocked();
  return value;
}

Clock::Duration ManualClock::boot() const {
  const std::lock_guard lock(mutex_);
  const Duration value = boot_;
  readLocked();
  return value;
}

QCoro::Task<> ManualClock::sleep(Duration delay) { co_await Awaiter(*this, delay); }

std::vector<ManualClock::Sleeper> ManualClock::moveLocked(Duration by, bool monotonicMoves) {
  by = std::max(by, Duration(0));
  moved_ += by;
  boot_ += by;
  if (!monotonicMoves) return {};
  monotonic_ += by;
  std::stable_sort(sleepers_.begin(), sleepers_.end(),
                   [](const Sleeper& a, const Sleeper& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
  const auto firstLater = std::find_if(sleepers_.begin(), sleepers_.end(),
                                       [&](const Sleeper& s) { return s.due > monotonic_; });
  std::vector<Sleeper> due(sleepers_.begin(), firstLater);
  sleepers_.erase(sleepers_.begin(), firstLater);
  return due;
}

void ManualClock::advance(Duration by) {
  std::vector<Sleeper> due;
  {
    const std::lock_guard lock(mutex_);
    due = moveLocked(by, true);
  }
  resume(due);
}

void ManualClock::suspend(Duration by) {
  const std::lock_guard lock(mutex_);
  moveLocked(by, false);
}

void ManualClock::setNow(const QDateTime& date) {
  const std::lock_guard lock(mutex_);
  wall_ = date;
  moved_ = Duration(0);
}

void ManualClock::setStepPerReading(Duration step) {
  const std::lock_guard lock(mutex_);
  step_ = step;
}

void ManualClock::setSleepsPassAtOnce(bool atOnce) {
  const std::lock_guard lock(mutex_);
  atOnce_ = atOnce;
}

std::size_t ManualClock::sleeping() const {
  const std::lock_guard lock(mutex_);
  return sleepers_.size();
}

std::vector<Clock::Duration> ManualClock::sleeps() const {
  const std::lock_guard lock(mutex_);
  return asked_;
}

void ManualClock::resume(const std::vector<Sleeper>& due) {
  for (const Sleeper& sleeper : due) {
    QThread* thread = sleeper.thread.data();
    if (!thread) continue;  // nowhere left to resume it
    if (thread == QThread::currentThread()) {
      sleeper.handle.resume();
    } else if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread)) {
      QMetaObject::invokeMethod(loop, [handle = sleeper.handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace vesk
