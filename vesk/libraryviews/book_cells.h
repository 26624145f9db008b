#pragma once

#include "vesk/library/book.h"
#include "vesk/libraryviews/book_list_model.h"
#include "vesk/window/reader_status_list.h"

#include <QRectF>
#include <QStyledItemDelegate>

class QPainter;
class QUndoStack;

namespace vesk::preparation {
class CoverCache;
}

namespace vesk::libraryviews {

using preparation::CoverCache;
class CoverPixmaps;

// The reading bar: a 3-high capsule track in `line` with the share read in `ink`; what it
// draws is held to 0–1.
void paintReadingBar(QPainter& painter, const QRectF& rect, double fraction);

// A book's status rows as the reader status list lays them out (glyphs of 9, text 6 after):
// stacked for full and short, in a line 12 apart for inline. Returns the height used. The
// attention line is rust, or `color` on a selected row, whose fill rust can't be read on.
qreal paintStatusRows(QPainter& painter, const QRectF& rect, const std::vector<window::StatusListRow>& rows,
                      window::StatusListStyle style, const QFont& font, const QColor& color, double ringAngle = 0,
                      bool onSelection = false);
qreal statusRowsHeight(const std::vector<window::StatusListRow>& rows, window::StatusListStyle style,
                       const QFont& font);

// The on-readers checkbox's help text for its current state.
QString onReadersHelp(bool onReaders);

// A row's height: the density's minimum (54 in the list, 24 compact), or more where the book's
// status list needs it, with room above and below.
int bookRowHeight(const library::Book& book, bool compact);

// Where the on-readers checkbox sits in its cell; empty for a book in Trash.
QRect onReadersCheckRect(const QRect& cell, const library::Book& book, bool compact);

// Paints every cell of the book table from the row's book; no widget per row.
class BookCellDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  BookCellDelegate(CoverCache* covers, QObject* parent = nullptr);

  void setCompact(bool compact) { compact_ = compact; }
  void setRingAngle(double degrees) { ringAngle_ = degrees; }
  bool compact() const { return compact_; }
  // The row covers, composed away from the main thread.
  CoverPixmaps& composedCovers() const { return *composed_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static constexpr int kPadding = 8;

 private:
  void paintTitle(QPainter& p, const QRect& r, const library::Book& book, const QColor& ink) const;
  void paintReading(QPainter& p, const QRect& r, const library::Book& book, const QColor& secondary,
                    const QColor& ink) const;
  void paintOnReaders(QPainter& p, const QStyleOptionViewItem& option, const library::Book& book,
                      const QColor& ink) const;

  CoverCache* covers_;
  CoverPixmaps* composed_;
  bool compact_ = false;
  double ringAngle_ = 0;
};

// Whether a book shows a preparing copy without progress (the turning ring).
bool showsTurningRing(const library::Book& book);

}  // namespace vesk::libraryviews
