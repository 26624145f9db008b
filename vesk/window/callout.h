#pragma once

#include <QWidget>

class QLabel;

namespace vesk::window {

// A tinted message box: an icon, then the content in the callout font, coloured `rust` for
// attention and `ink` otherwise. Read by accessibility as one element.
class Callout final : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { attention, calm, neutral };

  Callout(Kind kind, QWidget* content, QWidget* parent = nullptr);
  // The common case: a plain-text sentence that wraps.
  Callout(Kind kind, const QString& text, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void applyColours();

  Kind kind_;
  QWidget* content_;
  QWidget* icon_;
};

// A wrapping label that shows its text as typed; a word wider than its line breaks inside.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace vesk::window
