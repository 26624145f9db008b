#include "engine/layout/paragraph_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/book/unicode.h"
#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/word_box.h"

namespace vesk::engine {
namespace {

using fixtures::text;
using typeset::kMaxClusterMarks;

std::string graveMarks(std::size_t count) {
  std::string marks;
  for (std::size_t i = 0; i < count; ++i) marks += "\u0300";
  return marks;
}

// Each segment as "start:text".
std::vector<std::string> analysedSegments(const ParagraphAnalysis& analysis) {
  std::vector<std::string> out;
  for (const ParagraphSegment& segment : analysis.segments) {
    out.push_back(std::to_string(segment.start) + ":" + book::unicode::encode(analysis.textOf(segment)));
  }
  return out;
}

// Of a sleeping point and a live one at one place the live one stays, whatever their
// penalties: kept instead, the sleeping one took the place's break with it when it was dropped,
// and an address of capitals had a line run past the text area.
TEST(ParagraphAnalysis, TheLiveBreakAtAPlaceOutlastsASleepingOne) {
  struct Case {
    const char* name;
    std::vector<BreakPoint> points;
  };
  const std::vector<Case> cases{
      {"an address break under a pattern point", {{3, 800, false, false, 0, false}, {3, 50, true, true, 0, true}}},
      {"a slash's break under a soft hyphen", {{3, 50, true, true, 0, true}, {3, 100, false, false, 0, false}}},
  };
  for (Case c : cases) {
    c.points.push_back({1, 50, true, true, 0, true});  // alone at its place: kept asleep
    typeset::mergeBreakPoints(c.points);
    ASSERT_EQ(c.points.size(), 2u) << c.name;
    EXPECT_EQ(c.points[0].position, 1u) << c.name;
    EXPECT_TRUE(c.points[0].dormant) << c.name;
    EXPECT_EQ(c.points[1].position, 3u) << c.name;
    EXPECT_FALSE(c.points[1].dormant) << c.name;
    EXPECT_FALSE(c.points[1].insertsHyphen) << c.name;
  }
}

// `count` characters that join or select but draw nothing, taken in turn from `kinds`.
std::string invisibles(std::size_t count, const std::vector<std::string>& kinds) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kinds[i % kinds.size()];
  return out;
}

// A cluster can't be broken across lines, so one carrying thousands of marks would make a
// page larger than a reader holds; past the bound it is left out, and the text around it keeps
// its place in the block. Joiners draw nothing and count for no mark.
TEST(ParagraphAnalysis, ClustersOfTooManyMarksAreLeftOut) {
  const std::string most = graveMarks(kMaxClusterMarks), over = graveMarks(kMaxClusterMarks + 1);
  const std::string wordJoiners = invisibles(kMaxClusterMarks + 1, {"\u2060"});
  const std::string joiners = invisibles(kMaxClusterMarks + 1, {"\uFEFF", "\u200D", "\u034F", "\u2060"});
  const std::uint32_t overEnd = kMaxClusterMarks + 3;  // block offset just past "b" and its marks
  struct Case {
    const char* name;
    std::vector<book::Run> runs;
    std::vector<std::string> segments;
    std::uint32_t leftOut;
    const char* language = "en";
  };
  const std::vector<Case> cases{
      {"at the bound", {text("ab" + most + "c")}, {"0:ab" + most + "c"}, 0},
      {"inside a word",
       {text("ab" + over + "c d")},
       {"0:a", std::to_string(overEnd) + ":c", std::to_string(overEnd + 2) + ":d"},
       1},
      {"across styled pieces",
       {text("ab" + graveMarks(10)), text(graveMarks(10), style_bits::kBold),
        text(graveMarks(kMaxClusterMarks - 19) + "c", style_bits::kItalic)},
       {"0:a", std::to_string(overEnd) + ":c"},
       1},
      {"after a space, which stays",
       {text("a " + over + " d")},
       {"0:a", std::to_string(overEnd + 1) + ":d"},
       1},
      {"a word of nothing else", {text(over)}, {}, 1},
      {"word joiners",
       {text("hello wor" + wordJoiners + "ld")},
       {"0:hello", "6:wor" + wordJoiners + "ld"},
       0},
      {"joiners of every kind among marks",
       {text("b" + joiners + most + "c")},
       {"0:b" + joiners + most + "c"},
       0},
      {"marks past the bound among joiners",
       {text("b" + joiners + over + "c")},
       {std::to_string(2 * (kMaxClusterMarks + 1) + 1) + ":c"},
       1},
      {"two in one paragraph",
       {text("b" + over + "xy" + graveMarks(2 * kMaxClusterMarks) + "z")},
       {std::to_string(overEnd - 1) + ":x", std::to_string(overEnd + 1 + 2 * kMaxClusterMarks) + ":z"},
       2},
      // Japanese may break between any two letters: one inside the cluster left out too.
      {"inside Japanese", {text("起こ" + over + "る")}, {"0:起", std::to_string(overEnd) + ":る"}, 1, "ja"},
  };
  for (const Case& c : cases) {
    ParagraphAnalysis analysis;
    typeset::analyseParagraph(analysis, c.runs, c.language, 0, true, nullptr);
    EXPECT_EQ(analysedSegments(analysis), c.segments) << c.name;
    EXPECT_EQ(analysis.clustersLeftOut.size(), c.leftOut) << c.name;
    for (const ParagraphSegment& segment : analysis.segments) {
      EXPECT_TRUE(analysis.utf8Of(segment).starts_with(book::unicode::encode(analysis.textOf(segment))))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk::engine
