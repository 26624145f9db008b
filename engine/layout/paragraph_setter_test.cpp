#include "engine/layout/paragraph_setter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/page_flow.h"

namespace vesk::engine::typeset {
namespace {

using fixtures::text;

struct Setter {
  FontSet set = fixtures::testFontSet();
  ParagraphContext context;
  Setter() {
    context.fontSet = &set;
    context.document = 2;
    context.block = 9;
  }
  std::vector<SetLine> operator()(std::vector<book::Run> runs, std::int32_t width, std::uint8_t alignment = 0,
                                  bool hang = false, std::int32_t firstOffset = 0) {
    ParagraphShape shape{firstOffset, width - firstOffset, 0, width, alignment, hang};
    return setParagraph(context, runs, "en", TextStyle{}, shape);
  }
};

std::vector<std::string> texts(const SetLine& line) {
  std::vector<std::string> out;
  for (const TextRun& run : line.runs) out.push_back(run.text);
  return out;
}

TEST(ParagraphSetter, JustifiesWithEvenlySpreadSlack) {
  Setter set;
  // "aa aa aa aa" is 98 wide: slack 7 over 3 spaces gives 3, 2, 2.
  const auto lines = set({text("aa aa aa aa aaaaaa aa")}, 105);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].runs.size(), 1u);
  EXPECT_EQ(lines[0].runs[0].text, "aa aa aa aa");
  EXPECT_EQ(lines[0].runs[0].spaceAdvance, 8);
  EXPECT_EQ(lines[0].runs[0].wideSpaces, 1);
  EXPECT_EQ(lines[0].start, makeTextPosition(2, 9, 0));
  EXPECT_EQ(lines[0].end, makeTextPosition(2, 9, 11));
  // The last line fits and keeps its natural spaces.
  EXPECT_EQ(lines[1].runs[0].text, "aaaaaa aa");
  EXPECT_EQ(lines[1].runs[0].spaceAdvance, 6);
  EXPECT_EQ(lines[1].runs[0].wideSpaces, 0);
  EXPECT_EQ((std::pair{lines[1].ascent, lines[1].descent}), (std::pair{15, 5}));
}

// A justified line shrinks each space by at most a third of itself: where a line mixes type
// sizes (a list marker's space before raised text, say), the smaller spaces give up only their
// own share and the larger ones the rest.
TEST(ParagraphSetter, ShrinkingTakesFromEachSpaceNoMoreThanItsShare) {
  struct Case {
    std::int32_t width;
    std::int32_t raisedAt;      // where the raised run starts: after "aa" and the body space
    std::int32_t raisedSpaces;  // the raised run's space advance (4 natural, a pixel its share)
  };
  // "aa" and a body space (6, its share 2), then "bb bb bb bb" raised (spaces of 4): 118 wide.
  const Case cases[] = {
      {113, 24, 3},  // shrinking by 5: the raised spaces give 1 each, the body space 2
      {114, 25, 3},  // by 4: all give 1
      {115, 26, 3},  // by 3: the first space gives nothing
  };
  for (const Case& c : cases) {
    Setter set;
    const auto lines = set({text("aa "), text("bb bb bb bb", book::Style::Superscript), text(" aaaaaaaaaa")}, c.width);
    ASSERT_EQ(lines.size(), 2u) << c.width;
    ASSERT_EQ(texts(lines[0]), (std::vector<std::string>{"aa", "bb bb bb bb"})) << c.width;
    const TextRun& raised = lines[0].runs[1];
    EXPECT_EQ(raised.x, c.raisedAt) << c.width;
    EXPECT_EQ(raised.spaceAdvance, c.raisedSpaces) << c.width;
    EXPECT_EQ(raised.wideSpaces, 0) << c.width;
  }
}

// A narrow no-break space (before ? ! ; : in French) and a figure space keep their own widths
// on a justified line, draw nothing, and part their words only as a last resort.
TEST(ParagraphSetter, NarrowAndFigureSpacesKeepTheirOwnWidths) {
  Setter set;
  struct Case {
    const char* name;
    std::string space;
    std::int32_t width;  // the fixture has no glyph for either: a thin space's half, a digit's
  };
  const Case cases[] = {{"narrow no-break space", "\u202F", 3}, {"figure space", "\u2007", 10}};
  for (const Case& c : cases) {
    for (const std::uint8_t alignment : {0, 1}) {
      const auto lines = set({text("Quoi" + c.space + "? aa aa aa aa aaaaaaaaa")}, 105, alignment);
      ASSERT_GE(lines.size(), 2u) << c.name;
      std::string drawn;
      for (const TextRun& run : lines[0].runs) drawn += run.text;
      EXPECT_EQ(drawn.find(c.space), std::string::npos) << c.name;
      EXPECT_EQ(drawn.substr(0, 7), "Quoi? a") << c.name;
      // Q u o i ? — the question mark stands the space's own width after the i, however
      // the line's word spaces are stretched.
      const std::vector<InkBox> ink = fonts::lineInkBoxes(set.set, lines[0]);
      ASSERT_GE(ink.size(), 6u) << c.name;
      EXPECT_EQ(ink[4].x0 - ink[3].x0, 5 + c.width) << c.name << ", alignment " << int{alignment};
      EXPECT_GT(ink[5].x0 - ink[4].x0, 10) << c.name;
    }
    // Joined words wider than the line part at the space, not between letters.
    const auto parted = set({text("aaaaaa" + c.space + "bbbbbb")}, 100, 1);
    ASSERT_EQ(parted.size(), 2u) << c.name;
    EXPECT_EQ(texts(parted[0]), std::vector<std::string>{"aaaaaa"}) << c.name;
    EXPECT_EQ(texts(parted[1]), std::vector<std::string>{"bbbbbb"}) << c.name;
  }
}

TEST(ParagraphSetter, HyphenPointsNotTakenJoinTheirStretchesAgain) {
  Setter set;
  set.context.hyphenate = true;
  struct Case {
    const char* name;
    std::vector<book::Run> runs;
    std::string line;
  };
  const Case cases[] = {
      {"plain letters", {text("hyphenation rules")}, "hyphenation rules"},
      {"a ligature across a hyphen point forms again", {text("office rules")}, "o\uFB03ce rules"},
      {"small capitals stay as set", {text("hyphenation", style_bits::kSmallCaps), text(" rules")}, "HYPHENATION"},
  };
  for (const Case& c : cases) {
    const auto lines = set(c.runs, 1000, 1);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].runs.front().text, c.line) << c.name;
  }
}

TEST(ParagraphSetter, AlignsAndHangs) {
  Setter set;
  struct Case {
    const char* name;
    std::string words;
    std::uint8_t alignment;
    bool hang;
    std::int32_t x;
  };
  const Case cases[] = {
      {"flush start", "aa aa", 1, false, 0},
      {"centred", "aa aa", 2, false, (100 - 46) / 2},
      {"flush end", "aa aa", 3, false, 100 - 46},
      {"an opening quote hangs into the margin", "\u201Caa aa", 1, true, -(8 * 70 / 100)},
      {"never in a centred line", "\u201Caa aa", 2, true, (100 - 54) / 2},
  };
  for (const Case& c : cases) {
    const auto lines = set({text(c.words)}, 100, c.alignment, c.hang);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].runs[0].x, c.x) << c.name;
  }
}

TEST(ParagraphSetter, FirstFitForUnjustifiedText) {
  Setter set;
  const auto lines = set({text("aa aa aa")}, 50, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(texts(lines[0]), std::vector<std::string>{"aa aa"});
  EXPECT_EQ(texts(lines[1]), std::vector<std::string>{"aa"});
  EXPECT_EQ(lines[1].start, makeTextPosition(2, 9, 6));
}

// A later line of flush-start text set further in than the first (verse) gives up as much of
// its indent as a word that starts it needs to stand whole, and no more; a word its give can't
// hold is cut as on any line, at its soft hyphen, where the line stands.
TEST(ParagraphSetter, WrappedLinesGiveWayForAWholeWord) {
  Setter set;
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::pair<std::int32_t, std::string>> lines;  // each line's x and text
  };
  // Letters are 10 wide, spaces 6: the first line holds 100, every later one 70 from x 30.
  const Case cases[] = {
      {"fits the indent", "aaaa aaaaaaa", {{0, "aaaa"}, {30, "aaaaaaa"}}},
      {"needs 10 of it", "aaaa aaaaaaaa", {{0, "aaaa"}, {20, "aaaaaaaa"}}},
      {"needs all of it", "aaaa aaaaaaaaaa", {{0, "aaaa"}, {0, "aaaaaaaaaa"}}},
      {"words after it keep their line", "aaaa aaaaaaaa aa", {{0, "aaaa"}, {20, "aaaaaaaa"}, {30, "aa"}}},
      {"a soft hyphen not needed", "aaaa aaaa\u00ADaaaa", {{0, "aaaa"}, {20, "aaaaaaaa"}}},
      {"wider than the give", "aaaa aaaaa\u00ADaaaaaa", {{0, "aaaa"}, {30, "aaaaa-"}, {30, "aaaaaa"}}},
  };
  for (const Case& c : cases) {
    const ParagraphShape shape{0, 100, 30, 70, 1, false, 30};
    const auto lines = setParagraph(set.context, std::vector<book::Run>{text(c.words)}, "en", TextStyle{}, shape);
    std::vector<std::pair<std::int32_t, std::string>> got;
    for (const SetLine& line : lines) {
      std::string joined;
      for (const TextRun& run : line.runs) joined += run.text;
      got.emplace_back(line.runs.empty() ? -1 : line.runs[0].x, joined);
    }
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(ParagraphSetter, EmptyParagraphsAndLineBreaks) {
  Setter set;
  EXPECT_TRUE(set({}, 100).empty());
  EXPECT_TRUE(set({text("   ")}, 100).empty());
  // The empty line between two breaks gives no line.
  const auto lines = set({text("a"), fixtures::lineBreak(), fixtures::lineBreak(), text("b")}, 100);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(texts(lines[1]), std::vector<std::string>{"b"});
}

// Where a paragraph's later lines have less room than a letter, or none, every line is still
// set and the paragraph ends: a line known not to fit was weighed half gathered, then set as if
// gathered whole, from the measures of the line weighed before it.
TEST(ParagraphSetter, LinesWithNoRoomAtAllStillEnd) {
  Setter set;
  std::string chain;
  for (int i = 0; i < 30; ++i) chain += "1.\u00A0";
  chain += "the quick brown fox jumps over the lazy dog";
  const auto letters = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') out += c;
    }
    return out;
  };
  for (std::int32_t width = -600; width <= 20; width += 20) {
    for (const std::uint8_t alignment : {0, 1}) {
      const ParagraphShape shape{0, 300, 0, width, alignment, false};
      const auto lines = setParagraph(set.context, std::vector<book::Run>{text(chain)}, "en", TextStyle{}, shape);
      std::string drawn;
      for (const SetLine& line : lines) {
        for (const TextRun& run : line.runs) drawn += run.text;
      }
      EXPECT_EQ(letters(drawn), letters(chain)) << width << " " << int{alignment};
    }
  }
}

TEST(ParagraphSetter, RunsStayWithinTheirByteLimit) {
  Setter set;
  // Many short words on one wide line, and a word of letters carrying all the marks they may.
  std::string words;
  for (int i = 0; i < 80; ++i) words += "word ";
  std::string marks;
  for (int i = 0; i < 5; ++i) {
    marks += "a";
    for (std::size_t j = 0; j < typeset::kMaxClusterMarks; ++j) marks += "\u0301";
  }
  for (const std::string& paragraph : {words, marks}) {
    const auto lines = set({text(paragraph)}, 100000, 1);
    ASSERT_EQ(lines.size(), 1u);
    std::string joined;
    std::int32_t previousX = -1;
    for (const TextRun& run : lines[0].runs) {
      EXPECT_LE(run.text.size(), kRunTextLimit + 1);
      EXPECT_GT(run.x, previousX);
      previousX = run.x;
      joined += run.text;
    }
    EXPECT_GE(lines[0].runs.size(), 2u);
    if (paragraph == marks) {
      EXPECT_EQ(joined, marks);
    } else {  // the spaces between runs are in none of them
      EXPECT_EQ(joined.size() + lines[0].runs.size() - 1, words.size() - 1);
    }
  }
}

// Joiners draw nothing: a letter under more of them than a letter may carry marks is set,
// and the page shows the word whole, without them.
TEST(ParagraphSetter, ALetterUnderManyJoinersIsSet) {
  Setter set;
  for (const std::string joiner : {"\u2060", "\uFEFF", "\u200D", "\u034F"}) {
    std::string joiners;
    for (std::size_t j = 0; j <= 4 * kMaxClusterMarks; ++j) joiners += joiner;
    const auto lines = set({text("hello wor" + joiners + "ld")}, 100000);
    ASSERT_EQ(lines.size(), 1u) << joiner;
    std::string joined;
    for (const std::string& run : texts(lines[0])) joined += run;
    EXPECT_EQ(joined, "hello world") << joiner;
  }
}

// A pack's run keeps its space advance in a byte: a justified line whose one space must
// stretch wider sets the words after it as runs of their own where the line measured them,
// not "Wiki" pulled back to 255 and torn from "pedia".
TEST(ParagraphSetter, ASpaceStretchedPastAByteEndsItsRun) {
  Setter set;
  const auto lines = set({text("See Wiki"), text("pedia", 1), text(" " + std::string(30, 'a') + " and more")}, 400);
  ASSERT_EQ(lines.size(), 2u);
  // "See" 30, "Wiki" 30, "pedia" 45: the space takes 6 + 289.
  ASSERT_EQ(texts(lines[0]), (std::vector<std::string>{"See", "Wiki", "pedia"}));
  EXPECT_EQ(lines[0].runs[1].x, 30 + 295);
  EXPECT_EQ(lines[0].runs[2].x, 30 + 295 + 30);
  for (const TextRun& run : lines[0].runs) EXPECT_EQ(run.text.find(' '), std::string::npos) << run.text;
  // Spaces that fit a byte stay in their run.
  EXPECT_EQ(texts(lines[1]), (std::vector<std::string>{std::string(30, 'a') + " and more"}));
}

TEST(ParagraphSetter, LinkAreasMergeAcrossSpaces) {
  Setter set;
  const auto lines = set({text("see "), text("two words", 0, 4), text(" here")}, 1000, 1);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].links.size(), 1u);
  const LinkArea& area = lines[0].links[0];
  EXPECT_EQ(area.link, 4u);
  EXPECT_EQ(area.x, 30 + 6);
  EXPECT_EQ(area.width, 25 + 6 + 50);
  EXPECT_EQ((std::pair{area.top, area.height}), (std::pair{-15, 20}));
}

// A <wbr> in a style of its own between pieces of one style draws nothing: the pieces join
// into one run, as they would without it, and no run is left empty; else every piece costs a
// run of the page record's budget.
TEST(ParagraphSetter, PiecesOfOneStyleAroundAnInvisibleBreakFormOneRun) {
  struct Case {
    const char* name;
    std::uint8_t style;
    std::optional<std::uint32_t> link;
  };
  const Case cases[] = {
      {"bold pieces of a link", style_bits::kBold, 3},
      {"italic pieces", style_bits::kItalic, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t alignment : {std::uint8_t{0}, std::uint8_t{1}}) {
      std::vector<book::Run> runs{text("See ")};
      for (int i = 0; i < 30; ++i) {
        runs.push_back(text(i % 2 == 0 ? "ab" : "c", c.style, c.link));
        runs.push_back(text("\u200B", 0, c.link));
      }
      runs.push_back(text(" after."));
      Setter set;
      const auto lines = set(runs, 300, alignment);
      std::string all;
      for (const SetLine& line : lines) {
        for (std::size_t r = 0; r < line.runs.size(); ++r) {
          EXPECT_FALSE(line.runs[r].text.empty()) << c.name;
          if (r > 0) {
            EXPECT_NE(line.runs[r - 1].slot, line.runs[r].slot) << c.name << ": " << line.runs[r].text;
          }
          all += line.runs[r].text;
        }
      }
      EXPECT_GE(lines.size(), 2u) << c.name;
      EXPECT_EQ(all.size(), std::string("See").size() + 45 + std::string("after.").size()) << c.name;
    }
  }
}

TEST(ParagraphSetter, MissingGlyphsText) {
  EXPECT_EQ(missingGlyphs({{U'\u0416', 3}, {U'a', 1}}, {{"\u0F42\u0F74", 2}}), "a\u0416\u0F42\u0F74");
}

}  // namespace
}  // namespace vesk::engine::typeset
