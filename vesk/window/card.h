#pragma once

#include <QWidget>

namespace vesk::window {

// A raised box: `card` fill, a 1-px inner border in `line`, corners of 12.
class Card final : public QWidget {
  Q_OBJECT
 public:
  Card(double padding, QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* content_;
};

// Fills and outlines a rounded box, the stroke wholly inside `rect`.
void paintRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline,
                     double outlineWidth = 1);

}  // namespace vesk::window
