#pragma once

// The one clock. Every service takes a `Clock&` and reads time or waits only through it,
// so tests run on a ManualClock and never sleep for real.
//
//   Clock& clock = Clock::system();          // the application's clock
//   const QDateTime stamp = clock.now();     // wall date, UTC: stored and shown stamps
//   const auto deadline = clock.monotonic() + 8s;   // time-outs
//   const auto asleep = clock.boot();        // ages that must count a suspended computer
//   co_await clock.sleep(500ms);             // in a coroutine on a thread with an event loop;
//                                            // throws SleepCancelled if that thread ends first
//   clock.wait(50ms);                        // blocking, on worker threads only (the links)
//
// In tests (declare the clock before the services, so it outlives them):
//
//   ManualClock clock;                       // starts at ManualClock::defaultStart()
//   Service service(..., clock);
//   clock.advance(2s);                       // due sleeps resume, in the order they fall due

#include <qcoro/qcorotask.h>

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

// Thrown out of a sleep whose thread ends before the sleep is due: the coroutine unwinds there,
// as its thread goes, rather than stay suspended for good with nothing left to run or free it.
struct SleepCancelled : std::exception {
  const char* what() const noexcept override;
};

class Clock {
 public:
  // Monotonic and boot readings are times since an arbitrary start of that clock: compare
  // and subtract them, never store or show them.
  using Duration = std::chrono::nanoseconds;

  virtual ~Clock() = default;

  // The wall date in UTC. It can jump (the date is set, the network corrects it): use it for
  // stamps, never to measure a wait.
  virtual QDateTime now() const = 0;
  // Never goes back and stands still while the computer is suspended: time-outs and pauses.
  virtual Duration monotonic() const = 0;
  // Like monotonic(), but a suspend counts as time passed (CLOCK_BOOTTIME): how long since
  // something happened, as a person would count it.
  virtual Duration boot() const = 0;

  // Resumes after `delay` of monotonic time, on the calling thread, which must run a Qt event
  // loop. When that thread ends first, the sleep throws SleepCancelled there as it ends (at
  // once when it is ending already). Hold the task in a named variable before co_await when
  // the call is an argument of a temporary: QCoro tasks start at once.
  virtual QCoro::Task<> sleep(Duration delay) = 0;
  // Blocks the calling thread for `delay`. Only for threads that run no event loop.
  virtual void wait(Duration delay) = 0;

  // The computer's clocks; lives as long as the process.
  static Clock& system();
};

// One suspended sleep, bound to the thread that began it (clock.cpp).
class SuspendedSleep;

// Time that moves only when a test says so. Thread-safe: a test may read it and advance it
// while services on other threads sleep on it.
//
// A sleep resumes when advance() (or wait()) moves monotonic time to its end; due sleeps
// resume in the order they fall due (equal ends: in the order they began), each on the thread
// that began it (directly when that is the advancing thread, else through its event loop).
// A sleep whose thread ends first throws SleepCancelled there, as for the computer's clock.
// Destroying the clock resumes every sleep still waiting, as if time ran on for ever, so a
// service that outlived its test ends instead of leaking its suspended coroutines; a sleep
// begun while the clock is being destroyed passes at once.
class ManualClock : public Clock {
 public:
  // 1 March 2026, 09:00 UTC; monotonic and boot readings start at zero.
  static QDateTime defaultStart();

  explicit ManualClock(QDateTime start = defaultStart());
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  QDateTime now() const override;
  Duration monotonic() const override;
  Duration boot() const override;
  QCoro::Task<> sleep(Duration delay) override;
  // Moves time on by `delay` (as advance()) and returns.
  void wait(Duration delay) override { advance(delay); }

  // Moves all three readings on by `by` and resumes the sleeps that fall due.
  void advance(Duration by);
  // The computer slept for `by`: the wall date and boot time move, monotonic time and the
  // sleeps don't.
  void suspend(Duration by);
  // Sets the wall date alone, as when the person changes it; monotonic and boot stay.
  void setNow(const QDateTime& date);

  // After every reading of any of the three times, all three move on by `step` (sleeps
  // don't resume): a loop that polls the clock for a deadline reaches it.
  void setStepPerReading(Duration step);
  // Makes every sleep move time to its end and pass at once, for tests that only care that
  // a pause was asked for (see sleeps()).
  void setSleepsPassAtOnce(bool atOnce);

  // How many sleeps wait now (a sleep whose thread ended waits no more).
  std::size_t sleeping() const;
  // Every delay asked of sleep(), in order.
  std::vector<Duration> sleeps() const;

 private:
  struct Sleeper {
    Duration due;
    std::uint64_t order;
    std::shared_ptr<SuspendedSleep> sleep;
  };
  class Awaiter;

  // Moves the readings under the lock; answers the sleepers now due, in order.
  std::vector<Sleeper> moveLocked(Duration by, bool monotonicMoves);
  void readLocked() const;
  static void resume(const std::vector<Sleeper>& due);

  mutable std::mutex mutex_;
  QDateTime wall_;
  mutable Duration moved_{0};      // wall-date offset since start_ or the last setNow()
  mutable Duration monotonic_{0};
  mutable Duration boot_{0};
  Duration step_{0};
  bool atOnce_ = false;
  bool ending_ = false;
  std::uint64_t nextOrder_ = 0;
  std::vector<Sleeper> sleepers_;
  std::vector<Duration> asked_;
};

}  // namespace vesk
