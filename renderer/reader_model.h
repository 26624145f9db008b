#pragma once

#include <cstdint>

namespace vesk {

// What the renderer needs of a reader model: its screen and the place of its footer.
struct ReaderModel {
  std::uint32_t number;
  const char* id;
  const char* name;
  std::uint16_t screenFamily;
  std::uint16_t width;
  std::uint16_t height;
  std::uint8_t margins[4];  // left, right, top, bottom
  std::uint8_t footerBand;
  std::uint8_t footerBaseline;  // from the band's top
};

// The first model of a screen family, or null for a family no model has.
const ReaderModel* profileFamily(std::uint16_t screenFamily);

}  // namespace vesk
