#pragma once

#include "vesk/core/clock.h"
#include "vesk/links/reader_link.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vesk::testing {

// A link whose waits pass on a manual clock: a read that finds nothing while the peer
// is quiet (it has taken in everything sent and answered what it will) moves the clock
// by the whole time-out asked for. Silence of seconds then costs a test milliseconds,
// and no deadline passes while the peer is still working on an answer.
class WaitingLink final : public links::ReaderLink {
 public:
  // `peerQuiet` is told how many bytes this link has sent so far.
  WaitingLink(links::ReaderLink& inner, ManualClock& clock, std::function<bool(std::uint64_t sent)> peerQuiet,
              Duration poll = std::chrono::milliseconds(5))
      : inner_(inner), clock_(clock), peerQuiet_(std::move(peerQuiet)), poll_(poll) {}

  QCoro::Task<void> write(links::Bytes bytes) override {
    sent_ += bytes.size();
    return inner_.write(std::move(bytes));
  }
  QCoro::Task<links::Bytes> read(Duration timeout) override {
    for (;;) {
      links::Bytes bytes = co_await inner_.read(std::min(timeout, poll_));
      if (!bytes.empty()) co_return bytes;
      if (!peerQuiet_(sent_)) continue;
      // An answer written just before the peer went quiet is already here.
      bytes = co_await inner_.read(Duration::zero());
      if (bytes.empty()) clock_.advance(timeout);
      co_return bytes;
    }
  }
  void close() override { inner_.close(); }
  bool isClosed() const override { return inner_.isClosed(); }

 private:
  links::ReaderLink& inner_;
  ManualClock& clock_;
  std::function<bool(std::uint64_t)> peerQuiet_;
  Duration poll_;
  std::uint64_t sent_ = 0;
};

}  // namespace vesk::testing
