#pragma once

#include <QTextEdit>

namespace vesk::readerviews {

// The reader's identity under its state: model, canvas, density and software, then its short id
// in a monospaced face. Selectable; in a narrow column it wraps rather than holding the column
// wider than the page.
class IdentityLine final : public QTextEdit {
  Q_OBJECT
 public:
  explicit IdentityLine(QWidget* parent = nullptr);
  void set(const QString& identity, const QString& shortID);
  QString text() const { return toPlainText(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fill();

  QString identity_;
  QString shortID_;
};

}  // namespace vesk::readerviews
