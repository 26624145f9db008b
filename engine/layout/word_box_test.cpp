/*
 * Checks how paragraphs of styled runs turn into the boxes, spaces, penalties and hyphens that
 * line setting reads. Runs go through paragraphPieces() with a context that names a font set, and
 * the result is compared as a sketch or piece by piece; measuring and hanging are also called
 * directly. The pixel figures rest on the fixture font, where o, c and e are 10 wide, f is 5 and
 * the ffi glyph 12.
 */
#include "engine/layout/word_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "engine/book/unicode.h"
#include "engine/layout/font_set.h"
#include "engine/layout/hyphenator.h"
#include "engine/layout/layout_fixtures_for_tests.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::text;

// A compact picture of the pieces: boxes as their display text, " " a space, "~" a
// no-break space, "|p" a penalty (flagged "|p!"), "-" a discretionary hyphen, "\n" a forced break.
std::string sketch(const std::vector<Piece>& pieces) {
  // Whatever matches none of the named kinds is drawn as a forced break, so a new kind of piece
  // would pass for one until it gets a branch here.
  std::string out;
  for (const Piece& piece : pieces) {
    if (const auto* box = std::get_if<WordBox>(&piece)) {
      out += "[" + box->text + "]";
    } else if (const auto* space = std::get_if<Space>(&piece)) {
      out += space->noBreak ? "~" : " ";
    } else if (const auto* penalty = std::get_if<Penalty>(&piece)) {
      out += "|" + std::to_string(penalty->penalty) + (penalty->flagged ? "!" : "");
    } else if (std::holds_alternative<DiscretionaryHyphen>(piece)) {
      out += "-";
    } else {
      out += "\\n";
    }
  }
  return out;
}

struct Paragraphs {
  FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  Paragraphs() {
    // The context points at this object's own set, so a Paragraphs must stay where it was made: a
    // copy would still point at the first one's set.
    context.fontSet = &set;
    context.isNoteReference = [](std::uint32_t link) { return link == 7; };
  }
  // At 1000 pixels no word of the piece cases is too wide, so width calls for emergency breaks
  // only where a case names a smaller line.
  std::vector<Piece> pieces(std::vector<book::Run> runs, std::uint8_t step = 0, std::int32_t narrowest = 1000,
                            bool hyphenate = false, std::string_view language = "en") {
    TextStyle style;
    style.step = step;
    return paragraphPieces(context, runs, language, style, hyphenate, narrowest).spelledOut();
  }
};

TEST(WordBoxes, PiecesOfParagraphs) {
  Paragraphs setup;
  struct Case {
    const char* name;
    std::vector<book::Run> runs;
    std::string expected;
    std::int32_t narrowest = 1000;
  };
  // Widths sit on either side of a limit. "AV" measures 20 less 2 of kerning, so it is whole at 18
  // and cut at 17. A "b" with its mark takes 20: at 19 its box goes but the breaks around it stay,
  // hence "|800|800". In the address of 14 characters each gap is a break, 50 after a dot or slash
  // and 800 elsewhere, while the word of 12 breaks only after its slash, at 100.
  const Case cases[] = {
      {"spaces collapse and trim", {text("  two   words ")}, "[two] [words]"},
      {"no-break space", {text("a\u00A0b")}, "[a]~[b]"},
      {"an ordinary space after a no-break one keeps its break", {text("by\u00A0 David")}, "[by] [David]"},
      {"and after two", {text("by\u00A0\u00A0 David")}, "[by] [David]"},
      {"a no-break space after an ordinary one", {text("by \u00A0David")}, "[by] [David]"},
      {"a narrow no-break space", {text("vous\u202F?")}, "[vous]~[?]"},
      {"a figure space", {text("1\u2007000")}, "[1]~[000]"},
      {"compound breaks after its hyphen", {text("well-known")}, "[well-]|50![known]"},
      {"no break beside a digit", {text("12-34 a-1")}, "[12-34] [a-1]"},
      {"slash and dashes", {text("and/or x\u2014y")}, "[and/]|100[or] [x\u2014]|0[y]"},
      {"a word joiner after a dash forbids its break and is not drawn", {text("x\u2014\u2060y")}, "[x\u2014y]"},
      {"so does a zero-width no-break space", {text("x\u2014\uFEFFy")}, "[x\u2014y]"},
      {"twelve characters with a slash are no address", {text("abcdef/ghijk")}, "[abcdef/]|100[ghijk]"},
      {"an address breaks anywhere",
       {text("a.b/cdefghijkl")},
       "[a]|800[.]|50[b]|800[/]|50[c]|800[d]|800[e]|800[f]|800[g]|800[h]|800[i]|800[j]|800[k]|800[l]"},
      {"line break", {text("one "), fixtures::lineBreak(), text("two")}, "[one]\\n[two]"},
      {"a word wider than any line gets emergency breaks", {text("abcd")}, "[a]|800[b]|800[c]|800[d]", 25},
      {"a break before it is not doubled", {text("\u4E2Dabc")}, "[\u4E2D]|0[a]|800[b]|800[c]", 25},
      {"its kerning counts against the line", {text("AV")}, "[AV]", 18},
      {"one pixel less and it breaks", {text("AV")}, "[A]|800[V]", 17},
      {"no break before a combining mark", {text("ab\u0301c")}, "[a]|800[b\u0301]|800[c]", 20},
      {"a character and its mark wider than any line are left out", {text("ab\u0301c")}, "[a]|800|800[c]", 19},
      {"characters of several bytes before a word's break",
       {text("d\u00E9j\u00E0 vu\u2014\u00E7a l\u00E0/ici")},
       "[d\u00E9j\u00E0] [vu\u2014]|0[\u00E7a] [l\u00E0/]|100[ici]"},
      {"and before a segment of another style",
       {text("na\u00EF", style_bits::kItalic), text("ve\u2014x \u00E9t\u00E9")},
       "[na\u00EF][ve\u2014]|0[x] [\u00E9t\u00E9]"},
      {"only spaces", {text("   ")}, ""},
      {"a note reference hugs its word", {text("word "), text("1", style_bits::kSuperscript, 7)}, "[word][1]"},
      {"one of bare marks keeps its space, which is all they stand on",
       {text("word\u0301 "), text("\u0301\u0301", style_bits::kSuperscript, 7)},
       "[word\u0301] [\u0301\u0301]"},
      {"one opening with marks, which join the word before, keeps the spaces between its own words",
       {text("1.\u2002"), text("\u0301\u0301 a", style_bits::kSuperscript, 7)},
       "[1.\u2002\u0301\u0301] [a]"},
      {"other superscripts keep their space", {text("word "), text("2", style_bits::kSuperscript, 3)}, "[word] [2]"},
      {"a note reference of several words keeps its own spaces",
       {text("Text "), text("see the note", style_bits::kSuperscript, 7), text(" and on")},
       "[Text][see] [the] [note] [and] [on]"},
      {"two spaces in a note reference are one", {text("Text "), text("a  b", style_bits::kSuperscript, 7)}, "[Text][a] [b]"},
  };
  for (const Case& c : cases) EXPECT_EQ(sketch(setup.pieces(c.runs, 0, c.narrowest)), c.expected) << c.name;
}

TEST(WordBoxes, LigaturesKerningAndOffsets) {
  const FontSet set = fixtures::testFontSet();
  struct Case {
    const char* name;
    std::string source;
    std::uint8_t slot;
    std::string display;
    std::int32_t width;
    std::uint32_t end;
  };
  // The end counts characters of the book, not glyphs: "office" is drawn with four glyphs but ends
  // at 6. Widths follow the glyphs, 42 there, and "AVTo" loses 2 between A and V and 1 between T
  // and o, which leaves 37.
  const Case cases[] = {
      {"office takes ffi", "office", 0, "o\uFB03ce", 10 + 12 + 10 + 10, 6},
      {"ffl is one glyph", "ffl", 0, "\uFB04", 12, 3},
      {"a slot without ligatures keeps the letters", "fi", 4, "fi", 10, 2},
      {"kerning counts in the width", "AVTo", 0, "AVTo", 40 - 2 - 1, 4},
  };
  for (const Case& c : cases) {
    const WordBox box = measureWord(set, c.source, c.slot, 0, std::nullopt, 0);
    EXPECT_EQ(box.text, c.display) << c.name;
    EXPECT_EQ(box.width, c.width) << c.name;
    EXPECT_EQ(box.end, c.end) << c.name;
  }
  // Ignorable characters without glyph stay in the book's offsets but take no glyph or width.
  for (const char* invisible : {"\u2060", "\uFEFF", "\u200D", "\u200C", "\u034F", "\uFE0F", "\u200F", "\u2066"}) {
    // The character goes between V and T, a pair without kerning, so A-V and T-o stay adjacent and
    // the width can match the plain word's. U+2060 takes three bytes in UTF-8, yet the end moves
    // only from 4 to 5.
    const WordBox box = measureWord(set, std::string("AV") + invisible + "To", 0, 0, std::nullopt, 0);
    EXPECT_EQ(box.text, "AVTo") << invisible;
    EXPECT_EQ(box.end, 5u) << invisible;
    EXPECT_EQ(box.width, measureWord(set, "AVTo", 0, 0, std::nullopt, 0).width) << invisible;
  }
  const WordBox kerned = measureWord(set, "AVTo", 0, 0, std::nullopt, 0);
  // Each pair holds the place of the second glyph and the pen move before it: V at 1, o at 3.
  EXPECT_EQ(kerned.kerning, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, -2}, {3, -1}}));
}

TEST(WordBoxes, HangingPunctuation) {
  const FontSet set = fixtures::testFontSet();
  const Font& font = set.fonts[0];
  // Hangs are shares of a glyph's width cut to whole pixels: 8 * 70 / 100 is 5. Behind a closing
  // quote the stop still adds a little, 4 * 100 / 300 = 1, so that ending hangs by 6.
  EXPECT_EQ(startHang(font, "\u201CWell"), 8 * 70 / 100);
  EXPECT_EQ(startHang(font, "Well"), 0);
  EXPECT_EQ(endHang(font, "end,"), 4);
  EXPECT_EQ(endHang(font, "end.\u201D"), 8 * 70 / 100 + 4 * 100 / 300);  // a third of the stop's own hang
  EXPECT_EQ(endHang(font, "why?"), 10 * 20 / 100);
  EXPECT_EQ(endHang(font, "end"), 0);
}

TEST(WordBoxes, SmallCapitalsAndSuperscripts) {
  Paragraphs setup;
  const auto pieces = setup.pieces({text("Hello", style_bits::kSmallCaps)}, 2);
  // The change of case splits the word into two boxes with no break between them. The second draws
  // capitals but keeps the book's letters in its source, and its offsets go on counting from the
  // start of the word.
  ASSERT_EQ(pieces.size(), 2u);
  const auto& capital = std::get<WordBox>(pieces[0]);
  const auto& rest = std::get<WordBox>(pieces[1]);
  EXPECT_EQ(capital.text, "H");
  EXPECT_EQ(capital.slot, 8);
  EXPECT_EQ(rest.text, "ELLO");
  EXPECT_EQ(rest.source, "ello");
  EXPECT_EQ(rest.slot, 42);
  EXPECT_EQ((std::pair{rest.start, rest.end}), (std::pair{1u, 5u}));

  const auto raised = setup.pieces({text("x"), text("2", style_bits::kSuperscript)});
  const auto& superscript = std::get<WordBox>(raised[1]);
  EXPECT_EQ(superscript.slot, 40);
  // Positive shifts raise and negative ones lower: 6 here, -3 for the subscript below.
  EXPECT_EQ(superscript.shift, 14 - 8);  // capital tops aligned
  const auto lowered = setup.pieces({text("x"), text("2", style_bits::kSubscript)});
  EXPECT_EQ(std::get<WordBox>(lowered[1]).shift, -3);
  // A raised word too wide for any line, cut at its soft hyphens: its hyphen is set in its
  // size, not the text's.
  const auto cut = setup.pieces(
      {text("x "), text("Kraft\u00ADfahr\u00ADzeug\u00ADhaft\u00ADpflicht x", style_bits::kSuperscript)}, 0, 40, true);
  const auto hyphen = std::find_if(cut.begin(), cut.end(), [](const Piece& p) {
    return std::holds_alternative<DiscretionaryHyphen>(p);
  });
  ASSERT_NE(hyphen, cut.end());
  EXPECT_EQ(std::get<DiscretionaryHyphen>(*hyphen).slot, 40);
}

TEST(WordBoxes, AWordOf128BytesGetsEmergencyBreaksHoweverWide) {
  Paragraphs setup;
  auto breaks = [&](std::size_t letters, const char* letter) {
    std::string word;
    for (std::size_t i = 0; i < letters; ++i) word += letter;
    // A line of 1 << 20 pixels holds each of these words, so width cannot be what calls for the
    // breaks. A word of n characters cut at every gap has n - 1 penalties, 127 for 128 letters.
    const auto pieces = setup.pieces({text(word)}, 0, 1 << 20);
    return std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return std::holds_alternative<Penalty>(p); });
  };
  EXPECT_EQ(breaks(127, "a"), 0);
  EXPECT_EQ(breaks(128, "a"), 127);
  EXPECT_EQ(breaks(63, "\u00E9"), 0);   // 126 bytes
  EXPECT_EQ(breaks(64, "\u00E9"), 63);  // 128 bytes
  EXPECT_EQ(breaks(42, "\u20AC"), 0);   // 126 bytes: three each
  EXPECT_EQ(breaks(43, "\u20AC"), 42);  // 129
}

TEST(WordBoxes, AWordWiderThanAnyLineIsHeldInPiecesThatDontGrowWithIt) {
  Paragraphs setup;
  struct Case {
    const char* name;
    const char* unit;  // repeated into the word
    std::uint8_t style = 0;
    // Fixes the expected number of pieces; marks and subjoined letters belong to the cluster of
    // the letter before them.
    std::size_t clustersPerUnit = 1;
    bool hyphenate = false;  // the patterns' points, woken in a word no line holds, cut it too
  };
  const Case cases[] = {
      {"letters", "ab", 0, 2},
      {"an address", "x/y.z?w", 0, 7},
      {"letters with marks", "e\u0301a\u0300", 0, 2},
      {"small capitals", "aB", style_bits::kSmallCaps, 2},
      {"Tibetan stacks", "\u0F40\u0FB2", 0, 1},
      {"letters cut at pattern points", "hyphenation", 0, 11, true},
      {"a capitalised word cut at pattern points", "Hyphenation", 0, 11, true},
  };
  for (const Case& c : cases) {
    std::size_t held = 0;
    for (const std::size_t count : {500, 50000}) {
      // With "ab", 500 units are 1000 clusters: 1000 boxes and 999 breaks, 1999 pieces.
      const std::size_t units = c.hyphenate ? count / 10 : count;  // of eleven letters
      std::string word;
      for (std::size_t i = 0; i < units; ++i) word += c.unit;
      TextStyle style;
      const ParagraphPieces pieces =
          paragraphPieces(setup.context, std::vector<book::Run>{text(word, c.style)}, "en", style, c.hyphenate, 100);
      // A box and a break for every cluster but the last, as ever.
      EXPECT_EQ(pieces.size(), 2 * units * c.clustersPerUnit - 1) << c.name;
      // The first length sets the figure, with zero for not yet set, and the word a hundred times
      // longer must match it.
      if (held == 0) held = pieces.held();
      EXPECT_EQ(pieces.held(), held) << c.name << " of " << units;
      EXPECT_LE(pieces.held(), 3u) << c.name;
      // These words are the last of their paragraph and one is capitalised, either of which keeps
      // a word that fits its line whole. Here no line holds them, so each unit must still bring at
      // least one hyphen.
      if (c.hyphenate) {
        const std::vector<Piece> all = pieces.spelledOut();
        const auto hyphens = std::count_if(all.begin(), all.end(),
                                           [](const Piece& p) { return std::holds_alternative<DiscretionaryHyphen>(p); });
        EXPECT_GE(hyphens, static_cast<std::ptrdiff_t>(units)) << c.name << " of " << units;
      }
    }
  }
}

TEST(WordBoxes, Hyphenation) {
  Paragraphs setup;
  struct Case {
    const char* name;
    std::string text;
    std::string language;
    std::string expected;
  };
  // Another word follows wherever the test is not about the last one, since a paragraph's last
  // word stays whole and would hide the rule being checked.
  const Case cases[] = {
      {"words break at their patterns", "hyphenation rules", "en", "[hy]-[phen]-[ation] [rules]"},
      {"the last word stays whole", "rules hyphenation", "en", "[rules] [hyphenation]"},
      {"a capitalised word stays whole", "Hyphenation rules", "en", "[Hyphenation] [rules]"},
      {"except in German", "Silbentrennung ist", "de", "[Sil]-[ben]-[tren]-[nung] [ist]"},
      {"after an apostrophe it stays whole", "l\u2019hyphenation x", "en", "[l\u2019hyphenation] [x]"},
      {"a language without patterns", "hyphenation rules", "xx", "[hyphenation] [rules]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sketch(setup.pieces({text(c.text)}, 0, 1000, true, c.language)), c.expected) << c.name;
  }
  // A word of an italic and a roman part is never hyphenated.
  EXPECT_EQ(sketch(setup.pieces({text("hyphen", style_bits::kItalic), text("ation x")}, 0, 1000, true)),
            "[hyphen][ation] [x]");
}

TEST(WordBoxes, OneAnalysisServesEverySize) {
  Paragraphs setup;
  ParagraphAnalysis analysis;
  analyseParagraph(analysis, std::vector<book::Run>{text("well-known a.b/cdefghijkl")}, "en", 0, false, nullptr);
  const auto sketchAt = [&](std::int32_t narrowest) {
    const std::string whole = sketch(paragraphPieces(setup.context, analysis, TextStyle{}, narrowest).spelledOut());
    // The sketch has one space, the one between the two words, so cutting there parts the compound
    // from the address, which keeps the space in front.
    const std::size_t space = whole.find(' ');
    return std::pair{whole.substr(0, space), whole.substr(space)};
  };
  const auto [narrowCompound, narrowAddress] = sketchAt(25);
  const auto [wideCompound, wideAddress] = sketchAt(1000);
  // Too narrow for the compound: emergency breaks everywhere but where its hyphen is cheaper.
  EXPECT_EQ(narrowCompound, "[w]|800[e]|800[l]|800[l]|800[-]|50![k]|800[n]|800[o]|800[w]|800[n]");
  EXPECT_EQ(wideCompound, "[well-]|50![known]");
  // An address has its own breaks at every width.
  EXPECT_EQ(narrowAddress, wideAddress);
}

// Line setting walks the pieces in order but steps back to a line's start: piece i is the same
// whichever piece was read before it, and what is told without making a box agrees with it.
TEST(WordBoxes, PiecesReadInAnyOrderAnswerAsSpeltOut) {
  Paragraphs setup;
  setup.context.fontSet = &fonts::fontSet();  // whose small capitals have a face of their own
  TextStyle style;
  const std::vector<book::Run> runs{text("a " + std::string(40, 'x') + "yz ok "),
                                    text(std::string(30, 'q') + "\u00E9f", style_bits::kItalic), text(" end "),
                                    // In small capitals each case sets in its own face.
                                    text(std::string(30, 's') + "Ab'1\"fz\u00E9\u00DFx", style_bits::kSmallCaps)};
  // At 50 pixels the words of 42, 32 and 40 characters are cut into clusters, which gives well
  // over 100 pieces more than are held.
  const ParagraphPieces pieces = paragraphPieces(setup.context, runs, "en", style, false, 50);
  ASSERT_GT(pieces.size(), pieces.held() + 100);  // the long words are held as runs
  const std::vector<Piece> inOrder = pieces.spelledOut();
  ASSERT_EQ(inOrder.size(), pieces.size());
  std::vector<std::size_t> order;
  for (std::size_t i = pieces.size(); i-- > 0;) order.push_back(i);                  // backwards
  // As i grows by 7, i / 2 goes 0, 3, 7, 10, so the reads step back by 3 and 4 in turn through the
  // later half. The index cannot wrap below zero because i / 2 stays under the size.
  for (std::size_t i = 0; i < pieces.size(); i += 7) order.push_back(pieces.size() - 1 - i / 2);  // jumping about
  Piece made;
  for (const std::size_t i : order) {
    EXPECT_EQ(sketch({pieces.at(i, made)}), sketch({inOrder[i]})) << "piece " << i;
    const auto* box = std::get_if<WordBox>(&inOrder[i]);
    EXPECT_EQ(pieces.isBox(i), box != nullptr) << "piece " << i;
    std::int32_t width = 0, startHang = 0, endHang = 0;
    // On false the outputs are not looked at. On true they must equal the figures of the box
    // spelled out, which the sketches above would not show, as they hold only text.
    if (pieces.plainCluster(i, width, startHang, endHang)) {
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(std::tuple(width, startHang, endHang), std::tuple(box->width, box->startHang, box->endHang)) << i;
    }
    char letter = 0;
    std::uint32_t start = 0;
    // A true answer promises that one byte is all there is to the box, so its source and kerning
    // must be empty. A box like "ELLO" above, with a source of its own, may not answer.
    if (pieces.asciiCluster(i, letter, start)) {
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(std::string(1, letter), box->text) << "piece " << i;
      EXPECT_TRUE(box->source.empty() && box->kerning.empty()) << "piece " << i;
      EXPECT_EQ(start, box->start) << "piece " << i;
    }
  }
}

TEST(WordBoxes, CorrectionRestoresTheLigatureAcrossAHyphenPoint) {
  Paragraphs setup;
  const auto pieces = setup.pieces({text("office x")}, 0, 1000, true);
  // The point falls between the two f's, so each side is measured alone and the second takes the
  // fi glyph. Asserting the sketch first ensures that piece 1 is a hyphen, since std::get throws
  // on any other kind.
  ASSERT_EQ(sketch(pieces), "[of]-[\uFB01ce] [x]");
  // "of" (15) and "\uFB01ce" (32) joined again are "o\uFB03ce" (42).
  EXPECT_EQ(std::get<DiscretionaryHyphen>(pieces[1]).correction, 42 - 15 - 32);
}

TEST(WordBoxes, CorrectionsAlongAChainOfHyphenPoints) {
  struct Case {
    const char* words;
    const char* expected;
    std::vector<std::int32_t> corrections;
  };
  // In "inefficiently" the second hyphen stands between "ef", 10 + 5, and the fi glyph, 12. Joined
  // they are e and the ffi glyph, 10 + 12, so the correction is 22 - 15 - 12 = -5.
  const Case cases[] = {
      // Plain joins need none, the kerned "T"+"o" neither; "f"+"\uFB01" joined again as
      // "\uFB03" is measured on the whole chain, kern included.
      {"uniTomoffice x", "[uniT]-[o]-[mof]-[\uFB01ce] [x]", {0, 0, -5}},
      {"inefficiently x", "[in]-[ef]-[\uFB01]-[ciently] [x]", {0, -5, 0}},
  };
  for (const Case& c : cases) {
    Paragraphs setup;
    const auto pieces = setup.pieces({text(c.words)}, 0, 1000, true);
    EXPECT_EQ(sketch(pieces), c.expected) << c.words;
    std::vector<std::int32_t> corrections;
    for (const Piece& piece : pieces) {
      if (const auto* hyphen = std::get_if<DiscretionaryHyphen>(&piece)) corrections.push_back(hyphen->correction);
    }
    EXPECT_EQ(corrections, c.corrections) << c.words;
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
