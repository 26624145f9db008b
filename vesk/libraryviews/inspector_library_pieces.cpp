#include "vesk/libraryviews/inspector_library_pieces.h"

#include "vesk/window/card.h"

#include <QColor>
#include <QMenu>
#include <QPainter>
#include <QWidget>

namespace vesk::libraryviews {

namespace {

class PlainCover final : public QWidget {
 public:
  PlainCover(shell::AppModel& model, const library::Book& book, QWidget* parent)
      : QWidget(parent), model_(model), book_(book) {
    setFixedSize(detailCoverRoom());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintDetailCover(p, detailCoverOrigin(), model_, book_);
  }

 private:
  shell::AppModel& model_;
  library::Book book_;
};

}  // namespace

QWidget* inspectorCover(shell::AppModel& model, const library::Book& book, QWidget* parent) {
  return new PlainCover(model, book, parent);
}

QSize detailCoverRoom() { return {92, 138}; }
QPointF detailCoverOrigin() { return {0, 0}; }

void paintDetailCover(QPainter& painter, const QPointF& topLeft, shell::AppModel&, const library::Book& book) {
  window::paintRoundedBox(painter, QRectF(topLeft, QSizeF(92, 138)), 3, QColor::fromRgb(book.cover.background),
                          QColor());
}

void fillBookActions(shell::AppModel&, const window::WindowActions&, const QSet<QString>&, QMenu*) {}

}  // namespace vesk::libraryviews
