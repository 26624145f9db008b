#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::library {

// What a reader reports about itself, as the sync forecast plans with it: from an open
// connection, or assumed from the catalog for a reader that isn't connected.
struct ReaderCapabilities {
  struct Features {
    std::uint16_t revision = 1;
    std::uint32_t flags = 0;
    std::int64_t maxBooks = 0;
    std::int64_t maxChunk = 0;
    std::uint8_t anchorVersion = 1;
    std::uint8_t families = 1;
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
  QString deviceID;
  QString firmware;
  std::optional<Features> features;

  bool operator==(const ReaderCapabilities&) const = default;
};

}  // namespace vesk::library
