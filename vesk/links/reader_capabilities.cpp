/*
 * Decodes two fixed-layout, little-endian replies into capability values. Each parser checks the
 * size before it reads any offset, fills the structure, then checks the ranges together, so a
 * caller gets either a fully valid value or nothing.
 */
#include "vesk/links/reader_capabilities.h"

#include "base/hex.h"
#include "base/little_endian.h"
#include "vesk/links/bytes.h"

namespace vesk::links {

std::optional<ReaderCapabilities> parseHello(std::span<const std::uint8_t> reply) {
  if (reply.size() < minHelloSize || reply.size() > maxHelloSize) return std::nullopt;
  const std::uint8_t* p = reply.data();
  ReaderCapabilities caps;
  caps.version = loadLE16(p);
  caps.maxPayload = loadLE16(p + 2);
  caps.window = p[4];
  caps.profileNum = p[5];
  caps.geometry = loadLE16(p + 6);
  caps.fontSet = loadLE16(p + 8);
  caps.generation = loadLE32(p + 10);
  caps.free = loadLE64(p + 14);
  caps.total = loadLE64(p + 22);
  caps.updatePending = p[30] == 1;
  // Bytes 31 to 38 become 16 hexadecimal digits.
  caps.deviceID = QString::fromStdString(vesk::toHex(reply.subspan(31, 8)));
  // The firmware text is whatever follows byte 39: empty in a 39-byte reply, at most 24 bytes in
  // one of 63.
  caps.firmware = QString::fromStdString(utf8Lossy(reply.subspan(39)));
  const bool valid = caps.version == 1 && caps.maxPayload >= 128 && caps.maxPayload <= 4112 &&
                     caps.window >= 1 && caps.window <= 8 && caps.profileNum != 0 && caps.geometry != 0 &&
                     caps.total >= caps.free;
  if (!valid) return std::nullopt;
  return caps;
}

std::optional<ReaderCapabilities::Features> parseFeatures(std::span<const std::uint8_t> reply,
                                                          std::int64_t maxPayload) {
  if (reply.size() != featuresReplySize) return std::nullopt;
  const std::uint8_t* p = reply.data();
  ReaderCapabilities::Features f;
  f.revision = loadLE16(p);
  f.flags = loadLE32(p + 2);
  f.maxBooks = loadLE16(p + 6);
  f.maxChunk = loadLE16(p + 8);
  f.anchorVersion = p[10];
  f.families = p[11];
  // A chunk needs 12 further bytes within the payload limit: with maxPayload 128, maxChunk may be
  // at most 116.
  const bool valid = f.revision == 1 && f.maxBooks >= 1 && f.maxBooks <= 128 && f.maxChunk >= 1 &&
                     f.maxChunk <= 4096 && f.maxChunk + 12 <= maxPayload && f.anchorVersion != 0 &&
                     f.families != 0;
  if (!valid) return std::nullopt;
  return f;
}

}  // namespace vesk::links
