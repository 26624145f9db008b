#include "vesk/libraryviews/cover_pixmaps.h"

#include "vesk/preparation/cover_test_library.h"

#include <QPixmapCache>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using preparation::test::epubWithCover;

class CoverPixmapsTest : public preparation::test::CoverLibrary {
 protected:
  void SetUp() override {
    CoverLibrary::SetUp();
    QPixmapCache::clear();
  }

  // Runs the event loop until the covers asked for are kept.
  static void composed(const CoverPixmaps& pixmaps) {
    const QDeadlineTimer guard(30000);
    while (pixmaps.working() && !guard.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_FALSE(pixmaps.working());
  }

  library::Book titled(const QString& id, const QString& source = {}) {
    library::Book b = book(source);
    b.id = id;
    b.title = QStringLiteral("Title of ") + id;
    b.author = QStringLiteral("Ann Author");
    b.cover = {0x336699, 0xF0F0F0};
    return b;
  }
};

// Painting only looks a cover up: the first ask queues it once, and once kept it is the cover
// composed here, without another composition.
TEST_F(CoverPixmapsTest, ACoverIsComposedAwayOnceThenFound) {
  CoverPixmaps pixmaps(nullptr);
  QSignalSpy told(&pixmaps, &CoverPixmaps::composed);
  const library::Book b = titled(QStringLiteral("b1"));
  EXPECT_TRUE(pixmaps.find(b, CoverSize::grid, 1.0).isNull());
  EXPECT_TRUE(pixmaps.find(b, CoverSize::grid, 1.0).isNull() || told.count() == 1);
  composed(pixmaps);
  ASSERT_EQ(told.count(), 1);
  EXPECT_EQ(told[0][0].toString(), QStringLiteral("b1"));

  const QPixmap found = pixmaps.find(b, CoverSize::grid, 1.0);
  ASSERT_FALSE(found.isNull());
  EXPECT_FALSE(pixmaps.working());
  EXPECT_EQ(found.toImage(), composeCover(coverRecipe(b, CoverSize::grid, nullptr, 1.0)));
  // Another size is another cover.
  EXPECT_TRUE(pixmaps.find(b, CoverSize::row, 2.0).isNull());
  composed(pixmaps);
  EXPECT_EQ(pixmaps.find(b, CoverSize::row, 2.0).devicePixelRatio(), 2.0);
}

// When the book's picture arrives, the drawn cover stays until the picture's cover is kept.
TEST_F(CoverPixmapsTest, TheDrawnCoverStandsInWhileThePictureIsComposed) {
  CoverPixmaps pixmaps(&cache_);
  const library::Book b = titled(QStringLiteral("b1"), put(epubWithCover(300, 450), library::ObjectStore::Kind::originals));
  EXPECT_TRUE(pixmaps.find(b, CoverSize::grid, 1.0).isNull());  // the cache fetches the picture meanwhile
  composed(pixmaps);
  const QImage drawn = pixmaps.find(b, CoverSize::grid, 1.0).toImage();
  settle();
  ASSERT_FALSE(cache_.image(b).image.isNull());

  EXPECT_EQ(pixmaps.find(b, CoverSize::grid, 1.0).toImage(), drawn);
  composed(pixmaps);
  const QImage picture = pixmaps.find(b, CoverSize::grid, 1.0).toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_NE(picture, drawn);
  EXPECT_EQ(picture, composeCover(coverRecipe(b, CoverSize::grid, &cache_, 1.0)));
}

// A long scroll asks for more covers than wait: the oldest asked are let go, and asked again
// they are queued again. Which covers the pool's runs took while the rest were asked depends on
// their pace, so the ones let go are those never composed.
TEST_F(CoverPixmapsTest, OnlyTheLastCoversAskedWait) {
  CoverPixmaps pixmaps(nullptr);
  QSignalSpy told(&pixmaps, &CoverPixmaps::composed);
  const int asked = CoverPixmaps::kMostWaiting * 3;
  for (int i = 0; i < asked; ++i) pixmaps.find(titled(QString::number(i)), CoverSize::row, 1.0);
  composed(pixmaps);
  EXPECT_LT(told.count(), asked);
  QSet<QString> kept;
  for (const auto& signal : told) kept.insert(signal[0].toString());
  EXPECT_EQ(kept.size(), told.count());
  // The last ones asked are never let go.
  for (int i = asked - CoverPixmaps::kMostWaiting; i < asked; ++i) EXPECT_TRUE(kept.contains(QString::number(i))) << i;
  std::vector<int> letGo;
  for (int i = 0; i < asked && int(letGo.size()) < CoverPixmaps::kMostWaiting; ++i)
    if (!kept.contains(QString::number(i))) letGo.push_back(i);
  ASSERT_FALSE(letGo.empty());
  for (const int i : letGo) EXPECT_TRUE(pixmaps.find(titled(QString::number(i)), CoverSize::row, 1.0).isNull()) << i;
  composed(pixmaps);
  for (const int i : letGo) EXPECT_FALSE(pixmaps.find(titled(QString::number(i)), CoverSize::row, 1.0).isNull()) << i;
}

}  // namespace
}  // namespace vesk::libraryviews
