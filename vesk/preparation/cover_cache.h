#pragma once

#include "vesk/library/book.h"
#include "vesk/library/object_store.h"
#include "vesk/preparation/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>

namespace vesk::preparation {

// Hands every book view a cover without blocking the main thread: the picture inside the
// book's original (colour), else the first page of a prepared pack (grey). A miss queues one
// job and answers none; the views draw a made-up cover until `colourChanged`/`imagesChanged`
// names the book's picture. Main thread only.
//
// Pictures are bounded by bytes, least recently used out; an evicted one is fetched again
// when asked. Failures stay remembered: a job that found nothing never runs again.
class CoverCache : public QObject {
  Q_OBJECT

 public:
  struct Job {
    enum class Kind { source, pack };
    Kind kind = Kind::source;
    QString sha256;
    bool operator==(const Job&) const = default;
  };

  struct Lookup {
    QImage image;  // null when there is none yet
    bool colour = false;  // from the original rather than a pack
  };

  // The open library's object store, or none while no library is open.
  using StoreSource = std::function<const library::ObjectStore*()>;

  static constexpr int thumbnailSide = 480;
  static constexpr int packCoverWidth = 320;
  static constexpr qsizetype defaultByteLimit = qsizetype(256) << 20;

  explicit CoverCache(StoreSource store, QObject* parent = nullptr);
  ~CoverCache() override;

  Lookup image(const library::Book& book);
  void enqueue(const Job& job);
  bool working() const { return working_; }
  void setByteLimit(qsizetype bytes);
  qsizetype bytesHeld() const { return bytes_; }

  // The decoded picture of an image file, its longer side at most 480 pixels, orientation
  // applied, colour without alpha; null when it can't be read within Qt's allocation limit.
  static QImage thumbnail(const QByteArray& bytes);

 signals:
  void colourChanged(const QString& sourceSha256);
  void imagesChanged(const QString& packSha256);
  // The worker found its queue empty.
  void idle();

 private:
  struct Entry {
    QImage image;
    std::list<Job>::iterator use;
  };

  QCoro::Task<> work();
  QCoro::Task<QImage> sourceCover(QString sha256);
  QCoro::Task<QImage> packCover(QString sha256);
  const QImage* find(const Job& job);
  void store(const Job& job, QImage image);
  void evictOverLimit();

  StoreSource store_;
  QHash<QString, Entry> colour_;
  QHash<QString, Entry> images_;
  std::list<Job> recent_;  // most recently used first
  qsizetype bytes_ = 0;
  qsizetype limit_ = defaultByteLimit;
  QSet<QString> triedSources_, triedPacks_;
  QSet<QString> coverless_;
  std::deque<Job> queue_;
  bool working_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Stops a pack being read for its cover as the cache goes: the program's end waits for its read.
  CancelToken stop_;
};

}  // namespace vesk::preparation
