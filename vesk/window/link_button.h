#pragma once

#include <QPushButton>

namespace vesk::window {

// A borderless button that reads as a link. Its colour is read at paint time, so it follows a
// switch between light and dark; it wears a ring while it has the keyboard's focus.
class LinkButton final : public QPushButton {
  Q_OBJECT
 public:
  explicit LinkButton(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Room kept around the text for the focus ring.
  static constexpr int kInsetH = 4, kInsetV = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vesk::window
