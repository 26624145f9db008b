/*
 * Sends an object to the reader in chunks that can resume, and removes hand-copied books.
 * sendObject opens the transfer, hands the reader's resume offset to sendChunks and asks for
 * verification once that returns. sendChunks keeps several chunks in flight and steers by two
 * offsets: durable, what the reader has confirmed, and next, where sending goes on. When the
 * reader objects, drain collects the outstanding replies before sending restarts, and objectPrefix
 * settles what is held if the acknowledgements fall short.
 */
#include "base/little_endian.h"
#include "vesk/links/reader_session.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesk::links {

namespace {

constexpr std::uint8_t packObjectType = 1;
constexpr std::size_t labelCharacters = 60;

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// The UTF-8 of the first `count` characters of `text` as a person counts them (grapheme
// clusters), so that no accent or joined emoji is cut in half.
std::string firstCharacters(const std::string& text, std::size_t count) {
  const QString whole = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
  qsizetype end = 0;
  for (std::size_t seen = 0; seen < count; ++seen) {
    const qsizetype next = finder.toNextBoundary();
    // At the end of the text the finder returns -1; end then keeps the last boundary, so a short
    // label stays whole.
    if (next < 0) break;
    end = next;
  }
  return whole.left(end).toStdString();
}

ProtocolFailure invalidDurableOffset() {
  return ProtocolFailure::malformed("The reader returned an invalid durable offset.");
}

void requireObjectID(const Bytes& id) {
  // sendChunks copies the first 8 bytes into each chunk, so a shorter identity would be read past
  // its end.
  if (id.size() < 8) throw ProtocolFailure::malformed("The object identity is invalid.");
}

}  // namespace

// bytes and cancel are used after suspensions, so the caller must keep both alive until the task
// ends.
QCoro::Task<std::string> ReaderSession::sendObject(Bytes id, const Bytes& bytes, std::string label,
                                                   Progress progress, const std::atomic<bool>* cancel) {
  requireObjectID(id);
  Bytes begin = id;
  appendLE32(begin, static_cast<std::uint32_t>(bytes.size()));
  begin.push_back(packObjectType);
  append(begin, firstCharacters(label, labelCharacters));
  auto asking = request(RequestKind::beginObject, std::move(begin));
  const Bytes resume = co_await std::move(asking);
  if (resume.size() != 4 || loadLE32(resume.data()) > bytes.size()) {
    throw ProtocolFailure::malformed("The reader returned an invalid pack resume point.");
  }
  auto sending = sendChunks(id, bytes, loadLE32(resume.data()), std::move(progress), cancel);
  co_await std::move(sending);
  if (cancelled(cancel)) throw Cancelled();
  auto asking2 = request(RequestKind::verifyObject, id);
  const Bytes verify = co_await std::move(asking2);
  const std::string bookID =
      verify.size() == 17 ? std::string(verify.begin() + 1, verify.end()) : std::string();
  // The reply is a status byte of 1 and 16 hexadecimal digits. The size test must stay, because
  // all_of also accepts an empty identity.
  const bool valid = verify.size() == 17 && verify[0] == 1 &&
                     std::all_of(bookID.begin(), bookID.end(),
                                 [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!valid) throw ProtocolFailure::malformed("The reader did not verify a valid book identity.");
  co_return bookID;
}

// These replies belong to chunks that will be sent again, so refusals and a lost link are
// swallowed. A number leaves the queue before the wait, so none is awaited twice.
QCoro::Task<void> ReaderSession::drain(std::deque<std::uint16_t>& inFlight) {
  while (!inFlight.empty()) {
    const std::uint16_t seq = inFlight.front();
    inFlight.pop_front();
    try {
      (void)co_await awaitReply(seq);
    } catch (const ProtocolFailure&) {
    } catch (const LinkLost&) {
    }
  }
}

QCoro::Task<void> ReaderSession::sendChunks(Bytes id, const Bytes& bytes, std::uint32_t from,
                                            Progress progress, const std::atomic<bool>* cancel) {
  requireObjectID(id);
  const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  const int window = caps_ ? int(std::clamp<std::int64_t>(caps_->window, 1, 8)) : 4;
  const int chunkLimit = caps_ && caps_->features ? int(caps_->features->maxChunk) : 4096;
  // A chunk spends 12 bytes on identity prefix and offset: 4112 - 12 = 4100, which a chunk limit
  // of 4096 lowers further.
  const std::uint32_t chunkSize =
      static_cast<std::uint32_t>(std::max(1, std::min(frameLimit() - 12, chunkLimit)));
  const Bytes prefix8(id.begin(), id.begin() + 8);

  std::uint32_t next = from;
  std::uint32_t durable = from;
  std::deque<std::uint16_t> inFlight;
  if (progress) {
    auto reporting = progress(from, n);
    co_await std::move(reporting);
  }

  // Every restart without the durable length growing since the previous restart
  // counts; a reader that never lets the object grow ends the transfer.
  int stalled = 0;
  std::uint32_t durableAtRestart = from;
  const auto restart = [&] {
    // The comparison is with the highest durable length at earlier restarts, so falling back and
    // regaining the same ground does not reset the count.
    stalled = durable > durableAtRestart ? 0 : stalled + 1;
    durableAtRestart = std::max(durableAtRestart, durable);
    if (stalled > maxStalledRounds) {
      throw ProtocolFailure::malformed("The reader kept asking for the same part of the object again.");
    }
  };

  // Acknowledgements that already arrived are taken before the window is refilled, and
  // the chunks that refill it go out in one write.
  bool refill = true;
  while (durable < n) {
    // Cancelling stops new chunks at once, but the throw waits until the replies in flight have
    // been taken.
    if (cancelled(cancel) && inFlight.empty()) throw Cancelled();
    Bytes batch;
    while (refill && static_cast<int>(inFlight.size()) < window && next < n && !cancelled(cancel)) {
      const std::uint32_t length = std::min(n - next, chunkSize);
      Bytes chunk;
      chunk.reserve(12 + length);
      append(chunk, prefix8);
      appendLE32(chunk, next);
      append(chunk, std::span(bytes).subspan(next, length));
      const std::uint16_t seq = nextSequenceNumber();
      // The frame type is the request kind plus one. Each chunk keeps its own sequence number, so
      // several can await replies together.
      append(batch, Frame::encode(static_cast<std::uint8_t>(RequestKind::objectChunk) + 1, seq, chunk));
      inFlight.push_back(seq);
      next += length;
    }
    refill = true;
    if (!batch.empty()) {
      auto writing = link_.write(std::move(batch));
      co_await std::move(writing);
    }
    if (!inFlight.empty()) {
      const std::uint32_t sentEnd = next;
      const std::uint16_t seq = inFlight.front();
      inFlight.pop_front();
      const Frame reply = co_await awaitReply(seq);
      // Error code 1 asks for another attempt from the durable offset; other replies go on to
      // checkReply.
      if (reply.type == Frame::errorType && reply.payload.size() >= 2 &&
          loadLE16(reply.payload.data()) == 1) {
        co_await drain(inFlight);
        next = durable;
        restart();
        continue;
      }
      const Bytes ack = checkReply(reply, RequestKind::objectChunk);
      if (ack.size() != 5 || ack[0] > 1 || loadLE32(ack.data() + 1) > n) throw invalidDurableOffset();
      const std::uint32_t offset = loadLE32(ack.data() + 1);
      if (ack[0] == 1) {
        co_await drain(inFlight);
        // A resend may point below what was acknowledged. Were durable left at 2000 while sending
        // goes back to 0, the next acknowledgement of 1024 would be refused as a step backwards.
        durable = std::min(durable, offset);
        next = offset;
        restart();
        continue;
      }
      if (offset < durable || offset > sentEnd) throw invalidDurableOffset();
      durable = offset;
      if (progress) {
        auto reporting = progress(durable, n);
        co_await std::move(reporting);
      }
      // If the next reply is already here, it is taken first, so that one write can fill several
      // freed places. refill turns false only with a chunk in flight, so the next turn has a reply
      // to take.
      refill = inFlight.empty() || !hasReply(inFlight.front());
      continue;
    }
    // With nothing in flight and durable still short of the end, the reader's own prefix decides:
    // finished, or send again from there, even if that lies lower.
    if (next >= n) {
      if (cancelled(cancel)) throw Cancelled();
      auto prefixing = objectPrefix(id);
      const ObjectPrefix held = co_await std::move(prefixing);
      if (held.prefix >= n) co_return;
      durable = next = held.prefix;
      restart();
    }
  }
}

QCoro::Task<ReaderSession::ObjectPrefix> ReaderSession::objectPrefix(Bytes id) {
  requireObjectID(id);
  auto asking = request(RequestKind::objectPrefix, std::move(id));
  const Bytes reply = co_await std::move(asking);
  if (reply.size() != 5 || reply[4] > 1)
    throw ProtocolFailure::malformed("The reader returned an invalid object prefix.");
  co_return ObjectPrefix{loadLE32(reply.data()), reply[4] == 1};
}

QCoro::Task<void> ReaderSession::removeHandCopy(const DeviceBook& book, std::uint32_t generation) {
  if (!book.handCopy || book.committed || !isLowerHexText(book.id, 16)) {
    throw ProtocolFailure::malformed("Invalid hand-copied book identity.");
  }
  Bytes payload;
  append(payload, book.id);
  appendLE32(payload, book.size);
  appendLE32(payload, generation);
  auto asking = request(RequestKind::removeHandCopy, std::move(payload));
  const Bytes reply = co_await std::move(asking);
  if (!reply.empty()) throw ProtocolFailure::malformed("Invalid removal reply.");
}

}  // namespace vesk::links
