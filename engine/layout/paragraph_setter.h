#pragma once

// Sets the inline runs of one block into lines: measured pieces, line breaks chosen by
// total fit (justified text) or first fit, then text runs with justified or aligned spacing.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/book/run.h"
#include "engine/layout/word_box.h"
#include "engine/pack/edition.h"
#include "engine/pack/text_position.h"

namespace vesk::engine {

// Line geometry relative to the text area.
struct ParagraphShape {
  std::int32_t firstOffset = 0;
  std::int32_t firstWidth = 0;
  std::int32_t offset = 0;
  std::int32_t width = 0;
  std::uint8_t alignment = 0;  // 0 justified, 1 flush start, 2 centred, other flush end
  bool hang = false;           // hanging punctuation, never for centred lines
  // Flush-start lines only: how far a later line may start before offset (and widen) to hold
  // whole a word that starts it and that width can't.
  std::int32_t wrappedGive = 0;
  // Whether the first line may hang into its start: not where something stands just before
  // it (a list's marker beside a first line of code).
  bool firstStartHangs = true;
  // Code only: whether the blank lines before its first line of text are set, as empty lines:
  // where a list's marker stands before the first of them, they are lines of the page.
  bool leadingBlankLines = false;
};

// One display item; x from the line start, y minus the baseline shift.
struct TextRun {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t spaceAdvance = 0;
  std::uint8_t slot = 0;
  std::uint8_t wideSpaces = 0;  // the first this many spaces advance one pixel more
  std::string text;
  std::vector<KerningPair> kerning;
};

struct LinkArea {
  std::int32_t x = 0;
  std::int32_t top = 0;  // from the baseline, negative above
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t link = 0;  // book link index
};

struct SetLine {
  std::vector<TextRun> runs;
  std::vector<LinkArea> links;
  TextPosition start = 0;
  TextPosition end = 0;  // end of the last box, not counting an inserted hyphen
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  bool hyphenated = false;
};

namespace typeset {

// Texts longer than this never share a run; a run holds at most this many bytes plus a space.
inline constexpr std::size_t kRunTextLimit = 253;

std::vector<SetLine> setParagraph(const ParagraphContext& context, std::span<const book::Run> runs,
                                  std::string_view language, const TextStyle& style, const ParagraphShape& shape);

// The piece indices at which lines end, the last being pieces.size(); exposed for tests.
std::vector<std::size_t> chooseBreaks(const ParagraphContext& context, const ParagraphPieces& pieces,
                                      const ParagraphShape& shape);

// Characters without glyphs in ascending order, then unsettable stacks in byte order.
std::string missingGlyphs(const std::map<char32_t, std::uint32_t>& characters,
                          const std::map<std::string, std::uint32_t>& stacks);

}  // namespace typeset
}  // namespace vesk::engine
