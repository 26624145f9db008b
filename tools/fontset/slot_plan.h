#pragma once

// What each of the 58 slots holds: family, style, step, nominal size, fallback and glyph
// repertoire. The grid is fixed by the format the engine and the renderer share.

#include <array>
#include <cstdint>
#include <vector>

namespace vesk::tools {

struct SlotPlan {
  std::uint8_t family = 255;  // 0 serif, 1 sans, 2 Tibetan, 255 empty
  std::uint8_t style = 0;     // bit 0 italic, bit 1 bold
  std::uint8_t step = 255;    // 255 outside the step grid
  std::uint8_t role = 255;    // 0 text, 1 small auxiliary, 2 large auxiliary, 3 Tibetan
  std::uint8_t size = 0;      // nominal pixel size
  std::uint8_t fallback = 255;
  std::vector<char32_t> repertoire;  // ascending; Tibetan slots list their forms separately
  bool wide = false;                 // Tibetan: drawn from the bold face
  bool empty() const { return family == 255; }
};

inline constexpr int kSlotCount = 58;

// The superscript and small-caps rows: serif superscript, serif small caps, sans
// superscript, sans small caps; steps 0 to 4.
inline constexpr std::array<std::array<std::uint8_t, 5>, 4> kSlotRows = {{
    {40, 41, 0, 4, 8},
    {41, 0, 4, 8, 44},
    {42, 42, 255, 255, 255},
    {42, 20, 255, 255, 255},
}};

std::array<SlotPlan, kSlotCount> slotPlans();

// The characters every serif and sans slot covers.
std::vector<char32_t> commonSet();

}  // namespace vesk::tools
