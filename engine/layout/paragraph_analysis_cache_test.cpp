/*
 * Checks that the cache shares an analysis for exactly the promised number of requests, keeps
 * variants of a block apart, and holds up when threads ask at once. Sharing is proved by comparing
 * pointers, not contents: equal pointers mean one analysis. Contents are compared only with an
 * analysis made afresh.
 */
#include "engine/layout/paragraph_analysis_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>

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
  // `first` is still held, so its memory can't have been reused and a different pointer does mean
  // a new analysis.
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
  // One segment for the label and one for each of the two words.
  EXPECT_EQ(label->segments.size(), 3u);
  const auto unhyphenated = cache.analysis(0, 4, runs, "en", 0, false);
  EXPECT_EQ(hyphenPoints(*unhyphenated), 0u);
  // This request and the next each differ from the plain one in a single setting, the language or
  // the style bits, and a wrongly shared analysis would show its hyphen points.
  EXPECT_EQ(hyphenPoints(*cache.analysis(0, 4, runs, "xx", 0, true)), 0u);
  EXPECT_EQ(hyphenPoints(*cache.analysis(0, 4, runs, "en", style_bits::kSuperscript, true)), 0u);
  // The same block number in another document is another key.
  EXPECT_NE(cache.analysis(1, 4, runs, "en", 0, true), plain);
  // Each variant keeps its own count.
  EXPECT_EQ(cache.analysis(0, 4, runs, "en", 0, true), plain);
  EXPECT_EQ(cache.analysis(0, 4, labelled, "en", 0, true), label);
}

// Layouts on threads of their own ask for the same paragraphs at about the same time, and for
// different ones: each paragraph is analysed once, and every asker has that one analysis.
TEST(ParagraphAnalysisCache, ThreadsAskingAtOnceShareOneAnalysisPerParagraph) {
  constexpr std::uint32_t kThreads = 4;
  constexpr std::uint32_t kBlocks = 60;
  std::vector<std::vector<book::Run>> paragraphs;
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    // The number makes each paragraph's text its own; the run of x's only varies from one to
    // seven, so blocks 0 and 7 have the same.
    paragraphs.push_back({text("Paragraph " + std::to_string(b) +
                               ": the extraordinary hyphenation of considerable information, "
                               "wonderfully unaccountable, " +
                               std::string(b % 7 + 1, 'x') + "terminable circumstances.")});
  }
  ParagraphAnalysisCache cache(kThreads);
  // Sized before the threads start, and each slot is written by one thread, so the writes need no
  // lock.
  std::vector<std::vector<std::shared_ptr<const ParagraphAnalysis>>> got(
      kThreads, std::vector<std::shared_ptr<const ParagraphAnalysis>>(kBlocks));
  std::latch start(kThreads);
  std::vector<std::jthread> threads;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Two threads in book order, as layouts set side by side; the others from elsewhere.
      for (std::uint32_t i = 0; i < kBlocks; ++i) {
        // Thread 2 goes from block 59 down to 0. Thread 3 steps by seven, which shares no factor
        // with 60, so it meets each block once: 0, 7, and so on to 56, then 3.
        const std::uint32_t b = t < 2 ? i : t == 2 ? kBlocks - 1 - i : (i * 7) % kBlocks;
        got[t][b] = cache.analysis(0, b, paragraphs[b], "en", 0, true);
      }
    });
  }
  // Destroying a jthread joins it, so the results are complete before they are read below.
  threads.clear();
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    ParagraphAnalysis expected;
    // Made without a memo, so that the cache's shared one is checked against plain analysing.
    typeset::analyseParagraph(expected, paragraphs[b], "en", 0, true, nullptr);
    ASSERT_NE(got[0][b], nullptr);
    EXPECT_EQ(got[0][b]->characters, expected.characters) << b;
    EXPECT_EQ(got[0][b]->utf8, expected.utf8) << b;
    EXPECT_EQ(got[0][b]->words.size(), expected.words.size()) << b;
    EXPECT_EQ(got[0][b]->segments.size(), expected.segments.size()) << b;
    // Stops the test on a mismatch, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(got[0][b]->points.size(), expected.points.size()) << b;
    for (std::size_t p = 0; p < expected.points.size(); ++p) {
      EXPECT_EQ(got[0][b]->points[p].position, expected.points[p].position) << b;
      EXPECT_EQ(got[0][b]->points[p].insertsHyphen, expected.points[p].insertsHyphen) << b;
    }
    for (std::uint32_t t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][b], got[0][b]) << "block " << b << " thread " << t;
  }
}

}  // namespace
}  // namespace vesk::engine
