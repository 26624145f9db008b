#pragma once

#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/core/clock.h"
#include "vesk/links/descriptor_link.h"
#include "vesk/links/reader_session.h"

#include <atomic>
#include <memory>

namespace vesk::testing {

// Real monotonic time that a test can also push forward: waits for a reader that stays
// silent end after a poll or two, and a lost reply still ends in a time-out, not a hang.
class TestClock final : public Clock {
 public:
  Duration now() const override { return Clock::steady().now() + Duration(offset_.fetch_add(step_.load())); }
  void sleepFor(Duration d) override { offset_ += d.count(); }
  void setStepPerReading(Duration d) { step_ = d.count(); }

 private:
  mutable std::atomic<Duration::rep> offset_{0};
  std::atomic<Duration::rep> step_{0};
};

// A session over a pty to a fake reader. Set the reader's state (and faults) first,
// then connect().
struct FakeReaderConnection {
  FakeReaderConnection();
  ~FakeReaderConnection();

  void connect();
  // Makes every reading of the clock move it on, so that waiting for a reader that
  // stays silent ends after a poll or two instead of eight real seconds.
  void letTimeRun() { clock.setStepPerReading(std::chrono::seconds(5)); }

  FakeReader reader;
  TestClock clock;
  std::unique_ptr<links::DescriptorLink> link;
  std::unique_ptr<links::ReaderSession> session;
};

}  // namespace vesk::testing
