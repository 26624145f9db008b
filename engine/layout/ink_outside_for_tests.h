#pragma once

// Where set pages draw past the text area, for the tests that keep every glyph inside it.
// Glyph positions are worked out from the pages' text items and the font set, as the
// renderer places them, without rasterising.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/layout/font_set.h"
#include "engine/layout/next_character.h"
#include "engine/layout/word_box.h"
#include "engine/pack/edition.h"

namespace vesk::engine::fixtures {

// The first glyph outside [left, right] of some pages, described; empty when none. A glyph
// counts by its advance from its pen position, as lines are measured: an italic f or a
// capital's side bearing may reach a pixel or two past it. Hanging punctuation may reach
// into the margins by its hang.
inline std::string inkOutside(const FontSet& set, const std::vector<Page>& pages, std::int32_t left, std::int32_t right) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const DisplayItem& item : pages[p].items) {
      const auto* text = std::get_if<TextItem>(&item);
      if (text == nullptr) continue;
      const Font& font = set.font(text->font);
      const std::int32_t leftLimit = left - typeset::startHang(font, text->text);
      const std::int32_t rightLimit = right + typeset::endHang(font, text->text);
      std::int32_t pen = text->x;
      std::uint32_t spacesPassed = 0;
      auto pair = text->kerning.begin();
      for (std::size_t at = 0; at < text->text.size();) {
        while (pair != text->kerning.end() && pair->offset < at) ++pair;
        if (pair != text->kerning.end() && pair->offset == at) pen += pair->adjustment;
        const char32_t c = nextCharacter(text->text, at);
        if (c == 0x20) {
          pen += text->spaceAdvance + (spacesPassed++ < text->wideSpaces ? 1 : 0);
          continue;
        }
        const GlyphMetrics* glyph = font.glyph(c);
        const std::int32_t advance = glyph != nullptr ? glyph->advance : (font.size + 1) / 2;
        const bool drawn = glyph == nullptr || glyph->height >= 1;
        if (drawn && (pen < leftLimit || pen + advance > rightLimit)) {
          std::ostringstream out;
          out << "page " << p << ": a glyph from x " << pen << " to " << pen + advance << " outside " << left << " to "
              << right << " in \"" << text->text << "\"";
          return out.str();
        }
        pen += advance;
      }
    }
  }
  return {};
}

}  // namespace vesk::engine::fixtures
