#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::engine {

// The engine's version text; packs and the flat interface carry it packed into a uint32.
inline constexpr std::string_view kEngineVersionText = "0.2.0";

// `text` split at each "." into decimal parts (a part that is not a number counts as 0),
// packed as first << 16 | second << 8 | third.
std::uint32_t packVersion(std::string_view text);

// The engine's own version packed: 0x200.
std::uint32_t formatVersion();

}  // namespace vesk::engine
