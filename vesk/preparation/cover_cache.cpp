#include "vesk/preparation/cover_cache.h"

#include "vesk/core/whole_file.h"
#include "vesk/preparation/compiler.h"
#include "vesk/preparation/off_thread.h"
#include "vesk/preparation/pack_renderer.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <optional>

// Every awaited task is a named local: GCC 12 destroys temporaries of a co_await expression twice.

namespace vesk::preparation {
namespace {

using library::ObjectStore;

std::optional<QString> objectPath(const ObjectStore* store, ObjectStore::Kind kind, const QString& sha256) {
  if (!store) return std::nullopt;
  try {
    return QString::fromStdString(store->url(kind, sha256.toStdString()).string());
  } catch (const ObjectStore::Problem&) {
    return std::nullopt;  // not an object name: never becomes a path
  }
}

// Read on a helper thread, never on the main thread; a read error is no cover. A pack of a large
// book from a slow disk takes seconds: the cache's stop is heard between its pieces.
QCoro::Task<std::optional<QByteArray>> readObject(std::optional<QString> path, CancelToken stop) {
  if (!path) co_return std::nullopt;
  auto reading = preparation::offThread([path = *path, stop]() -> std::optional<QByteArray> {
    try {
      return readWholeFile(path, [&stop] { stop.check(); });
    } catch (const Cancelled&) {
      return std::nullopt;
    }
  });
  auto bytes = co_await std::move(reading);
  co_return bytes;
}

}  // namespace

CoverCache::CoverCache(StoreSource store, QObject* parent) : QObject(parent), store_(std::move(store)) {}

CoverCache::~CoverCache() {
  *alive_ = false;
  stop_.cancel();
}

void CoverCache::setByteLimit(qsizetype bytes) {
  limit_ = bytes;
  evictOverLimit();
}

CoverCache::Lookup CoverCache::image(const library::Book& book) {
  if (!book.sourceSHA256.isEmpty() && !coverless_.contains(book.sourceSHA256)) {
    const Job job{Job::Kind::source, book.sourceSHA256};
    if (const QImage* found = find(job)) return {*found, true};
    enqueue(job);
    return {};
  }
  if (book.previewPack) {
    const Job job{Job::Kind::pack, *book.previewPack};
    if (const QImage* found = find(job)) return {*found, false};
    enqueue(job);
  }
  return {};
}

const QImage* CoverCache::find(const Job& job) {
  auto& map = job.kind == Job::Kind::source ? colour_ : images_;
  const auto it = map.find(job.sha256);
  if (it == map.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->use);
  return &it->image;
}

void CoverCache::enqueue(const Job& job) {
  auto& tried = job.kind == Job::Kind::source ? triedSources_ : triedPacks_;
  if (tried.contains(job.sha256)) return;
  tried.insert(job.sha256);
  queue_.push_back(job);
  if (!working_) {
    working_ = true;
    [[maybe_unused]] auto detached = work();  // frees itself when it ends
  }
}

QCoro::Task<> CoverCache::work() {
  const auto alive = alive_;
  while (!queue_.empty()) {
    const Job job = queue_.front();
    queue_.pop_front();
    if (job.kind == Job::Kind::source) {
      auto running = sourceCover(job.sha256);
      QImage image = co_await std::move(running);
      if (!*alive) co_return;
      if (image.isNull()) {
        coverless_.insert(job.sha256);  // later lookups go to the pack
      } else {
        store(job, std::move(image));
        emit colourChanged(job.sha256);
      }
    } else {
      auto running = packCover(job.sha256);
      QImage image = co_await std::move(running);
      if (!*alive) co_return;
      if (!image.isNull()) {
        store(job, std::move(image));
        emit imagesChanged(job.sha256);
      }
    }
  }
  working_ = false;
  emit idle();
}

QCoro::Task<QImage> CoverCache::sourceCover(QString sha256) {
  const std::optional<QString> book = objectPath(store_ ? store_() : nullptr, ObjectStore::Kind::originals, sha256);
  if (!book) co_return QImage();
  // Only what the cover needs is read: a book is often hundreds of megabytes.
  auto extracting = preparation::Compiler::interactive().coverOfFile(*book);
  const std::optional<QByteArray> cover = co_await std::move(extracting);
  if (!cover) co_return QImage();
  auto decoding = preparation::offThread([bytes = *cover] { return thumbnail(bytes); });
  QImage image = co_await std::move(decoding);
  co_return image;
}

QCoro::Task<QImage> CoverCache::packCover(QString sha256) {
  auto reading = readObject(objectPath(store_ ? store_() : nullptr, ObjectStore::Kind::packs, sha256), stop_);
  const std::optional<QByteArray> pack = co_await std::move(reading);
  if (!pack || pack->isEmpty()) co_return QImage();
  // Test and draw in the turn that opens the pack, so nobody opens another in between.
  std::optional<preparation::PageBitmap> page;
  try {
    auto drawing = preparation::PackRenderer::shared().withPack(
        *pack, sha256, [](preparation::PackRenderer::Pages& pages) -> std::optional<preparation::PageBitmap> {
          if (!pages.pageFlag(1, 0)) return std::nullopt;  // a first page with a footer is no cover
          return pages.render(1, 0, false, false);
        });
    page = co_await std::move(drawing);
  } catch (const std::exception&) {
    co_return QImage();
  }
  if (!page || page->width < 1) co_return QImage();
  const auto height = static_cast<std::int64_t>(std::llround(double(page->height) * packCoverWidth / double(page->width)));
  auto scaling = preparation::offThread([bitmap = std::move(*page), height] { return bitmap.image(packCoverWidth, height); });
  QImage image = co_await std::move(scaling);
  co_return image;
}

QImage CoverCache::thumbnail(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > thumbnailSide || size.height() > thumbnailSide)) {
    reader.setScaledSize(size.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.width() > thumbnailSide || image.height() > thumbnailSide) {
    image = image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  // Transparency stays: the views lay the picture on their own paper colour.
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void CoverCache::store(const Job& job, QImage image) {
  auto& map = job.kind == Job::Kind::source ? colour_ : images_;
  recent_.push_front(job);
  bytes_ += image.sizeInBytes();
  map.insert(job.sha256, Entry{std::move(image), recent_.begin()});
  evictOverLimit();
}

void CoverCache::evictOverLimit() {
  // The newest picture stays even when it alone is over the limit: it is on screen.
  while (bytes_ > limit_ && recent_.size() > 1) {
    const Job oldest = recent_.back();
    recent_.pop_back();
    auto& map = oldest.kind == Job::Kind::source ? colour_ : images_;
    auto& tried = oldest.kind == Job::Kind::source ? triedSources_ : triedPacks_;
    bytes_ -= map.value(oldest.sha256).image.sizeInBytes();
    map.remove(oldest.sha256);
    tried.remove(oldest.sha256);  // asked again, it is fetched again
  }
}

}  // namespace vesk::preparation
