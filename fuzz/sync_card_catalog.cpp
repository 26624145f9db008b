// Any bytes as a memory card's catalog slot, read as either slot: a catalog that reads
// encodes to bytes that read back to it.
#include "vesk/sync/card_catalog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::sync::CardCatalog;
  for (const CardCatalog::Slot slot : {CardCatalog::Slot::a, CardCatalog::Slot::b}) {
    const auto catalog = CardCatalog::parse(std::span(data, size), slot);
    if (!catalog) continue;
    const auto again = CardCatalog::parse(catalog->encode(), slot);
    if (!again || *again != *catalog) __builtin_trap();
  }
  return 0;
}
