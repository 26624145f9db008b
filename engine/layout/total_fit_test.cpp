#include "engine/layout/total_fit.h"

#include <gtest/gtest.h>

namespace vesk::engine::linebreak {
namespace {

using Breaks = std::optional<std::vector<std::size_t>>;

Item flaggedPenalty(std::int32_t value) { return Item::penalty(value, 0, true); }

// The closing of every paragraph the setter builds: no break, fill, forced break.
void close(std::vector<Item>& items) {
  items.push_back(Item::penalty(kNoBreak));
  items.push_back(Item::fill());
  items.push_back(Item::penalty(kForcedBreak));
}

Breaks run(std::vector<Item> items, std::int32_t width, std::int32_t tolerance, bool flagged = true,
           std::uint8_t flaggedLimit = 2) {
  Shape shape;
  shape.lineWidths = {width};
  Parameters parameters;
  parameters.tolerance = tolerance;
  parameters.flaggedBreaksAllowed = flagged;
  parameters.consecutiveFlaggedLimit = flaggedLimit;
  return totalFit(items, shape, parameters);
}

TEST(LineFit, BadnessAndClassAtTheEdges) {
  struct Case {
    const char* name;
    std::int64_t target, natural, stretch, shrink, fills;
    LineFit expected;
  };
  const Case cases[] = {
      {"ratio 4641", 5641, 1000, 1000, 0, 0, {9996, 0, false}},
      {"ratio 4642 caps", 5642, 1000, 1000, 0, 0, {10000, 0, false}},
      {"ratio 4643 past the limit", 5643, 1000, 1000, 0, 0, {10000, 0, false}},
      {"stretched by its stretch", 2000, 1000, 1000, 0, 0, {100, 0, false}},
      {"half stretched is decent", 1500, 1000, 1000, 0, 0, {12, 2, false}},
      {"ratio 510 is loose", 1510, 1000, 1000, 0, 0, {13, 1, false}},
      {"ratio 510 shrunk is tight", 1000, 1510, 0, 1000, 0, {13, 3, false}},
      {"slightly shrunk is decent", 1000, 1100, 0, 1000, 0, {0, 2, false}},
      {"exact", 100, 100, 0, 0, 0, {0, 2, false}},
      {"a fill absorbs any shortfall", 900, 10, 0, 0, 1, {0, 2, false}},
      {"no stretch", 200, 100, 0, 0, 0, {10000, 0, false}},
      {"overfull", 100, 200, 0, 50, 0, {10000, 3, true}},
  };
  for (const Case& c : cases) {
    const LineFit fit = fitLine(c.target, c.natural, c.stretch, c.shrink, c.fills);
    EXPECT_EQ(fit.badness, c.expected.badness) << c.name;
    EXPECT_EQ(fit.fitnessClass, c.expected.fitnessClass) << c.name;
    EXPECT_EQ(fit.overfull, c.expected.overfull) << c.name;
  }
}

// Two lines are needed; the first can only be stretched to badness 101.
std::vector<Item> badness101Paragraph() {
  std::vector<Item> items{Item::box(100), Item::glue(20, 250, 5), Item::box(20), Item::glue(20, 250, 5),
                          Item::box(300)};
  close(items);
  return items;
}

// Four boxes that exactly fill a line each, joined only by flagged breaks.
std::vector<Item> hyphenLadder() {
  std::vector<Item> items{Item::box(100), flaggedPenalty(50), Item::box(100), flaggedPenalty(50),
                          Item::box(100), flaggedPenalty(50), Item::box(100)};
  close(items);
  return items;
}

TEST(TotalFit, ChoosesBreaksOrFails) {
  std::vector<Item> word{Item::box(30)};
  close(word);
  std::vector<Item> wide{Item::box(500)};
  close(wide);
  // Every line is far too loose for 140; "40 20" then "95" costs less than "40" then "20 95".
  std::vector<Item> looseWords;
  for (std::int32_t w : {40, 20, 95, 70}) {
    if (!looseWords.empty()) looseWords.push_back(Item::glue(10, 5, 3));
    looseWords.push_back(Item::box(w));
  }
  close(looseWords);
  std::vector<Item> threeHyphens = hyphenLadder();
  std::vector<Item> twoHyphens = hyphenLadder();
  twoHyphens[5] = Item::glue(0, 0, 0);  // the third break becomes an ordinary one

  struct Case {
    const char* name;
    std::vector<Item> items;
    std::int32_t width, tolerance;
    bool flagged;
    std::uint8_t flaggedLimit;
    Breaks expected;
  };
  const Case cases[] = {
      {"one short word", word, 100, 100, true, 2, std::vector<std::size_t>{3}},
      {"empty paragraph", {}, 100, 100, true, 2, std::vector<std::size_t>{}},
      {"badness 101 fails tolerance 100", badness101Paragraph(), 391, 100, true, 2, std::nullopt},
      {"badness 101 passes tolerance 150", badness101Paragraph(), 391, 150, true, 2, std::vector<std::size_t>{3, 7}},
      {"word wider than the line, first passes", wide, 100, 400, true, 2, std::nullopt},
      {"word wider than the line, last pass", wide, 100, 10000, true, 2, std::vector<std::size_t>{3}},
      {"last pass weighs the looser of two very loose lines", looseWords, 140, 10000, true, 2,
       std::vector<std::size_t>{3, 5, 9}},
      {"pass 1 never breaks at a flagged penalty", twoHyphens, 100, 100, false, 2, std::nullopt},
      {"two hyphenated lines in a row", twoHyphens, 100, 100, true, 2, std::vector<std::size_t>{1, 3, 5, 9}},
      {"a third hyphenated line is refused", threeHyphens, 100, 400, true, 2, std::nullopt},
      {"but taken by the last pass where nothing else fits", threeHyphens, 100, 10000, true, 2,
       std::vector<std::size_t>{1, 3, 5, 9}},
      {"a higher limit lets it pass", threeHyphens, 100, 100, true, 3, std::vector<std::size_t>{1, 3, 5, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.items, c.width, c.tolerance, c.flagged, c.flaggedLimit), c.expected) << c.name;
  }
}

// Words of varied widths, a space after each, every third word split by a flagged break:
// set narrow enough that most lines the last pass weighs are far too loose.
std::vector<Item> looseRun(std::size_t words, std::int32_t stretch) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) items.push_back(Item::glue(12, stretch, 4));
    const auto w = static_cast<std::int32_t>(20 + (i * 37) % 70);
    items.push_back(Item::box(w / 2));
    if (i % 3 == 1) items.push_back(flaggedPenalty(50));
    items.push_back(Item::box(w - w / 2));
  }
  return items;
}

TEST(TotalFit, LastPassKeepsItsChoiceAmongVeryLooseLines) {
  std::vector<Item> plain = looseRun(30, 6);
  close(plain);
  std::vector<Item> rigid = looseRun(30, 0);
  close(rigid);
  // A glue that takes stretch back, which lines after it may straddle.
  std::vector<Item> negative = looseRun(30, 6);
  negative[7] = Item::glue(12, -3, 4);
  close(negative);
  // One that takes back more than a line's stretch: lines across it are never too loose.
  std::vector<Item> stiff = looseRun(30, 6);
  std::size_t spaces = 0;
  for (Item& item : stiff) {
    if (item.kind == ItemKind::Glue && spaces++ % 4 == 1) item = Item::glue(12, -1000, 4);
  }
  close(stiff);
  // A line break inside the paragraph: a fill and a forced break.
  std::vector<Item> broken = looseRun(12, 6);
  broken.push_back(Item::fill());
  broken.push_back(Item::penalty(kForcedBreak));
  for (const Item& item : looseRun(12, 6)) broken.push_back(item);
  close(broken);
  // An ordinary penalty right after a space: the next line's start lies beyond it.
  std::vector<Item> afterSpace = looseRun(30, 6);
  afterSpace.insert(afterSpace.begin() + 5, Item::penalty(0));
  close(afterSpace);
  std::vector<Item> huge = looseRun(10, 6);
  huge[4] = Item::box(std::int32_t{1} << 30);
  close(huge);
  // Next to no stretch: the best paragraph's total lies far above that of an ordinary one.
  std::vector<Item> stiffer = looseRun(15, 1);
  close(stiffer);
  std::vector<Item> stiffest = looseRun(20, 1);
  close(stiffest);
  // Penalties below zero, with which a total may fall again along the way.
  std::vector<Item> rewarded{Item::box(15),          Item::glue(10, 2, 2), Item::penalty(-8455), Item::box(72),
                             Item::glue(10, 1, 2),   Item::penalty(-6677), Item::box(81),        Item::glue(10, 3, 2),
                             Item::penalty(-8416),   Item::box(15),        Item::glue(10, 3, 2), Item::box(17),
                             Item::glue(10, 2, 2),   Item::box(44),        Item::glue(10, 3, 2), Item::penalty(-9801),
                             Item::box(35)};
  close(rewarded);

  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<std::int32_t> widths;
    std::int32_t endHang;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"plain", plain, {400}, 0, {22, 42, 59, 82, 101}},
      {"narrower first line", plain, {250, 400}, 0, {16, 36, 52, 74, 94, 101}},
      {"no stretch", rigid, {400}, 0, {24, 42, 59, 82, 101}},
      {"negative stretch", negative, {400}, 0, {24, 42, 59, 82, 101}},
      {"much negative stretch", stiff, {400}, 0, {24, 32, 46, 59, 82, 101}},
      {"line break inside", broken, {400}, 0, {24, 40, 65, 82}},
      {"penalty after a space", afterSpace, {400}, 0, {23, 43, 60, 83, 102}},
      {"end hangs", plain, {400}, 9, {22, 42, 59, 82, 101}},
      {"a box too wide to scale", huge, {400}, 0, {6, 29, 34}},
      {"a costly paragraph", stiffer, {250}, 0, {14, 26, 39, 51}},
      {"a costlier paragraph", stiffest, {200}, 0, {12, 24, 32, 42, 49, 56, 68}},
      {"penalties below zero", rewarded, {106}, 0, {5, 8, 15, 19}},
  };
  for (const Case& c : cases) {
    Shape shape;
    shape.lineWidths = c.widths;
    shape.endHangs.assign(c.items.size(), c.endHang);
    Parameters parameters;
    parameters.tolerance = 10000;
    const Breaks breaks = totalFit(c.items, shape, parameters);
    ASSERT_TRUE(breaks) << c.name;
    EXPECT_EQ(*breaks, c.expected) << c.name;
  }
}

TEST(TotalFit, FollowsTheLineWidths) {
  std::vector<Item> items;
  for (std::int32_t w : {30, 20, 20, 40}) {
    if (!items.empty()) items.push_back(Item::glue(10, 5, 3));
    items.push_back(Item::box(w));
  }
  close(items);
  // Line widths 60 then 70: "aaa bb" (60, exact) + "cc dddd" (70, exact).
  Shape shape;
  shape.lineWidths = {60, 70};
  EXPECT_EQ(totalFit(items, shape, Parameters{}), (std::vector<std::size_t>{3, 9}));
}

TEST(TotalFit, HangingPunctuationWidensTheLine) {
  // Two boxes of 55 with a rigid space fit a 110 line only when the break may hang 5 out.
  std::vector<Item> items{Item::box(55), Item::glue(5, 0, 0), Item::box(55), Item::glue(5, 0, 0),
                          Item::box(10)};
  close(items);
  Shape shape;
  shape.lineWidths = {110};
  Parameters parameters;
  EXPECT_EQ(totalFit(items, shape, parameters), std::nullopt);
  shape.endHangs.assign(items.size(), 0);
  shape.endHangs[3] = 5;
  EXPECT_EQ(totalFit(items, shape, parameters), (std::vector<std::size_t>{3, 7}));
}

TEST(TotalFit, BestFinalNodeTakesTheFirstOnTies) {
  std::vector<Node> nodes(3);
  nodes[0].position = -1;
  nodes[1].position = 5;
  nodes[1].totalDemerits = 70;
  nodes[2].position = 5;
  nodes[2].totalDemerits = 70;
  const std::vector<std::size_t> active{2, 1, 0};
  EXPECT_EQ(bestFinalNode(active, nodes, 5), 1u);
  EXPECT_EQ(bestFinalNode(active, nodes, 6), std::nullopt);
}

// A break that fills its line yields only to a later break the line may take: where it fits,
// a last resort after it may not end the line, so yielding to one left the line overfull.
TEST(TotalFit, ABreakThatFillsItsLineYieldsOnlyToABreakTheLineMayTake) {
  std::vector<Item> items{Item::box(60), Item::penalty(50, 0, false, 0, true), Item::box(30),
                          Item::penalty(0, 0, false, 1), Item::box(60)};
  close(items);
  EXPECT_EQ(run(items, 100, 10000), (std::vector<std::size_t>{1, 7}));
  // A later allowed break that fits still takes the line.
  items[3] = Item::penalty(0);
  EXPECT_EQ(run(items, 100, 10000), (std::vector<std::size_t>{3, 7}));
}

TEST(TotalFit, GivesNoBreaksWhereEveryWayReachesTheLargestTotal) {
  // Lines that can't stretch, each short of its width, cost the most a loose line costs: a
  // thousand of them pass what a total holds, and past that a line beyond its width would
  // cost no more than one that fits.
  std::vector<Item> items;
  for (int i = 0; i < 1000; ++i) {
    items.push_back(Item::box(150));
    items.push_back(Item::penalty(0));
  }
  items.pop_back();
  close(items);
  Shape shape;
  shape.lineWidths = {260};
  Parameters parameters;
  parameters.tolerance = 10000;
  EXPECT_EQ(totalFit(items, shape, parameters), std::nullopt);
  items.resize(39);  // twenty lines, far from the largest total
  close(items);
  EXPECT_TRUE(totalFit(items, shape, parameters).has_value());
}

}  // namespace
}  // namespace vesk::engine::linebreak
