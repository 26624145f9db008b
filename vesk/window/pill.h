#pragma once

#include <QWidget>

namespace vesk::window {

// A capsule label in a tone; the text stays on one line and is cut when space is short.
class Pill final : public QWidget {
  Q_OBJECT
 public:
  enum class Tone { green, neutral, rust };

  Pill(QString text, Tone tone, QWidget* parent = nullptr);

  QString text() const { return text_; }
  Tone tone() const { return tone_; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  Tone tone_;
};

}  // namespace vesk::window
