/*
 * Checks cutting, form lookup, neighbours and gap rules against a small hand-built font set, so
 * expected results depend on no real font. Most checks are tables or short lists of inputs with
 * the exact answer.
 */
#include "engine/layout/tibetan.h"

#include <gtest/gtest.h>

namespace vesk::engine::tibetan {
namespace {

const std::string kKa = "\u0F40", kKaI = "\u0F40\u0F72", kTsheg = "\u0F0B", kShad = "\u0F0D", kVowelI = "\u0F72";

// Holds two stacks with forms and one context. The context gives ka-i the code E001 instead of its
// usual E000, so a result shows which lookup answered.
FontSet setWithForms() {
  FontSet set;
  set.forms = {kKaI, "\u0F51\u0F74"};
  set.formIndex = {{kKaI, 0xE000}, {"\u0F51\u0F74", 0xE001}};
  // Between a ka before and a tsheg after, ka-i takes its second form.
  set.contexts[FormContext{kKa, kKaI, kTsheg}] = 0xE001;
  return set;
}

TEST(Tibetan, StacksAndForms) {
  const FontSet set = setWithForms();
  struct Case {
    const char* name;
    std::string text, before, after, expected;
  };
  // Ka-i alone gives E000. With ka before and tsheg after it gives E001, whether those stand in
  // the text or come in as before and after. With only the tsheg, the context doesn't match and
  // the plain form returns.
  const Case cases[] = {
      {"a stack with a form", kKaI, "", "", "\uE000"},
      {"a lone letter stays", kKa, "", "", kKa},
      {"between listed neighbours, the contextual form", kKa + kKaI + kTsheg, "", "", kKa + "\uE001" + kTsheg},
      {"the outside neighbours count too", kKaI, kKa, kTsheg, "\uE001"},
      {"elsewhere, the form of its text", kKaI + kTsheg, "", "", "\uE000" + kTsheg},
      {"a stack without a form keeps its characters", "\u0F42\u0F74", "", "", "\u0F42\u0F74"},
      {"private use in the book is replaced", "a\uE123b", "", "", "a\uFFFDb"},
      {"latin text unchanged", "office", "", "", "office"},
  };
  for (const Case& c : cases) EXPECT_EQ(toForms(set, c.text, c.before, c.after), c.expected) << c.name;

  std::vector<std::string_view> cut;
  const std::string text = "a" + kKaI + kTsheg + kVowelI;
  // The cursor goes 0, 1, 7, 13: one byte for the letter, then two stacks of two three-byte
  // characters. The vowel sign joins the tsheg because any Tibetan character can carry marks.
  std::size_t cursor = 0;
  while (auto stack = nextStack(text, cursor)) cut.push_back(*stack);
  EXPECT_EQ(cut, (std::vector<std::string_view>{"a", kKaI, kTsheg + kVowelI}));
}

TEST(Tibetan, UnsettableClusters) {
  const FontSet set = setWithForms();
  EXPECT_TRUE(isUnsettableCluster(set, kVowelI)) << "a vowel sign without a base";
  EXPECT_TRUE(isUnsettableCluster(set, "\u0F42\u0F74")) << "no form";
  // A lone letter has no entry in the set, yet passes: only composed stacks need one.
  EXPECT_FALSE(isUnsettableCluster(set, kKa));
  EXPECT_FALSE(isUnsettableCluster(set, kKaI));
  EXPECT_FALSE(isUnsettableCluster(set, "x"));
}

TEST(Tibetan, NeighbourStacks) {
  const std::u32string chars = U"\u0F40\u0F72\u0F0B\u0F42x";
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(neighbourStacks(chars, 0), (Pair{"", kKaI}));
  // Index 2 is the tsheg: going back from it passes the vowel sign at 1 and reaches the ka at 0.
  EXPECT_EQ(neighbourStacks(chars, 2), (Pair{kKaI, kTsheg}));
  EXPECT_EQ(neighbourStacks(chars, 4), (Pair{"\u0F42", ""}));
  // An index at the end is allowed; the character before it is x, so both sides are empty.
  EXPECT_EQ(neighbourStacks(chars, 5), (Pair{"", ""}));
}

TEST(Tibetan, TibetanTextAndGaps) {
  EXPECT_TRUE(isTibetanText(kKa + kKa + kKa + " ab"));
  // Two against two: a tie counts as Tibetan, and the space isn't counted.
  EXPECT_TRUE(isTibetanText(kKa + kKa + " ab"));
  EXPECT_FALSE(isTibetanText(kKa + " abc"));
  EXPECT_FALSE(isTibetanText("plain words"));

  struct Case {
    std::string previous, display;
    bool space, expected;
  };
  // The rows with an empty string cover the edges: a space before a box without text allows a gap,
  // while no previous text and no space refuses it.
  const Case cases[] = {
      {kKa + kTsheg, kKa, false, true},    // after a tsheg
      {kKa, kKa, false, false},            // inside a syllable run
      {kKa + kTsheg, kShad, false, false}, // never before a shad
      {kKa, kShad, true, false},
      {kKa, kKa, true, true},              // after a space
      {kKa, "\u0F14", true, false},
      {kKa, "", true, true},
      {kShad, kKa, false, true},
      {"", kKa, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(gapAllowed(c.previous, c.display, c.space), c.expected) << c.previous << "|" << c.display;
}

}  // namespace
}  // namespace vesk::engine::tibetan
