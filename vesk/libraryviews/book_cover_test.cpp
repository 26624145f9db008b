#include "vesk/libraryviews/book_cover.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

library::Book book(const QString& title, const QString& author = QStringLiteral("Ann Author")) {
  library::Book b;
  b.id = title;
  b.title = title;
  b.author = author;
  b.cover = {0x336699, 0xF0F0F0};
  return b;
}

QImage painted(const library::Book& b, CoverSize size, QPoint origin = {20, 20}) {
  const auto& m = coverMetrics(size);
  QImage image(int(m.width) + 60, int(m.height()) + 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  paintBookCover(p, origin, b, size, nullptr);
  return image;
}

TEST(BookCoverTest, RowCoverHasATwoPointSpine) {
  const QImage image = painted(book(QString()), CoverSize::row);
  const QColor background(0x33, 0x66, 0x99);
  const int y = 20 + 30;  // mid-height, clear of text and corners
  for (int x : {20, 21}) {
    const QColor spine = image.pixelColor(x, y);
    EXPECT_LT(spine.blue(), background.blue() - 5) << x;  // 8 % black over the colour
  }
  EXPECT_EQ(image.pixelColor(22, y).rgb(), background.rgb());
  EXPECT_EQ(image.pixelColor(40, y).rgb(), background.rgb());
}

TEST(BookCoverTest, OnlyLargeCoversCastTheSoftShadow) {
  for (CoverSize size : {CoverSize::row, CoverSize::detail, CoverSize::grid}) {
    const auto& m = coverMetrics(size);
    const QImage image = painted(book(QStringLiteral("T")), size);
    // A few points below the frame, away from the hairline.
    const QColor under = image.pixelColor(20 + int(m.width / 2), 20 + int(m.height()) + 5);
    EXPECT_EQ(under.rgb() != QColor(Qt::white).rgb(), size != CoverSize::row) << int(size);
  }
}

TEST(BookCoverTest, SizesFollowTheTable) {
  EXPECT_DOUBLE_EQ(coverMetrics(CoverSize::row).width, 30);
  EXPECT_DOUBLE_EQ(coverMetrics(CoverSize::detail).height(), 138);
  EXPECT_DOUBLE_EQ(coverMetrics(CoverSize::grid).titleSize, 18);
}

TEST(BookCoverTest, LongTitlesShrinkThenStopAtFourLines) {
  struct Case {
    const char* name;
    QString title;
    bool shrinks;
    bool cut;
  };
  const QString word = QStringLiteral("Measure ");
  const std::vector<Case> cases{
      {"short", QStringLiteral("Emma"), false, false},
      {"five lines at full size", word.repeated(5).trimmed(), true, false},
      {"far too long", word.repeated(30).trimmed(), true, true},
      {"empty", QString(), false, false},
  };
  for (const Case& c : cases) {
    const CoverTitle title = coverTitle(book(c.title), CoverSize::grid);
    EXPECT_EQ(title.scale < 1, c.shrinks) << c.name;
    EXPECT_GE(title.scale, 0.7 - 1e-9) << c.name;
    EXPECT_EQ(title.cut, c.cut) << c.name;
    EXPECT_LE(title.lines, 4) << c.name;
    if (c.cut) {
      EXPECT_EQ(title.lines, 4) << c.name;
    }
  }
}

TEST(BookCoverTest, CoverWidgetIsTheFramePlusItsShadowRoom) {
  BookCover cover(book(QStringLiteral("T")), CoverSize::detail, nullptr);
  const QMargins m = coverShadowMargins(CoverSize::detail);
  EXPECT_EQ(cover.sizeHint(), QSize(92 + m.left() + m.right(), 138 + m.top() + m.bottom()));
}

}  // namespace
}  // namespace vesk::libraryviews
