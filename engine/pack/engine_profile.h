#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk::engine {

// One reader model: its screen, margins and limits. Packs are made per screen family.
struct EngineProfile {
  std::string_view id;    // "x3", "x4", "x4pro", "x4c"
  std::string_view name;  // "Xteink X3", …
  std::uint16_t number;
  std::uint16_t screenFamily;
  std::uint16_t screenWidth;
  std::uint16_t screenHeight;
  std::uint16_t pixelDensity;  // pixels per inch
  std::uint16_t marginLeft;
  std::uint16_t marginRight;
  std::uint16_t marginTop;
  std::uint16_t marginBottom;
  std::uint16_t footerHeight;    // footer band height
  std::uint16_t footerBaseline;  // from the band's top
  std::uint8_t defaultSizeStep;  // 0 to 4
  std::uint32_t maxPageRecord;   // bytes
  std::uint32_t maxPack;         // bytes
  std::uint16_t modelFlag;
};

// The four reader models, in number order.
std::span<const EngineProfile> engineProfiles();

// Exact, case-sensitive match of the whole id; anything else gives none.
std::optional<EngineProfile> profileNamed(std::string_view id);

}  // namespace vesk::engine
