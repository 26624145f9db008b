#include "vesk/libraryviews/cover_pixmaps.h"

#include "vesk/preparation/cover_cache.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <mutex>

namespace vesk::libraryviews {

// Recipes waiting, newest first; the main thread pushes and drops, the pool's threads take.
struct CoverPixmaps::Queue {
  std::mutex mutex;
  std::deque<CoverRecipe> recipes;
};

struct CoverPixmaps::Composed {
  QString key, bookId;
  QImage image;
};

CoverPixmaps::CoverPixmaps(CoverCache* covers, QObject* parent)
    : QObject(parent), covers_(covers), queue_(std::make_shared<Queue>()) {
  pool_.setMaxThreadCount(kRuns);
}

CoverPixmaps::~CoverPixmaps() {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->recipes.clear();
  }
  pool_.waitForDone();
}

QPixmap CoverPixmaps::find(const library::Book& book, CoverSize size, qreal dpr) {
  CoverRecipe recipe = coverLookup(book, size, covers_.data(), dpr);
  QPixmap found;
  if (findComposedCover(recipe.key, &found)) return found;
  const bool picture = !recipe.picture.isNull();
  if (!waiting_.contains(recipe.key)) {
    waiting_.insert(recipe.key);
    completeRecipe(recipe, book);
    {
      const std::lock_guard lock(queue_->mutex);
      queue_->recipes.push_front(std::move(recipe));
      if (queue_->recipes.size() > std::size_t(kMostWaiting)) {
        waiting_.remove(queue_->recipes.back().key);
        queue_->recipes.pop_back();
      }
    }
    if (running_ < kRuns) startRun();
  }
  // A picture on its way in: the drawn cover stands in while it is composed.
  if (picture && findComposedCover(drawnCoverKey(book, size, dpr), &found)) return found;
  return {};
}

void CoverPixmaps::startRun() {
  // A run hands over at most this many covers, which its future holds until it ends.
  constexpr int kPerRun = 8;
  ++running_;
  auto* watcher = new QFutureWatcher<Composed>(this);
  connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int first, int end) {
    for (int i = first; i < end; ++i) keep(watcher->resultAt(i));
  });
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    --running_;
    watcher->deleteLater();
    bool more = false;
    {
      const std::lock_guard lock(queue_->mutex);
      more = !queue_->recipes.empty();
    }
    if (more) startRun();
  });
  watcher->setFuture(QtConcurrent::run(&pool_, [queue = queue_](QPromise<Composed>& promise) {
    for (int i = 0; i < kPerRun; ++i) {
      CoverRecipe next;
      {
        const std::lock_guard lock(queue->mutex);
        if (queue->recipes.empty()) return;
        next = std::move(queue->recipes.front());
        queue->recipes.pop_front();
      }
      promise.addResult(Composed{next.key, next.bookId, composeCover(next)});
    }
  }));
}

void CoverPixmaps::keep(const Composed& done) {
  keepComposedCover(done.key, done.image);
  waiting_.remove(done.key);
  emit composed(done.bookId);
}

}  // namespace vesk::libraryviews
