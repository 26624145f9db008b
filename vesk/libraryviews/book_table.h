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

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void styleHeader();
  void applyColumns();
  void applySortIndicator();
  void applySelection();
  void selectionEdited();
  void headerClicked(int logical);
  void sectionResized(int logical, int oldSize, int newSize);
  void sectionMoved();
  // The last shown column takes the room the others leave, down to its minimum: long texts
  // elide rather than run under a horizontal scroll bar.
  void fitLastColumn();
  // Each row as high as its tallest cell needs, the density's height at least.
  void fitRowHeights();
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
  int fitted_ = -1;  // the column fitLastColumn() sized, -1 for none
  bool syncing_ = false;
  QString firstShown_;
  QTimer* ring_;
  double ringAngle_ = 0;
};

}  // namespace vesk::libraryviews
