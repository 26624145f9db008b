/*
 * Compares the memo's answers with those of the hyphenator itself, for many words, two languages
 * and both a first and a repeated request.
 */
#include "engine/layout/hyphenation_memo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/book/unicode.h"
#include "engine/layout/hyphenator.h"

namespace vesk::engine {
namespace {

TEST(HyphenationMemo, AnswersWhatTheHyphenatorDoesAcrossGrowthAndLanguages) {
  const Hyphenator* english = hyph::hyphenatorFor("en-US");
  const Hyphenator* german = hyph::hyphenatorFor("de");
  ASSERT_NE(english, nullptr);
  ASSERT_NE(german, nullptr);
  // Enough distinct words to make the table grow several times, each asked twice and of both
  // hyphenators, whose answers differ.
  std::vector<std::u32string> words;
  for (const char32_t* stem : {U"hyphenation", U"computer", U"information", U"Silbentrennung", U"wonderful"}) {
    for (char32_t a = U'a'; a <= U'z'; ++a) {
      // Five stems, 26 first letters and 9 second ones make 1170 words, or 2340 entries with two
      // hyphenators: about 146 for each of the 16 tables, which start with room for 32.
      for (char32_t b = U'a'; b <= U'z'; b += 3) words.push_back(std::u32string(stem) + a + b);
    }
  }
  const auto differ = std::count_if(words.begin(), words.end(), [&](const std::u32string& word) {
    const std::string text = book::unicode::encode(word);
    return hyph::hyphenateWord(*english, text) != hyph::hyphenateWord(*german, text);
  });
  // If the two languages agreed on every word, an answer stored for the wrong hyphenator would go
  // unnoticed.
  ASSERT_GT(differ, 0);
  HyphenationMemo memo;
  std::vector<int> got;
  for (int round = 0; round < 2; ++round) {
    for (const std::u32string& word : words) {
      for (const Hyphenator* hyphenator : {english, german}) {
        const std::vector<int> expected = hyph::hyphenateWord(*hyphenator, book::unicode::encode(word));
        // Round 0 fills the memo and round 1 reads it back; got is reused, so old contents must be
        // replaced.
        memo.offsets(*hyphenator, word, got);
        ASSERT_EQ(got, expected) << book::unicode::encode(word) << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::engine
