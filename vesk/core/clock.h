#pragma once

#include <atomic>
#include <chrono>

namespace vesk {

// Monotonic time and waiting, injectable so that time-outs and retries are tested
// without sleeping: production code uses Clock::steady(), tests a ManualClock.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;

  virtual ~Clock() = default;
  // Time since an arbitrary fixed start; never goes backwards.
  virtual Duration now() const = 0;
  // Blocks the calling thread for `d` (a manual clock only moves its time).
  virtual void sleepFor(Duration d) = 0;

  static Clock& steady();
};

// Time that moves only when told: by advance(), by sleepFor(), and optionally by a
// fixed step on every reading (for waits that poll the clock until a deadline).
class ManualClock final : public Clock {
 public:
  Duration now() const override;
  void sleepFor(Duration d) override { advance(d); }

  void advance(Duration d) { now_ += d.count(); }
  void setStepPerReading(Duration d) { step_ = d.count(); }

 private:
  mutable std::atomic<Duration::rep> now_{0};
  std::atomic<Duration::rep> step_{0};
};

}  // namespace vesk
