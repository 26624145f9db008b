#pragma once

#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"
#include "vesk/core/clock.h"
#include "vesk/links/descriptor_link.h"
#include "vesk/links/reader_session.h"

#include <memory>

namespace vesk::testing {

// A session over a pty to a fake reader. Set the reader's state (and faults) first,
// then connect(). The session's pauses pass at once on its manual clock.
struct FakeReaderConnection {
  FakeReaderConnection();
  ~FakeReaderConnection();

  void connect();
  // Closes the session and the reader's end, then connects again to the same reader.
  void reconnect();
  // Makes every reading of the clock move it on, so that waiting for a reader that
  // stays silent ends after a poll or two instead of eight real seconds.
  void letTimeRun() { clock.setStepPerReading(std::chrono::seconds(5)); }

  FakeReader reader;
  ManualClock clock;
  std::unique_ptr<links::DescriptorLink> link;
  std::unique_ptr<links::ReaderSession> session;
};

}  // namespace vesk::testing
