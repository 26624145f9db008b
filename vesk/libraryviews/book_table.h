#pragma once

#include "vesk/libraryviews/book_list_model.h"
#include "vesk/window/sidebar.h"

#include <QHash>
#include <QTableView>
#include <QTimer>

#include <vector>

class QMenu;

namespace vesk::libraryviews {

class BookCellDelegate;

// The user's columns, kept as our own JSON under "libraryColumns" for the list and the
// compact list alike: order, widths, and visibility once it was changed.
struct ColumnCustomization {
  std::vector<QString> order;  // column ids, as laid out
  QHash<QString, int> widths;
  QHash<QString, bool> visible;

  static constexpr const char* kKey = "libraryColumns";
  static ColumnCustomization load();
  void save() const;
  static ColumnCustomization fromJson(const QByteArray& json);
  QByteArray toJson() const;

  bool shown(BookColumn column, bool compact) const;
  int width(BookColumn column, bool compact) const;
  bool operator==(const ColumnCustomization&) const = default;
};

// One shown column as the table shares its room out: the width it would have, the least it
// takes, and whether it gives up room only after the others.
struct ColumnRoom {
  int wanted = 0;
  int minimum = 0;
  bool keepsLonger = false;
};
// Widths for the shown columns, in their order, filling `room`: the last takes what is left
// over; when room is short the others give theirs up first, in proportion to what they have
// above their minimum, then those that keep longer; below every minimum the table scrolls.
std::vector<int> shareColumnRoom(const std::vector<ColumnRoom>& columns, int room);

// The visible books as a table in two densities: the list (54-high rows with a small cover)
// and the compact list (24-high rows, text only). The selection and the sort are the model's.
class BookTable final : public QTableView {
  Q_OBJECT
 public:
  BookTable(BookListModel& rows, window::WindowActions actions, QWidget* parent = nullptr);

  void setCompact(bool compact);
  bool compact() const { return compact_; }
  BookListModel& rows() const { return rows_; }

  // The books a context click at this viewport point acts on.
  QSet<QString> contextIds(const QPoint& viewportPos) const;
  // The header's column menu: every column but Title, checked while shown.
  QMenu* headerMenu(QWidget* parent);
  void setColumnShown(BookColumn column, bool shown);
  // Selects these books and shows the inspector (double-click, Return).
  void primaryAction(const QSet<QString>& ids);
  // Every shown column at its minimum beside the scroll bar: the window keeps that much room.
  QSize minimumSizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  void styleHeader();
  void applyColumns();
  void applySortIndicator();
  void applySelection();
  // A selection made elsewhere (an import, a search, the grid) becomes the keys' place: its first
  // book in the list's order turns current and comes into view, once its row is there.
  void revealSelection();
  void showSelectedRows();
  void selectionEdited();
  // The row's whole width, where the focus ring goes; empty for no row.
  QRect rowRect(const QModelIndex& index) const;
  void headerClicked(int logical);
  void sectionResized(int logical, int oldSize, int newSize);
  void sectionMoved();
  // The shown columns share the viewport's width (shareColumnRoom): On Readers keeps its
  // width longest, and long titles elide in the middle rather than run under a scroll bar. A
  // column the user is resizing keeps the width the user gives it.
  void fitColumns(int pinned = -1);
  // Each row as high as its tallest cell needs, the density's height at least.
  // Rows `first` to `last` (every row by default) take their books' heights.
  void fitRowHeights(int first = 0, int last = -1);
  int lastShownColumn() const;
  bool onCheckbox(const QPoint& pos, QModelIndex* index = nullptr) const;
  // Turns the dotted rings of copies being prepared, repainting only their visible cells.
  void turnRings();
  std::vector<int> turningRows() const;

  BookListModel& rows_;
  window::WindowActions actions_;
  BookCellDelegate* delegate_;
  ColumnCustomization columns_;
  bool compact_ = false;
  bool applying_ = false;
  bool syncing_ = false;
  qsizetype unlisted_ = 0;  // selected books without a row yet, whose rows a later list reveals
  QString firstShown_;
  QString followed_;  // the current row's book, selected and in view before the list changed
  QTimer* ring_;
  double ringAngle_ = 0;
};

}  // namespace vesk::libraryviews
