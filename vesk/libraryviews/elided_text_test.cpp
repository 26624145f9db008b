#include "vesk/libraryviews/elided_text.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

// Kept texts answer as the metrics do, each for its own width, mode and font, asked in any order.
TEST(ElidedTextTest, AnswersAsTheMetricsForEachWidthModeAndFont) {
  QFont serif(QStringLiteral("Noto Serif"));
  serif.setPixelSize(15);
  QFont bold = serif;
  bold.setBold(true);
  const QString title = QStringLiteral("A rather long title that never fits a narrow column of the list");
  struct Case {
    QString text;
    QFont font;
    Qt::TextElideMode mode;
    int width;
  };
  const std::vector<Case> cases{
      {title, serif, Qt::ElideRight, 120}, {title, serif, Qt::ElideMiddle, 120}, {title, serif, Qt::ElideRight, 200},
      {title, bold, Qt::ElideRight, 120},  {title, serif, Qt::ElideRight, 2000}, {QString(), serif, Qt::ElideRight, 50},
      {QStringLiteral("Short"), serif, Qt::ElideRight, 0},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases)
      EXPECT_EQ(elidedText(c.text, c.font, c.mode, c.width), QFontMetrics(c.font).elidedText(c.text, c.mode, c.width))
          << c.width << ' ' << int(c.mode) << ' ' << c.font.bold() << " round " << round;
}

}  // namespace
}  // namespace vesk::libraryviews
