/*
 * Carries out numbered request and reply exchanges over a byte link, and builds the hello, catalog
 * and finish calls on them. request() encodes and writes a frame, awaitReply() collects decoded
 * frames in pending_ until the matching one appears, and checkReply() returns its payload or
 * throws. Coroutines share pending_, so a frame read by one may be the answer another waits for.
 * hello() stores caps_, which sets the payload limit for later requests; until then the default
 * limit applies.
 */
#include "vesk/links/reader_session.h"

#include "base/little_endian.h"

#include <sys/random.h>

#include <algorithm>
#include <mutex>

namespace vesk::links {

namespace {

std::atomic<std::uint16_t>& sequenceCounter() {
  static std::atomic<std::uint16_t> counter = [] {
    std::uint64_t seed = 0;
    // getrandom never fails for 8 bytes once the pool is ready; a zero seed is still valid.
    (void)getrandom(&seed, sizeof seed, 0);
    return static_cast<std::uint16_t>(seed);
  }();
  return counter;
}

std::uint8_t frameType(RequestKind kind) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + 1);
}

bool isBusy(const Frame& frame) {
  return frame.type == Frame::errorType && frame.payload.size() >= 2 && loadLE16(frame.payload.data()) == 1;
}

}  // namespace

// Returns the value before the increment; after 65535 the counter wraps to 0. Relaxed order is
// enough, as only the number itself is shared.
std::uint16_t nextSequenceNumber() { return sequenceCounter().fetch_add(1, std::memory_order_relaxed); }

void setSequenceNumberForTesting(std::uint16_t next) { sequenceCounter().store(next); }

ReaderSession::ReaderSession(ReaderLink& link, Clock& clock, Duration timeout)
    : link_(link), timeout_(timeout), clock_(clock) {}

QCoro::Task<Bytes> ReaderSession::request(RequestKind kind, Bytes payload, int retries) {
  if (payload.size() > static_cast<std::size_t>(frameLimit())) {
    throw ProtocolFailure::malformed("The request exceeds the reader's frame limit.", 10);
  }
  int attempts = 0;
  std::uint16_t seq = nextSequenceNumber();
  for (;;) {
    // Encoded anew each round because the sequence number is part of the frame; payload is kept
    // for a possible retry.
    Bytes frame = Frame::encode(frameType(kind), seq, payload);
    auto writing = link_.write(std::move(frame));
    co_await std::move(writing);
    Frame reply = co_await awaitReply(seq);
    // With retries = 2 a request is sent at most three times. A busy reply to the last one falls
    // through to checkReply(), which throws it as a refusal with code 1.
    if (isBusy(reply) && attempts < retries) {
      ++attempts;
      seq = nextSequenceNumber();
      continue;
    }
    co_return checkReply(reply, kind);
  }
}

QCoro::Task<Frame> ReaderSession::awaitReply(std::uint16_t seq) {
  const auto deadline = clock_.monotonic() + timeout_;
  for (;;) {
    // Searched before the deadline check, so a reply that is already queued is returned even when
    // time has run out. The search repeats after each read, since another coroutine may have
    // queued the frame meanwhile.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->seq == seq) {
        Frame frame = std::move(*it);
        pending_.erase(it);
        co_return frame;
      }
    }
    if (clock_.monotonic() > deadline) throw ProtocolFailure::silent();
    const Bytes bytes = co_await link_.read(readSlice);
    if (bytes.empty()) continue;
    // Frames for other sequence numbers are kept for their own waiters; beyond maxPending the
    // oldest are dropped, so unclaimed replies can't pile up.
    for (Frame& frame : decoder_.feed(bytes)) pending_.push_back(std::move(frame));
    while (pending_.size() > maxPending) pending_.pop_front();
  }
}

bool ReaderSession::hasReply(std::uint16_t seq) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [seq](const Frame& frame) { return frame.seq == seq; });
}

Bytes ReaderSession::checkReply(const Frame& reply, RequestKind kind) const {
  if (reply.payload.size() > static_cast<std::size_t>(frameLimit())) {
    throw ProtocolFailure::malformed("The reader returned a malformed reply.");
  }
  if (reply.type == Frame::errorType) {
    if (reply.payload.size() < 2) throw ProtocolFailure::malformed("The reader returned a malformed reply.");
    throw ProtocolFailure::refused(loadLE16(reply.payload.data()),
                                   utf8Lossy(std::span(reply.payload).subspan(2)));
  }
  // For hello, kind 0, the request type is 1 and the expected reply type 0x81.
  if (reply.type == (frameType(kind) | 0x80)) return reply.payload;
  throw ProtocolFailure::malformed("an unexpected reply (" + std::to_string(reply.type) + ")");
}

QCoro::Task<ReaderCapabilities> ReaderSession::hello() {
  auto asking = request(RequestKind::hello, {});
  const Bytes reply = co_await std::move(asking);
  caps_.reset();
  auto caps = parseHello(reply);
  if (!caps) throw ProtocolFailure::malformed("The reader's capabilities are unsupported or malformed.");
  // Set before the features request so that it already keeps to this reader's payload limit.
  caps_ = *caps;
  try {
    auto asking2 = request(RequestKind::features, {});
    const Bytes features = co_await std::move(asking2);
    caps->features = parseFeatures(features, caps->maxPayload);
    if (!caps->features) {
      caps_.reset();
      throw ProtocolFailure::malformed("The reader's extended capabilities are malformed.");
    }
  } catch (const ProtocolFailure& failure) {
    // Refusal code 2 is accepted: the session goes on with features left empty. Any other failure
    // clears caps_ and is thrown on.
    const bool unsupported = failure.kind == ProtocolFailure::Kind::refused && failure.code == 2;
    if (!unsupported) {
      caps_.reset();
      throw;
    }
  } catch (...) {
    caps_.reset();
    throw;
  }
  caps_ = *caps;
  co_return *caps;
}

QCoro::Task<ReaderSession::Catalog> ReaderSession::catalog() {
  Catalog result;
  std::set<QString> seen;
  int start = 0;
  std::optional<int> expectedTotal;
  for (;;) {
    Bytes first;
    appendLE16(first, static_cast<std::uint16_t>(start));
    auto asking = request(RequestKind::catalogPage, std::move(first));
    const Bytes reply = co_await std::move(asking);
    const CatalogPage page = CatalogPage::parse(reply);
    // Pages of different generations must not be mixed in one list; the first page has nothing to
    // compare with.
    if (expectedTotal && page.generation != result.generation) {
      throw ProtocolFailure::malformed("The reader's catalog changed between pages.", 7);
    }
    const int n = static_cast<int>(page.count());
    // An empty page is accepted only at or past the total. That rules out a loop that never
    // advances.
    const bool consistent = page.total <= 256 && page.start == start &&
                            (!expectedTotal || page.total == *expectedTotal) && start + n <= page.total &&
                            (n > 0 || start >= page.total);
    if (!consistent) throw ProtocolFailure::malformed("The reader returned an inconsistent catalog page.");
    result.generation = page.generation;
    expectedTotal = page.total;
    if (n == 0) co_return result;
    page.appendEntries(result.books, seen);
    // With a total of 5 and pages of 3, the first page moves start to 3 and the second, holding 2
    // entries, ends here.
    if (start + n >= page.total) co_return result;
    start += n;
  }
}

QCoro::Task<std::optional<SessionTiming>> ReaderSession::finish() {
  try {
    auto asking = request(RequestKind::finish, {});
    const Bytes reply = co_await std::move(asking);
    co_return SessionTiming::fromReply(reply);
  } catch (const ProtocolFailure&) {
  } catch (const LinkLost&) {
  }
  co_return std::nullopt;
}

}  // namespace vesk::links
