/*
 * Paints and composes covers at the three sizes, then checks pixels, title fitting and widget
 * size. The plain tests paint without a cache, so they see the cover drawn from the book's
 * colours. The fixture tests ask for a cover twice: the first request finds no picture and starts
 * the fetch, settle() comes between, and the second request is the one examined. Their first
 * result is thrown away on purpose.
 */
#include "vesk/libraryviews/book_cover.h"

#include "vesk/preparation/cover_test_library.h"
#include "vesk/window/appearance.h"
#include "vesk/window/palette.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

// The title doubles as the id, so books with different titles are also different books to anything
// that goes by id.
library::Book coverBook(const QString& title, const QString& author = QStringLiteral("Ann Author")) {
  library::Book b;
  b.id = title;
  b.title = title;
  b.author = author;
  b.cover = {0x336699, 0xF0F0F0};
  return b;
}

// Leaves 20 points free left of and above the frame and 40 right of and below it, so shadows
// falling outside the frame can be sampled. A row cover, 30 by 45, gets an image of 90 by 105.
QImage painted(const library::Book& b, CoverSize size, QPoint origin = {20, 20}) {
  const auto& m = coverMetrics(size);
  QImage image(int(m.width) + 60, int(m.height()) + 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  paintBookCover(p, origin, b, size, nullptr);
  return image;
}

TEST(BookCoverTest, RowCoverHasATwoPointSpine) {
  // The empty title keeps lettering away from the sampled pixels.
  const QImage image = painted(coverBook(QString()), CoverSize::row);
  const QColor background(0x33, 0x66, 0x99);
  const int y = 20 + 30;  // mid-height, clear of text and corners
  for (int x : {20, 21}) {
    const QColor spine = image.pixelColor(x, y);
    // Blue is 153 in the background; under 8 % black it falls to about 141, below the limit of
    // 148.
    EXPECT_LT(spine.blue(), background.blue() - 5) << x;  // 8 % black over the colour
  }
  // The first column past the spine must already be the plain colour, which pins the spine's width
  // to exactly two.
  EXPECT_EQ(image.pixelColor(22, y).rgb(), background.rgb());
  EXPECT_EQ(image.pixelColor(40, y).rgb(), background.rgb());
}

TEST(BookCoverTest, OnlyLargeCoversCastTheSoftShadow) {
  for (CoverSize size : {CoverSize::row, CoverSize::detail, CoverSize::grid}) {
    const auto& m = coverMetrics(size);
    const QImage image = painted(coverBook(QStringLiteral("T")), size);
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
  // "Measure" five times needs one line per word at full size, one more than allowed, so it must
  // shrink but still fit whole. Thirty times overflows even at the smallest scale and is cut.
  const std::vector<Case> cases{
      {"short", QStringLiteral("Emma"), false, false},
      {"five lines at full size", word.repeated(5).trimmed(), true, false},
      {"far too long", word.repeated(30).trimmed(), true, true},
      {"empty", QString(), false, false},
  };
  for (const Case& c : cases) {
    const CoverTitle title = coverTitle(coverBook(c.title), CoverSize::grid);
    EXPECT_EQ(title.scale < 1, c.shrinks) << c.name;
    // The small allowance absorbs floating-point error in a scale that ends at 0.7.
    EXPECT_GE(title.scale, 0.7 - 1e-9) << c.name;
    EXPECT_EQ(title.cut, c.cut) << c.name;
    EXPECT_LE(title.lines, 4) << c.name;
    if (c.cut) {
      EXPECT_EQ(title.lines, 4) << c.name;
    }
  }
}

TEST(BookCoverTest, CoverWidgetIsTheFramePlusItsShadowRoom) {
  BookCover cover(coverBook(QStringLiteral("T")), CoverSize::detail, nullptr);
  const QMargins m = coverShadowMargins(CoverSize::detail);
  EXPECT_EQ(cover.sizeHint(), QSize(92 + m.left() + m.right(), 138 + m.top() + m.bottom()));
}

using CoverPictureTest = preparation::test::CoverLibrary;
using preparation::test::epubWithCover;
using preparation::test::samplePack;

// The grey first page lies on the e-ink paper colour: its white shows the paper.
TEST_F(CoverPictureTest, PackCoverShowsEinkPaperWhereThePageIsWhite) {
  const QString pack = put(samplePack(true), library::ObjectStore::Kind::packs);
  auto b = book("", pack);
  b.title = QStringLiteral("Drawn");
  coverPixmap(b, CoverSize::grid, &cache_, 1.0);  // drawn until the picture comes
  settle();
  const QImage cover = coverPixmap(b, CoverSize::grid, &cache_, 1.0).toImage();
  const QRgb paper = window::einkPaper().rgb();
  int onPaper = 0, white = 0;
  // Samples every third pixel and stays 10 pixels inside the edges, clear of the spine, corners
  // and hairline.
  for (int y = 10; y < cover.height() - 10; y += 3)
    for (int x = 10; x < cover.width() - 10; x += 3) {
      const QRgb px = cover.pixel(x, y);
      onPaper += px == paper;
      white += qRed(px) == 255 && qGreen(px) == 255 && qBlue(px) == 255;
    }
  // Without this lower bound, a cover showing no page at all could pass the check for white below.
  EXPECT_GT(onPaper, 100);
  EXPECT_EQ(white, 0);
}

// A colour picture's transparent parts show the window's paper, in light and in dark.
TEST_F(CoverPictureTest, TransparentColourCoverLiesOnThePaper) {
  auto b = book(put(epubWithCover(300, 450), library::ObjectStore::Kind::originals));
  b.title = QStringLiteral("See-through");
  coverPixmap(b, CoverSize::grid, &cache_, 1.0);
  settle();
  // The appearance is shared by the whole process, so its state is kept here and put back at the
  // end; the EXPECT checks don't leave the test early, so a failed one still reaches that.
  window::Appearance& appearance = window::Appearance::current();
  const window::AppearanceState before = appearance.state();
  for (const auto kind : {window::AppearanceKind::light, window::AppearanceKind::dark}) {
    appearance.set({kind, before.reduceMotion});
    // Same book and size in both rounds: a cover kept from the light round must not be returned in
    // the dark one.
    const QImage cover = coverPixmap(b, CoverSize::grid, &cache_, 1.0).toImage();
    const QColor paper = window::paletteColor(window::PaletteColor::paper);
    const QColor seen = cover.pixelColor(cover.width() / 2, cover.height() / 2);
    // Half-transparent red (200, 40, 40) over the paper.
    EXPECT_NEAR(seen.green(), (40 + paper.green()) / 2, 4) << int(kind);
    // With a paper red of 240, for example, the result should be near (200 + 240) / 2 = 220; the 4
    // allows for rounding in alpha and scaling.
    EXPECT_NEAR(seen.red(), (200 + paper.red()) / 2, 4) << int(kind);
  }
  appearance.set(before);
}

}  // namespace
}  // namespace vesk::libraryviews
