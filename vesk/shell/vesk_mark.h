#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace vesk::shell {

// Draws the mark into `target` tinted with `foreground`. The face's eyes, lines and mouth are
// cut out of the mark itself, so whatever lies behind shows through them.
void paintVeskMark(QPainter& painter, const QRectF& target, const QColor& foreground, bool asleep);

// The application's mark as a fixed square widget, tinted with the palette's text colour
// unless a colour is set.
class VeskMark : public QWidget {
  Q_OBJECT
 public:
  VeskMark(qreal size, bool asleep, QWidget* parent = nullptr);

  qreal markSize() const { return size_; }
  bool asleep() const { return asleep_; }
  void setColor(const QColor& color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal size_;
  bool asleep_;
  QColor color_;
};

}  // namespace vesk::shell
