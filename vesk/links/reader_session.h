#pragma once

#include "vesk/core/clock.h"
#include "vesk/core/catalog_entry.h"
#include "vesk/links/device_book.h"
#include "vesk/links/frame.h"
#include "vesk/links/protocol_failure.h"
#include "vesk/links/reader_capabilities.h"
#include "vesk/links/reader_event.h"
#include "vesk/links/reader_link.h"
#include "vesk/links/session_timing.h"
#include "vesk/links/state_application.h"

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::links {

// Thrown when a cancellable transfer stops at the caller's request.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// Throws Cancelled once the caller has asked the work to stop.
inline void throwIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw Cancelled();
}

// Request kinds; a request of kind k travels as frame type k + 1, its reply as
// (k + 1) | 0x80.
enum class RequestKind : std::uint8_t {
  hello = 0,
  catalogPage = 1,
  beginObject = 3,
  objectChunk = 4,
  objectPrefix = 5,
  verifyObject = 6,
  writeCatalog = 7,
  finish = 8,
  switchFirmware = 9,
  features = 10,
  catalogBegin = 11,
  catalogData = 12,
  catalogCommit = 13,
  stateBoundary = 14,
  statePage = 15,
  applyPlace = 16,
  placeOutcome = 17,
  setClock = 18,
  pair = 19,
  wifi = 20,
  removeHandCopy = 21,
};

// The process-wide 16-bit request sequence, seeded once from the system's random
// source and shared by all sessions.
std::uint16_t nextSequenceNumber();
void setSequenceNumberForTesting(std::uint16_t next);

// The request/reply conversation with one reader over one link. All calls come from
// one thread; coroutines of that thread may interleave at their suspension points,
// each taking only the reply with its own sequence number.
class ReaderSession {
 public:
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration defaultTimeout = std::chrono::seconds(8);
  static constexpr Duration readSlice = std::chrono::milliseconds(200);
  static constexpr int defaultFrameLimit = 4112;
  static constexpr std::size_t maxPending = 32;
  // Rounds in which a transfer restarts without the reader's durable length growing
  // (busy replies, resend requests, short prefixes) before the transfer gives up.
  static constexpr int maxStalledRounds = 8;

  // Called with the durable length and the total after every acknowledgement, and awaited
  // before the window is refilled: the caller sees each one while the object is sent.
  using Progress = std::function<QCoro::Task<void>(std::uint32_t durable, std::uint32_t total)>;

  struct Catalog {
    std::uint32_t generation = 0;
    std::vector<DeviceBook> books;
  };
  struct ObjectPrefix {
    std::uint32_t prefix = 0;
    bool complete = false;
  };

  ReaderSession(ReaderLink& link, Clock& clock, Duration timeout = defaultTimeout);

  // The generic exchange every request uses: a busy reply is resent at once, up to
  // `retries` times, each time with a new sequence number.
  QCoro::Task<Bytes> request(RequestKind kind, Bytes payload, int retries = 2);
  QCoro::Task<Frame> awaitReply(std::uint16_t seq);
  Bytes checkReply(const Frame& reply, RequestKind kind) const;

  QCoro::Task<ReaderCapabilities> hello();
  QCoro::Task<Catalog> catalog();

  QCoro::Task<void> removeHandCopy(const DeviceBook& book, std::uint32_t generation);
  // Stages a pack (begin, chunks, verify) and returns the reader's book identifier.
  QCoro::Task<std::string> sendObject(Bytes id, const Bytes& bytes, std::string label, Progress progress = {},
                                      const std::atomic<bool>* cancel = nullptr);
  QCoro::Task<void> sendChunks(Bytes id, const Bytes& bytes, std::uint32_t from, Progress progress = {},
                               const std::atomic<bool>* cancel = nullptr);
  QCoro::Task<ObjectPrefix> objectPrefix(Bytes id);

  // What writeCatalog checks before it sends anything: entries, the catalog limit, the
  // generation. Throws ProtocolFailure.
  void checkCatalog(std::uint32_t generation, const std::vector<CatalogEntry>& entries) const;
  QCoro::Task<std::uint32_t> writeCatalog(std::uint32_t generation, std::vector<CatalogEntry> entries,
                                          std::set<QString> sent, std::optional<std::string> token = {});

  QCoro::Task<StateSnapshot> stateSnapshot(std::optional<LogCursor> after);
  QCoro::Task<PlaceOutcome> apply(const StateApplication& change);
  QCoro::Task<PlaceOutcome> placeOutcome(std::string operation, std::string deviceID);
  // The reader's time before it was set (seconds since 1970), nothing when it had none.
  QCoro::Task<std::optional<std::uint32_t>> setClock(std::chrono::system_clock::time_point now);

  // Ends a use of the session; failures of the finish request itself give nothing.
  QCoro::Task<std::optional<SessionTiming>> finish();

  // How long each reply is waited for from now on.
  void setTimeout(Duration timeout) { timeout_ = timeout; }

  const std::optional<ReaderCapabilities>& caps() const { return caps_; }
  const FrameDecoder& decoder() const { return decoder_; }
  ReaderLink& link() { return link_; }
  Clock& clock() { return clock_; }

 private:
  int frameLimit() const { return caps_ ? caps_->maxPayload : defaultFrameLimit; }
  QCoro::Task<void> drain(std::deque<std::uint16_t>& inFlight);
  bool hasReply(std::uint16_t seq) const;

  ReaderLink& link_;
  Duration timeout_;
  Clock& clock_;
  FrameDecoder decoder_;
  std::deque<Frame> pending_;
  std::optional<ReaderCapabilities> caps_;
};

}  // namespace vesk::links
