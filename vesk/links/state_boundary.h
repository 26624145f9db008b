#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk::links {

// The reader's answer to a state boundary request: which slice of its state log the
// coming snapshot holds.
struct StateBoundary {
  static constexpr std::size_t replySize = 40;
  static constexpr std::uint32_t maxSnapshotSize = 393216;
  static constexpr std::uint32_t maxEventBytes = 65536;
  static constexpr int maxPositions = 128;

  std::string epoch;     // 16 lower-case hexadecimal digits
  std::string snapshot;  // 16
  std::uint64_t snapshotID = 0;
  std::uint32_t generation = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t offset = 0;
  std::uint32_t boundary = 0;
  int positions = 0;
  int more = 0;

  // Throws ProtocolFailure when the reply isn't 40 bytes.
  static StateBoundary parse(std::span<const std::uint8_t> reply);
  // Whether the announced slice is consistent when events are counted from `from`.
  bool isConsistent(std::uint32_t from) const;
};

}  // namespace vesk::links
