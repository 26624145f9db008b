#pragma once

#include <QHash>
#include <QLabel>
#include <QTextDocument>

#include <optional>

namespace vesk::window {

// A wrapping label whose lines break between words and, where one word is wider than the line
// (a file name, an address), inside that word: its least width never grows with its text, so a
// title with no break point can't push a column past its window. Unwrapped (`setWordWrap(false)`)
// it is a plain QLabel. Plain and rich text alike; selectable text is selected as it is shown.
class BreakingLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit BreakingLabel(const QString& text = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool breaks() const { return wordWrap() && !text().isEmpty(); }
  bool selectsByMouse() const { return breaks() && (textInteractionFlags() & Qt::TextSelectableByMouse); }
  // The text's room inside the frame and margin.
  QRect textRect() const;
  // Width and height around a text `width` wide.
  QSize outside(QSizeF text) const;
  // The document takes the label's text, font and alignment where they changed.
  void follow() const;
  // The label's text laid out `width` wide (-1: unwrapped).
  QTextDocument& laidOut(qreal width) const;
  // The width of its widest line and its height, laid out `width` wide.
  QSizeF measured(qreal width) const;
  int leastTextWidth() const;
  QPointF textOrigin() const;
  int positionAt(const QPoint& point) const;

  mutable QTextDocument document_;
  mutable QString shownText_;
  mutable bool shownRich_ = false;
  mutable QFont shownFont_;
  mutable Qt::Alignment shownAlignment_;
  mutable QHash<int, QSizeF> measured_;
  std::optional<int> anchor_;
};

}  // namespace vesk::window
