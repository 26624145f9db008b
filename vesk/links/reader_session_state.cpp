/*
 * Runs four exchanges with a reader: taking a bounded snapshot of its state, applying a reading
 * place, asking for an operation's outcome and setting its clock. Each one checks caps_ before it
 * builds a payload, so the capabilities must be known first, and a refusal at that point sends
 * nothing. The payload then goes through request(), and the awaited reply is checked or parsed
 * before a result is returned. StateBoundary carries the sizes, ranges and checksum that
 * stateSnapshot() holds the later pages against.
 */
#include "base/crc32.h"
#include "base/hex.h"
#include "base/little_endian.h"
#include "base/sha256.h"
#include "vesk/links/reader_session.h"
#include "vesk/links/state_boundary.h"
#include "vesk/links/state_decoder.h"

namespace vesk::links {

namespace {

using Features = ReaderCapabilities::Features;

ProtocolFailure differentReader() {
  return ProtocolFailure::malformed("This operation belongs to a different reader.", 7);
}

}  // namespace

// The last load ends at byte 40 (offset 38 plus two), so the exact size check is what keeps these
// fixed offsets inside the reply.
StateBoundary StateBoundary::parse(std::span<const std::uint8_t> reply) {
  if (reply.size() != replySize)
    throw ProtocolFailure::malformed("The reader returned a malformed state boundary.");
  const std::uint8_t* p = reply.data();
  StateBoundary b;
  b.epoch = vesk::toHex(reply.subspan(0, 8));
  // The same eight bytes are kept twice: as hex for the receipt and as a number to echo in page
  // requests.
  b.snapshot = vesk::toHex(reply.subspan(8, 8));
  b.snapshotID = loadLE64(p + 8);
  b.generation = loadLE32(p + 16);
  b.size = loadLE32(p + 20);
  b.crc = loadLE32(p + 24);
  b.offset = loadLE32(p + 28);
  b.boundary = loadLE32(p + 32);
  b.positions = loadLE16(p + 36);
  b.more = loadLE16(p + 38);
  return b;
}

bool StateBoundary::isConsistent(std::uint32_t from) const {
  // `offset >= from` must come before the unsigned subtraction, which would otherwise wrap. With
  // from 100, offset 300 and boundary 500, more has to be 1; with boundary 300 it has to be 0.
  // Promising more without moving past from is rejected, since a caller continuing from there
  // would get nowhere.
  return size <= maxSnapshotSize && positions <= maxPositions && more <= 1 && boundary >= offset &&
         offset >= from && offset - from <= maxEventBytes && (more == 1) == (offset < boundary) &&
         (more == 0 || offset > from);
}

QCoro::Task<StateSnapshot> ReaderSession::stateSnapshot(std::optional<LogCursor> after) {
  if (!caps_ || !caps_->hasFeature(Features::boundedSnapshots)) {
    throw ProtocolFailure::refused(2, "This reader does not support bounded state snapshots.");
  }
  // The cursor's epoch becomes payload bytes: only exact lower-case hexadecimal.
  if (after && !isLowerHexText(after->epoch, 16)) {
    throw ProtocolFailure::malformed("The saved place in the reader's state log is invalid.");
  }
  Bytes cursor;
  if (after) {
    // Eight epoch bytes and four offset bytes make 12, the length that the branch without a cursor
    // fills as well.
    append(cursor, *vesk::fromLowerHex(after->epoch, 8));
    appendLE32(cursor, after->offset);
  } else {
    cursor.assign(12, 0);
  }
  auto bounding = request(RequestKind::stateBoundary, std::move(cursor));
  const Bytes boundary = co_await std::move(bounding);
  const StateBoundary b = StateBoundary::parse(boundary);
  // An offset counts only within its own epoch, so under another epoch the range starts again at
  // 0.
  const std::uint32_t from = after && after->epoch == b.epoch ? after->offset : 0;
  if (!b.isConsistent(from))
    throw ProtocolFailure::malformed("The reader returned an inconsistent state boundary.");

  Bytes collected;
  // The consistency check has already capped size, which bounds this allocation.
  collected.reserve(b.size);
  while (collected.size() < b.size) {
    Bytes page;
    appendLE64(page, b.snapshotID);
    appendLE32(page, static_cast<std::uint32_t>(collected.size()));
    auto asking = request(RequestKind::statePage, std::move(page));
    const Bytes reply = co_await std::move(asking);
    // The 16 header bytes repeat the snapshot number, the total size and the page's start.
    // Requiring more than 16 makes each pass add data, so the loop ends. With 600 of 1000 bytes
    // collected, a reply may hold at most 416.
    const bool valid =
        reply.size() > 16 && loadLE64(reply.data()) == b.snapshotID && loadLE32(reply.data() + 8) == b.size &&
        loadLE32(reply.data() + 12) == collected.size() && collected.size() + (reply.size() - 16) <= b.size;
    if (!valid) throw ProtocolFailure::malformed("The reader returned an inconsistent state page.");
    collected.insert(collected.end(), reply.begin() + 16, reply.end());
  }
  if (vesk::crc32(collected) != b.crc)
    throw ProtocolFailure::malformed("The state snapshot failed its integrity check.");

  StateDecoder::Result decoded = StateDecoder::decode(collected);
  int positions = 0;
  std::optional<std::optional<std::uint32_t>> interaction;  // outer: seen a position
  bool sameInteraction = true;
  for (const auto& event : decoded.events) {
    if (event.kind != ReaderEvent::Kind::position) continue;
    ++positions;
    if (!interaction) {
      // A position without a revision takes part too: an empty value followed by 5 counts as a
      // mismatch.
      interaction = event.interaction;
    } else if (*interaction != event.interaction) {
      sameInteraction = false;
    }
  }
  // With from 100 and offset 300, the decoded events must cover exactly 200 bytes of the log.
  if (positions != b.positions || decoded.coveredBytes != b.offset - from) {
    throw ProtocolFailure::malformed("The state snapshot omitted positions or event bytes.");
  }
  const bool needsRevision = caps_->hasFeature(Features::applyPlaces) && positions > 0;
  // needsRevision implies that a position was seen, so the outer optional is filled before `->`
  // reads it.
  if (!sameInteraction || (needsRevision && !interaction->has_value())) {
    throw ProtocolFailure::malformed("The state snapshot has an inconsistent reading-session revision.");
  }
  StateSnapshot snapshot;
  snapshot.events = std::move(decoded.events);
  snapshot.receipt = StateReceipt{b.epoch,      from,        b.offset,
                                  b.boundary,   positions,   b.snapshot,
                                  b.generation, b.more == 1, interaction ? *interaction : std::nullopt};
  co_return snapshot;
}

QCoro::Task<PlaceOutcome> ReaderSession::apply(const StateApplication& change) {
  const bool able = caps_ && caps_->hasFeature(Features::applyPlaces) &&
                    caps_->features->anchorVersion == 1 &&
                    (!change.readAt || caps_->hasFeature(Features::keepsClock));
  if (!able)
    throw ProtocolFailure::refused(2, "This reader cannot apply reading places. Update its firmware first.");
  if (QString::fromStdString(change.deviceID) != caps_->deviceID) throw differentReader();
  Bytes encoded = change.encode();
  // The digest is taken before the buffer is moved into the request, and later ties the reply to
  // this change.
  const std::string sent = vesk::sha256Hex(encoded);
  auto applying = request(RequestKind::applyPlace, std::move(encoded));
  const Bytes applied = co_await std::move(applying);
  const PlaceOutcome outcome = PlaceOutcome::parse(applied);
  // Other result codes go to the caller without a digest comparison.
  if ((outcome.result == 1 || outcome.result == 2) && outcome.digest != sent) {
    throw ProtocolFailure::malformed("The reader answered a different place change.");
  }
  co_return outcome;
}

QCoro::Task<PlaceOutcome> ReaderSession::placeOutcome(std::string operation, std::string deviceID) {
  // Both identities become payload bytes: only exact lower-case hexadecimal.
  if (!isLowerHexText(operation, 32) || !caps_ || QString::fromStdString(deviceID) != caps_->deviceID)
    throw differentReader();
  Bytes payload = *vesk::fromLowerHex(operation, 16);
  append(payload, *vesk::fromLowerHex(deviceID, 8));
  auto asking = request(RequestKind::placeOutcome, std::move(payload));
  const Bytes reply = co_await std::move(asking);
  co_return PlaceOutcome::parse(reply);
}

QCoro::Task<std::optional<std::uint32_t>> ReaderSession::setClock(std::chrono::system_clock::time_point now) {
  if (!caps_ || !caps_->hasFeature(Features::keepsClock)) {
    throw ProtocolFailure::refused(2, "This reader keeps no clock. Update its firmware first.");
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  Bytes payload;
  appendLE32(payload, static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
  auto asking = request(RequestKind::setClock, std::move(payload));
  const Bytes reply = co_await std::move(asking);
  if (reply.size() != 5) throw ProtocolFailure::malformed("The reader returned a malformed clock reply.");
  const std::uint32_t time = loadLE32(reply.data() + 1);
  // The reply is a flag byte and a four-byte time; a clear bit 0 or a zero time both mean there is
  // no clock value to report.
  if ((reply[0] & 1) == 0 || time == 0) co_return std::nullopt;
  co_return time;
}

}  // namespace vesk::links
