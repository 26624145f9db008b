#pragma once

// A small, regular font set and run builders for the typesetting tests: widths are easy
// to add up by hand.

#include <string>
#include <vector>

#include "engine/book/run.h"
#include "engine/layout/font_set.h"
#include "engine/layout/paragraph_setter.h"

namespace vesk::engine::fixtures {

// Every text slot: size 20, ascent 15, descent 5, space 6. Letters advance 10, except
// i, l, f and t (5); "-" 6, "." and "," 4, quotes 8; ligatures 12 except in slot 4 (step 1
// regular), which has none. Slot 0 kerns "AV" by -2 and "To" by -1. The superscript and
// small-caps rows point at slot 40 + step (size 12).
inline FontSet testFontSet() {
  FontSet set;
  set.fonts.resize(58);
  for (int slot = 0; slot < 58; ++slot) {
    Font& font = set.fonts[static_cast<std::size_t>(slot)];
    font.slot = slot;
    const bool auxiliary = slot >= 40 && slot < 45;
    if (slot >= 45 || (slot >= 20 && slot < 40)) continue;  // sans and Tibetan left empty
    font.family = static_cast<std::uint8_t>(auxiliary ? 0 : slot / 20);
    font.step = static_cast<std::uint8_t>(auxiliary ? slot - 40 : (slot % 20) / 4);
    font.style = static_cast<std::uint8_t>(auxiliary ? 0 : slot % 4);
    font.size = auxiliary ? 12 : 20;
    font.ascent = font.ascentWithFallback = auxiliary ? 9 : 15;
    font.descent = font.descentWithFallback = auxiliary ? 3 : 5;
    font.space = auxiliary ? 4 : 6;
    font.xHeight = auxiliary ? 6 : 10;
    font.capHeight = auxiliary ? 8 : 14;
    for (char32_t c = 0x21; c < 0x7F; ++c) {
      const std::string narrow = "iltf";
      std::int32_t advance = narrow.find(static_cast<char>(c)) != std::string::npos ? 5 : 10;
      if (c == '-') advance = 6;
      if (c == '.' || c == ',') advance = 4;
      font.glyphs.insert_or_assign(c, GlyphMetrics{advance, 0, advance - 1, 10, 10});
    }
    for (char32_t c : {U'\u201C', U'\u201D', U'\u2019', U'\u00A0', U'\u2014', U'\u2042', U'\u2002'}) {
      font.glyphs.insert_or_assign(c, GlyphMetrics{8, 0, 7, 10, 10});
    }
    if (slot != 4) {
      for (char32_t c = 0xFB00; c <= 0xFB04; ++c) font.glyphs.insert_or_assign(c, GlyphMetrics{12, 0, 11, 12, 12});
    }
    if (slot == 0) {
      font.kerning.insert_or_assign(U'A', U'V', -2);
      font.kerning.insert_or_assign(U'T', U'o', -1);
    }
  }
  for (int step = 0; step < 5; ++step) {
    set.superscriptSlots[0][static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(40 + step);
    set.smallCapsSlots[0][static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(40 + step);
    set.superscriptSlots[1][static_cast<std::size_t>(step)] = kNoSlot;
    set.smallCapsSlots[1][static_cast<std::size_t>(step)] = kNoSlot;
  }
  return set;
}

inline book::Run text(std::string t, std::uint8_t style = 0, std::optional<std::uint32_t> link = std::nullopt,
                      std::optional<std::string> language = std::nullopt) {
  book::run::Text run;
  run.text = std::move(t);
  run.style.bits = style;
  run.link = link;
  run.language = std::move(language);
  return run;
}

inline book::Run lineBreak() { return book::run::LineBreak{}; }

// The texts of set lines, each line's runs joined.
inline std::vector<std::string> lineTexts(const std::vector<SetLine>& lines) {
  std::vector<std::string> out;
  for (const SetLine& line : lines) {
    std::string joined;
    for (const TextRun& run : line.runs) joined += run.text;
    out.push_back(joined);
  }
  return out;
}

}  // namespace vesk::engine::fixtures
