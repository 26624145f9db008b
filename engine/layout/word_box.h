#pragma once

// The measured pieces of one paragraph: word boxes, spaces, break opportunities and forced
// breaks, with what the line builder needs of each.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/book/run.h"
#include "engine/layout/font_set.h"
#include "engine/layout/paragraph_analysis.h"

namespace vesk::engine {

class ParagraphAnalysisCache;

// What page flow knows of the paragraph being set.
struct ParagraphContext {
  std::uint32_t block = 0;
  std::uint16_t document = 0;
  std::function<bool(std::uint32_t link)> isNoteReference;
  const FontSet* fontSet = nullptr;
  std::uint32_t tolerance = 200;  // of the second breaking pass
  bool hyphenate = false;
  bool tibetan = false;
  ParagraphAnalysisCache* analyses = nullptr;  // optional, shared by the layouts of one compile
  bool runsKept = false;  // the paragraph's runs are the book's own, there as long as the analyses
};

namespace style_bits {
inline constexpr std::uint8_t kItalic = 1;
inline constexpr std::uint8_t kBold = 2;
inline constexpr std::uint8_t kSmallCaps = 4;
inline constexpr std::uint8_t kSuperscript = 8;
inline constexpr std::uint8_t kSubscript = 16;
}  // namespace style_bits

struct TextStyle {
  bool sizeOverridePresent = false;
  std::uint8_t sizeOverride = 0;
  std::uint8_t family = 0;
  std::uint8_t step = 0;
  std::uint8_t styleBits = 0;  // ORed into every run's bits
  std::uint8_t sizeStep() const { return sizeOverridePresent ? sizeOverride : step; }
};

struct WordBox {
  std::string text;    // display text: ligatures and forms substituted, small caps upper-cased
  std::string source;  // the book's characters, left empty where they are the display text
  std::vector<std::pair<std::uint32_t, std::int32_t>> kerning;  // (display character index, adjustment)
  std::optional<std::uint32_t> link;
  std::int32_t shift = 0;  // baseline shift, positive upwards
  std::uint8_t slot = 0;
  std::int32_t width = 0;
  std::int32_t leadingKern = 0;  // against the previous box when the two touch
  std::uint32_t start = 0, end = 0;  // offsets in the block
  std::int32_t startHang = 0, endHang = 0;

  std::string_view bookText() const { return source.empty() ? std::string_view(text) : std::string_view(source); }
};

struct Space {
  bool noBreak = false;
  std::uint8_t slot = 0;
};

struct DiscretionaryHyphen {
  std::int32_t correction = 0;  // width the line gains when the break is not taken
  std::uint8_t slot = 0;        // of the hyphen
};

struct Penalty {
  std::int32_t penalty = 0;
  bool flagged = false;
};

struct ForcedBreak {};

using Piece = std::variant<WordBox, Space, DiscretionaryHyphen, Penalty, ForcedBreak>;

namespace typeset {

// Unicode's Default_Ignorable_Code_Point: word joiner, zero-width joiners, byte order mark,
// variation selectors, bidi controls … Without a glyph they are set with none and no width.
bool isDefaultIgnorable(char32_t c);

// Advance of one character: its glyph's, the space's for U+0020, nothing for an ignorable
// character without glyph, half the size for any other without glyph.
inline std::int32_t advance(const Font& font, char32_t c) {
  if (c < 0x80) {
    if (c == 0x20) return font.space;
    const std::int32_t ascii = font.glyphs.asciiAdvance(static_cast<char>(c));
    return ascii != GlyphTable::kNoAdvance ? ascii : (font.size + 1) / 2;
  }
  if (const GlyphMetrics* glyph = font.glyph(c)) return glyph->advance;
  if (isDefaultIgnorable(c)) return 0;
  return (font.size + 1) / 2;
}

// "ffi", "ffl", "fi", "fl", "ff" joined where the font has the ligature.
std::string applyLigatures(const Font& font, std::string_view text);

// Advances plus kerning of a display text.
std::int32_t textWidth(const Font& font, std::string_view display);

std::int32_t startHang(const Font& font, std::string_view display);
std::int32_t endHang(const Font& font, std::string_view display);

WordBox measureWord(const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                    std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before = {},
                    std::string_view after = {});
// The same into a box just made, where it is to stay.
void measureWord(WordBox& box, const FontSet& set, std::string_view source, std::uint8_t slot, std::int32_t shift,
                 std::optional<std::uint32_t> link, std::uint32_t start, std::string_view before,
                 std::string_view after);

// The paragraph's analysis as measured pieces; narrowest is the smaller of its two line
// widths, past which a word gets emergency breaks.
std::vector<Piece> paragraphPieces(const ParagraphContext& context, const ParagraphAnalysis& analysis,
                                   const TextStyle& style, std::int32_t narrowest);

// The same into `pieces`, emptied first, so that a caller setting paragraph after paragraph
// can keep their room.
void paragraphPieces(std::vector<Piece>& pieces, const ParagraphContext& context, const ParagraphAnalysis& analysis,
                     const TextStyle& style, std::int32_t narrowest);

// The same from the paragraph's runs; language is the paragraph's.
std::vector<Piece> paragraphPieces(const ParagraphContext& context, std::span<const book::Run> runs,
                                   std::string_view language, const TextStyle& style, bool hyphenate,
                                   std::int32_t narrowest);

}  // namespace typeset
}  // namespace vesk::engine
