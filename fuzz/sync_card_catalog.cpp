// Any bytes as a memory card's catalog slot, read as either slot: a catalog that reads
// encodes to bytes that read back to it. Each input is read as it is and again with its
// CRC made right, so that mutations reach the entries behind it.
#include "base/crc32.h"
#include "vesk/sync/card_catalog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::sync::CardCatalog;
  std::vector<std::uint8_t> fixed(data, data + size);
  if (size >= CardCatalog::headerSize) {
    const std::size_t count = data[6] | (std::size_t{data[7]} << 8);
    const std::size_t at = CardCatalog::headerSize + CardCatalog::entrySize * count;
    if (at + 4 <= size) {
      const std::uint32_t crc = vesk::crc32(std::span(data, at));
      for (int i = 0; i < 4; ++i) fixed[at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
  }
  for (const std::span<const std::uint8_t> bytes : {std::span<const std::uint8_t>(data, size), std::span<const std::uint8_t>(fixed)}) {
    for (const CardCatalog::Slot slot : {CardCatalog::Slot::a, CardCatalog::Slot::b}) {
      const auto catalog = CardCatalog::parse(bytes, slot);
      if (!catalog) continue;
      const auto again = CardCatalog::parse(catalog->encode(), slot);
      if (!again || *again != *catalog) __builtin_trap();
    }
  }
  return 0;
}
