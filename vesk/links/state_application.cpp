/*
 * Encodes a place change as a payload in fixed order and reads the reader's answer from its fixed
 * layout. Both directions check their input first and throw ProtocolFailure before any field is
 * converted.
 */
#include "vesk/links/state_application.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/links/protocol_failure.h"

namespace vesk::links {

Bytes StateApplication::encode() const {
  // At least one of anchor and size must be set, and readAt needs an anchor. The digit checks must
  // precede the fromLowerHex calls, whose results are dereferenced at once.
  const bool valid = isLowerHexText(operation, 32) && isLowerHexText(deviceID, 16) &&
                     isLowerHexText(epoch, 16) && isLowerHexText(book, 16) && isLowerHexText(source, 64) &&
                     source.starts_with(book) && interaction != 0xFFFFFFFFu && generation != 0xFFFFFFFFu &&
                     (!anchor || isLowerHexText(*anchor, 16)) && (anchor || size) &&
                     (!size || (*size >= 0 && *size <= 2)) && (anchor || !readAt);
  if (!valid) throw ProtocolFailure::malformed("Invalid reader-state application.");
  Bytes out;
  out.reserve(112);
  append(out, *vesk::fromLowerHex(operation, 16));
  append(out, *vesk::fromLowerHex(epoch, 8));
  appendLE32(out, catalog);
  append(out, book);
  append(out, *vesk::fromLowerHex(source, 32));
  appendLE32(out, generation);
  appendLE32(out, fingerprint);
  out.push_back(1);
  // Anchor and readAt without size give 1 | 4 = 5. An absent size is also sent as 0, so the flag 2
  // tells it from a real 0.
  out.push_back(static_cast<std::uint8_t>((anchor ? 1 : 0) | (size ? 2 : 0) | (readAt ? 4 : 0)));
  out.push_back(static_cast<std::uint8_t>(size.value_or(0)));
  out.push_back(0);
  // Written as a number, low byte first: 00000000000000aa starts with the byte aa.
  appendLE64(out, anchor ? std::stoull(*anchor, nullptr, 16) : 0);
  append(out, *vesk::fromLowerHex(deviceID, 8));
  appendLE32(out, interaction);
  if (readAt) appendLE32(out, *readAt);
  return out;
}

PlaceOutcome PlaceOutcome::parse(std::span<const std::uint8_t> reply) {
  if (reply.size() != replySize || reply[0] > 3) {
    throw ProtocolFailure::malformed("The reader returned a malformed state outcome.");
  }
  return {reply[0], loadLE32(reply.data() + 1), loadLE32(reply.data() + 5),
          vesk::toHex(reply.subspan(9, 32))};
}

}  // namespace vesk::links
