#include "vesk/core/clock.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <mutex>
#include <thread>

#include <time.h>

namespace vesk {

const char* SleepCancelled::what() const noexcept { return "The sleep's thread ended before it was due."; }

// One suspended sleep. It resumes once, on the thread that began it: when it is due, or with
// SleepCancelled when that thread ends first. A QThread emits `finished` on itself after its
// event loop has stopped and before its event dispatcher goes: a sleep not over by then is
// cancelled there, and while a sleep isn't over its thread and dispatcher are still there.
class SuspendedSleep : public std::enable_shared_from_this<SuspendedSleep> {
 public:
  // On the sleeping thread, as `handle` suspends.
  static std::shared_ptr<SuspendedSleep> begin(std::coroutine_handle<> handle) {
    auto sleep = std::make_shared<SuspendedSleep>();
    sleep->thread_ = QThread::currentThread();
    sleep->handle_ = handle;
    sleep->ending_ = QObject::connect(
        sleep->thread_, &QThread::finished, sleep->thread_, [sleep] { sleep->resumeOnce(true); },
        Qt::DirectConnection);
    return sleep;
  }

  // The calling thread is past its event loop: a sleep begun now would never be woken.
  static bool threadEnding() { return QThread::currentThread()->isFinished(); }

  // Any thread: resumes the sleep on its own thread, directly when that is the calling one.
  void wake() {
    std::unique_lock lock(mutex_);
    if (over_) return;
    if (thread_ == QThread::currentThread()) {
      lock.unlock();
      resumeOnce(false);
      return;
    }
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread_))
      QMetaObject::invokeMethod(loop, [sleep = shared_from_this()] { sleep->resumeOnce(false); },
                                Qt::QueuedConnection);
  }

  bool over() const {
    const std::lock_guard lock(mutex_);
    return over_;
  }
  // On the sleeping thread, once resumed.
  bool cancelled() const { return cancelled_; }

 private:
  void resumeOnce(bool cancel) {
    std::coroutine_handle<> handle;
    {
      const std::lock_guard lock(mutex_);
      if (over_) return;
      over_ = true;
      cancelled_ = cancel;
      handle = std::exchange(handle_, {});
    }
    QObject::disconnect(ending_);
    handle.resume();
  }

  mutable std::mutex mutex_;
  QThread* thread_ = nullptr;
  std::coroutine_handle<> handle_;
  bool over_ = false;
  bool cancelled_ = false;
  QMetaObject::Connection ending_;
};

namespace {

Clock::Duration reading(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Resumes when the timer fires, or with SleepCancelled when the thread ends first.
class TimerSleep {
 public:
  TimerSleep(QTimer& timer, std::chrono::milliseconds delay) : timer_(timer), delay_(delay) {}

  bool await_ready() {
    cancelled_ = SuspendedSleep::threadEnding();
    return cancelled_;
  }
  void await_suspend(std::coroutine_handle<> handle) {
    sleep_ = SuspendedSleep::begin(handle);
    QObject::connect(&timer_, &QTimer::timeout, [sleep = sleep_] { sleep->wake(); });
    timer_.start(delay_);
  }
  void await_resume() const {
    if (cancelled_ || (sleep_ && sleep_->cancelled())) throw SleepCancelled();
  }

 private:
  QTimer& timer_;
  std::chrono::milliseconds delay_;
  bool cancelled_ = false;
  std::shared_ptr<SuspendedSleep> sleep_;
};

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
    co_await TimerSleep(timer, ms);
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
      // Due from when it is asked for: a test that sees it asked may advance before it suspends.
      due_ = clock_.monotonic_ + delay_;
      cancelled_ = SuspendedSleep::threadEnding();
      if (cancelled_) return true;
      if (!clock_.atOnce_) return false;
      due = clock_.moveLocked(delay_, true);
    }
    resume(due);
    return true;
  }

  bool await_suspend(std::coroutine_handle<> handle) {
    const std::lock_guard lock(clock_.mutex_);
    // Time moved on to its end meanwhile, or the clock is going: over already.
    if (clock_.ending_ || clock_.monotonic_ >= due_) return false;
    sleep_ = SuspendedSleep::begin(handle);
    std::erase_if(clock_.sleepers_, [](const Sleeper& s) { return s.sleep->over(); });
    clock_.sleepers_.push_back({due_, clock_.nextOrder_++, sleep_});
    return true;
  }

  void await_resume() const {
    if (cancelled_ || (sleep_ && sleep_->cancelled())) throw SleepCancelled();
  }

 private:
  ManualClock& clock_;
  Duration delay_;
  Duration due_{};
  bool cancelled_ = false;
  std::shared_ptr<SuspendedSleep> sleep_;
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
  return std::count_if(sleepers_.begin(), sleepers_.end(), [](const Sleeper& s) { return !s.sleep->over(); });
}

std::vector<Clock::Duration> ManualClock::sleeps() const {
  const std::lock_guard lock(mutex_);
  return asked_;
}

void ManualClock::resume(const std::vector<Sleeper>& due) {
  for (const Sleeper& sleeper : due) sleeper.sleep->wake();
}

}  // namespace vesk
