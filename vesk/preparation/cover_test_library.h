#pragma once

// Objects with and without cover pictures, and a cover cache over a scratch object store,
// for the cache's tests and the views that draw from it.

#include "vesk/library/book.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cover_cache.h"

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
#include "tests/support/epub/epub_builder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vesk::preparation::test {

inline std::vector<std::uint8_t> bytesOf(const QByteArray& data) { return {data.begin(), data.end()}; }

// A PNG of half-transparent red.
inline std::vector<std::uint8_t> png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(200, 40, 40, 128));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytesOf(data);
}

inline std::vector<std::uint8_t> epubWithCover(int width, int height) {
  const auto picture = png(width, height);
  vesk::test::EpubBuilder book;
  book.chapter("c1", "c1.xhtml", "<p>Text.</p>");
  book.item({"cover", "cover.png", "image/png", "cover-image", std::string(picture.begin(), picture.end()), false, "", true});
  return book.build();
}

inline std::vector<std::uint8_t> samplePack(bool coverPage) {
  auto sample = vesk::testing::proseBook(1, 6);
  sample.cover = coverPage;
  auto written = engine::writePack(vesk::testing::sampleEdition(sample, "x4"));
  return std::get<std::vector<std::uint8_t>>(written);
}

class CoverLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // What the cache's awaits let go of with deleteLater goes with the test.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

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
    const QDeadlineTimer guard(30000);
    while (cache_.working() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_FALSE(cache_.working());
  }

  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[1] = {name_};
  // Widget tests bring their own application.
  std::unique_ptr<QCoreApplication> app_ =
      QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc_, argv_);
  QTemporaryDir dir_;
  library::ObjectStore store_{dir_.path().toStdString()};
  CoverCache cache_{[this] { return &store_; }};
  std::vector<QString> changes_;
  QMetaObject::Connection colour_ = QObject::connect(&cache_, &CoverCache::colourChanged, [this](const QString& s) {
    changes_.push_back("colour " + s);
  });
  QMetaObject::Connection images_ = QObject::connect(&cache_, &CoverCache::imagesChanged, [this](const QString& s) {
    changes_.push_back("pack " + s);
  });
};

}  // namespace vesk::preparation::test
