#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk::links {

// What a reader reports about itself in its hello reply, and (newer firmware) in its
// extended capabilities.
struct ReaderCapabilities {
  struct Features {
    // Bits of `flags`.
    static constexpr std::uint32_t catalogTransactions = 1u << 0;
    static constexpr std::uint32_t boundedSnapshots = 1u << 1;
    static constexpr std::uint32_t applyPlaces = 1u << 2;
    static constexpr std::uint32_t keepsClock = 1u << 4;
    static constexpr std::size_t replySize = 12;

    std::uint16_t revision = 1;
    std::uint32_t flags = 0;
    int maxBooks = 0;
    int maxChunk = 0;
    std::uint8_t anchorVersion = 1;
    std::uint8_t families = 1;

    bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
    bool operator==(const Features&) const = default;

    // The features reply, checked against the reader's frame limit; nothing when any
    // field is out of range.
    static std::optional<Features> parse(std::span<const std::uint8_t> reply, int maxPayload);
  };

  static constexpr std::size_t minHelloSize = 39;
  static constexpr std::size_t maxHelloSize = 63;

  std::uint16_t version = 1;
  int maxPayload = 0;
  int window = 0;
  int profileNum = 0;
  int geometry = 0;
  int fontSet = 0;
  std::uint32_t generation = 0;
  std::uint64_t free = 0;
  std::uint64_t total = 0;
  bool updatePending = false;
  std::string deviceID;
  std::string firmware;
  std::optional<Features> features;

  bool operator==(const ReaderCapabilities&) const = default;

  bool hasFeature(std::uint32_t bit) const { return features && features->has(bit); }

  // The hello reply; nothing when its size or any field is out of range.
  static std::optional<ReaderCapabilities> parseHello(std::span<const std::uint8_t> reply);
};

}  // namespace vesk::links
