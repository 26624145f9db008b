#pragma once

#include "vesk/library/book.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace vesk::preparation {
class CoverCache;
}

namespace vesk::libraryviews {

using preparation::CoverCache;

// The three sizes a cover is shown at: a table row, the inspector, the cover grid.
enum class CoverSize { row, detail, grid };

struct CoverMetrics {
  double width;
  double titleSize;
  double authorSize;
  double tracking;
  double height() const { return width * 1.5; }
};
const CoverMetrics& coverMetrics(CoverSize size);

// The room the shadows take around the cover's frame.
QMargins coverShadowMargins(CoverSize size);

class CoverPixmaps;

// All a cover is composed from, read on the main thread: composing it reads nothing else, so
// it may run on any thread. `key` names the result in QPixmapCache.
struct CoverRecipe {
  QString key;
  QString bookId;
  CoverSize size = CoverSize::row;
  qreal dpr = 1;
  QImage picture;  // the cache's picture, or null for a cover drawn from the book's colours
  bool colour = false;
  QColor paper;
  QString title, author;
  QFont authorFont;
  std::uint32_t background = 0, foreground = 0;
};
// The cache's picture when it holds one (a miss asks it to fetch), else the drawn cover.
CoverRecipe coverRecipe(const library::Book& book, CoverSize size, CoverCache* covers, qreal devicePixelRatio);
// The same recipe with only its key and picture, enough to look the cover up; completed, it
// has what a drawn cover is composed from.
CoverRecipe coverLookup(const library::Book& book, CoverSize size, CoverCache* covers, qreal devicePixelRatio);
void completeRecipe(CoverRecipe& recipe, const library::Book& book);
QImage composeCover(const CoverRecipe& recipe);
QString drawnCoverKey(const library::Book& book, CoverSize size, qreal devicePixelRatio);
// Composed covers are kept in QPixmapCache, so long lists compose each once.
bool findComposedCover(const QString& key, QPixmap* found);
void keepComposedCover(const QString& key, const QImage& image);

// The cover alone (no shadows), at the device pixel ratio, composed here when it isn't kept.
QPixmap coverPixmap(const library::Book& book, CoverSize size, CoverCache* covers, qreal devicePixelRatio);

// Paints the book's cover with its frame's top-left at `topLeft`; the shadows fall outside
// the frame (see coverShadowMargins). Without a cache the cover is always drawn. With
// `composed`, a cover not yet composed shows as the book's colour in the cover's shape while
// it is composed away from the main thread.
void paintBookCover(QPainter& painter, const QPointF& topLeft, const library::Book& book, CoverSize size,
                    CoverCache* covers, CoverPixmaps* composed = nullptr);
// The book's colour in the cover's shape, with its spine.
void paintCoverPlaceholder(QPainter& painter, const QPointF& topLeft, const library::Book& book, CoverSize size);

// How a drawn cover sets its title: the share of the title size it shrank to (1 down to 0.7)
// and its lines, cut after four when even 0.7 doesn't fit.
struct CoverTitle {
  double scale = 1;
  int lines = 0;
  bool cut = false;
};
CoverTitle coverTitle(const library::Book& book, CoverSize size);

// Whether a cache change names this book's picture.
bool coverConcerns(const library::Book& book, const QString& sha256);

// A book's cover as a widget, for views that lay covers out with other widgets. Its size is
// the frame plus the shadows' room; it repaints when the cache brings this book's picture.
class BookCover final : public QWidget {
  Q_OBJECT
 public:
  BookCover(const library::Book& book, CoverSize size, CoverCache* covers, QWidget* parent = nullptr);

  void setBook(const library::Book& book);
  const library::Book& book() const { return book_; }
  CoverSize coverSize() const { return size_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void cacheChanged(const QString& sha256);

  library::Book book_;
  CoverSize size_;
  QPointer<CoverCache> covers_;
};

}  // namespace vesk::libraryviews
