#pragma once

#include "vesk/core/catalog_entry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::sync {


// One "NNCT" catalog slot of a reader's memory card:
//   "NNCT" | version u16 | count u16 | generation u32 | 56-byte entries | CRC-32 of all before
// An entry is the 16-character id, the pack size u32, the raw SHA-256 and four reserved bytes.
struct CardCatalog {
  enum class Slot { a, b };

  static constexpr std::size_t headerSize = 12;
  static constexpr std::size_t entrySize = 56;
  static constexpr std::size_t maxEntries = 128;
  static constexpr std::size_t maxFileSize = headerSize + entrySize * maxEntries + 4;  // 7,184 bytes

  std::uint32_t generation = 0;
  Slot slot = Slot::a;
  std::vector<CatalogEntry> entries;

  // None when the bytes aren't a valid catalog: wrong magic, length or CRC, more than 128 entries,
  // or ids that aren't distinct 16-digit lower-case hex (they name files on the card).
  static std::optional<CardCatalog> parse(std::span<const std::uint8_t> bytes, Slot slot);
  // The file's bytes, version 1. Entries must hold 16-character ids and 64-digit hashes.
  std::vector<std::uint8_t> encode() const;

  bool operator==(const CardCatalog&) const = default;
};

}  // namespace vesk::sync
