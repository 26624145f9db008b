#pragma once

#include <QLabel>

namespace vesk::window {

// One line of plain text that ends in "…" when its room is narrower than the text, so a long
// name never pushes the controls beside it out of their room. Its text, accessible name and
// size hint stay whole; while cut, the whole text is its tooltip.
class ElidedLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& text);
  // True while the room is narrower than the text.
  bool elided() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateTip();
};

}  // namespace vesk::window
