/*
 * Turns a card catalog's bytes into a CardCatalog and back. parse() checks magic, exact length and
 * checksum before it reads an entry, and rejects the whole catalog for one bad id; encode() writes
 * the fields in the same order and closes with the checksum. Numbers are little-endian.
 */
#include "vesk/sync/card_catalog.h"

#include "base/crc32.h"
#include "base/hex.h"
#include "base/little_endian.h"

#include <algorithm>
#include <set>
#include <string>

namespace vesk::sync {
namespace {

constexpr std::uint8_t kMagic[4] = {'N', 'N', 'C', 'T'};

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::optional<CardCatalog> CardCatalog::parse(std::span<const std::uint8_t> bytes, Slot slot) {
  // The size test comes first, so the magic and the header fields are read within bounds.
  if (bytes.size() < headerSize + 4 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    return std::nullopt;
  }
  const std::size_t count = loadLE16(bytes.data() + 6);
  // The length must match exactly: 2 entries take 12 + 112 + 4 = 128 bytes.
  if (count > maxEntries || bytes.size() != headerSize + entrySize * count + 4) return std::nullopt;
  const std::size_t crcOffset = headerSize + entrySize * count;
  if (crc32(bytes.first(crcOffset)) != loadLE32(bytes.data() + crcOffset)) return std::nullopt;

  CardCatalog catalog;
  catalog.slot = slot;
  catalog.generation = loadLE32(bytes.data() + 8);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = bytes.subspan(headerSize + entrySize * i, entrySize);
    std::string id(reinterpret_cast<const char*>(entry.data()), 16);
    // insert() reports false for an id already seen.
    if (!isLowerHex(id, 16) || !seen.insert(id).second) return std::nullopt;
    catalog.entries.push_back({QString::fromStdString(id), loadLE32(entry.data() + 16),
                               QString::fromStdString(toHex(entry.subspan(20, 32)))});
  }
  return catalog;
}

std::vector<std::uint8_t> CardCatalog::encode() const {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  out.reserve(headerSize + entrySize * entries.size() + 4);
  putU16(out, 1);
  putU16(out, static_cast<std::uint16_t>(entries.size()));
  putU32(out, generation);
  for (const auto& entry : entries) {
    std::uint8_t id[16] = {};
    const std::string idText = entry.id.toStdString();
    // A shorter id is padded with zero bytes, a longer one cut at 16.
    std::copy_n(idText.begin(), std::min<std::size_t>(idText.size(), 16), id);
    out.insert(out.end(), std::begin(id), std::end(id));
    putU32(out, entry.size);
    // A hash that can't be decoded is written as 32 zero bytes, so the entry keeps its 56 bytes.
    auto hash = fromLowerHex(entry.hash.toStdString(), 32).value_or(std::vector<std::uint8_t>(32, 0));
    out.insert(out.end(), hash.begin(), hash.end());
    putU32(out, 0);
  }
  // The checksum is computed before putU32() appends it, so it covers just the bytes ahead of it.
  putU32(out, crc32(out));
  return out;
}

}  // namespace vesk::sync
