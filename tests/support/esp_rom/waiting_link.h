#pragma once

#include "vesk/core/clock.h"
#include "vesk/links/reader_link.h"

#include <chrono>

namespace vesk::testing {

// A link whose waits pass on a manual clock: a read that finds nothing within a short
// real poll moves the clock by the whole time-out asked for. Silence of seconds then
// costs a test milliseconds, and no deadline passes while bytes are still flowing.
class WaitingLink final : public links::ReaderLink {
 public:
  WaitingLink(links::ReaderLink& inner, ManualClock& clock,
              Duration poll = std::chrono::milliseconds(5))
      : inner_(inner), clock_(clock), poll_(poll) {}

  QCoro::Task<void> write(links::Bytes bytes) override { return inner_.write(std::move(bytes)); }
  QCoro::Task<links::Bytes> read(Duration timeout) override {
    links::Bytes bytes = co_await inner_.read(std::min(timeout, poll_));
    if (bytes.empty()) clock_.advance(timeout);
    co_return bytes;
  }
  void close() override { inner_.close(); }
  bool isClosed() const override { return inner_.isClosed(); }

 private:
  links::ReaderLink& inner_;
  ManualClock& clock_;
  Duration poll_;
};

}  // namespace vesk::testing
