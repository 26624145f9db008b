#include "vesk/library/display_texts.h"

#include "vesk/library/partial_appearance.h"

#include <gtest/gtest.h>

namespace vesk::library {
namespace {

const Calendar utc{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedKingdom)};
const QDateTime now(QDate(2025, 3, 14), QTime(10, 0), QTimeZone::utc());  // a Friday

TEST(DisplayTexts, RelativeDays) {
  EXPECT_EQ(relativeDayText(now.addSecs(-3600), now, utc), "today, 09:00");
  EXPECT_EQ(relativeDayText(now.addSecs(-26 * 3600), now, utc), "yesterday");
  EXPECT_EQ(relativeDayText(now.addDays(-3), now, utc), "Tuesday");
  EXPECT_EQ(relativeDayText(now.addDays(2), now, utc), "Sunday");
  EXPECT_EQ(relativeDayText(now.addDays(-7), now, utc), "7 Mar");
  EXPECT_EQ(shortDayText(now, utc), "14 Mar");
  const Calendar us{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};
  EXPECT_EQ(shortDayText(now, us), "Mar 14");
  // Day boundaries follow the calendar's zone, not UTC.
  const Calendar tokyo{QTimeZone("Asia/Tokyo"), utc.locale};
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2025, 3, 13), QTime(16, 0), QTimeZone::utc()), now, tokyo).left(6), "today,");
}

// Hours and minutes in every locale's own style: the C locale's short style alone has seconds.
TEST(DisplayTexts, CountsAgreeWithTheirNoun) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 books"}, {1, "1 book"}, {2, "2 books"}, {-1, "-1 books"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(countText(n, QStringLiteral("book"), QStringLiteral("books")), text);
}

TEST(DisplayTexts, TimesHaveHoursAndMinutes) {
  const QTime time(9, 30, 5);
  struct Case {
    QLocale locale;
    const char* minutes;
    const char* seconds;
  };
  const Case cases[] = {
      {QLocale::c(), "09:30", "09:30:05"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "09:30", "09:30:05"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "9:30 AM", "9:30:05 AM"},
      {QLocale(QLocale::Finnish, QLocale::Finland), "9.30", "9.30.05"},
      {QLocale(QLocale::Bulgarian, QLocale::Bulgaria), "9:30 \u0447.", "9:30:05 \u0447."},
  };
  for (const auto& [locale, minutes, seconds] : cases) {
    EXPECT_EQ(timeText(time, locale), QString::fromUtf8(minutes)) << locale.name().toStdString();
    EXPECT_EQ(timeWithSecondsText(time, locale), QString::fromUtf8(seconds)) << locale.name().toStdString();
  }
  const QDateTime late(QDate(2025, 3, 14), QTime(23, 59, 59), QTimeZone::utc());
  const Calendar c{QTimeZone::utc(), QLocale::c()};
  EXPECT_EQ(relativeDayText(late, late, c), "today, 23:59");
  EXPECT_EQ(dateTimeText(late, c), "14 Mar 2025, 23:59");
}

TEST(DisplayTexts, AppearanceText) {
  const DeviceProfile& x4 = *DeviceProfile::profile(QStringLiteral("x4"));
  const DeviceProfile& x3 = *DeviceProfile::profile(QStringLiteral("x3"));
  PrepareOptions options = PrepareOptions::forProfile(x4, {});
  const QString tail = QString::fromUtf8(" \u00B7 medium margins \u00B7 page of the chapter");
  EXPECT_EQ(appearanceText(options, x4), "Medium type" + tail);
  options.size = 21;
  EXPECT_EQ(appearanceText(options, x4), "1.5 mm type" + tail);
  options.size = 12;
  EXPECT_EQ(appearanceText(options, x3), "0.9 mm type" + tail);
  options.size = 16;
  EXPECT_EQ(appearanceText(options, x3), "Medium type" + tail);
  DeviceProfile whole = x4;
  whole.xHeightMM[4] = 1.0;
  options.size = 24;
  options.margins = PrepareOptions::Margins::wide;
  options.footer = PrepareOptions::Footer::none;
  EXPECT_EQ(appearanceText(options, whole), QString::fromUtf8("1 mm type \u00B7 wide margins \u00B7 no footer"));
  options.footer = PrepareOptions::Footer::hairline;
  EXPECT_TRUE(appearanceText(options, whole).endsWith("progress hairline"));
}

TEST(DisplayTexts, LanguageText) {
  EXPECT_EQ(languageText("", true), "");
  EXPECT_EQ(languageText("Old Norse", false), "Old Norse");
  EXPECT_EQ(languageText("fr", true), QString::fromUtf8("French \u00B7 hyphenated"));
  EXPECT_EQ(languageText("en-GB", false), "English (United Kingdom)");
  EXPECT_EQ(languageText("qqq", false), "qqq");
  EXPECT_EQ(languageText("verylongcode", false), "verylongcode");
}

}  // namespace
}  // namespace vesk::library
