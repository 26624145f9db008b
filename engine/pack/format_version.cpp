/*
 * Turns a dotted version text into one number that holds the first part highest, so "1.2.3" gives
 * 0x010203.
 */
#include "engine/pack/format_version.h"

#include <charconv>

namespace vesk::engine {

std::uint32_t packVersion(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  for (std::uint32_t& part : parts) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The piece must be read to its end: "2b" counts as 0, not 2, and "1.x.3" gives 0x010003.
    part = (error == std::errc{} && end == piece.data() + piece.size() && !piece.empty()) ? value : 0;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return (parts[0] << 16) | (parts[1] << 8) | parts[2];
}

std::uint32_t formatVersion() { return packVersion(kEngineVersionText); }

}  // namespace vesk::engine
