/*
 * Draws small glyph bitmaps by arithmetic and serves them as a FontTable. makeSlot fills the code
 * points, glyphs and bitmaps of one slot, Table points its BitmapFont entries at those vectors,
 * and testFonts hands out one shared table.
 */
#include "renderer/test_fonts.h"

#include <vector>

namespace vesk::testing {
namespace {

struct Slot {
  std::vector<std::uint16_t> codePoints;
  std::vector<BitmapGlyph> glyphs;
  std::vector<std::uint8_t> bitmaps;
};

Slot makeSlot(std::vector<std::uint16_t> codePoints, std::uint32_t seed) {
  Slot slot;
  slot.codePoints = std::move(codePoints);
  for (const std::uint16_t cp : slot.codePoints) {
    const auto width = static_cast<std::uint8_t>(4 + cp % 4);
    // The offset is read before the rows are added, so it marks the glyph's first byte. 'a' (97)
    // is 5 wide and advances 6.
    BitmapGlyph g{static_cast<std::uint32_t>(slot.bitmaps.size()), width, 9, 0, 9, static_cast<std::uint8_t>(width + 1)};
    for (std::uint32_t row = 0; row < 9; ++row) {
      // A frame with a pattern inside, different for every code point and slot.
      const std::uint32_t full = (1u << width) - 1;
      std::uint32_t bits = row == 0 || row == 8 ? full : ((cp * 2654435761u + row * 40503u + seed) >> 7) & full;
      bits |= 1u | (1u << (width - 1));
      // Moves the row to the high bits, 3 places for a width of 5. Widths run from 4 to 7, so a
      // row fits one byte.
      slot.bitmaps.push_back(static_cast<std::uint8_t>(bits << (8 - width)));
    }
    slot.glyphs.push_back(g);
  }
  return slot;
}

std::vector<std::uint16_t> latin() {
  std::vector<std::uint16_t> cps;
  // Starts after the space, which has no glyph; its width is the slot's space field.
  for (std::uint16_t c = 0x21; c < 0x7F; ++c) cps.push_back(c);
  for (std::uint16_t c : {0x00E9, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0xFB01}) cps.push_back(c);
  return cps;
}

struct Table {
  Slot regular = makeSlot(latin(), 1);
  Slot bold = makeSlot(latin(), 2);
  Slot footer = makeSlot(latin(), 3);
  Slot tibetan = makeSlot({0x0F40, 0x0F41, 0xE000}, 4);
  BitmapFont slots[kFontSlots] = {};
  const char* forms[2] = {"\xE0\xBD\x80\xE0\xBE\xB1", nullptr};  // U+0F40 U+0FB1

  Table() {
    for (auto& slot : slots) slot.fallback = 255;
    slots[0] = font(regular, 17, 13, 4, 4, 54);
    slots[2] = font(bold, 17, 14, 4, 5, 54);
    slots[24] = font(footer, 17, 14, 4, 5, 54);
    slots[54] = font(tibetan, 18, 22, 11, 5, 255);
    slots[54].lineHeight = 31;
  }

  static BitmapFont font(const Slot& s, std::uint8_t size, std::uint8_t ascent, std::uint8_t descent,
                         std::uint8_t space, std::uint8_t fallback) {
    return BitmapFont{ascent,    descent, size, space, fallback, 0, static_cast<std::uint16_t>(s.codePoints.size()),
                      s.codePoints.data(), s.glyphs.data(), s.bitmaps.data()};
  }
};

}  // namespace

const FontTable& testFonts() {
  // Both statics live until the program ends, and the table comes first because fonts points into
  // it.
  static const Table table;
  static const FontTable fonts{table.slots, table.forms, 2};
  return fonts;
}

}  // namespace vesk::testing
