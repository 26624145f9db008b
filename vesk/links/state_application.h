#pragma once

#include "vesk/links/bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk::links {

// One reading place sent to a reader, based on what its state log last said.
struct StateApplication {
  std::string operation;  // 32 lower-case hexadecimal digits
  std::string deviceID;   // 16
  std::string epoch;      // 16
  std::uint32_t catalog = 0;
  std::string book;    // 16
  std::string source;  // 64, beginning with `book`
  std::uint32_t generation = 0;
  std::uint32_t fingerprint = 0;
  std::uint32_t interaction = 0;
  std::optional<std::string> anchor;  // 16
  std::optional<int> size;            // 0 to 2
  std::optional<std::uint32_t> readAt;

  bool operator==(const StateApplication&) const = default;

  // The 108-byte (112 with readAt) apply payload; throws ProtocolFailure for a field
  // out of its rules before building anything.
  Bytes encode() const;
};

// The reader's answer about one place change (apply and outcome requests).
struct PlaceOutcome {
  static constexpr std::size_t replySize = 41;

  std::uint8_t result = 0;  // 1 applied, 2 refused (read meanwhile), 0 and 3 unknown
  std::uint32_t generation = 0;
  std::uint32_t fingerprint = 0;
  std::string digest;  // SHA-256 of the change the reader holds, 64 lower-case digits

  bool operator==(const PlaceOutcome&) const = default;

  static PlaceOutcome parse(std::span<const std::uint8_t> reply);
};

}  // namespace vesk::links
