#include "engine/layout/paragraph_analysis_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/layout/layout_fixtures_for_tests.h"
#include "engine/layout/word_box.h"

namespace vesk::engine {
namespace {

using fixtures::text;

std::size_t hyphenPoints(const ParagraphAnalysis& analysis) {
  return static_cast<std::size_t>(std::count_if(analysis.points.begin(), analysis.points.end(),
                                                [](const BreakPoint& point) { return point.insertsHyphen; }));
}

TEST(ParagraphAnalysisCache, SharesEachBlocksAnalysisUntilEveryLayoutHadIt) {
  ParagraphAnalysisCache cache(3);
  const std::vector<book::Run> runs{text("hyphenation rules")};
  const auto first = cache.analysis(0, 4, runs, "en", 0, true);
  EXPECT_EQ(first->words.size(), 2u);
  EXPECT_GT(hyphenPoints(*first), 0u);
  EXPECT_EQ(cache.analysis(0, 4, runs, "en", 0, true), first);
  EXPECT_EQ(cache.analysis(0, 4, runs, "en", 0, true), first);
  // Every layout had it: a fourth request is made afresh, alike.
  const auto again = cache.analysis(0, 4, runs, "en", 0, true);
  EXPECT_NE(again, first);
  EXPECT_EQ(again->points.size(), first->points.size());
}

TEST(ParagraphAnalysisCache, OtherRunsOrSettingsForOneBlockGetTheirOwn) {
  ParagraphAnalysisCache cache(3);
  const std::vector<book::Run> runs{text("hyphenation rules")};
  const std::vector<book::Run> labelled{text("1.\u2002", style_bits::kBold), text("hyphenation rules")};
  const auto plain = cache.analysis(0, 4, runs, "en", 0, true);
  const auto label = cache.analysis(0, 4, labelled, "en", 0, true);
  EXPECT_NE(label, plain);
  EXPECT_EQ(label->segments.size(), 3u);
  const auto unhyphenated = cache.analysis(0, 4, runs, "en", 0, false);
  EXPECT_EQ(hyphenPoints(*unhyphenated), 0u);
  EXPECT_EQ(hyphenPoints(*cache.analysis(0, 4, runs, "xx", 0, true)), 0u);
  EXPECT_EQ(hyphenPoints(*cache.analysis(0, 4, runs, "en", style_bits::kSuperscript, true)), 0u);
  EXPECT_NE(cache.analysis(1, 4, runs, "en", 0, true), plain);
  // Each variant keeps its own count.
  EXPECT_EQ(cache.analysis(0, 4, runs, "en", 0, true), plain);
  EXPECT_EQ(cache.analysis(0, 4, labelled, "en", 0, true), label);
}

}  // namespace
}  // namespace vesk::engine
