#pragma once

#include "vesk/libraryviews/book_list_model.h"
#include "vesk/window/sidebar.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <optional>
#include <vector>

namespace vesk::libraryviews {

class CoverPixmaps;

// The visible books as a grid of covers, laid out and painted here: only the rows on screen
// are drawn, each row as tall as its tallest cell. Clicks follow a file browser's rules (Ctrl
// toggles, Shift extends from the anchor), and so do the arrow keys; the selection is the model's.
class CoverGrid final : public QAbstractScrollArea {
  Q_OBJECT
 public:
  CoverGrid(BookListModel& rows, window::WindowActions actions, QWidget* parent = nullptr);

  static constexpr int kInsetX = 24, kInsetY = 18, kColumnSpacing = 24, kRowSpacing = 28;
  static constexpr int kMinColumn = 140, kMaxColumn = 170, kCellWidth = 150;

  int columnCount() const { return columns_; }
  const BookListModel& rows() const { return rows_; }
  // A book's cell in viewport coordinates; empty when out of range.
  QRect cellRect(int row) const;
  int bookAt(const QPoint& viewportPos) const;
  const std::optional<QString>& anchor() const { return anchor_; }

  // The click rules, for the mouse and for tests.
  void click(int row, Qt::KeyboardModifiers modifiers);
  void doubleClick(int row);
  QSet<QString> contextIds(int row) const;
  void selectAll();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void relayout();
  int cellHeight(const library::Book& book) const;
  void paintCell(QPainter& p, const QRect& rect, const library::Book& book, bool selected) const;
  void repaintBook(const QString& sha256);
  // The visible books showing a preparing copy's turning ring.
  std::vector<int> turningCells() const;
  int firstVisibleBook() const;
  void turnRings();
  // The keys' place: the book last clicked or moved to while it is shown and still selected (or
  // nothing is), else the first selected book; -1 when neither is shown.
  int currentRow() const;
  // Arrows, Home, End and the page keys move the current book as a file browser's grid does;
  // Shift extends from the anchor. False for any other key.
  bool moveByKey(const QKeyEvent& event);
  void selectByKey(int row, bool extend);
  void scrollToRow(int row);

  BookListModel& rows_;
  window::WindowActions actions_;
  CoverPixmaps* composed_;
  std::optional<QString> anchor_;
  QString current_;
  bool choosing_ = false;  // the grid itself changes the model's selection
  int columns_ = 1;
  int columnWidth_ = kMinColumn;
  int cellBase_ = 0;
  qreal statusLine_ = 0;
  std::vector<int> rowTops_;  // content y of each grid row, plus the end
  QString firstShown_;
  QTimer* ring_;
  double ringAngle_ = 0;
};

}  // namespace vesk::libraryviews
