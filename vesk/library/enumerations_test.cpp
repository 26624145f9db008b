#include "vesk/library/enumerations.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

TEST(Enumerations, RawTextsAreExactAndCaseSensitive) {
  EXPECT_EQ(fromRawText<CopyStatus>(u"On"), std::nullopt);
  EXPECT_EQ(fromRawText<CopyStatus>(u"removed"), std::nullopt);
  EXPECT_EQ(fromRawText<CopyStatus>(u"kept"), CopyStatus::kept);
  EXPECT_EQ(fromRawText<Scenario>(u"firstrun"), std::nullopt);
  EXPECT_EQ(rawText(Scenario::firstRun), "firstRun");
  EXPECT_EQ(fromRawText<SavedKind>(u"bookmark"), SavedKind::bookmark);
  for (CopyStatus status : allCases<CopyStatus>()) EXPECT_EQ(fromRawText<CopyStatus>(rawText(status)), status);
}

TEST(Enumerations, CaseListsAreInDeclarationOrder) {
  constexpr auto shelves = allCases<Shelf>();
  EXPECT_EQ(shelves.front(), Shelf::all);
  EXPECT_EQ(shelves.back(), Shelf::attention);
  constexpr auto copies = allCases<CopyStatus>();
  EXPECT_EQ(copies.front(), CopyStatus::on);
  EXPECT_EQ(copies.back(), CopyStatus::remove);
  EXPECT_FALSE(showsProgress(ReadingStatus::finished));
  EXPECT_TRUE(showsProgress(ReadingStatus::paused));
}

TEST(Enumerations, SidebarItemsCompareCaseAndPayload) {
  EXPECT_NE(SidebarItem::ofCollection("Desk"), SidebarItem::ofReader("Desk"));
  EXPECT_NE(SidebarItem::trash(), SidebarItem::saved());
  EXPECT_EQ(SidebarItem::ofReader("A"), SidebarItem::ofReader("A"));
  EXPECT_NE(SidebarItem::ofShelf(Shelf::all), SidebarItem::ofShelf(Shelf::recent));
  EXPECT_EQ(qHash(SidebarItem::ofReader("A")), qHash(SidebarItem::ofReader("A")));
}

}  // namespace
}  // namespace vesk::library
