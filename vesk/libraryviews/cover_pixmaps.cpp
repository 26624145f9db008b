#include "vesk/libraryviews/cover_pixmaps.h"

#include "vesk/preparation/cover_cache.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <mutex>

namespace vesk::libraryviews {

// Recipes waiting, newest first; the main thread pushes and drops, the pool's threads take.
struct CoverPixmaps::Queue {
  std::mutex mutex;
  std::deque<CoverRecipe> recipes;
};

namespace {

struct Composed {
  QString key, bookId;
  QImage image;
};

}  // namespace

CoverPixmaps::CoverPixmaps(CoverCache* covers, QObject* parent)
    : QObject(parent), covers_(covers), queue_(std::make_shared<Queue>()) {
  pool_.setMaxThreadCount(2);
}

CoverPixmaps::~CoverPixmaps() {
  {
    const std::lock_guard lock(queue_->mutex);
    queue_->recipes.clear();
  }
  pool_.waitForDone();
}

QPixmap CoverPixmaps::find(const library::Book& book, CoverSize size, qreal dpr) {
  CoverRecipe recipe = coverRecipe(book, size, covers_.data(), dpr);
  QPixmap found;
  if (findComposedCover(recipe.key, &found)) return found;
  const bool picture = !recipe.picture.isNull();
  if (!waiting_.contains(recipe.key)) {
    waiting_.insert(recipe.key);
    {
      const std::lock_guard lock(queue_->mutex);
      queue_->recipes.push_front(std::move(recipe));
      if (queue_->recipes.size() > std::size_t(kMostWaiting)) {
        waiting_.remove(queue_->recipes.back().key);
        queue_->recipes.pop_back();
      }
    }
    // One run per recipe queued: a run whose recipe was dropped finds nothing to do.
    QtConcurrent::run(&pool_,
                      [queue = queue_] {
                        Composed out;
                        CoverRecipe next;
                        {
                          const std::lock_guard lock(queue->mutex);
                          if (queue->recipes.empty()) return out;
                          next = std::move(queue->recipes.front());
                          queue->recipes.pop_front();
                        }
                        out.key = next.key;
                        out.bookId = next.bookId;
                        out.image = composeCover(next);
                        return out;
                      })
        .then(this, [this](const Composed& done) {
          if (done.key.isEmpty()) return;
          keepComposedCover(done.key, done.image);
          waiting_.remove(done.key);
          emit composed(done.bookId);
        });
  }
  // A picture on its way in: the drawn cover stands in while it is composed.
  if (picture && findComposedCover(drawnCoverKey(book, size, dpr), &found)) return found;
  return {};
}

}  // namespace vesk::libraryviews
