/*
 * Checks that lookup by id finds the right row, that near misses find none, and that the whole
 * table keeps its order and limits.
 */
#include "engine/pack/engine_profile.h"

#include <gtest/gtest.h>

namespace vesk::engine {
namespace {

TEST(EngineProfile, NamedGivesTheRowOfExactlyThatId) {
  const auto x4 = profileNamed("x4");
  ASSERT_TRUE(x4);
  EXPECT_EQ(x4->name, "Xteink X4");
  EXPECT_EQ(x4->number, 2);
  EXPECT_EQ(x4->screenFamily, 2);
  EXPECT_EQ(x4->screenWidth, 480);
  EXPECT_EQ(x4->screenHeight, 800);
  EXPECT_EQ(x4->defaultSizeStep, 2);

  const auto x3 = profileNamed("x3");
  ASSERT_TRUE(x3);
  EXPECT_EQ(x3->screenFamily, 1);
  EXPECT_EQ(x3->screenWidth, 528);
  EXPECT_EQ(x3->screenHeight, 792);
  EXPECT_EQ(x3->marginTop, 34);
  EXPECT_EQ(x3->defaultSizeStep, 3);

  // Dereferenced without an assertion first, so both ids must be in the table.
  EXPECT_EQ(profileNamed("x4pro")->modelFlag, 1);
  EXPECT_EQ(profileNamed("x4c")->name, "Xteink X4 Classic");
}

TEST(EngineProfile, AnyOtherTextGivesNone) {
  // Near misses in case, spacing and length: "x4pr" and "x4proo" would slip through a prefix
  // match.
  for (const char* id : {"X4", " x4", "x4 ", "x5", "", "x", "x4pr", "x4proo"}) {
    EXPECT_FALSE(profileNamed(id)) << '"' << id << '"';
  }
}

TEST(EngineProfile, TableIsInNumberOrderWithSharedLimits) {
  const auto profiles = engineProfiles();
  ASSERT_EQ(profiles.size(), 4u);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    // Numbers start at 1, so row 0 must hold 1.
    EXPECT_EQ(profiles[i].number, i + 1);
    EXPECT_EQ(profiles[i].maxPageRecord, 4096u);
    EXPECT_EQ(profiles[i].maxPack, 67'108'864u);
  }
}

}  // namespace
}  // namespace vesk::engine
