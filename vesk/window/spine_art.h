#pragma once

#include <QWidget>

namespace vesk::window {

// Five book spines on a common base line, 144 × 104; fixed colours in every appearance.
class SpineArt final : public QWidget {
  Q_OBJECT
 public:
  explicit SpineArt(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {144, 104}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace vesk::window
