#include "vesk/core/clock.h"

#include <thread>

namespace vesk {

namespace {

class SteadyClock final : public Clock {
 public:
  Duration now() const override {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void sleepFor(Duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& Clock::steady() {
  static SteadyClock clock;
  return clock;
}

Clock::Duration ManualClock::now() const { return Duration(now_.fetch_add(step_.load())); }

}  // namespace vesk
