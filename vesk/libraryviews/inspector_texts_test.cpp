#include "vesk/libraryviews/inspector_texts.h"

#include <QTimeZone>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using library::SavedItem;
using library::SavedKind;

TEST(InspectorTextsTest, SavedCaptionLine) {
  struct Case {
    const char* name;
    QString place, from, collected;
    bool approximate;
    QString line;
  };
  const Case cases[] = {
      {"all parts", "Chapter 3", "On Desk", "Collected today", false, "Chapter 3 · On Desk · collected today"},
      {"saved lowered", "p. 4", "Saved on Desk", "Today", false, "p. 4 · saved on Desk · today"},
      {"saved in any case", "", "SAVED here", "Yesterday", false, "sAVED here · yesterday"},
      {"other first letter kept", "", "Desk", "Today", false, "Desk · today"},
      {"no place, approximate", "", "On Desk", "Today", true,
       "On Desk · today · location approximate after the edition change"},
      {"only approximate", "", "", "", true, "location approximate after the edition change"},
      {"nothing", "", "", "", false, ""},
  };
  for (const auto& c : cases) {
    SavedItem item;
    item.place = c.place;
    item.from = c.from;
    item.collected = c.collected;
    item.approximate = c.approximate;
    EXPECT_EQ(savedCaptionLine(item), c.line) << c.name;
  }
}

TEST(InspectorTextsTest, SavedItemsMatchTheBookByIdAndShowTheirText) {
  SavedItem a, b, c, none;
  a.id = QStringLiteral("a");
  a.bookID = QStringLiteral("b1");
  a.book = QStringLiteral("Same Title");
  a.quote = QStringLiteral("It was");
  b.id = QStringLiteral("b");
  b.bookID = QStringLiteral("b2");
  b.book = QStringLiteral("Same Title");
  c.id = QStringLiteral("c");
  c.bookID = QStringLiteral("b1");
  c.kind = SavedKind::bookmark;
  none.id = QStringLiteral("n");
  const auto items = savedItemsOf({a, b, none, c}, QStringLiteral("b1"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "a");
  EXPECT_EQ(items[1].id, "c");
  EXPECT_EQ(savedItemText(items[0]), QStringLiteral("\u201CIt was\u201D"));
  EXPECT_EQ(savedItemText(items[1]), QStringLiteral("Bookmark"));
}

TEST(InspectorTextsTest, PlaceReadText) {
  library::Calendar calendar;
  calendar.zone = QTimeZone::utc();
  calendar.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
  const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), QTimeZone::utc());
  library::BookPlace place{40, QStringLiteral("Chapter 3"), QStringLiteral("Desk"), std::nullopt};
  EXPECT_EQ(placeReadText(place, now, calendar), QStringLiteral("on Desk"));
  place.readAt = QDateTime(QDate(2026, 3, 12), QTime(9, 41), QTimeZone::utc());
  EXPECT_EQ(placeReadText(place, now, calendar), QStringLiteral("read on Desk, today, 09:41"));
  place.readAt = now.addDays(-1);
  EXPECT_EQ(placeReadText(place, now, calendar), QStringLiteral("read on Desk, yesterday"));
}

TEST(InspectorTextsTest, ChoicesAndLabels) {
  EXPECT_EQ(collectionsToAdd({"Trip", "Work", "Poems"}, {"Work"}), (std::vector<QString>{"Trip", "Poems"}));
  EXPECT_EQ(collectionsToAdd({"Trip"}, {"Trip"}), std::vector<QString>{});
  EXPECT_EQ(collectionsToAdd({"trip"}, {"Trip"}), std::vector<QString>{"trip"});

  EXPECT_EQ(letterCount(QStringLiteral("\u0416")), 1);
  EXPECT_EQ(letterCount(QStringLiteral("\u0416\U0001D11E\u0065\u0301")), 3);  // a surrogate pair and a combining mark
  EXPECT_EQ(letterCount(QString()), 0);

  EXPECT_EQ(readingStatusTitle(library::ReadingStatus::unread), QStringLiteral("Unread"));
  EXPECT_EQ(readingStatusTitle(library::ReadingStatus::finished), QStringLiteral("Finished"));
  EXPECT_EQ(savedTabText(0), QStringLiteral("Saved \u00B7 0"));
  EXPECT_EQ(previewButtonText(std::nullopt), QStringLiteral("Preview Pages"));
  library::Reader desk;
  desk.name = QStringLiteral("Desk & Bed");
  EXPECT_EQ(previewButtonText(desk), QStringLiteral("Preview on Desk & Bed"));
}

TEST(InspectorTextsTest, TooltipsShowDataAsTyped) {
  const QString tip = plainTooltip(moreActionsTooltip(QStringLiteral("<b>Bold</b> & Co")));
  EXPECT_TRUE(Qt::mightBeRichText(tip));
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; Co")));
}

}  // namespace
}  // namespace vesk::libraryviews
