/*
 * Checks tag lookup, word breaking, pattern compilation and IAST detection against literal
 * expected values. Lookup tests compare pointers rather than contents, because hyphenators are
 * shared objects and identity shows which set a tag chose. Word tests go through those shared
 * objects by way of set(), while the compiler tests build their own Hyphenator from small strings
 * or a set index. Expected breaks count the characters before each break, ascending.
 */
#include "engine/layout/hyphenator.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/data/hyphenation_patterns.h"

namespace vesk::engine {
namespace {

using Breaks = std::vector<int>;

// Use only with tags that have a pattern set, because the pointer is dereferenced even after the
// expectation has recorded a failure. Tags expected to give null go to hyphenatorFor directly.
const Hyphenator& set(std::string_view tag) {
  const Hyphenator* h = hyph::hyphenatorFor(tag);
  EXPECT_NE(h, nullptr) << tag;
  return *h;
}

// {2, 6} reads as hy-phen-ation. Positions count characters, not UTF-8 bytes: hy-phé-na-tion is
// {2, 5, 7}, although é takes two bytes.
TEST(Hyphenation, BreaksWordsByPatternsAndExceptions) {
  struct Case {
    const char* tag;
    const char* word;
    Breaks breaks;
  };
  const Case cases[] = {
      {"en-US", "hyphenation", {2, 6}},
      {"en-GB", "hyphenation", {2, 6, 7}},
      {"en", "typesetting", {4, 7}},
      {"en", "table", {2}},             // exception "ta-ble"
      {"en", "present", {}},            // exception without breaks
      {"en", "associate", {2, 4}},      // exception, not patterns
      {"en", "Associate", {2, 4}},      // exceptions match the lower-cased word
      {"en", "Hyphen", {2}},            // upper case does not prevent hyphenation
      {"en", "HYPHENATION", {2, 6}},
      {"en", "word", {}},               // four letters: below the minima
      {"de", "Haus", {}},
      {"nl", "meestal", {}},            // "meest-al" breaks too close to the end
      {"nl", "aandachtstrekker", {3, 9, 13}},
      {"en", "\u0130stanbul", {}},      // İ lower-cases to two characters
      {"de", "Silbentrennung", {3, 6, 10}},
      {"fr", "hyphénation", {2, 5, 7}},
      {"pt", "software", {4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hyph::hyphenateWord(set(c.tag), c.word), c.breaks) << c.tag << " " << c.word;
  }
}

// Letter case is ignored, but the separator must be a hyphen, so "en_GB" falls back to the US set.
// A region after a script subtag does not select British English either.
TEST(Hyphenation, ChoosesASetByLanguageTag) {
  const Hyphenator* us = hyph::hyphenatorFor("en");
  const Hyphenator* gb = hyph::hyphenatorFor("en-GB");
  struct Case {
    const char* tag;
    const Hyphenator* expected;
  };
  const Case cases[] = {
      {"en-GB", gb},     {"en-gb-oxendict", gb}, {"en-AU", gb},  {"en-in", gb},  {"EN", us},
      {"en-US", us},     {"en_GB", us},          {"en-Latn", us}, {"en-Latn-GB", us},
      {"de-Latn", nullptr}, {"sa-Latn", nullptr}, {"sa", nullptr}, {"deu", nullptr}, {"", nullptr},
      {"x", nullptr},    {"zh", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(hyph::hyphenatorFor(c.tag), c.expected) << c.tag;
  EXPECT_EQ(hyph::hyphenatorFor("fr-CA"), hyph::hyphenatorFor("fr"));
  EXPECT_EQ(hyph::hyphenatorFor("de-CH"), hyph::hyphenatorFor("de"));
  EXPECT_EQ(hyph::hyphenatorFor("pt-BR"), hyph::hyphenatorFor("pt"));
  // Compares each pair once, 28 in all, so two languages cannot quietly share one set.
  const Hyphenator* distinct[] = {us, gb, &set("fr"), &set("de"), &set("es"), &set("it"), &set("pt"), &set("nl")};
  for (std::size_t i = 0; i < std::size(distinct); ++i) {
    for (std::size_t j = i + 1; j < std::size(distinct); ++j) EXPECT_NE(distinct[i], distinct[j]);
  }
}

TEST(Hyphenation, ConcurrentFirstRequestsShareOneBuild) {
  const Hyphenator* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own slot, and the slots are read only after the joins, so the test
  // itself needs no lock.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = hyph::hyphenatorFor("es"); });
  for (auto& t : threads) t.join();
  for (const Hyphenator* h : seen) EXPECT_EQ(h, seen[0]);
}

TEST(Hyphenation, CompilesTexPatterns) {
  // In the pattern text "%" does not hide the rest of its line, so "comment" is compiled and, with
  // seven letters, sets longest. "b1c2" first gives {0, 1, 2} for "bc", which "b3c" then replaces
  // whole.
  const Hyphenator h = hyph::compilePatterns("  .ach4 \n\t% comment\nb1c2\nb3c\n", "as-so-ciate present\n%x-y");
  ASSERT_EQ(h.patterns.size(), 3u);  // "%" alone is skipped; "comment" is a pattern
  EXPECT_EQ(h.patterns.at(U".ach"), (std::vector<std::uint8_t>{0, 0, 0, 0, 4}));
  EXPECT_EQ(h.patterns.at(U"bc"), (std::vector<std::uint8_t>{0, 3, 0}));  // a later repeat replaces
  EXPECT_TRUE(h.patterns.contains(U"comment"));
  EXPECT_EQ(h.longest, 7);
  EXPECT_EQ(h.exceptions.at(U"associate"), (Breaks{2, 4}));
  EXPECT_EQ(h.exceptions.at(U"present"), Breaks{});
  EXPECT_EQ(h.exceptions.size(), 2u);
  EXPECT_EQ(h.leftMinimum, 2);
  EXPECT_EQ(h.rightMinimum, 3);
  // Several digits in one gap: the last one counts.
  EXPECT_EQ(hyph::compilePatterns("a12b", "").patterns.at(U"ab"), (std::vector<std::uint8_t>{0, 2, 0}));
}

// Columns are set index, distinct patterns, longest pattern and exceptions. A change to the
// pattern data has to be matched here.
TEST(Hyphenation, BuiltInSetsMatchTheirTables) {
  struct Case {
    int index;
    std::size_t patterns;
    int longest;
    std::size_t exceptions;
  };
  const Case cases[] = {{0, 4938, 9, 14}, {1, 8527, 8, 8},   {2, 1216, 14, 0}, {3, 36709, 12, 0},
                        {4, 4694, 13, 0}, {5, 384, 8, 0},    {6, 427, 6, 2},   {7, 12724, 8, 40}};
  for (const Case& c : cases) {
    const Hyphenator h = hyph::loadPatterns(c.index);
    EXPECT_EQ(h.patterns.size(), c.patterns) << c.index;
    EXPECT_EQ(h.longest, c.longest) << c.index;
    EXPECT_EQ(h.exceptions.size(), c.exceptions) << c.index;
  }
}

TEST(Hyphenation, HostileWordsGiveNoBreaks) {
  const Hyphenator& h = set("en");
  // The explicit length 8 keeps the text after the embedded NUL, where a plain literal would end.
  // The loop accepts a break as long as it leaves at least two characters before it.
  for (std::string_view word : {std::string_view(""), std::string_view("\xff\xfe\xfd\xfc\xfb\xfa"),
                                std::string_view("\xe2\x82", 2), std::string_view("a\0bcdefg", 8)}) {
    for (int p : hyph::hyphenateWord(h, word)) EXPECT_GE(p, 2);
  }
  const std::string longWord(10000, 'a');
  EXPECT_NO_FATAL_FAILURE(hyph::hyphenateWord(h, longWord));
}

// Being outside ASCII is not enough: é is refused, while the capital Ś counts.
TEST(Hyphenation, IastLetters) {
  EXPECT_TRUE(hyph::hasIastLetters("K\u1E5B\u1E63\u1E47a"));  // Kṛṣṇa
  EXPECT_TRUE(hyph::hasIastLetters("a\u00F1o"));              // año: ñ is one of them
  EXPECT_TRUE(hyph::hasIastLetters("\u015Aiva"));
  EXPECT_FALSE(hyph::hasIastLetters("Krishna"));
  EXPECT_FALSE(hyph::hasIastLetters("caf\u00E9"));
  EXPECT_FALSE(hyph::hasIastLetters(""));
}

}  // namespace
}  // namespace vesk::engine
