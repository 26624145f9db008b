#include "engine/layout/page_flow.h"

#include <gtest/gtest.h>

#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/pagination.h"
#include "engine/layout/paragraph_analysis_cache.h"

namespace vesk::engine::flow {
namespace {

using fixtures::text;

book::Block blockOf(book::BlockKind kind, std::vector<book::Run> runs = {}) {
  book::Block block;
  block.kind = std::move(kind);
  block.runs = std::move(runs);
  return block;
}

book::Block heading(std::string words) { return blockOf(book::kind::Heading{1}, {text(std::move(words))}); }
book::Block flowParagraph(std::string words) { return blockOf(book::kind::Paragraph{}, {text(std::move(words))}); }

struct Flow {
  FontSet set = fixtures::testFontSet();
  FlowSettings settings;
  Flow() {
    settings.fontSet = &set;
    settings.language = "en";
    settings.bodySize = 20;
    settings.lineHeight = 26;
    settings.textWidth = 400;
    settings.textHeight = 600;
    settings.step = 2;
    settings.hyphenate = false;
    settings.imageLookup = [](std::uint32_t image) -> std::optional<PreparedImage> {
      if (image == 5) return PreparedImage{3, 100, 50};
      return std::nullopt;
    };
  }
  std::vector<FlowItem> operator()(const std::vector<book::Block>& blocks, bool notes = false) const {
    return flowBlocks(settings, 1, blocks, 10, !notes, notes);
  }
};

// Items as short words: "gap 26", "line [slot x] text", "picture x".
std::vector<std::string> sketch(const std::vector<FlowItem>& items) {
  std::vector<std::string> out;
  for (const FlowItem& item : items) {
    if (const auto* gap = std::get_if<FlowGap>(&item)) {
      out.push_back("gap " + std::to_string(gap->height));
    } else if (const auto* line = std::get_if<FlowLine>(&item)) {
      std::string s = "line";
      for (const TextRun& run : line->line.runs) {
        s += " [" + std::to_string(run.slot) + " " + std::to_string(run.x) + "] " + run.text;
      }
      out.push_back(s);
    } else {
      out.push_back("picture " + std::to_string(std::get<FlowPicture>(item).x));
    }
  }
  return out;
}

using Sketch = std::vector<std::string>;

TEST(PageFlow, ChapterOpening) {
  Flow flow;
  const auto items = flow({heading("One"), heading("Loomings"), flowParagraph("Call me"), flowParagraph("Some years")});
  // Two lines of space, the heading a step larger, the second heading in italic beneath it,
  // a line of space, the first word in small capitals, then an indented paragraph.
  EXPECT_EQ(sketch(items), (Sketch{"gap 52", "line [12 185] One", "line [9 162] Loomings", "gap 26",
                                   "line [8 0] C [42 10] ALL [8 46] me", "line [8 20] Some years"}));
  const auto& first = std::get<FlowLine>(items[1]);
  EXPECT_TRUE(first.keep);
  EXPECT_TRUE(first.opening);
  EXPECT_TRUE(std::get<FlowLine>(items[2]).opening);
  EXPECT_FALSE(std::get<FlowLine>(items[4]).opening);
}

// The opening's first word ends where a line may break: at a space or a zero-width space.
TEST(PageFlow, TheOpeningsFirstWordEndsAtItsFirstBreak) {
  const std::pair<const char*, const char*> cases[] = {
      {"Call me", "line [8 0] C [42 10] ALL [8 46] me"},
      {"Call\u200Bme\u200Bnow", "line [8 0] C [42 10] ALL [8 40] menow"},
  };
  for (const auto& [paragraph, expected] : cases) {
    Flow flow;
    const auto items = flow({heading("One"), flowParagraph(paragraph)});
    ASSERT_EQ(items.size(), 4u) << paragraph;
    EXPECT_EQ(sketch({items.back()}), Sketch{expected}) << paragraph;
  }
}

// A definition term (a paragraph wholly in bold, a block set deeper after it) stays with its
// definition's first line; a bold paragraph before one at its own depth doesn't.
TEST(PageFlow, ADefinitionTermIsKeptWithItsDefinition) {
  book::Block term = blockOf(book::kind::Paragraph{}, {text("Whangdepootenawah", style_bits::kBold)});
  book::Block definition = flowParagraph("In the Ojibwa tongue, disaster.");
  definition.indent = 1;
  struct Case {
    const char* name;
    std::vector<book::Block> blocks;
    bool kept;
  };
  const Case cases[] = {
      {"a term before its definition", {flowParagraph("a"), term, definition}, true},
      {"a bold paragraph before one of its depth", {flowParagraph("a"), term, flowParagraph("b")}, false},
      {"a paragraph partly in bold", {flowParagraph("a"), blockOf(book::kind::Paragraph{}, {text("Whang", style_bits::kBold), text(" n.")}), definition}, false},
  };
  for (const Case& c : cases) {
    Flow flow;
    const auto items = flow(c.blocks);
    const auto* line = std::get_if<FlowLine>(&items.at(1));
    ASSERT_NE(line, nullptr) << c.name;
    EXPECT_EQ(line->keepWithNext, c.kept) << c.name;
    EXPECT_FALSE(line->keep) << c.name;  // a paragraph of its page all the same
  }
}

// A dictionary of one-line definitions fills its pages: the term whose definition doesn't fit
// goes over alone, and the pairs before it keep the page that holds them.
TEST(PageFlow, ADictionaryOfOneLineDefinitionsFillsItsPages) {
  Flow flow;
  std::vector<book::Block> blocks{flowParagraph("A")};
  for (int i = 0; i < 40; ++i) {
    blocks.push_back(blockOf(book::kind::Paragraph{}, {text("Abbess", style_bits::kBold)}));
    book::Block definition = flowParagraph("A female father.");
    definition.indent = 1;
    blocks.push_back(std::move(definition));
  }
  const auto items = flow(blocks);
  const auto pages = paginate(items, flow.settings.textHeight);
  ASSERT_GE(pages.size(), 3u);
  for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
    const auto& [last, y] = pages[p].items.back();
    // The next term with its definition's line, and the space before each, would not have fit.
    std::int32_t bottom = y + itemHeight(items[last]);
    for (std::size_t i = last + 1, lines = 0; i < items.size() && lines < 2; ++i) {
      bottom += itemHeight(items[i]);
      if (std::holds_alternative<FlowLine>(items[i])) ++lines;
    }
    EXPECT_GT(bottom, flow.settings.textHeight) << "page " << p;
  }
}

TEST(PageFlow, KindsOfBlocks) {
  Flow flow;
  book::Block quoted = flowParagraph("deep");
  quoted.indent = 1;
  book::Block footnote = flowParagraph("hidden");
  footnote.footnote = true;
  struct Case {
    const char* name;
    std::vector<book::Block> blocks;
    Sketch expected;
  };
  const Case cases[] = {
      {"a chapter without a heading has no opening", {flowParagraph("Plain"), flowParagraph("text")},
       {"line [8 0] Plain", "line [8 20] text"}},
      {"no indent after a change of depth", {flowParagraph("one"), quoted, flowParagraph("two")},
       {"line [8 0] one", "gap 13", "line [8 40] deep", "gap 13", "line [8 0] two"}},
      {"a scene break is an asterism with space around it",
       {flowParagraph("a"), blockOf(book::kind::SceneBreak{}), flowParagraph("b")},
       {"line [8 0] a", "gap 13", "line [8 196] \u2042", "gap 13", "line [8 0] b"}},
      {"a heading later in the chapter", {flowParagraph("a"), heading("Later"), flowParagraph("b")},
       {"line [8 0] a", "gap 26", "line [10 177] Later", "line [8 0] b"}},
      {"a picture block stands centred between half lines",
       {flowParagraph("a"), blockOf(book::kind::Image{5}), blockOf(book::kind::Image{6})},
       {"line [8 0] a", "gap 13", "picture 150", "gap 13"}},
      {"footnotes are left to the note pages", {flowParagraph("a"), footnote}, {"line [8 0] a"}},
      {"a list item's marker stands before the text",
       {blockOf(book::kind::ListItem{"1.", 1}, {text("item")})},
       {"line [8 10] 1. item"}},  // 30 from the margin, less the marker and a space
  };
  for (const Case& c : cases) EXPECT_EQ(sketch(flow(c.blocks)), c.expected) << c.name;
}

// The marker of an item stands before whatever opens the item: it hangs before the first line
// of text or code (whose columns stay as they are: a quotation mark opening the line beside
// the marker hangs nothing, and a blank first line is drawn, with the marker), stands on a
// line of its own before a picture or a caption, and leads a heading; a chain of markers
// wider than the list's room stands on lines of its own, and the item's words keep two thirds
// of the measure.
TEST(PageFlow, AnItemsMarkerStandsBeforeWhatOpensIt) {
  Flow flow;  // text width 400, px 20: "1." and a space are 20 wide, the list's room ends at 133
  const auto opening = [](book::Block block, std::string marker, std::uint8_t depth = 1) {
    block.item = book::kind::ListItem{std::move(marker), depth};
    return block;
  };
  const auto inItem = [](book::Block block) {
    block.listDepth = 1;
    return block;
  };
  std::string twelve = "1.";
  for (int i = 1; i < 12; ++i) twelve += "\u00A01.";
  const std::string nbsp4 = "\u00A0\u00A0\u00A0\u00A0";
  struct Case {
    const char* name;
    std::vector<book::Block> blocks;
    Sketch expected;
  };
  const Case cases[] = {
      {"a picture", {opening(blockOf(book::kind::Image{5}), "1.")},
       {"gap 13", "line [8 10] 1.", "picture 150", "gap 13"}},
      {"a picture the layout has not", {opening(blockOf(book::kind::Image{6}), "2.")},
       {"gap 13", "line [8 10] 2.", "gap 13"}},
      {"an item that held only a picture left out", {blockOf(book::kind::ListItem{"6.", 1})},
       {"line [8 10] 6."}},
      {"a picture the layout has not, opening the item's text",
       {inItem(opening(blockOf(book::kind::Image{6}), "2.")),
        inItem(blockOf(book::kind::Paragraph{}, {text("text")}))},
       {"line [8 10] 2. text"}},
      {"a caption, its picture left out",
       {flowParagraph("a"), opening(blockOf(book::kind::Caption{}, {text("cap")}), "3.")},
       {"line [8 0] a", "line [9 175] 3. cap"}},
      {"code", {opening(blockOf(book::kind::Preformatted{}, {text(nbsp4 + "first()"), book::run::LineBreak{},
                                                             text(nbsp4 + nbsp4 + "deeper()"), book::run::LineBreak{},
                                                             text("flush()")}),
                        "4.")},
       {"line [8 10] 4. [8 30]     first()", "line [8 30]         deeper()", "line [8 30] flush()"}},
      {"code opening with a quotation mark",
       {opening(blockOf(book::kind::Preformatted{}, {text("\"quoted\""), book::run::LineBreak{}, text("\"x")}), "4.")},
       {"line [8 10] 4. [8 30] \"quoted\"", "line [8 23] \"x"}},
      {"code opening with a line of a space",
       {opening(blockOf(book::kind::Preformatted{}, {text(" "), book::run::LineBreak{}, text("abc")}), "4.")},
       {"line [8 10] 4.", "line [8 30] abc"}},
      {"code opening with a line of no-break spaces",
       {opening(blockOf(book::kind::Preformatted{}, {text("\u00A0 \u00A0"), book::run::LineBreak{}, text("abc")}),
                "4.")},
       {"line [8 10] 4.", "line [8 30] abc"}},
      {"code opening with blank lines",
       {opening(blockOf(book::kind::Preformatted{},
                        {book::run::LineBreak{}, text(" "), book::run::LineBreak{}, text("abc")}),
                "4.")},
       {"line [8 10] 4.", "line", "line [8 30] abc"}},
      {"a heading", {opening(heading("heading only"), "5.")}, {"gap 52", "line [12 137] 5. heading only"}},
      {"a chain that fits", {blockOf(book::kind::ListItem{"1.\u00A01.", 2}, {text("item")})},
       {"line [8 18] 1. 1. item"}},  // 60 in, less the chain and a space
      {"a chain wider than the list's room",
       {blockOf(book::kind::ListItem{twelve, 12}, {text("the words of the item stand in their room")})},
       {"line [8 0] 1. 1. 1. 1. 1. 1. 1. 1. 1. 1. 1. 1.", "line [8 133] the words of the item stand in",
        "line [8 133] their room"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sketch(flow(c.blocks)), c.expected) << c.name;
  // The item's characters are counted after its marker and the space after it, wherever the
  // marker stands, as the clusters a layout leaves out are told.
  const auto items = flow({blockOf(book::kind::ListItem{twelve, 12}, {text("words")})});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(positionOffset(std::get<FlowLine>(items[0]).line.start), 0u);
  EXPECT_EQ(positionOffset(std::get<FlowLine>(items[1]).line.start), 36u);  // twelve "1." and their spaces
}

// Each line as "x text", its runs joined.
Sketch linesAt(const std::vector<FlowItem>& items) {
  Sketch lines;
  for (const FlowItem& item : items) {
    const auto* line = std::get_if<FlowLine>(&item);
    if (line == nullptr) continue;
    std::string joined;
    for (const TextRun& run : line->line.runs) joined += run.text;
    lines.push_back(std::to_string(line->line.runs.front().x) + " " + joined);
  }
  return lines;
}

book::Block inList(book::Block block, std::uint8_t depth, std::uint8_t indent = 0) {
  block.listDepth = depth;
  block.indent = indent;
  return block;
}

book::Block item(std::string marker, std::uint8_t depth, std::string words) {
  return inList(blockOf(book::kind::ListItem{std::move(marker), depth}, {text(std::move(words))}), depth);
}

// Whatever follows an item's first block stands where the item's text does (30 in at the
// first level, where its wrapped lines stand, or further where a wide marker moved them), a
// paragraph indented as after a paragraph, a quotation in the item further in, the tail after
// an inner list back at its item's text; what follows the list stands at the margin.
TEST(PageFlow, EveryBlockOfAnItemStandsAtItsText) {
  Flow flow;
  const std::string words = "the first step of the list runs long enough to wrap";
  const std::string wide = "4294967295.";  // wider than a level's step
  struct Case {
    const char* name;
    std::vector<book::Block> follow;  // after the item
    Sketch expected;                  // the lines after the item's
    Sketch afterWide;                 // the same after an item whose marker moved its text in to 110
  };
  const Case cases[] = {
      {"a second paragraph",
       {inList(flowParagraph("Why it matters: the reader who follows the steps of the list wants to know"), 1)},
       {"50 Why it matters: the reader who follows the", "30 steps of the list wants to know"},
       {"130 Why it matters: the reader who", "110 follows the steps of the list wants to", "110 know"}},
      {"a third paragraph", {inList(flowParagraph("why"), 1), inList(flowParagraph("how"), 1)},
       {"50 why", "50 how"}, {"130 why", "130 how"}},
      {"code", {inList(blockOf(book::kind::Preformatted{}, {text("code()")}), 1)}, {"30 code()"}, {"110 code()"}},
      {"a row", {inList(blockOf(book::kind::TableRow{0}, {text("a\u2003b")}), 1)}, {"30 a\u2003b"},
       {"110 a\u2003b"}},
      // Verse and quotations keep to the deep indents' bounds.
      {"a line of verse", {inList(blockOf(book::kind::VerseLine{1, 0}, {text("sung")}), 1)}, {"30 sung"},
       {"73 sung"}},
      {"a quotation", {inList(flowParagraph("quoted"), 1, 1)}, {"70 quoted"}, {"113 quoted"}},
      {"an inner list's tail", {item("\u2022", 2, "inner"), inList(flowParagraph("tail"), 1)},
       {"44 \u2022 inner", "30 tail"}, {"44 \u2022 inner", "110 tail"}},
      {"after the list", {flowParagraph("after")}, {"0 after"}, {"0 after"}},
  };
  for (const bool wideMarker : {false, true}) {
    const book::Block first = item(wideMarker ? wide : "1.", 1, words);
    const Sketch firstLines = linesAt(flow({first}));
    ASSERT_GE(firstLines.size(), 2u);
    EXPECT_EQ(std::stoi(firstLines[1]), wideMarker ? 110 : 30) << "the item's wrapped lines";
    for (const Case& c : cases) {
      std::vector<book::Block> blocks = {first};
      blocks.insert(blocks.end(), c.follow.begin(), c.follow.end());
      Sketch lines = linesAt(flow(blocks));
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(firstLines.size()));
      EXPECT_EQ(lines, wideMarker ? c.afterWide : c.expected) << c.name << (wideMarker ? ", after a wide marker" : "");
    }
  }
}

// A paragraph inside a list doesn't open the chapter: the small capitals wait for the first
// paragraph of the chapter's own text.
TEST(PageFlow, TheOpeningsSmallCapitalsSkipTheParagraphsOfAList) {
  Flow flow;
  flow.settings.smallCapsOpening = true;
  const auto items = flow({heading("Steps"), item("1.", 1, "one"), inList(flowParagraph("the lazy dog"), 1),
                           flowParagraph("then after")});
  EXPECT_EQ(sketch(items), (Sketch{"gap 52", "line [12 177] Steps", "gap 26", "line [8 10] 1. one",
                                   "line [8 50] the lazy dog", "line [42 0] THEN [8 46] after"}));
}

TEST(PageFlow, NoteLabelLeadsInBold) {
  Flow flow;
  flow.settings.noteLabel = "7";
  const auto items = flow({blockOf(book::kind::Image{9}), flowParagraph("Note text.")}, true);
  EXPECT_EQ(sketch(items), (Sketch{"line [10 0] 7.\u2002 [8 22] Note text."}));
}

TEST(PageFlow, StanzaLinesFormOneParagraph) {
  Flow flow;
  auto verse = [](std::uint8_t start, std::string words) {
    return blockOf(book::kind::VerseLine{start, 0}, {text(std::move(words))});
  };
  const auto items = flow({verse(1, "first"), verse(0, "second"), verse(1, "next")});
  ASSERT_EQ(items.size(), 4u);  // the second stanza opens with half a line of space
  const auto& a = std::get<FlowLine>(items[0]);
  const auto& b = std::get<FlowLine>(items[1]);
  EXPECT_EQ(a.paragraph, b.paragraph);
  EXPECT_EQ((std::array{a.lineIndex, a.lineCount, b.lineIndex, b.lineCount}), (std::array<std::uint16_t, 4>{0, 2, 1, 2}));
  EXPECT_EQ(std::get<FlowGap>(items[2]).height, 13);
  EXPECT_EQ(std::get<FlowLine>(items[3]).paragraph, 12);
}

TEST(PageFlow, DeepIndentsKeepTwoThirdsOfTheMeasure) {
  Flow flow;  // text width 400, px 20: indents stop at 133 in all
  auto verse = [](std::uint8_t start, std::uint8_t indent, std::string words, std::uint8_t depth = 0) {
    book::Block block = blockOf(book::kind::VerseLine{start, indent}, {text(std::move(words))});
    block.indent = depth;
    return block;
  };
  book::Block quoted = flowParagraph("deeply quoted words set here");
  quoted.indent = 5;  // 200 on the left and 100 on the right uncapped
  const auto items = flow({verse(1, 0, "Is it my dear father?"), verse(0, 15, "A mendicant, through the wood"),
                           verse(0, 8, "went on"), verse(0, 0, "unlawful improper"), quoted,
                           verse(1, 0, "a verse quoted two levels deep runs on", 2),
                           verse(0, 1, "its next line, indented by its class, too", 2)});
  Sketch lines;
  for (const FlowItem& item : items) {
    const auto* line = std::get_if<FlowLine>(&item);
    if (line == nullptr) continue;
    std::string joined;
    for (const TextRun& run : line->line.runs) joined += run.text;
    lines.push_back(std::to_string(line->line.runs.front().x) + " " + joined);
  }
  // Each line keeps its own indent, capped where its wrapped lines still stand 40 further in;
  // a poem quoted deep gives up its quotation's indents first (80 on the left and 40 on the
  // right uncapped) and keeps a step of its own; none is cut inside a word.
  EXPECT_EQ(lines, (Sketch{"0 Is it my dear father?", "93 A mendicant, through the wood", "93 went on",
                           "0 unlawful improper", "67 deeply quoted words set here",
                           "73 a verse quoted two levels deep runs", "113 on",
                           "93 its next line, indented by its class,", "133 too"}));
}

// What follows an item's first block stands where the item's text does, whatever that block:
// code with its marker beside it, or a picture with its number above it.
TEST(PageFlow, WhatFollowsAnItemOpeningWithCodeOrAPictureStandsAtItsText) {
  Flow flow;
  book::Block code = inList(blockOf(book::kind::Preformatted{}, {text("code()")}), 1);
  code.item = book::kind::ListItem{"1000.", 1};  // wider than the list's step: the text moves in
  book::Block picture = inList(blockOf(book::kind::Image{5}), 1);
  picture.item = code.item;
  const auto codeItems = flow({code});
  const std::int32_t codeAt = std::get<FlowLine>(codeItems.front()).line.runs.back().x;
  EXPECT_GT(codeAt, 30);
  for (const book::Block& first : {code, picture}) {
    const auto items = flow({first, inList(flowParagraph("after"), 1)});
    EXPECT_EQ(std::get<FlowLine>(items.back()).line.runs.front().x, codeAt) << first.kind.index();
  }
}

// An item opening with a picture a layout can't set hands its number to what it sets next,
// whatever its kind. The layouts of a book share one cache of analyses: the second sets each
// such block as the first did, from what the cache kept of the first's.
TEST(PageFlow, ANumberHandedOnAtLayoutIsSetAlikeByEveryLayout) {
  const auto opening = [] {
    book::Block picture = inList(blockOf(book::kind::Image{6}), 1);  // one the layouts have not
    picture.item = book::kind::ListItem{"1.", 1};
    return picture;
  };
  book::Block quotation = inList(flowParagraph("quoted"), 1, 1);
  struct Case {
    const char* name;
    std::vector<book::Block> blocks;
    bool note;
    Sketch expected;
  };
  const Case cases[] = {
      {"code", {opening(), inList(blockOf(book::kind::Preformatted{}, {text("make all")}), 1)}, false,
       {"line [8 10] 1. [8 30] make all"}},
      {"a figure's caption", {opening(), inList(blockOf(book::kind::Caption{}, {text("The lid")}), 1)}, false,
       {"line [9 177] 1. The lid"}},
      {"a captioned figure",
       {opening(), inList(blockOf(book::kind::Image{5}), 1),
        inList(blockOf(book::kind::Caption{}, {text("The lid")}), 1)},
       false,
       {"gap 13", "line [8 10] 1.", "picture 150", "gap 13", "line [9 187] The lid"}},
      {"a table", {opening(), inList(blockOf(book::kind::TableRow{0}, {text("a\u2003b")}), 1)}, false,
       {"line [8 30] 1. a\u2003b"}},
      {"a note's text", {opening(), inList(flowParagraph("noted"), 1)}, true,
       {"line [10 10] 7.\u2002 [8 32] 1. noted"}},
      {"a note's code", {opening(), inList(blockOf(book::kind::Preformatted{}, {text("make all")}), 1)}, true,
       {"line [10 10] 7.\u2002 [8 32] 1.", "line [8 30] make all"}},
      {"a heading", {opening(), inList(heading("Lid"), 1)}, false, {"gap 52", "line [12 192] 1. Lid"}},
      {"an inner list", {opening(), item("\u2022", 2, "inner")}, false, {"line [8 22] 1. \u2022 inner"}},
      {"a quotation", {opening(), quotation}, false, {"line [8 50] 1. quoted"}},
  };
  for (const Case& c : cases) {
    ParagraphAnalysisCache analyses(2);
    Flow flow;
    flow.settings.analyses = &analyses;
    if (c.note) flow.settings.noteLabel = "7";
    const Sketch first = sketch(flow(c.blocks, c.note));
    EXPECT_EQ(first, c.expected) << c.name;
    EXPECT_EQ(sketch(flow(c.blocks, c.note)), first) << c.name;
  }
}

}  // namespace
}  // namespace vesk::engine::flow
