#include "vesk/preparation/cover_cache.h"

#include "vesk/preparation/cover_test_library.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vesk::preparation {
namespace {

using namespace test;
using CoverCacheTest = CoverLibrary;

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
  EXPECT_EQ(changes_, std::vector<QString>{"colour " + source});
  const auto lookup = cache_.image(book(source));
  EXPECT_TRUE(lookup.colour);
  EXPECT_EQ(lookup.image.size(), QSize(288, 480));
  // Transparency stays for the views to lay on their paper.
  EXPECT_EQ(lookup.image.pixelColor(10, 10).alpha(), 128);
}

// Pages of the file at `path` the system holds in memory, and all its pages.
std::pair<std::size_t, std::size_t> residentPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  void* map = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> held((std::size_t(size) + page - 1) / page);
  ::mincore(map, std::size_t(size), held.data());
  ::munmap(map, std::size_t(size));
  return {std::size_t(std::count_if(held.begin(), held.end(), [](unsigned char h) { return h & 1; })), held.size()};
}

// A book is often hundreds of megabytes, on a disk that may be slow: its cover is found reading
// only what the cover needs, as the pages of the file the system holds afterwards tell.
TEST_F(CoverCacheTest, AColourCoverIsFoundWithoutReadingTheWholeBook) {
  const auto picture = png(300, 400);
  vesk::test::EpubBuilder builder;
  builder.chapter("c1", "c1.xhtml", "<p>Text.</p>");
  vesk::test::ZipEntry bulk;
  bulk.name = "OEBPS/bulk.bin";
  bulk.data.assign(48 << 20, 7);
  bulk.deflate = false;
  builder.file(std::move(bulk));
  builder.item({"cover", "cover.png", "image/png", "cover-image", std::string(picture.begin(), picture.end()), false, "", true});
  const QString source = put(builder.build(), library::ObjectStore::Kind::originals);
  const std::string path = store_.url(library::ObjectStore::Kind::originals, source.toStdString()).string();
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  const auto [before, pages] = residentPages(path);
  if (before > pages / 10) GTEST_SKIP() << "the file system keeps the whole file in memory";

  cache_.image(book(source));
  settle();
  EXPECT_EQ(changes_, std::vector<QString>{"colour " + source});
  EXPECT_LT(residentPages(path).first, pages / 10);
}

TEST_F(CoverCacheTest, CoverlessOriginalFallsBackToThePacksFirstPage) {
  const QString source = put(bytesOf("# A Markdown book\n\nText.\n"), library::ObjectStore::Kind::originals);
  const QString pack = put(samplePack(true), library::ObjectStore::Kind::packs);
  const QString footed = put(samplePack(false), library::ObjectStore::Kind::packs);

  EXPECT_TRUE(cache_.image(book(source, pack)).image.isNull());
  settle();
  EXPECT_TRUE(changes_.empty());  // no cover in the book: nobody told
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
  EXPECT_TRUE(cache_.image(book(QString(64, 'a'))).image.isNull());  // not in the store
  EXPECT_TRUE(cache_.image(book("../../etc/passwd", QString(64, 'b'))).image.isNull());
  settle();
  EXPECT_TRUE(cache_.image(book(QString(64, 'a'))).image.isNull());
  settle();
  EXPECT_TRUE(changes_.empty());
}

TEST_F(CoverCacheTest, PicturesAreBoundedAndFetchedAgainWhenEvicted) {
  const QString first = put(epubWithCover(300, 400), library::ObjectStore::Kind::originals);
  const QString second = put(epubWithCover(400, 300), library::ObjectStore::Kind::originals);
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
  for (const auto& c : {Case{{1600, 2400}, {320, 480}}, Case{{2400, 1600}, {480, 320}}, Case{{100, 50}, {100, 50}}}) {
    const auto bytes = png(c.in.width(), c.in.height());
    EXPECT_EQ(CoverCache::thumbnail(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))).size(),
              c.out);
  }
  EXPECT_TRUE(CoverCache::thumbnail("not a picture").isNull());
}

}  // namespace
}  // namespace vesk::preparation
