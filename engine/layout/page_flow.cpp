#include "engine/layout/page_flow.h"

#include <algorithm>
#include <deque>

#include "engine/book/marker_handover.h"
#include "engine/book/stop_check.h"
#include "engine/book/unicode.h"
#include "engine/layout/next_character.h"
#include "engine/layout/tibetan.h"

namespace vesk::engine {

namespace unicode = book::unicode;

std::int32_t itemHeight(const FlowItem& item) {
  if (const auto* line = std::get_if<FlowLine>(&item)) return line->lineHeight;
  if (const auto* gap = std::get_if<FlowGap>(&item)) return gap->height;
  return std::get<FlowPicture>(item).height;
}

namespace fonts {

std::vector<InkBox> lineInkBoxes(const FontSet& set, const SetLine& line) {
  std::vector<InkBox> boxes;
  for (const TextRun& run : line.runs) {
    const Font& font = set.font(run.slot);
    std::int32_t pen = run.x;
    std::uint32_t spacesPassed = 0;
    auto pair = run.kerning.begin();
    for (std::size_t at = 0; at < run.text.size();) {
      while (pair != run.kerning.end() && pair->offset < at) ++pair;
      if (pair != run.kerning.end() && pair->offset == at) pen += pair->adjustment;
      const char32_t c = nextCharacter(run.text, at);
      if (c == 0x20) {
        pen += run.spaceAdvance + (spacesPassed < run.wideSpaces ? 1 : 0);
        ++spacesPassed;
        continue;
      }
      if (const GlyphMetrics* glyph = font.glyph(c)) {
        if (glyph->height >= 1) {
          boxes.push_back({pen + glyph->left, pen + glyph->left + glyph->width, run.y - glyph->top,
                           run.y - glyph->top + glyph->height});
        }
        pen += glyph->advance;
      } else {
        const std::int32_t side = std::max(2 * font.ascent / 3, 2);
        boxes.push_back({pen, pen + std::max((font.size + 1) / 2, 2) - 1, run.y - side, run.y});
        pen += (font.size + 1) / 2;
      }
    }
  }
  return boxes;
}

}  // namespace fonts

namespace flow {

namespace {

namespace kind = book::kind;

bool isHeading(const book::Block& block) { return std::holds_alternative<kind::Heading>(block.kind); }
bool isParagraph(const book::Block& block) { return std::holds_alternative<kind::Paragraph>(block.kind); }
bool isVerse(const book::Block& block) { return std::holds_alternative<kind::VerseLine>(block.kind); }

std::string joinedText(std::span<const book::Run> runs) {
  std::string text;
  for (const book::Run& run : runs) {
    if (const auto* t = std::get_if<book::run::Text>(&run)) text += t->text;
  }
  return text;
}

bool holdsTibetan(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    if (tibetan::isTibetan(nextCharacter(text, at))) return true;
  }
  return false;
}

bool lineIsMarked(const SetLine& line) {
  for (const TextRun& run : line.runs) {
    for (std::size_t at = 0; at < run.text.size();) {
      if (static_cast<unsigned char>(run.text[at]) < 0x80) {
        ++at;
        continue;
      }
      if (tibetan::needsTallMetrics(nextCharacter(run.text, at))) return true;
    }
  }
  return false;
}

book::Run plainRun(std::string text, std::uint8_t style = 0) {
  book::run::Text run;
  run.text = std::move(text);
  run.style.bits = style;
  return run;
}

// Whether blocks[i] is a definition term: a paragraph wholly in bold (a dt) whose next block
// is set deeper (its description).
bool isDefinitionTerm(std::span<const book::Block> blocks, std::size_t i) {
  const book::Block& block = blocks[i];
  if (!isParagraph(block) || i + 1 >= blocks.size() || blocks[i + 1].indent <= block.indent ||
      blocks[i + 1].footnote != block.footnote) {
    return false;
  }
  bool bold = false;
  for (const book::Run& run : block.runs) {
    const auto* text = std::get_if<book::run::Text>(&run);
    if (text == nullptr || text->text.find_first_not_of(' ') == std::string::npos) continue;
    if (!text->style.has(book::Style::Bold)) return false;
    bold = true;
  }
  return bold;
}

// Whether a set line holds one word: no space between or in its runs.
bool loneWord(const SetLine& line) {
  return line.runs.size() == 1 && line.runs.front().text.find(' ') == std::string::npos;
}

// The stanza that starts at blocks[from]: whether it mixes Tibetan and other lines.
bool stanzaMixes(std::span<const book::Block> blocks, std::size_t from) {
  bool tibetanLine = false, otherLine = false;
  for (std::size_t i = from; i < blocks.size(); ++i) {
    const auto* verse = std::get_if<kind::VerseLine>(&blocks[i].kind);
    if (verse == nullptr) break;
    if (book::blockIsEmpty(blocks[i])) continue;
    if (i > from && verse->stanzaStart == 1) break;
    (tibetan::isTibetanText(joinedText(blocks[i].runs)) ? tibetanLine : otherLine) = true;
  }
  return tibetanLine && otherLine;
}

void renumberLines(std::vector<FlowItem>& items) {
  for (std::size_t i = 0; i < items.size();) {
    auto* first = std::get_if<FlowLine>(&items[i]);
    if (first == nullptr || first->keep) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < items.size()) {
      const auto* next = std::get_if<FlowLine>(&items[end]);
      if (next == nullptr || next->keep || next->paragraph != first->paragraph) break;
      ++end;
    }
    for (std::size_t j = i; j < end; ++j) {
      auto& line = std::get<FlowLine>(items[j]);
      line.lineIndex = static_cast<std::uint16_t>(std::min<std::size_t>(j - i, 0xFFFF));
      line.lineCount = static_cast<std::uint16_t>(std::min<std::size_t>(end - i, 0xFFFF));
    }
    i = end;
  }
}

// Pushes lines apart until the ink of stacked Tibetan glyphs is at least a pixel apart.
void spaceTibetanLines(const FontSet& set, std::vector<FlowItem>& items) {
  FlowLine* upper = nullptr;
  std::vector<InkBox> upperBoxes;
  bool upperMarked = false;
  std::int32_t gapsBelow = 0;
  for (FlowItem& item : items) {
    if (const auto* gap = std::get_if<FlowGap>(&item)) {
      if (upper != nullptr) gapsBelow += gap->height;
      continue;
    }
    auto* line = std::get_if<FlowLine>(&item);
    if (line == nullptr) continue;
    const bool marked = lineIsMarked(line->line);
    std::vector<InkBox> boxes;
    if (marked || upperMarked) boxes = fonts::lineInkBoxes(set, line->line);
    if (upper != nullptr && (marked || upperMarked)) {
      if (!upperMarked && upperBoxes.empty()) upperBoxes = fonts::lineInkBoxes(set, upper->line);
      const std::int32_t g = upper->lineHeight - upper->baseline + gapsBelow;
      std::int32_t need = 0;
      bool any = false;
      for (const InkBox& a : upperBoxes) {
        for (const InkBox& b : boxes) {
          if (b.x1 >= a.x0 && a.x1 >= b.x0) {
            need = any ? std::max(need, a.bottom - b.top + 1) : a.bottom - b.top + 1;
            any = true;
          }
        }
      }
      if (any && need > line->baseline + g) {
        line->lineHeight += need - line->baseline - g;
        line->baseline = need - g;
      }
    }
    if (marked) {
      std::int32_t deepest = 0;
      for (const InkBox& b : boxes) deepest = std::max(deepest, b.bottom);
      line->overhang = std::max(deepest + line->baseline - line->lineHeight, 0);
    }
    upper = line;
    upperBoxes = std::move(boxes);  // measured lazily when this line was not needed
    upperMarked = marked;
    gapsBelow = 0;
  }
}

}  // namespace

std::vector<FlowItem> flowBlocks(const FlowSettings& settings, std::uint16_t document,
                                 std::span<const book::Block> blocks, std::uint32_t firstBlock, bool chapterMode,
                                 bool notesMode) {
  const FontSet& set = *settings.fontSet;
  const std::int32_t px = settings.bodySize, lh = settings.lineHeight;
  const int family = settings.family, step = settings.step;
  const int headingStep = std::min(step + 1, 4);
  const int bodySlot = fonts::textSlot(family, step, 0);
  const int headingSlot = fonts::textSlot(family, headingStep, 0);
  const std::uint8_t openingStyle = headingStep == step ? style_bits::kBold : 0;

  std::vector<FlowItem> items;
  const book::Block* previous = nullptr;
  bool inOpening = chapterMode;
  bool smallCapsArmed = false;
  std::optional<std::string> pendingLabel = settings.noteLabel;
  std::int32_t stanzaParagraph = 0;
  bool stanzaMixing = false;
  bool anyTibetan = false;
  // By depth from 1: where the text of the last list item of that depth starts, and its quotation
  // depth. The blocks after an item's first stand there too.
  std::vector<std::pair<std::int32_t, std::uint8_t>> itemColumns;

  // The marker of an item whose opening picture couldn't be prepared, for the item's next block,
  // and those blocks as they take it.
  std::optional<book::kind::ListItem> handedMarker;
  std::deque<book::Block> givenMarkers;
  const auto setHere = [&](std::size_t at) {
    return !((blocks[at].footnote && !notesMode) || book::blockIsEmpty(blocks[at]));
  };

  for (std::size_t i = 0; i < blocks.size(); ++i) {
    book::stopIfAsked();  // a chapter of a hundred thousand paragraphs takes seconds
    if (!setHere(i)) continue;
    const book::Block* given = &blocks[i];
    if (handedMarker) {
      givenMarkers.push_back(blocks[i]);
      book::giveItemMarker(givenMarkers.back(), *handedMarker);
      handedMarker.reset();
      given = &givenMarkers.back();
    }
    const book::Block& block = *given;
    if (const auto* image = std::get_if<kind::Image>(&block.kind);
        image != nullptr && block.item && !(settings.imageLookup && settings.imageLookup(image->image))) {
      // Its marker goes to what the item sets next, as where assembly left the picture out.
      std::size_t next = i + 1;
      while (next < blocks.size() && !setHere(next)) ++next;
      if (next < blocks.size() && book::standsInItemOf(block, *block.item, blocks[next])) {
        handedMarker = block.item;
        continue;
      }
    }
    const auto blockIndex = static_cast<std::uint32_t>(firstBlock + i);

    // 1. Spacing before the kind is looked at.
    if (inOpening && !isHeading(block)) {
      if (previous != nullptr && isHeading(*previous)) {
        items.push_back(FlowGap{lh});
        smallCapsArmed = settings.smallCapsOpening;
      }
      inOpening = false;
    }
    const bool depthChanged = previous != nullptr && block.indent != previous->indent;
    if (depthChanged) items.push_back(FlowGap{lh / 2});
    const bool firstBlockOfFlow = previous == nullptr;

    // 2, 3. Defaults, then what the kind changes.
    std::uint8_t styleBits = 0;
    bool sizeOverride = false;
    std::int32_t lineHeight = lh;
    std::int32_t offset = 2 * px * block.indent;
    std::int32_t wrappedOffset = offset;
    std::int32_t firstIndent = 0;
    std::int32_t spaceBefore = 0, spaceAfter = 0;
    bool spaceBeforeAtStart = false;
    bool keep = false;
    std::uint8_t alignment = 0;
    bool hyphenate = settings.hyphenate;
    std::int32_t paragraph = static_cast<std::int32_t>(blockIndex);
    bool opening = false;
    // The block's own runs unless a marker, label or small capitals change them.
    std::optional<std::vector<book::Run>> changedRuns;
    const auto editRuns = [&]() -> std::vector<book::Run>& {
      if (!changedRuns) changedRuns.emplace(block.runs.begin(), block.runs.end());
      return *changedRuns;
    };
    const auto currentRuns = [&]() -> std::span<const book::Run> {
      return changedRuns ? std::span<const book::Run>(*changedRuns) : std::span<const book::Run>(block.runs);
    };
    // The list item the block is or opens, whose marker it carries.
    const book::kind::ListItem* item = block.item ? &*block.item : nullptr;
    // A verse line's own indent and the further indent of its wrapped lines, set apart from the
    // block's offsets so that deep indents can cap the block's before the verse's.
    std::int32_t verseOwn = 0, verseWrap = 0;

    const Font& body = set.font(bodySlot);
    std::visit(
        [&](const auto& k) {
          using Kind = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<Kind, kind::Heading>) {
            keep = true;
            alignment = 2;
            if (inOpening && previous == nullptr) {
              styleBits = openingStyle;
              sizeOverride = true;
              lineHeight = (13 * set.font(headingSlot).size + 5) / 10;
              spaceBefore = 2 * lh;
              spaceBeforeAtStart = true;
              opening = chapterMode;
            } else if (inOpening) {
              styleBits = style_bits::kItalic;
              opening = chapterMode;
            } else {
              styleBits = k.level <= 3 ? style_bits::kBold : style_bits::kItalic;
              spaceBefore = previous != nullptr && isHeading(*previous) ? 0 : lh;
            }
          } else if constexpr (std::is_same_v<Kind, kind::Paragraph>) {
            alignment = block.align;
            // An item's first paragraph is its marked block: the next is indented as after a paragraph.
            const bool afterParagraph =
                previous != nullptr && previous->listDepth == block.listDepth &&
                (isParagraph(*previous) ||
                 (block.listDepth >= 1 && std::holds_alternative<kind::ListItem>(previous->kind)));
            if (!firstBlockOfFlow && !depthChanged && afterParagraph && !pendingLabel && block.align == 0 &&
                previous->align == 0) {
              firstIndent = px;
            }
          } else if constexpr (std::is_same_v<Kind, kind::VerseLine>) {
            alignment = 1;
            const bool startsStanza = k.stanzaStart == 1 || previous == nullptr || !isVerse(*previous);
            if (startsStanza) {
              stanzaParagraph = static_cast<std::int32_t>(blockIndex);
              stanzaMixing = stanzaMixes(blocks, i);
              if (previous != nullptr && isVerse(*previous)) spaceBefore = lh / 2;
            }
            paragraph = stanzaParagraph;
            verseOwn = px * k.indent;
            verseWrap = stanzaMixing ? 0 : 2 * px;
          } else if constexpr (std::is_same_v<Kind, kind::ListItem>) {
            alignment = 0;
            item = &k;
          } else if constexpr (std::is_same_v<Kind, kind::SceneBreak>) {
            alignment = 2;
            spaceBefore = spaceAfter = lh / 2;
            editRuns() = {plainRun(body.glyph(0x2042) != nullptr
                                 ? "\u2042"
                                 : "*\u00A0\u00A0\u00A0*\u00A0\u00A0\u00A0*")};
          } else if constexpr (std::is_same_v<Kind, kind::Caption>) {
            alignment = 2;
            styleBits = style_bits::kItalic;
          } else if constexpr (std::is_same_v<Kind, kind::TableRow>) {
            alignment = 1;
            if (k.header != 0) {
              styleBits = style_bits::kBold;
              keep = true;
            }
          } else if constexpr (std::is_same_v<Kind, kind::Preformatted>) {
            alignment = 1;
            hyphenate = false;
            // Code, as inline code is: cut after its marks, between letters only where no
            // line holds the piece.
            styleBits = style_bits::kMonospaced;
          }
        },
        block.kind);
    // A heading, a row, a line of verse or a caption (its picture left out) that opens an item
    // stands where the item's text does, led by the marker; the item's other first blocks are
    // placed with their markers below.
    const bool markerLeads = block.item && (isHeading(block) || isVerse(block) ||
                                            std::holds_alternative<kind::TableRow>(block.kind) ||
                                            std::holds_alternative<kind::Caption>(block.kind));
    std::int32_t itemText = 0;  // where the text of the item the block stands in starts
    if (item == nullptr || markerLeads) {
      itemColumns.resize(std::min<std::size_t>(itemColumns.size(), block.listDepth));
      if (block.listDepth >= 1) {
        // Inside an item, after its first block: at the item's text, deeper by the quotations
        // opened inside it; where no item of its depth came before, where one would stand.
        auto [column, itemIndent] = itemColumns.size() == block.listDepth
                                        ? itemColumns.back()
                                        : std::pair<std::int32_t, std::uint8_t>{-1, 0};
        if (column < 0) column = 3 * px / 2 * block.listDepth;
        itemText = column;
        offset = column + 2 * px * std::max(block.indent - itemIndent, 0);
        wrappedOffset = offset;
      }
    }

    // Deep indents (verse set far in, quotations nested deep, lists in lists) keep two thirds of
    // the text width at least, as readers do on small screens: a line a word or two wide cuts
    // its words.
    const std::int32_t mostIndent = settings.textWidth / 3;
    const std::int32_t listRight = std::min(px * block.indent, mostIndent / 2);
    const std::string_view language = block.language ? std::string_view(*block.language) : settings.language;
    const auto contextFor = [&](bool hyphenates, bool tibetanText, bool runsKept) {
      ParagraphContext context;
      context.block = blockIndex;
      context.document = document;
      context.isNoteReference = settings.noteTest;
      context.fontSet = &set;
      context.tolerance = settings.tolerance;
      context.hyphenate = hyphenates;
      context.tibetan = tibetanText;
      context.analyses = settings.analyses;
      context.runsKept = runsKept;
      context.clustersLeftOut = settings.clustersLeftOut;
      return context;
    };
    const auto styleFor = [&](std::uint8_t bits) {
      TextStyle style;
      style.sizeOverride = static_cast<std::uint8_t>(headingStep);
      style.family = settings.family;
      style.step = settings.step;
      style.styleBits = bits;
      return style;
    };

    // 3a. The marker of the item the block is or opens. The item's text stands its list's step
    // further in and the marker hangs before its first line, or before a first line of code,
    // whose columns stay as they are; a marker wider than the list's room (a chain of them, one
    // for each list the item opens with) leaves the text where the room ends and stands on
    // lines of its own before it, broken at its spaces, as it does before a picture. A heading,
    // a row, a line of verse or a caption starts with it.
    std::vector<book::Run> markerRuns;
    std::int32_t markerAt = 0;  // where the marker's first line starts
    bool hangingRun = false;    // the marker leads the block's runs and hangs before its text
    bool markerBeside = false;  // set apart, the marker stands before the first line of code
    bool markerApart = false;   // the marker stands on lines of its own before the block
    std::uint32_t markerLead = 0;  // the characters set apart before the block's own
    if (item != nullptr) {
      const bool listItem = std::holds_alternative<kind::ListItem>(block.kind);
      const bool code = std::holds_alternative<kind::Preformatted>(block.kind);
      const std::int32_t listRoom = mostIndent - listRight;
      const std::int32_t hanging = typeset::textWidth(body, item->marker) + body.space;
      const bool hangs = hanging <= listRoom;
      const std::int32_t listLeft = 2 * px * block.indent;  // the left of the quotation the list is in
      const std::int32_t textAt =
          std::max(std::min(listLeft + 3 * px / 2 * item->depth, listRoom), hangs ? hanging : 0);
      markerAt = hangs ? textAt - hanging : std::min(listLeft, listRoom);
      // The blocks after the item's first stand at its text; the items a chain of markers
      // opens have no text of their own to stand by.
      itemColumns.resize(std::max<std::size_t>(item->depth, 1), {-1, 0});
      itemColumns.back() = {textAt, block.indent};
      std::string marker = item->marker;
      if (!hangs) {
        // Each marker of a chain is a word of its own where the chain breaks.
        for (std::size_t at = marker.find("\u00A0"); at != std::string::npos; at = marker.find("\u00A0", at)) {
          marker.replace(at, 2, " ");
        }
      }
      if (listItem || code) offset = wrappedOffset = textAt;
      if (listItem || code || std::holds_alternative<kind::Image>(block.kind)) {
        hangingRun = listItem && hangs;
        // A note's label would stand between the marker and the code: both take a line of their own.
        markerBeside = code && hangs && !pendingLabel;
        markerApart = !hangingRun && !markerBeside;
      }
      if (hangingRun || !(markerBeside || markerApart)) {
        editRuns().insert(editRuns().begin(), plainRun(marker + "\u00A0"));
      } else {
        markerRuns.push_back(plainRun(std::move(marker)));
      }
      // A note's label leads the marker's own lines; a picture leaves it to the text after it.
      if (markerApart && pendingLabel && !std::holds_alternative<kind::Image>(block.kind)) {
        markerRuns.insert(markerRuns.begin(), plainRun(*pendingLabel + ".\u2002", style_bits::kBold));
        pendingLabel.reset();
      }
      // The block's characters are counted after what leads them, as where the marker leads its
      // runs: the label, the marker and the space after it.
      if (!markerRuns.empty()) {
        markerLead = 1;
        for (const book::Run& run : markerRuns) {
          markerLead += static_cast<std::uint32_t>(unicode::countScalars(std::get<book::run::Text>(run).text));
        }
      }
    }
    // The marker's lines, from where it starts to the end of the list's room, kept with what follows.
    const auto markerLines = [&](const std::vector<book::Run>& marker) {
      ParagraphContext context = contextFor(false, false, false);
      context.clustersLeftOut = nullptr;  // a marker's are the engine's own, never left out
      const std::int32_t width = settings.textWidth - listRight - markerAt;
      return typeset::setParagraph(context, marker, language, styleFor(0),
                                   ParagraphShape{markerAt, width, markerAt, width, 1, false});
    };
    const auto pushMarkerLines = [&](const std::vector<book::Run>& marker) {
      for (SetLine& set : markerLines(marker)) {
        FlowLine line;
        line.line = std::move(set);
        line.line.start = line.line.end = makeTextPosition(document, blockIndex, 0);
        line.lineHeight = lh;
        line.baseline = body.ascent + (lh - (body.ascent + body.descent)) / 2;
        line.paragraph = paragraph;
        line.keepWithNext = true;
        items.push_back(std::move(line));
      }
    };

    if (const auto* image = std::get_if<kind::Image>(&block.kind)) {
      const auto prepared = settings.imageLookup ? settings.imageLookup(image->image) : std::nullopt;
      if (prepared || markerApart) items.push_back(FlowGap{lh / 2});
      if (markerApart) pushMarkerLines(markerRuns);
      if (prepared) {
        items.push_back(FlowPicture{prepared->width, prepared->height, (settings.textWidth - prepared->width) / 2,
                                    makeTextPosition(document, blockIndex, 0), prepared->index,
                                    block.listDepth >= 1});
      }
      if (prepared || markerApart) items.push_back(FlowGap{lh / 2});
      previous = &block;
      continue;
    }

    // 4. The note's label leads its first block.
    if (pendingLabel) {
      editRuns().insert(editRuns().begin(), plainRun(*pendingLabel + ".\u2002", style_bits::kBold));
      pendingLabel.reset();
    }

    // 5. The first word after a chapter's opening heading in small capitals; a paragraph inside
    // a list doesn't open the chapter.
    if (smallCapsArmed && isParagraph(block) && block.listDepth == 0) {
      smallCapsArmed = false;
      const std::span<const book::Run> runs = currentRuns();
      const auto* first = runs.empty() ? nullptr : std::get_if<book::run::Text>(&runs.front());
      if (first != nullptr && first->style.bits == 0 && !first->text.empty()) {
        std::size_t at = 0;
        const char32_t c = nextCharacter(first->text, at);
        const bool letter = (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) ||
                            (c >= 0xAA && !tibetan::isTibetan(c) && unicode::isAlphabetic(c));
        if (letter) {
          // The word ends where a line may break after it: at a space or a zero-width space.
          const std::size_t space = std::min(first->text.find(' '), first->text.find("\u200B"));
          book::run::Text capitals = *first;
          capitals.text = first->text.substr(0, space);
          capitals.style.bits = style_bits::kSmallCaps;
          if (space == std::string::npos) {
            editRuns().front() = capitals;
          } else {
            book::run::Text rest = *first;
            rest.text = first->text.substr(space);
            editRuns().front() = rest;
            editRuns().insert(editRuns().begin(), capitals);
          }
        }
      }
    }

    // 6. Tibetan text takes taller lines and spreads at its gaps.
    const std::span<const book::Run> runs = currentRuns();
    // Every Tibetan character starts with the byte E0: without one, no run needs joining.
    const bool mayHoldTibetan = std::any_of(runs.begin(), runs.end(), [](const book::Run& run) {
      const auto* t = std::get_if<book::run::Text>(&run);
      return t != nullptr && t->text.find('\xE0') != std::string::npos;
    });
    const std::string text = mayHoldTibetan ? joinedText(runs) : std::string();
    anyTibetan = anyTibetan || mayHoldTibetan;
    const int regularSlot = sizeOverride ? headingSlot : bodySlot;
    const Font& regular = set.font(regularSlot);
    std::int32_t ascent = regular.ascent, descent = regular.descent;
    const bool tibetanParagraph = tibetan::isTibetanText(text);
    if (holdsTibetan(text)) {
      bool bold = (styleBits & style_bits::kBold) != 0;
      for (const book::Run& run : runs) {
        if (const auto* t = std::get_if<book::run::Text>(&run); t != nullptr && t->style.has(book::Style::Bold)) bold = true;
      }
      auto tallLine = [](const Font& font) {
        return font.fallbackLineHeight >= 1 ? font.fallbackLineHeight : font.ascentWithFallback + font.descentWithFallback;
      };
      std::int32_t tall = tallLine(regular);
      ascent = regular.ascentWithFallback;
      descent = regular.descentWithFallback;
      if (bold) {
        const Font& boldFont = set.font(regularSlot + style_bits::kBold);
        tall = std::max(tall, tallLine(boldFont));
        ascent = std::max(ascent, boldFont.ascentWithFallback);
        descent = std::max(descent, boldFont.descentWithFallback);
      }
      lineHeight = std::max(lineHeight, tall);
      if (tibetanParagraph) {
        if (isVerse(block)) verseWrap = 0;
        if (alignment == 0 || isVerse(block)) {
          alignment = 0;
          firstIndent = 0;
        }
        if (isParagraph(block) && previous != nullptr && isParagraph(*previous) && !firstBlockOfFlow) {
          spaceBefore = std::max(spaceBefore, lineHeight / 3);
        }
      }
    }

    // 7. Setting.
    if (spaceBefore >= 1 && (!items.empty() || spaceBeforeAtStart)) items.push_back(FlowGap{spaceBefore});
    if (markerApart) pushMarkerLines(markerRuns);
    // The cache may keep the runs where they are only where they are the book's: a block handed
    // a marker is this flow's own copy, gone when it returns, while later layouts still compare
    // against what the cache kept.
    const bool bookRuns = !changedRuns && &block == &blocks[i];
    ParagraphContext context = contextFor(hyphenate, tibetanParagraph, bookRuns);
    TextStyle style = styleFor(styleBits);
    style.sizeOverridePresent = sizeOverride;
    ParagraphShape shape;
    std::int32_t rightIndent = listRight;
    if (isVerse(block)) {
      // A poem keeps its shape inside a deep quotation: its wrapped lines stay further in than
      // their line's start and one step of its lines' own indents always fits; the quotation's
      // offsets give way first, the right one (verse is ragged) before the left.
      const std::int32_t wrap = std::min(verseWrap, mostIndent / 2);
      const std::int32_t blockRoom = mostIndent - wrap - std::min(px, (mostIndent - wrap) / 2);
      std::int32_t blockLeft = offset;
      rightIndent = px * block.indent;
      if (blockLeft + rightIndent > blockRoom) {
        rightIndent = std::max(0, blockRoom - blockLeft);
        blockLeft = std::min(blockLeft, blockRoom);
      }
      offset = blockLeft + std::min(verseOwn, mostIndent - blockLeft - rightIndent - wrap);
      wrappedOffset = offset + wrap;
    }
    // Inside an item, the right indent gives way before the text stands left of the item's.
    if (itemText > mostIndent - rightIndent) rightIndent = std::max(mostIndent - itemText, 0);
    const std::int32_t mostLeft = mostIndent - rightIndent;
    offset = std::min(offset, mostLeft);
    wrappedOffset = std::min(wrappedOffset, mostLeft);
    // A first-line indent stays at the cap too: a paragraph there is still told from a line
    // its paragraph before wrapped into.
    shape.firstOffset = hangingRun ? markerAt : offset + firstIndent;
    shape.firstWidth = settings.textWidth - rightIndent - shape.firstOffset;
    shape.offset = wrappedOffset;
    shape.width = settings.textWidth - rightIndent - wrappedOffset;
    shape.alignment = alignment;
    shape.hang = settings.hang && !keep;
    // Beside its marker, code's first line keeps its column: nothing of it hangs into the
    // marker's space.
    shape.firstStartHangs = !markerBeside;
    // Its marker stands before its first line even where that line is blank.
    shape.leadingBlankLines = markerBeside;
    // Verse is ragged: a wrapped line gives up its further indent before it cuts a word.
    if (isVerse(block)) shape.wrappedGive = std::max(shape.offset - shape.firstOffset, 0);

    const std::size_t leftOutBefore = settings.clustersLeftOut != nullptr ? settings.clustersLeftOut->size() : 0;
    std::vector<SetLine> lines = typeset::setParagraph(context, runs, language, style, shape);
    // At the list room's cap the column is narrow: where the first-line indent leaves a word
    // alone on its line (the next one loose), the indent gives way.
    if (firstIndent > 0 && offset >= mostLeft && lines.size() >= 2 && loneWord(lines.front())) {
      ParagraphShape flush = shape;
      flush.firstOffset -= firstIndent;
      flush.firstWidth += firstIndent;
      std::vector<ClusterLeftOut> leftOut;
      ParagraphContext again = context;
      again.clustersLeftOut = settings.clustersLeftOut != nullptr ? &leftOut : nullptr;
      std::vector<SetLine> unindented = typeset::setParagraph(again, runs, language, style, flush);
      if (!unindented.empty()) {
        lines = std::move(unindented);
        if (settings.clustersLeftOut != nullptr) {
          settings.clustersLeftOut->resize(leftOutBefore);
          settings.clustersLeftOut->insert(settings.clustersLeftOut->end(), leftOut.begin(), leftOut.end());
        }
      }
    }
    if (markerLead > 0) {
      const auto led = [&](TextPosition at) {
        return makeTextPosition(document, blockIndex, positionOffset(at) + markerLead);
      };
      for (SetLine& line : lines) {
        line.start = led(line.start);
        if (line.end != 0) line.end = led(line.end);
      }
      if (settings.clustersLeftOut != nullptr) {
        for (std::size_t c = leftOutBefore; c < settings.clustersLeftOut->size(); ++c) {
          (*settings.clustersLeftOut)[c].first += markerLead;
          (*settings.clustersLeftOut)[c].end += markerLead;
        }
      }
    }
    if (markerBeside && !lines.empty()) {
      // Code keeps its columns: its marker is set apart and stands before its first line.
      std::vector<SetLine> marker = markerLines(markerRuns);
      if (!marker.empty()) {
        SetLine& first = lines.front();
        first.runs.insert(first.runs.begin(), marker.front().runs.begin(), marker.front().runs.end());
        first.ascent = std::max(first.ascent, marker.front().ascent);
        first.descent = std::max(first.descent, marker.front().descent);
      }
    }
    // A term never ends a page without the first line of its definition.
    const bool term = isDefinitionTerm(blocks, i);
    const std::int32_t baseline = ascent + (lineHeight - (ascent + descent)) / 2;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      FlowLine line;
      line.line = std::move(lines[n]);
      line.lineHeight = lineHeight;
      line.baseline = baseline;
      line.paragraph = paragraph;
      line.lineIndex = static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF));
      line.lineCount = static_cast<std::uint16_t>(std::min<std::size_t>(lines.size(), 0xFFFF));
      line.keep = keep;
      line.keepWithNext = term;
      line.opening = opening && keep;
      items.push_back(std::move(line));
    }

    // 8. Pictures inside the text follow its lines.
    for (const book::Run& run : runs) {
      const auto* image = std::get_if<book::run::Image>(&run);
      if (image == nullptr || !settings.imageLookup) continue;
      if (const auto prepared = settings.imageLookup(image->image)) {
        items.push_back(FlowPicture{prepared->width, prepared->height, (settings.textWidth - prepared->width) / 2,
                                    makeTextPosition(document, blockIndex, 0), prepared->index,
                                    block.listDepth >= 1});
      }
    }

    // 9. Space after.
    if (spaceAfter >= 1) items.push_back(FlowGap{spaceAfter});
    previous = &block;
  }

  renumberLines(items);
  // Only Tibetan stacks and their forms mark a line, and a flow without Tibetan has neither.
  if (anyTibetan) spaceTibetanLines(set, items);
  return items;
}

}  // namespace flow
}  // namespace vesk::engine
