#pragma once

// The vertical flow of one document or note in one layout: set lines, pictures and gaps,
// with the spacing, indents and styles each kind of block asks for.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/book/block.h"
#include "engine/layout/font_set.h"
#include "engine/layout/paragraph_setter.h"
#include "engine/pack/text_position.h"

namespace vesk::engine {

struct EditionLinkRef {
  std::uint16_t index = 0;  // into the edition's links
  std::uint8_t kind = 1;
};

struct PreparedImage {
  std::uint16_t index = 0;  // into the edition's images
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct FlowSettings {
  std::optional<std::string> noteLabel;  // of the note being set; none for chapters
  const FontSet* fontSet = nullptr;
  std::string language;  // the book's, for blocks without their own
  std::function<std::optional<EditionLinkRef>(std::uint32_t bookLink)> linkLookup;
  std::function<bool(std::uint32_t bookLink)> noteTest;
  std::function<std::optional<PreparedImage>(std::uint32_t bookImage)> imageLookup;
  std::int32_t bodySize = 0;
  std::int32_t lineHeight = 0;
  std::int32_t textWidth = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t textHeight = 0;
  std::uint8_t family = 0;
  std::uint8_t step = 0;
  std::uint32_t tolerance = 200;
  bool hyphenate = true;
  bool hang = true;
  bool smallCapsOpening = true;
  ParagraphAnalysisCache* analyses = nullptr;  // shared by the layouts of one compile
  std::vector<ClusterLeftOut>* clustersLeftOut = nullptr;  // optional: told each cluster left out
};

struct FlowLine {
  SetLine line;
  std::int32_t lineHeight = 0;
  std::int32_t baseline = 0;   // from the line's top
  std::int32_t overhang = 0;   // ink below the line height (Tibetan stacks)
  std::int32_t paragraph = 0;  // block index, or the stanza's first line's
  std::uint16_t lineIndex = 0;
  std::uint16_t lineCount = 1;
  bool keep = false;     // heading or header row: kept with what follows
  // A definition term's: kept with what follows as a heading is, but a paragraph of its page.
  bool keepWithNext = false;
  bool opening = false;  // part of a chapter's opening heading
};

struct FlowGap {
  std::int32_t height = 0;
};

struct FlowPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;  // from the text area's left edge
  TextPosition position = 0;
  std::uint16_t image = 0;
  // A list's picture holds its place: the text after it never goes on past it to fill the page
  // it doesn't fit, so a later item's words never stand before it, nor its marker apart.
  bool holdsPlace = false;
};

using FlowItem = std::variant<FlowLine, FlowGap, FlowPicture>;

std::int32_t itemHeight(const FlowItem& item);

struct InkBox {
  std::int32_t x0 = 0, x1 = 0, top = 0, bottom = 0;
};

namespace fonts {
// The ink rectangle of every drawn glyph of the line, from the line start and baseline.
std::vector<InkBox> lineInkBoxes(const FontSet& set, const SetLine& line);
}  // namespace fonts

namespace flow {

std::vector<FlowItem> flowBlocks(const FlowSettings& settings, std::uint16_t document,
                                 std::span<const book::Block> blocks, std::uint32_t firstBlock, bool chapterMode,
                                 bool notesMode);

}  // namespace flow
}  // namespace vesk::engine
