#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk {

// What a reader reports about itself in its hello and extended capabilities; also made without a
// session (a memory card, or a reader that isn't connected) from what the catalog knows.
struct ReaderCapabilities {
  struct Features {
    // Bits of `flags`.
    static constexpr std::uint32_t catalogTransactions = 1u << 0;
    static constexpr std::uint32_t boundedSnapshots = 1u << 1;
    static constexpr std::uint32_t applyPlaces = 1u << 2;
    static constexpr std::uint32_t currentPacks = 1u << 3;
    static constexpr std::uint32_t keepsClock = 1u << 4;
    static constexpr std::uint32_t deletesHandCopies = 1u << 6;

    std::uint16_t revision = 1;
    std::uint32_t flags = 0;
    std::int64_t maxBooks = 0;
    std::int64_t maxChunk = 0;
    std::uint8_t anchorVersion = 1;
    std::uint8_t families = 1;

    bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
    bool operator==(const Features&) const = default;
  };

  std::uint16_t version = 1;
  std::int64_t maxPayload = 0;
  std::int64_t window = 0;
  std::int64_t profileNum = 0;
  std::int64_t geometry = 0;
  std::int64_t fontSet = 0;
  std::uint32_t generation = 0;
  std::uint64_t free = 0;
  std::uint64_t total = 0;
  bool updatePending = false;
  QString deviceID;  // 16 lower-case hex digits
  QString firmware;
  std::optional<Features> features;

  bool operator==(const ReaderCapabilities&) const = default;

  bool hasFeature(std::uint32_t bit) const { return features && features->has(bit); }
};

}  // namespace vesk
