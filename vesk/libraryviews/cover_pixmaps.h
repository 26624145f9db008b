#pragma once

#include "vesk/libraryviews/book_cover.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <memory>

namespace vesk::libraryviews {

// Covers for long lists, composed on pool threads so that painting a list or scrolling it only
// looks covers up. A miss answers the book's drawn cover while its picture is composed, when
// that is kept, else nothing (the view paints a placeholder), and queues the composition once;
// `composed` names the book when its cover is kept. The newest asked is composed first and only
// the last few asked wait: a cover scrolled past is asked for again when it shows.
class CoverPixmaps final : public QObject {
  Q_OBJECT
 public:
  explicit CoverPixmaps(CoverCache* covers, QObject* parent = nullptr);
  ~CoverPixmaps() override;

  QPixmap find(const library::Book& book, CoverSize size, qreal devicePixelRatio);
  // Whether covers are queued or being composed.
  bool working() const { return !waiting_.isEmpty(); }

  static constexpr int kMostWaiting = 96;
  static constexpr int kRuns = 2;

 signals:
  void composed(const QString& bookId);

 private:
  struct Queue;
  struct Composed;
  // Starts a run on the pool that composes queued covers until the queue is empty.
  void startRun();
  void keep(const Composed& done);

  QPointer<CoverCache> covers_;
  QSet<QString> waiting_;  // keys queued or being composed
  std::shared_ptr<Queue> queue_;
  int running_ = 0;
  QThreadPool pool_;  // last: its end waits for the compositions under way
};

}  // namespace vesk::libraryviews
