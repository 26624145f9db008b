#pragma once

#include "vesk/core/clock.h"
#include "vesk/links/reader_link.h"

#include <chrono>
#include <cstdint>

namespace vesk::testing {

// The far side of a WaitingLink: it learns what crossed the link and says whether it
// has taken in all of it and everything it answered has arrived.
class QuietPeer {
 public:
  virtual ~QuietPeer() = default;
  virtual void linkSent(std::uint64_t bytes) = 0;
  virtual void linkReceived(std::uint64_t bytes) = 0;
  virtual bool quiet() const = 0;
};

// A link whose waits pass on a manual clock: a read that finds nothing while the peer
// is quiet moves the clock by the whole time-out asked for. Silence of seconds then
// costs a test milliseconds, and no deadline passes while an answer is on its way.
class WaitingLink final : public links::ReaderLink {
 public:
  // Without a peer, the far side counts as quiet whenever nothing arrives.
  WaitingLink(links::ReaderLink& inner, ManualClock& clock, QuietPeer* peer,
              Duration poll = std::chrono::milliseconds(5))
      : inner_(inner), clock_(clock), peer_(peer), poll_(poll) {}

  QCoro::Task<void> write(links::Bytes bytes) override {
    if (peer_) peer_->linkSent(bytes.size());
    return inner_.write(std::move(bytes));
  }
  QCoro::Task<links::Bytes> read(Duration timeout) override {
    for (;;) {
      links::Bytes bytes = co_await inner_.read(std::min(timeout, poll_));
      if (peer_) peer_->linkReceived(bytes.size());
      if (!bytes.empty()) co_return bytes;
      if (peer_ && !peer_->quiet()) continue;
      clock_.advance(timeout);
      co_return bytes;
    }
  }
  void close() override { inner_.close(); }
  bool isClosed() const override { return inner_.isClosed(); }

 private:
  links::ReaderLink& inner_;
  ManualClock& clock_;
  QuietPeer* peer_;
  Duration poll_;
};

}  // namespace vesk::testing
