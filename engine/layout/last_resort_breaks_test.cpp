// Stretches with no break point that are wider than the line, made of pieces each narrower
// than it: every word is set on the page, broken as a last resort only where no allowed
// break fits the line.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/api/vesk_engine.h"
#include "engine/layout/font_set.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/page_flow.h"
#include "engine/layout/paragraph_setter.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::lineTexts;
using fixtures::text;

struct LastResortSetter {
  FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  LastResortSetter() { context.fontSet = &set; }
  std::vector<SetLine> operator()(const std::vector<book::Run>& runs, std::int32_t width, std::uint8_t alignment,
                                  std::string_view language = "en", std::int32_t firstWidth = 0) {
    const ParagraphShape shape{0, firstWidth > 0 ? firstWidth : width, 0, width, alignment, false};
    return setParagraph(context, runs, language, TextStyle{}, shape);
  }
};

// Every glyph's ink lies within [0, width], on the first line within [0, firstWidth] when given.
void expectInside(const FontSet& set, const std::vector<SetLine>& lines, std::int32_t width, const std::string& where,
                  std::int32_t firstWidth = 0) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    for (const InkBox& box : fonts::lineInkBoxes(set, lines[n])) {
      EXPECT_GE(box.x0, 0) << where << ", line " << n;
      EXPECT_LE(box.x1, n == 0 && firstWidth > 0 ? firstWidth : width) << where << ", line " << n;
    }
  }
}

std::string lettersOfLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) {
    for (const char c : line) {
      if (c != ' ') all += c;
    }
  }
  return all;
}

std::string joinedRepeats(std::string_view piece, int count, std::string_view between) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(i == 0 ? "" : between) + std::string(piece);
  return out;
}

TEST(LastResortBreaks, ABreaklessStretchOfNarrowPiecesStaysOnThePage) {
  struct Case {
    std::string name;
    std::vector<book::Run> runs;
    std::string letters;  // every character but spaces, in order
  };
  const std::uint8_t bold = style_bits::kBold, italic = style_bits::kItalic;
  std::vector<book::Run> styled;
  std::string styledLetters;
  for (int i = 0; i < 60; ++i) {
    const std::string piece = std::string(8, static_cast<char>('a' + i % 26));
    styled.push_back(text(piece, i % 2 == 0 ? bold : italic));
    styledLetters += piece;
  }
  const std::string words = joinedRepeats("quick", 40, "\u00A0");
  std::string wordLetters;
  for (int i = 0; i < 40; ++i) wordLetters += "quick";
  const Case cases[] = {
      {"words joined by no-break spaces", {text(words)}, wordLetters},
      {"a word of alternating bold and italic pieces", styled, styledLetters},
      {"no-break spaces after ordinary words", {text("see " + words + " end")}, "see" + wordLetters + "end"},
      {"a short no-break chain after a word cut between clusters",
       {text(std::string(75, 'S') + "\u00A0fox\u00A0fox\u00A0fox end")},
       std::string(75, 'S') + "foxfoxfoxend"},
      {"the same in small capitals",
       {text("Ov" + std::string(73, 'r') + "\u00A0fox\u00A0Fox\u00A0fox end", style_bits::kSmallCaps)},
       "OV" + std::string(73, 'R') + "FOXFOXFOXEND"},  // set in capitals
      // Code and marked addresses don't break after a tsheg: their syllables once each fitted
      // the line, so the stretch got no breaks and ran past it.
      {"Tibetan syllables in code after a slash",
       {text("i1/" + joinedRepeats("\u0F40\u0F41\u0F42\u0F0B", 30, ""), style_bits::kMonospaced)},
       "i1/" + joinedRepeats("\u0F40\u0F41\u0F42\u0F0B", 30, "")},
      {"Tibetan syllables in an address broken at zero-width spaces",
       {text("www.example.org/\u200B" + joinedRepeats("\u0F40\u0F41\u0F42\u0F0B", 30, ""))},
       "www.example.org/" + joinedRepeats("\u0F40\u0F41\u0F42\u0F0B", 30, "")},
      // Marks that close an address stay with it; a run of them too long for that breaks as
      // the address does.
      {"a word ending in a long run of slashes", {text("see unreasonably" + std::string(65, '/') + " ]long end")},
       "seeunreasonably" + std::string(65, '/') + "]longend"},
      {"an address closed by a long run of marks", {text("see unreasonably/" + std::string(65, ')') + " ]long end")},
       "seeunreasonably/" + std::string(65, ')') + "]longend"},
      {"the same raised", {text("see"), text("unreasonably" + std::string(65, '/'), style_bits::kSuperscript),
                           text(" ]long end")},
       "seeunreasonably" + std::string(65, '/') + "]longend"},
      {"pieces of two styles each wider than the line",
       {text(std::string(39, 'a') + "i"), text(std::string(45, 'b'), italic), text(" end")},
       std::string(39, 'a') + "i" + std::string(45, 'b') + "end"},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      // A first line wider than the rest, as verse hangs its lines, once carried the stretch
      // it ended before onto the narrower line after it, cut where it fitted the wider one.
      for (const std::int32_t firstWidth : {200, 300}) {
        LastResortSetter set;
        const std::string where = c.name + (alignment == 0 ? ", justified" : ", flush start") +
                                  (firstWidth == 200 ? "" : ", a wider first line");
        const auto lines = set(c.runs, 200, alignment, "en", firstWidth);
        EXPECT_GT(lines.size(), firstWidth == 200 ? 4u : 3u) << where;
        expectInside(set.set, lines, 200, where, firstWidth);
        EXPECT_EQ(lettersOfLines(lineTexts(lines)), c.letters) << where;
      }
    }
  }
}

TEST(LastResortBreaks, NoBreakSpacesBreakBeforeClusters) {
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    LastResortSetter set;
    // Each word is 50 wide, a space 6: three words and two spaces (162) fit a line of 170.
    const auto lines = lineTexts(set({text(joinedRepeats("aaaaa", 12, "\u00A0"))}, 170, alignment));
    EXPECT_EQ(lines, std::vector<std::string>(4, "aaaaa aaaaa aaaaa")) << int{alignment};
  }
}

TEST(LastResortBreaks, AreTakenOnlyWhereNoAllowedBreakFitsTheLine) {
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    LastResortSetter set;
    // "wordwordwordword" (160) is wider than a line of 150: it starts a line of its own and
    // is cut there, not on the line that "see" ends.
    const auto lines = lineTexts(set({text("see wordwordwordword now")}, 150, alignment));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "see") << int{alignment};
    EXPECT_EQ(lettersOfLines(lines), "seewordwordwordwordnow") << int{alignment};
    // A narrow first line doesn't cut the word on the wider line after it.
    const auto wider = lineTexts(set({text("see wordwordwordword now")}, 200, alignment, "en", 100));
    EXPECT_EQ(wider, (std::vector<std::string>{"see", "wordwordwordword now"})) << int{alignment};
  }
}

// A piece is cut, at its pattern points or between its clusters, only where no line it can
// start holds it: a narrower first line holds what opens the paragraph, a later one anything
// else. A capitalised word (its pattern points sleeping) and a no-break chain, each wider than
// the indented first line and no wider than the others.
TEST(LastResortBreaks, APieceALaterLineHoldsIsNotCutForTheFirstLine) {
  struct Case {
    const char* name;
    std::string paragraph;
    std::int32_t firstWidth, width;
    std::string whole;  // stands whole on a line of its own making, or opens it and is cut
    bool opens = false;
  };
  const Case cases[] = {
      // "Featherstonehaugh!" is 170 wide.
      {"a capitalised word", "Stanley Featherstonehaugh! He likes it.", 150, 200, "Featherstonehaugh!"},
      {"a no-break chain", "see (Theorem\u00A0SMZD) and more", 100, 150, "(Theorem SMZD)"},
      {"a capitalised word that opens the paragraph", "Featherstonehaugh! He likes it.", 150, 200,
       "Featherstonehaugh!", true},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      LastResortSetter set;
      set.context.hyphenate = true;
      const auto lines = set({text(c.paragraph)}, c.width, alignment, "en", c.firstWidth);
      const std::string where = std::string(c.name) + ", alignment " + std::to_string(alignment);
      expectInside(set.set, lines, c.width, where, c.firstWidth);
      const auto texts = lineTexts(lines);
      ASSERT_GE(texts.size(), 2u) << where;
      if (c.opens) {
        EXPECT_EQ(texts[0].back(), '-') << where;
        EXPECT_TRUE(c.whole.starts_with(texts[0].substr(0, texts[0].size() - 1))) << where << ": " << texts[0];
        continue;
      }
      for (const std::string& line : texts) EXPECT_NE(line.back(), '-') << where << ": " << line;
      EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                              [&](const std::string& line) { return line.find(c.whole) != std::string::npos; }))
          << where << ": " << ::testing::PrintToString(texts);
    }
  }
}

// A name too long for the line is cut before its last letter rather than start the next line
// with the punctuation after it: code's "Warning: Possible" and "delete(promise);" once left
// ":" and ";" alone at a line's start. A long run of such marks still breaks, within the measure.
TEST(LastResortBreaks, ALineDoesNotStartWithTheMarksThatCloseAName) {
  const std::string name = "MaxListenersExceededWarning";
  const struct {
    std::string name;
    std::vector<book::Run> runs;
    bool marksMayLead;
  } cases[] = {
      {"a colon", {text(name + ": Possible leak")}, false},
      {"a call's closing marks", {text("await delete(" + std::string(20, 'p') + ");")}, false},
      {"a full stop and a comma", {text(name + ".x" + name + ", next")}, false},
      {"marks of another style", {text(name + "(p", style_bits::kItalic), text(");"), text(" end")}, false},
      {"a long run of them", {text("mm" + std::string(40, ')') + " end")}, true},
  };
  for (const auto& c : cases) {
    std::string letters;
    for (const book::Run& run : c.runs) letters += std::get<book::run::Text>(run).text;
    std::erase(letters, ' ');
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 100; width <= 290; width += 3) {
        LastResortSetter set;
        const std::string where = c.name + ", alignment " + std::to_string(alignment) + ", width " + std::to_string(width);
        const auto lines = set(c.runs, width, alignment);
        expectInside(set.set, lines, width, where);
        const auto texts = lineTexts(lines);
        EXPECT_EQ(lettersOfLines(texts), letters) << where;
        for (std::size_t n = 1; n < texts.size() && !c.marksMayLead; ++n) {
          EXPECT_EQ(std::string_view(";:,).").find(texts[n].front()), std::string_view::npos) << where << ": " << texts[n];
        }
      }
    }
  }
}

// A colon kept with the letter before it needs room for both: under many marks each may fit a
// line alone and the two together not. The colon then starts a line, in one run or in a link's.
TEST(LastResortBreaks, MarksTooWideToStayWithTheClusterBeforeThemStartALine) {
  const auto grave = [](int n) {
    std::string marks;
    for (int i = 0; i < n; ++i) marks += "\u0300";
    return marks;
  };
  // Two colons under marks are one run of closing marks: kept with the letter, the three
  // clusters together are wider than the line, though each two of them fit.
  const std::string colons = ":" + grave(3) + ":" + grave(10);
  const struct {
    std::string name;
    std::vector<book::Run> runs;
  } cases[] = {
      {"one run", {text("e" + grave(12) + ":" + grave(12))}},
      {"the colon in a link", {text("See e"), text(grave(12) + ":" + grave(12), 0, 3), text(" end")}},
      {"the colon in italics", {text("e" + grave(12)), text(":" + grave(12) + ")", style_bits::kItalic)}},
      {"two colons", {text("e" + grave(6) + colons)}},
      {"two colons in a link", {text("e"), text(grave(6) + colons, 0, 3), text(" end")}},
  };
  for (const auto& c : cases) {
    std::string letters;
    for (const book::Run& run : c.runs) letters += std::get<book::run::Text>(run).text;
    std::erase(letters, ' ');
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      LastResortSetter set;
      const std::string where = c.name + ", alignment " + std::to_string(alignment);
      const auto lines = set(c.runs, 200, alignment);
      expectInside(set.set, lines, 200, where);
      EXPECT_EQ(lettersOfLines(lineTexts(lines)), letters) << where;
    }
  }
}

TEST(LastResortBreaks, CjkTextBreaksWhereUnicodeAllowsAcrossStyledSpans) {
  LastResortSetter set;
  // Ideographs in short spans of two styles; the test fonts draw each 10 wide without a glyph.
  std::vector<book::Run> runs;
  for (int i = 0; i < 30; ++i) {
    runs.push_back(text(i % 5 == 4 ? "\u6F22\u5B57\u3002" : "\u6F22\u5B57", static_cast<std::uint8_t>(i % 2 == 0 ? 0 : style_bits::kItalic)));
  }
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto lines = set(runs, 105, alignment, "ja");
    EXPECT_GT(lines.size(), 5u);
    expectInside(set.set, lines, 105, "CJK");
    for (const std::string& line : lineTexts(lines)) {
      EXPECT_NE(line.rfind("\u3002", 0), 0u) << "a line starts with a full stop: " << line;
    }
  }
}

// A word too wide for the line is cut between grapheme clusters only: never before a vowel
// sign, a virama or a mark, which would start a line alone.
TEST(LastResortBreaks, AWordIsCutOnlyBetweenGraphemeClusters) {
  LastResortSetter set;
  const std::string cases[] = {
      joinedRepeats("\u0905\u0928\u094D\u0924\u0930\u094D\u0930\u093E\u0937\u094D\u091F\u094D\u0930\u0940\u092F", 6, ""),
      joinedRepeats("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E44\u0E21\u0E48\u0E21\u0E35\u0E0A\u0E48\u0E2D\u0E07", 6, ""),
      joinedRepeats("\u0645\u064F\u0633\u0652\u062A\u064E\u0634\u0652\u0641\u064E\u0649", 8, ""),
  };
  for (const std::string& word : cases) {
    for (const std::uint8_t alignment : {0, 1}) {
      const auto lines = set({text(word)}, 105, alignment, "und");
      EXPECT_GT(lines.size(), 3u);
      expectInside(set.set, lines, 105, word);
      std::string joined;
      for (const std::string& line : lineTexts(lines)) {
        joined += line;
        // Kept whole while its first character is read: a temporary sub-string only aliases it.
        const icu::UnicodeString read = icu::UnicodeString::fromUTF8(line);
        const auto kind = u_getIntPropertyValue(read.char32At(0), UCHAR_GRAPHEME_CLUSTER_BREAK);
        EXPECT_TRUE(kind != U_GCB_EXTEND && kind != U_GCB_SPACING_MARK) << "a line starts inside a cluster: " << line;
      }
      EXPECT_EQ(joined, word);
    }
  }
}

// One paragraph of 5,000 characters joined by no-break spaces once made a page record too
// large for the pack; set in lines, the book prepares.
TEST(LastResortBreaks, ALongNoBreakParagraphDoesNotRefuseTheBook) {
  const std::string book = "<html><head><title>Joined</title></head><body><p>" + joinedRepeats("word", 1000, "&#160;") +
                           "</p></body></html>";
  const std::string name = "joined.html", options = "profile=x4";
  const std::int32_t status =
      vesk_engine_compile(reinterpret_cast<const std::uint8_t*>(book.data()), book.size(),
                          reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                          reinterpret_cast<const std::uint8_t*>(options.data()), options.size());
  EXPECT_EQ(status, VESK_ENGINE_DONE)
      << std::string(reinterpret_cast<const char*>(vesk_engine_result_data(VESK_ENGINE_SLOT_ERROR)),
                     vesk_engine_result_len(VESK_ENGINE_SLOT_ERROR));
}

// Ragged lines break at a hyphen only where no space fits; a word wider than the line whose
// hyphenation points part it into pieces each narrower than the line once ran off the page there.
TEST(LastResortBreaks, AWordWiderThanTheLineBreaksAtItsHyphensOnRaggedLines) {
  const std::string word = "de" + std::string(37, 'm') + "ar";
  for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
    LastResortSetter set;
    set.context.hyphenate = true;
    const auto lines = set({text("Is it a mendicant, " + word + " father?")}, 200, alignment);
    expectInside(set.set, lines, 200, "alignment " + std::to_string(alignment));
    const auto texts = lineTexts(lines);
    ASSERT_GE(texts.size(), 4u) << int{alignment};
    EXPECT_EQ(texts[0], "Is it a mendicant,") << int{alignment};
    EXPECT_EQ(texts[1].back(), '-') << int{alignment};
  }
}

// Hyphenation points in a word wider than the line or in words joined by no-break spaces: the
// breaker may refuse a hyphen (a pass without them, or a full run of hyphenated lines), or a
// hyphen may not fit where the letters before it do; the line must then end within the measure,
// not at a hyphen or space past it. Every width of a range, as the faults showed at a few.
TEST(LastResortBreaks, HyphenatedStretchesStayWithinTheMeasure) {
  const std::string paragraphs[] = {
      joinedRepeats("antidisestablishmentarianism", 3, "") + "antidisestablishmentmall end of it all.",
      "See " + joinedRepeats("antidisestablishmentarianism", 4, "\u00A0") + " end of it all.",
      // Hyphens between every two letters, so that runs of hyphenated lines fill up.
      std::string(40, 'm') + ">antidisestablishmentarianism end.",
      // One hyphen, far in: where the letters before it fit a line and the hyphen doesn't.
      std::string(30, '0') + ">andia end.",
      // The same at the end of short words joined by no-break spaces.
      joinedRepeats("word", 3, "\u00A0") + ">andia end.",
  };
  for (const std::string& paragraph : paragraphs) {
    std::string expected;
    for (const char c : paragraph) {
      if (c != ' ' && c != '\xC2' && c != '\xA0') expected += c;
    }
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (std::int32_t width = 120; width <= 330; ++width) {
        LastResortSetter set;
        set.context.hyphenate = true;
        const auto lines = set({text(paragraph)}, width, alignment, "en", width - 25);
        const std::string where = paragraph.substr(0, 12) + ", alignment " + std::to_string(alignment) + ", width " +
                                  std::to_string(width);
        expectInside(set.set, lines, width, where, width - 25);
        std::string letters;
        for (const std::string& line : lineTexts(lines)) {
          for (const char c : line) {
            if (c != ' ' && c != '-') letters += c;
          }
        }
        EXPECT_EQ(letters, expected) << where;
      }
    }
  }
}

// A cluster is never cut: one narrower than the line takes a line of its own rather than widen
// a line of other words by what they need; one wider than the line can't be set within it, and
// is left out.
TEST(LastResortBreaks, AClusterWiderThanTheLineIsLeftOut) {
  for (const int marks : {22, 30}) {  // without a glyph, each 10 wide like the letter under them
    const std::string piled = "a" + joinedRepeats("\u0300", marks, "");
    const bool fits = 10 * (marks + 1) <= 250;
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      LastResortSetter set;
      const std::string where = std::to_string(marks) + " marks, alignment " + std::to_string(alignment);
      const auto lines = set({text("A pile of marks, and one " + piled + " under many.")}, 250, alignment);
      expectInside(set.set, lines, 250, where);
      const auto texts = lineTexts(lines);
      EXPECT_EQ(lettersOfLines(texts), "Apileofmarks,andone" + (fits ? piled : "") + "undermany.") << where;
      if (fits) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), piled), texts.end()) << where << ": a line of its own";
      }
    }
  }
}


// Code no line holds, cut between letters before its end: the next line opens with at least
// two of the word's clusters, never one letter torn from it ("…isb" / "n responsibility").
TEST(LastResortBreaks, ACutLeavesNoLetterAloneToOpenTheNextLine) {
  const FontSet& set = fonts::fontSet();
  ParagraphContext context;
  context.fontSet = &set;
  const struct {
    const char* lead;
    const char* code;
  } shapes[] = {
      {"The ", "DataSourceFactory.getInstance(ConnectionPoolManager)isbn"},
      {"It takes the ", "org.example.persistence.pool.(ConnectionPoolManager)isbn"},
      {"We found that the lookup ", "getConnectionPoolManagerRegistryFactoryInstance"},
      {"", "AbstractSingletonProxyFactoryBeanDefinitionRegistry"},
  };
  for (const auto& shape : shapes) {
    const std::vector<book::Run> runs{text(shape.lead), text(shape.code, style_bits::kMonospaced),
                                      text(" responsibility for the pool.")};
    for (const bool hyphenate : {true, false}) {
      context.hyphenate = hyphenate;
      for (std::uint8_t step = 1; step <= 4; ++step) {
        TextStyle style;
        style.step = step;
        for (std::int32_t width = 150; width <= 520; ++width) {
          for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
            const std::vector<SetLine> lines =
                setParagraph(context, runs, "en", style, ParagraphShape{0, width, 0, width, alignment, true});
            const std::vector<std::string> texts = lineTexts(lines);
            for (std::size_t l = 1; l < lines.size(); ++l) {
              if (lines[l].start != lines[l - 1].end || lines[l - 1].hyphenated) continue;  // not cut inside a word
              EXPECT_NE(texts[l].find(' '), 1u) << shape.code << ", step " << int{step} << ", width " << width
                                                << ", alignment " << int{alignment} << ": \"" << texts[l - 1]
                                                << "\" / \"" << texts[l] << "\"";
            }
          }
        }
      }
    }
  }
}

// Code no line holds is cut at a mark before any cut between letters: after ">", "=", "/",
// ",", before "<" and "(". Markup stood cut inside its words ("\"sidebartext2\">Anoth" /
// "er phrase", "<summary>Summar" / "y</summary>") though its marks offered a cut, and an
// escape was split after its backslash ("rstrip(\"\\" / "n\")") beside a cut before ".split".
TEST(LastResortBreaks, CodeIsCutAtItsMarksBeforeBetweenLetters) {
  const char* const codeLines[] = {
      "<p id=\"sidebartext2\">Another phrase in the sidebar</p>",
      "<summary>Summary</summary><details>Description</details>",
      "<a href=\"section004.xhtml#s190-2\">II. Friendship</a>",
      "yield line.rstrip(\"\\n\").split(\",\",maxsplit)",
      "values=[alpha,bravo,charlie,delta,echo,foxtrot]",
  };
  const auto wordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (const char* code : codeLines) {
    for (std::int32_t width = 140; width <= 320; width += 3) {
      LastResortSetter set;
      const auto lines = set({text(code, style_bits::kMonospaced)}, width, 1);
      const auto texts = lineTexts(lines);
      const std::string where = std::string(code) + ", width " + std::to_string(width);
      std::string joined;
      for (std::size_t n = 0; n < texts.size(); ++n) joined += (n == 0 ? "" : " / ") + texts[n];
      for (std::size_t n = 1; n < texts.size(); ++n) {
        // Only cuts inside a word: a line that ends at a space isn't one.
        if (lines[n].start != lines[n - 1].end || texts[n - 1].empty() || texts[n].empty()) continue;
        const char before = texts[n - 1].back(), after = texts[n].front();
        EXPECT_FALSE(wordCharacter(before) && wordCharacter(after)) << where << ": " << joined;
        EXPECT_NE(before, '\\') << where << ": " << joined;
      }
    }
  }
}

// A word ending in a cluster nearly a line wide (a letter under many marks) is cut before that
// cluster alone: "padd" / "í̀…", never "pad" / "d" / "í̀…", whose lone "d" could have stayed
// with its word; and nothing stands past the line.
TEST(LastResortBreaks, AWideLastClusterTakesNoLetterOfItsWordAlong) {
  FontSet own = fixtures::testFontSet();
  for (const FontSet* set : {static_cast<const FontSet*>(&own), &fonts::fontSet()}) {
    ParagraphContext context;
    context.fontSet = set;
    for (int marks = 4; marks <= 30; marks += 2) {
      const std::string piled = "\u00ED" + joinedRepeats("\u0300", marks, "");
      for (const char* tail : {"", "\u2026", "."}) {
        for (const std::uint8_t style : {std::uint8_t{0}, style_bits::kMonospaced}) {
          const std::vector<book::Run> runs{text("A word padd" + piled + tail + " here.", style)};
          for (std::int32_t width = 100; width <= 300; width += 5) {
            for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
              const auto lines =
                  setParagraph(context, runs, "en", TextStyle{}, ParagraphShape{0, width, 0, width, alignment, false});
              const std::string where = std::to_string(marks) + " marks, tail \"" + tail + "\", style " +
                                        std::to_string(style) + ", width " + std::to_string(width) +
                                        ", alignment " + std::to_string(alignment);
              expectInside(*set, lines, width, where);
              const auto texts = lineTexts(lines);
              std::string joined;
              for (const std::string& t : texts) joined += " / " + t;
              // A cluster wider than the line is left out, as ever; nothing else is.
              const std::string letters = lettersOfLines(texts);
              EXPECT_TRUE(letters == "Awordpadd" + piled + tail + "here." || letters == "Awordpadd" + std::string(tail) + "here.")
                  << where << joined;
              for (const std::string& t : texts) EXPECT_NE(t.size(), 1u) << where << joined;
            }
          }
        }
      }
    }
  }
}

// A line of code wrapped at its word spaces leaves no letter alone as its last part where the
// word before it goes along ("bass that was shaped like" / "a"), on ragged and justified lines.
TEST(LastResortBreaks, AWrappedLineOfCodeEndsInNoLoneLetter) {
  const FontSet& set = fonts::fontSet();
  ParagraphContext context;
  context.fontSet = &set;
  TextStyle style;
  style.styleBits = style_bits::kMonospaced;
  const auto code = [](std::string line) { return text(std::move(line), style_bits::kMonospaced); };
  const std::vector<book::Run> runs{code("    whale:"), fixtures::lineBreak(),
                                    code("\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0bass that was shaped like a"),
                                    fixtures::lineBreak(), code("  if x: return b"), fixtures::lineBreak(), code("q")};
  for (std::int32_t width = 100; width <= 400; ++width) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      const auto lines = setParagraph(context, runs, "en", style, ParagraphShape{0, width, 0, width, alignment, false});
      const std::string where = "width " + std::to_string(width) + ", alignment " + std::to_string(alignment);
      expectInside(set, lines, width, where);
      const auto texts = lineTexts(lines);
      std::string joined;
      for (const std::string& t : texts) joined += " / " + t;
      EXPECT_EQ(lettersOfLines(texts), "whale:bassthatwasshapedlikeaifx:returnbq") << where;
      // Only the code line that is one letter stands as one.
      for (std::size_t n = 0; n + 1 < texts.size(); ++n) {
        const std::size_t first = texts[n].find_first_not_of(' ');
        EXPECT_FALSE(first != std::string::npos && texts[n].size() - first == 1) << where << joined;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine::typeset
