#pragma once

#include "vesk/core/reader_capabilities.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::links {

inline constexpr std::size_t minHelloSize = 39;
inline constexpr std::size_t maxHelloSize = 63;
inline constexpr std::size_t featuresReplySize = 12;

// The hello reply; nothing when its size or any field is out of range.
std::optional<ReaderCapabilities> parseHello(std::span<const std::uint8_t> reply);
// The extended-capabilities reply, checked against the reader's frame limit; nothing when any
// field is out of range.
std::optional<ReaderCapabilities::Features> parseFeatures(std::span<const std::uint8_t> reply,
                                                          std::int64_t maxPayload);

}  // namespace vesk::links
