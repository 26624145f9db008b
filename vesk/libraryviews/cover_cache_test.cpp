/*
 * Drives a real CoverCache over an object store in a temporary folder, with small EPUBs and packs
 * built in memory. The fixture puts an object in the store, asks the cache for a picture, and then
 * runs the event loop until the worker is idle, because the first answer is usually empty and the
 * picture comes later. Signals are logged as text in changes_, so a test can check both which hash
 * was announced and how often. Further tests call the thumbnail scaler directly and look at the
 * painted pixels of a pack cover.
 */
#include "vesk/libraryviews/cover_cache.h"

#include "vesk/libraryviews/book_cover.h"
#include "vesk/window/palette.h"

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
#include "tests/support/epub/epub_builder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk::libraryviews {
namespace {

using Job = CoverCache::Job;

std::vector<std::uint8_t> bytesOf(const QByteArray& data) { return {data.begin(), data.end()}; }

// The fill is half transparent (alpha 128) on purpose: it gives the later check that a cached
// cover has no alpha channel something to prove.
std::vector<std::uint8_t> png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(200, 40, 40, 128));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytesOf(data);
}

std::vector<std::uint8_t> epubWithCover(int width, int height) {
  const auto picture = png(width, height);
  test::EpubBuilder book;
  book.chapter("c1", "c1.xhtml", "<p>Text.</p>");
  book.item({"cover", "cover.png", "image/png", "cover-image", std::string(picture.begin(), picture.end()), false, "", true});
  return book.build();
}

// With coverPage true the pack's first page can serve as a cover. With false the first page
// carries a footer, which the cache must turn down.
std::vector<std::uint8_t> samplePack(bool coverPage) {
  auto sample = testing::proseBook(1, 6);
  sample.cover = coverPage;
  auto written = engine::writePack(testing::sampleEdition(sample, "x4"));
  return std::get<std::vector<std::uint8_t>>(written);
}

class CoverCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // The returned name is what a Book carries as sourceSHA256 or previewPack, so tests also use it
  // to predict the signal text.
  QString put(const std::vector<std::uint8_t>& bytes, library::ObjectStore::Kind kind) {
    return QString::fromStdString(store_.put(bytes, kind));
  }

  library::Book book(QString source, std::optional<QString> pack = std::nullopt) {
    library::Book b;
    b.sourceSHA256 = std::move(source);
    b.previewPack = std::move(pack);
    return b;
  }

  // Runs the event loop until the worker has emptied its queue.
  void settle() {
    // Each pass waits at most 20 ms for events, so working() is polled even when nothing arrives.
    // The 30 s guard turns a stuck worker into a failed assertion instead of a hung run.
    const QDeadlineTimer guard(30000);
    while (cache_.working() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_FALSE(cache_.working());
  }

  QTemporaryDir dir_;
  library::ObjectStore store_{dir_.path().toStdString()};
  // Member order matters: the store needs the folder's path, the cache reaches the store through
  // this callback, and the connections below need a constructed cache. Destruction runs in
  // reverse, so the cache goes before the store it reads.
  CoverCache cache_{[this] { return &store_; }};
  std::vector<QString> changes_;
  QMetaObject::Connection colour_ = QObject::connect(&cache_, &CoverCache::colourChanged, [this](const QString& s) {
    changes_.push_back("colour " + s);
  });
  QMetaObject::Connection images_ = QObject::connect(&cache_, &CoverCache::imagesChanged, [this](const QString& s) {
    changes_.push_back("pack " + s);
  });
};

TEST_F(CoverCacheTest, NothingToAskForQueuesNothing) {
  const auto lookup = cache_.image(book(""));
  EXPECT_TRUE(lookup.image.isNull());
  EXPECT_FALSE(cache_.working());
}

TEST_F(CoverCacheTest, ColourCoverFromTheOriginal) {
  const QString source = put(epubWithCover(600, 1000), library::ObjectStore::Kind::originals);
  EXPECT_TRUE(cache_.image(book(source)).image.isNull());
  // Reads that end before they are awaited can finish the work before image() returns.
  EXPECT_TRUE(cache_.working() || !changes_.empty());
  if (cache_.working()) {
    EXPECT_TRUE(cache_.image(book(source)).image.isNull());  // queued once only
  }
  settle();
  // Up to two lookups were made before the work ended, yet exactly one signal is expected.
  EXPECT_EQ(changes_, std::vector<QString>{"colour " + source});
  const auto lookup = cache_.image(book(source));
  EXPECT_TRUE(lookup.colour);
  // The 600 × 1000 cover is scaled by 0.48 to fit a height of 480, which gives 288 wide.
  EXPECT_EQ(lookup.image.size(), QSize(288, 480));
  EXPECT_FALSE(lookup.image.hasAlphaChannel());
}

TEST_F(CoverCacheTest, CoverlessOriginalFallsBackToThePacksFirstPage) {
  const QString source = put(bytesOf("# A Markdown book\n\nText.\n"), library::ObjectStore::Kind::originals);
  const QString pack = put(samplePack(true), library::ObjectStore::Kind::packs);
  const QString footed = put(samplePack(false), library::ObjectStore::Kind::packs);

  EXPECT_TRUE(cache_.image(book(source, pack)).image.isNull());
  settle();
  EXPECT_TRUE(changes_.empty());  // no cover in the book: nobody told
  // This second lookup is the one that queues the pack. The first only found out that the original
  // has no cover, and had it read the pack as well, changes_ would not have been empty above.
  EXPECT_TRUE(cache_.image(book(source, pack)).image.isNull());
  EXPECT_TRUE(cache_.image(book("", footed)).image.isNull());  // queued behind, same worker
  settle();
  EXPECT_EQ(changes_, std::vector<QString>{"pack " + pack});

  const auto lookup = cache_.image(book(source, pack));
  EXPECT_FALSE(lookup.colour);
  EXPECT_EQ(lookup.image.size(), QSize(320, 533));  // 480 × 800 scaled to 320 wide, rounded
  EXPECT_TRUE(lookup.image.isGrayscale());

  // A first page with a footer gives no cover and is never tried again.
  EXPECT_TRUE(cache_.image(book("", footed)).image.isNull());
  EXPECT_FALSE(cache_.working());
}

TEST_F(CoverCacheTest, UnreadableObjectsAndBadNamesGiveNoCover) {
  // The name has the length of a SHA-256 in hex but nothing was stored under it. The next line
  // pairs a source that is no hash at all with a pack that is absent too.
  EXPECT_TRUE(cache_.image(book(QString(64, 'a'))).image.isNull());  // not in the store
  EXPECT_TRUE(cache_.image(book("../../etc/passwd", QString(64, 'b'))).image.isNull());
  settle();
  // Asking again after the failure must still give an empty picture and no signal, whether or not
  // the cache queues new work.
  EXPECT_TRUE(cache_.image(book(QString(64, 'a'))).image.isNull());
  settle();
  EXPECT_TRUE(changes_.empty());
}

TEST_F(CoverCacheTest, PicturesAreBoundedAndFetchedAgainWhenEvicted) {
  const QString first = put(epubWithCover(300, 400), library::ObjectStore::Kind::originals);
  const QString second = put(epubWithCover(400, 300), library::ObjectStore::Kind::originals);
  // Both covers have 120,000 pixels, so at 4 bytes a pixel either one fills the 480,000 byte limit
  // exactly and the two can't be held together.
  cache_.setByteLimit(300 * 400 * 4);  // room for one
  cache_.image(book(first));
  cache_.image(book(second));
  settle();
  EXPECT_LE(cache_.bytesHeld(), 300 * 400 * 4);
  EXPECT_FALSE(cache_.image(book(second)).image.isNull());
  EXPECT_TRUE(cache_.image(book(first)).image.isNull());  // evicted: asked again
  settle();
  EXPECT_FALSE(cache_.image(book(first)).image.isNull());
}

TEST(CoverThumbnail, KeepsTheAspectAndRefusesWhatIsntAPicture) {
  struct Case {
    QSize in, out;
  };
  // The cases are portrait, landscape and small: 1600 × 2400 shrinks by 0.2 to 320 × 480, the
  // turned one likewise, and 100 × 50 stays as it is because small pictures are not enlarged.
  for (const auto& c : {Case{{1600, 2400}, {320, 480}}, Case{{2400, 1600}, {480, 320}}, Case{{100, 50}, {100, 50}}}) {
    const auto bytes = png(c.in.width(), c.in.height());
    EXPECT_EQ(CoverCache::thumbnail(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))).size(),
              c.out);
  }
  EXPECT_TRUE(CoverCache::thumbnail("not a picture").isNull());
}

}  // namespace
}  // namespace vesk::libraryviews

namespace vesk::libraryviews {
namespace {

// The grey first page lies on the e-ink paper colour: its white shows the paper.
TEST_F(CoverCacheTest, PackCoverShowsEinkPaperWhereThePageIsWhite) {
  const QString pack = put(samplePack(true), library::ObjectStore::Kind::packs);
  auto b = book("", pack);
  b.title = QStringLiteral("Drawn");
  // The result is dropped: this call is made to queue the pack's picture, which the second call
  // after settle() then paints.
  coverPixmap(b, CoverSize::grid, &cache_, 1.0);  // drawn until the picture comes
  settle();
  const QImage cover = coverPixmap(b, CoverSize::grid, &cache_, 1.0).toImage();
  const QRgb paper = window::einkPaper().rgb();
  int onPaper = 0, white = 0;
  // Ten pixels are left out along every edge to keep the border out of the count, and every third
  // pixel is enough for a sample.
  for (int y = 10; y < cover.height() - 10; y += 3)
    for (int x = 10; x < cover.width() - 10; x += 3) {
      const QRgb px = cover.pixel(x, y);
      onPaper += px == paper;
      white += qRed(px) == 255 && qGreen(px) == 255 && qBlue(px) == 255;
    }
  EXPECT_GT(onPaper, 100);
  // The two checks need each other: no pure white alone would also hold for a wholly dark cover,
  // and the count of paper pixels shows that the page's white areas were really drawn in the paper
  // colour.
  EXPECT_EQ(white, 0);
}

}  // namespace
}  // namespace vesk::libraryviews
