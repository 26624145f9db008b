#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk::libraryviews {

// "Nothing here" in the column's middle: a symbol, a title, a sentence and maybe a button.
class EmptyState final : public QWidget {
  Q_OBJECT
 public:
  explicit EmptyState(QWidget* parent = nullptr);
  void set(const QString& symbol, const QString& title, const QString& text, const QString& action);

  QLabel* title() const { return title_; }
  QPushButton* action() const { return action_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitText();

  QLabel* symbol_;
  QLabel* title_;
  QLabel* text_;
  QPushButton* action_;
  QString symbolName_;
};

}  // namespace vesk::libraryviews
