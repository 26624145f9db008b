#include "vesk/library/day_texts.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace vesk::library {
namespace {

// The quick answers are the plain functions' answers, in a zone with daylight saving time too:
// moments on both sides of its changes, today, the days around it, far years and no moment.
TEST(DayTexts, AnswerAsThePlainFunctions) {
  const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
  for (const QByteArray& zoneId : {QByteArray("UTC"), QByteArray("Europe/Berlin"), QByteArray("America/St_Johns")}) {
    const QTimeZone zone(zoneId);
    if (!zone.isValid()) continue;
    SCOPED_TRACE(zoneId.toStdString());
    const Calendar calendar{zone, locale};
    for (const QDateTime& now : {QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC),
                                 QDateTime(QDate(2025, 10, 26), QTime(23, 30), Qt::UTC)}) {
      DayTexts days(now, calendar);
      std::vector<QDateTime> moments = {QDateTime(), QDateTime(QDate(1850, 1, 1), QTime(0, 0), Qt::UTC),
                                        QDateTime(QDate(2300, 6, 1), QTime(12, 0), Qt::UTC)};
      // Every half hour across a fortnight on both sides of each change of 2025, and back.
      for (const QDate& change : {QDate(2025, 3, 30), QDate(2025, 10, 26)})
        for (int step = -14 * 48; step <= 14 * 48; ++step)
          moments.push_back(QDateTime(change, QTime(0, 0), Qt::UTC).addSecs(step * 1800));
      moments.push_back(QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59, 999), Qt::UTC));
      moments.push_back(QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC));
      for (const QDateTime& moment : moments) {
        SCOPED_TRACE(moment.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(days.daysAgo(moment), calendar.daysBetween(moment, now));
        EXPECT_EQ(days.relative(moment), relativeDayText(moment, now, calendar));
        EXPECT_EQ(days.shortDay(moment), shortDayText(moment, calendar));
      }
    }
  }
}

}  // namespace
}  // namespace vesk::library
