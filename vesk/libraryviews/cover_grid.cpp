/*
 * Lays out, paints and handles input for a scrolling grid of book covers. Model changes and
 * resizes lead to relayout(), which fills rowTops_ with the content y of each grid row, and
 * painting, hit testing and scrolling all read their geometry from there. The selection lives in
 * the app model, while the grid keeps just the anchor for ranges and the current book for the
 * keys, both as book ids so that they outlast a reordering. Clicks and keys set the model's
 * selection, whose signal comes back to repaint the grid. A timer turns the progress rings while
 * such a cell is in view.
 */
#include "vesk/libraryviews/cover_grid.h"

#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/book_cells.h"
#include "vesk/libraryviews/book_cover.h"
#include "vesk/libraryviews/cover_grid_accessible.h"
#include "vesk/libraryviews/cover_pixmaps.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/shell/library_commands.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"

#include <QAccessible>
#include <QCache>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vesk::libraryviews {

using library::Book;
using window::StatusListStyle;

namespace {

constexpr int kCoverBox = 220;  // the 210-high cover padded 5 all round
constexpr int kTitleGap = 8, kLineGap = 3, kTextPadding = 5;

QFont titleFont() { return window::serifFont(14); }
QFont statusFont() { return window::textFont(window::TextStyle::caption); }

// The number of status lines to reserve under the title: one per presence, one more for attention,
// and a single line when there is neither. Two presences with attention give 3, none of either
// gives 1, so the result is never below 1 and cellHeight() can count gaps as lines - 1.
int statusRowCount(const Book& book) {
  const bool attention = book.copy == library::CopyStatus::attention;
  return static_cast<int>(book.presences.size()) + (attention ? 1 : 0) + (!attention && book.presences.empty() ? 1 : 0);
}

// The title in at most two lines of `width`, the second cut with an ellipsis. Laid out once
// per title, width and font: painting a grid lays out no text.
QStringList titleLines(const QString& title, const QFont& font, int width) {
  // The cache is shared by every grid and holds up to 4096 titles, each at QCache's default cost
  // of 1.
  static QCache<QString, QStringList> kept(4096);
  QStringList out;
  if (title.isEmpty()) return out;
  // The control character keeps the font key and the title apart, so two different pairs can't run
  // together into one key.
  const QString key = QString::number(width) + QLatin1Char(':') + font.key() + QChar(0x1f) + title;
  // The list is copied out, because the cache owns the object and may delete it on a later insert.
  if (const QStringList* found = kept.object(key)) return *found;
  QTextLayout layout(title, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  first.setLineWidth(width);
  out << title.mid(first.textStart(), first.textLength()).trimmed();
  QTextLine second = layout.createLine();
  if (second.isValid()) {
    second.setLineWidth(width);
    // The text from the start of the second line to the end of the title is passed on, not just
    // what fits, so the ellipsis appears exactly when something is cut. simplified() also turns
    // line breaks inside the title into spaces.
    out << QFontMetrics(font).elidedText(title.mid(second.textStart()).simplified(), Qt::ElideRight, width);
  }
  layout.endLayout();
  // QCache takes ownership of the pointer and may even delete it at once, so it gets its own copy
  // and out is returned.
  kept.insert(key, new QStringList(out));
  return out;
}

}  // namespace

CoverGrid::CoverGrid(BookListModel& rows, window::WindowActions actions, QWidget* parent)
    : QAbstractScrollArea(parent), rows_(rows), actions_(std::move(actions)),
      composed_(new CoverPixmaps(&rows.appModel().covers(), this)), ring_(new QTimer(this)) {
  // The static initialiser runs once per process, so the accessibility factory is installed once
  // however many grids are made.
  [[maybe_unused]] static const bool accessible = [] {
    QAccessible::installFactory(coverGridAccessible);
    return true;
  }();
  ring_->setInterval(100);  // 6° a tick: one turn in 6 s
  connect(ring_, &QTimer::timeout, this, &CoverGrid::turnRings);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(24);
  auto& model = rows_.appModel();
  // choosing_ is set while the grid itself changes the selection. Without it, a click on a half
  // visible cover would make the view jump, and selecting everything would scroll away from the
  // reader's place.
  connect(&model, &shell::AppModel::selectionChanged, this, [this] {
    viewport()->update();
    // A selection made elsewhere (an import's new books, the list) comes into view.
    if (!choosing_) scrollToRow(currentRow());
  });
  connect(&rows_, &QAbstractItemModel::modelReset, this, &CoverGrid::relayout);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(&rows_, signal, this, &CoverGrid::relayout);
  connect(&rows_, &QAbstractItemModel::dataChanged, this, &CoverGrid::relayout);
  // Before the rows are replaced, the book in the top left cell is remembered by id, since its row
  // number may change. The probe point lies one pixel inside the insets. If it hits a gap, the id
  // is empty and the view returns to the top afterwards.
  connect(&rows_, &BookListModel::aboutToReplace, this, [this] {
    const int row = bookAt(QPoint(kInsetX + 1, kInsetY + 1));
    firstShown_ = row >= 0 ? rows_.book(row).id : QString();
  });
  connect(&rows_, &BookListModel::replaced, this, [this] {
    // Keep the first book in view where it is still shown.
    const int row = rows_.rowOf(firstShown_);
    const int gridRow = row >= 0 ? row / columns_ : 0;
    verticalScrollBar()->setValue(row >= 0 ? rowTops_[static_cast<std::size_t>(gridRow)] : 0);
  });
  connect(&model.covers(), &CoverCache::colourChanged, this, &CoverGrid::repaintBook);
  connect(&model.covers(), &CoverCache::imagesChanged, this, &CoverGrid::repaintBook);
  // A book that is no longer listed has row -1, for which cellRect() is empty and nothing is
  // repainted.
  connect(composed_, &CoverPixmaps::composed, this, [this](const QString& id) {
    if (const QRect cell = cellRect(rows_.rowOf(id)); cell.intersects(viewport()->rect())) viewport()->update(cell);
  });
  // The first layout must happen here: it gives rowTops_ its end entry, and the searches that use
  // end() - 1 rely on the vector never being empty.
  relayout();
}

// Adds the status lines and the 2 pixel gaps between them to the fixed part of the cell. Three
// lines of 14 need 42 + 4 = 46 pixels.
int CoverGrid::cellHeight(const Book& book) const {
  const int lines = statusRowCount(book);
  return cellBase_ + qCeil(lines * statusLine_ + (lines - 1) * 2);
}

void CoverGrid::relayout() {
  // Room for two title lines in every cell keeps the rows calm; the status rows vary.
  cellBase_ = kCoverBox + kTitleGap + 2 * QFontMetrics(titleFont()).lineSpacing() + kLineGap;
  statusLine_ = std::max<qreal>(QFontMetricsF(statusFont()).height(), 9);
  const int width = viewport()->width() - 2 * kInsetX;
  // The spacing is added to the width because the last column has none after it. A viewport 800
  // wide leaves 752 within the insets, so (752 + 24) / 164 gives 4 columns, each (752 - 72) / 4 =
  // 170 wide. A very narrow view still gets one column of the minimum width and is cut off at the
  // right.
  columns_ = std::max(1, (width + kColumnSpacing) / (kMinColumn + kColumnSpacing));
  columnWidth_ = std::clamp((width - (columns_ - 1) * kColumnSpacing) / columns_, kMinColumn, kMaxColumn);
  const int count = rows_.rowCount();
  // Rounds up so that a part filled last row counts: 7 books in 4 columns make 2 rows.
  const int gridRows = (count + columns_ - 1) / columns_;
  // One entry more than there are rows: the last holds the full content height, so the end of row
  // r can always be read from entry r + 1. With no books that entry is the only one.
  rowTops_.assign(static_cast<std::size_t>(gridRows) + 1, 0);
  int y = kInsetY;
  for (int r = 0; r < gridRows; ++r) {
    rowTops_[static_cast<std::size_t>(r)] = y;
    int tallest = 0;
    for (int i = r * columns_; i < std::min(count, (r + 1) * columns_); ++i)
      tallest = std::max(tallest, cellHeight(rows_.book(i)));
    // Spacing goes between rows and not after the last one, which is followed by the bottom inset
    // instead. cellRect() and scrollToRow() depend on this difference.
    y += tallest + (r + 1 < gridRows ? kRowSpacing : 0);
  }
  rowTops_.back() = y + kInsetY;
  verticalScrollBar()->setPageStep(viewport()->height());
  // The new range can make the scroll bar appear or vanish. When that changes the viewport's size,
  // resizeEvent() lays the grid out again for the new width.
  verticalScrollBar()->setRange(0, std::max(0, rowTops_.back() - viewport()->height()));
  viewport()->update();
}

// Cells in one grid row share the height of the tallest. The result moves with the scroll
// position, so it must not be kept across a scroll.
QRect CoverGrid::cellRect(int row) const {
  if (row < 0 || row >= rows_.rowCount()) return {};
  const int gridRow = row / columns_, column = row % columns_;
  const int top = rowTops_[static_cast<std::size_t>(gridRow)];
  // The next row's top minus the gap is this row's bottom. For the last row the next entry is the
  // content height, which includes the bottom inset and no row spacing, so the inset is taken off
  // instead.
  const int bottom = rowTops_[static_cast<std::size_t>(gridRow) + 1] -
                     (static_cast<std::size_t>(gridRow) + 2 < rowTops_.size() ? kRowSpacing : kInsetY);
  const int x = kInsetX + column * (columnWidth_ + kColumnSpacing);
  return QRect(x, top - verticalScrollBar()->value(), std::min(columnWidth_, kCellWidth), bottom - top);
}

int CoverGrid::bookAt(const QPoint& pos) const {
  const int y = pos.y() + verticalScrollBar()->value();
  if (rowTops_.size() < 2) return -1;
  // Finds the first row that starts below y; the one before it is the candidate. With tops 18 and
  // 340, y = 350 runs past both and gives row 1, while y = 10 stops at the beginning and hits
  // nothing. The end entry is left out because it starts no row.
  const auto it = std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, y);
  if (it == rowTops_.begin()) return -1;
  const int gridRow = static_cast<int>(it - rowTops_.begin()) - 1;
  const int x = pos.x() - kInsetX;
  // Integer division rounds towards zero, so without this test a point in the left inset would
  // count as column 0.
  if (x < 0) return -1;
  const int column = x / (columnWidth_ + kColumnSpacing);
  if (column >= columns_) return -1;
  const int row = gridRow * columns_ + column;
  // The column and row found so far include the gaps after them. cellRect() rejects those, and
  // also the unused places at the end of the last row, where it is empty.
  return cellRect(row).contains(pos) ? row : -1;
}

void CoverGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// Cells are painted from the scroll bar's value, so a scroll just repaints the viewport and no
// pixels are shifted.
void CoverGrid::scrollContentsBy(int, int) { viewport()->update(); }

void CoverGrid::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const QRect clip = event->rect();
  const int count = rows_.rowCount();
  const QSet<QString>& selection = rows_.appModel().selection();
  // The focus ring is drawn only while the grid has the keyboard, hence the repaints on focus in
  // and out.
  const int current = hasFocus() ? currentRow() : -1;
  // rowTops_ is in content coordinates, so the clip is moved by the scroll position before the
  // search.
  const int top = verticalScrollBar()->value() + clip.top(), bottom = verticalScrollBar()->value() + clip.bottom();
  auto first = std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, top);
  int gridRow = std::max(0, static_cast<int>(first - rowTops_.begin()) - 1);
  // Stops before the end entry, which is no row, and at the first row that begins below the clip.
  for (; gridRow + 1 < static_cast<int>(rowTops_.size()) && rowTops_[static_cast<std::size_t>(gridRow)] <= bottom;
       ++gridRow) {
    for (int i = gridRow * columns_; i < std::min(count, (gridRow + 1) * columns_); ++i) {
      const QRect rect = cellRect(i);
      if (!rect.intersects(clip)) continue;
      const Book& book = rows_.book(i);
      paintCell(p, rect, book, selection.contains(book.id));
      if (i == current)
        window::paintFocusRing(p, QRectF(rect.left(), rect.top(), kCellWidth, kCoverBox).adjusted(-3.25, -3.25, 3.25, 3.25),
                               12, palette());
    }
  }
  // Painting is where a ring first comes into view, by scrolling or by a change of status, so the
  // timer is started here. turnRings() stops it again once no ring is visible.
  if (!ring_->isActive() && !window::Appearance::current().reduceMotion() && !turningCells().empty()) ring_->start();
}

std::vector<int> CoverGrid::turningCells() const {
  std::vector<int> out;
  for (int i = firstVisibleBook(); i < rows_.rowCount(); ++i) {
    const QRect rect = cellRect(i);
    // Rows come in order of height in the content, so the first cell below the viewport ends the
    // search.
    if (rect.top() > viewport()->height()) break;
    if (rect.bottom() >= 0 && showsTurningRing(rows_.book(i))) out.push_back(i);
  }
  return out;
}

void CoverGrid::turnRings() {
  const auto cells = turningCells();
  if (cells.empty() || window::Appearance::current().reduceMotion()) {
    ring_->stop();
    return;
  }
  // The angle wraps at a full turn: 354 + 6 becomes 0. One angle serves all rings, so they turn
  // together.
  ringAngle_ = std::fmod(ringAngle_ + 6, 360);
  for (int i : cells) viewport()->update(cellRect(i));
}

void CoverGrid::paintCell(QPainter& p, const QRect& rect, const Book& book, bool selected) const {
  const QRectF box(rect.left(), rect.top(), kCellWidth, kCoverBox);
  if (selected) {
    // The Active colour group is asked for by name, so the selection keeps its colour when the
    // window is in the background.
    QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    QColor wash = accent;
    wash.setAlphaF(0.18f);
    p.fillPath(shape, wash);
  }
  paintBookCover(p, box.topLeft() + QPointF(5, 5), book, CoverSize::grid, &rows_.appModel().covers(),
                 composed_);
  if (selected) {
    p.save();
    p.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide lies half on each side of its path. Moving the path in by 1 keeps the stroke
    // inside the box, and radius 9 follows the wash's 10.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    p.restore();
  }
  const int textWidth = kCellWidth - 2 * kTextPadding;
  const QFont font = window::shownFont(titleFont(), book.title);
  const QFontMetrics metrics(font);
  int y = rect.top() + kCoverBox + kTitleGap;
  p.setFont(font);
  p.setPen(window::paletteColor(window::PaletteColor::ink));
  for (const QString& line : titleLines(book.title, font, textWidth)) {
    p.drawText(QRect(rect.left() + kTextPadding, y, textWidth, metrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += metrics.lineSpacing();
  }
  // y has advanced by the lines really drawn, so under a one line title the status rows move up,
  // although the cell keeps room for two.
  y += kLineGap;
  const auto rows = window::statusListRows(book, StatusListStyle::short_);
  const QFont small = statusFont();
  // QRect::bottom() is the last pixel inside the rectangle, hence the + 1 for the remaining
  // height.
  paintStatusRows(p, QRectF(rect.left() + kTextPadding, y, textWidth, rect.bottom() - y + 1), rows,
                  StatusListStyle::short_, small, window::secondaryColor(), ringAngle_);
}

// Gives the first book of the grid row at the top of the view, or 0 above the first row. That row
// may have scrolled out up to its spacing, so callers still test each cell's bottom edge.
int CoverGrid::firstVisibleBook() const {
  if (rowTops_.size() < 2) return 0;
  const auto it = std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, verticalScrollBar()->value());
  return std::max(0, static_cast<int>(it - rowTops_.begin()) - 1) * columns_;
}

void CoverGrid::repaintBook(const QString& sha256) {
  // The walk goes on after a match, so every visible book that the hash concerns is repainted.
  for (int i = firstVisibleBook(); i < rows_.rowCount(); ++i) {
    const QRect rect = cellRect(i);
    if (rect.top() > viewport()->height()) break;
    if (rect.bottom() >= 0 && coverConcerns(rows_.book(i), sha256)) viewport()->update(rect);
  }
}

int CoverGrid::currentRow() const {
  const QSet<QString>& selection = rows_.appModel().selection();
  if (const int row = current_.isEmpty() ? -1 : rows_.rowOf(current_);
      row >= 0 && (selection.isEmpty() || selection.contains(current_)))
    return row;
  return rows_.firstRowOf(selection);
}

void CoverGrid::scrollToRow(int row) {
  if (row < 0 || row >= rows_.rowCount()) return;
  const auto gridRow = static_cast<std::size_t>(row / columns_);
  const int top = rowTops_[gridRow] - kInsetY;
  // The target includes an inset below the cell: the next top less the row spacing is the cell's
  // bottom, plus kInsetY. The last row's end entry has that inset in it already.
  const int bottom = rowTops_[gridRow + 1] + (gridRow + 2 < rowTops_.size() ? kInsetY - kRowSpacing : 0);
  QScrollBar* bar = verticalScrollBar();
  // For a cell taller than the viewport, min() lets the top edge win, so the cover is shown rather
  // than the last status line.
  if (top < bar->value()) bar->setValue(top);
  else if (bottom > bar->value() + viewport()->height()) bar->setValue(std::min(top, bottom - viewport()->height()));
}

void CoverGrid::selectByKey(int row, bool extend) {
  auto& model = rows_.appModel();
  const QString id = rows_.book(row).id;
  const QScopedValueRollback<bool> choosing(choosing_, true);
  // Extending leaves anchor_ where it is, so a range can shrink again: from anchor 3, moving to 5
  // and back to 4 selects 3 to 5 and then 3 to 4. If the anchor is unset or its book is no longer
  // shown, the move selects one book and sets a new anchor.
  if (const int from = extend && anchor_ ? rows_.rowOf(*anchor_) : -1; from >= 0) {
    QSet<QString> range;
    for (int i = std::min(from, row); i <= std::max(from, row); ++i) range.insert(rows_.book(i).id);
    model.setSelection(range);
  } else {
    model.setSelection({id});
    anchor_ = id;
  }
  current_ = id;
  // The selection signal did not scroll because choosing_ was set, and current_ was still the old
  // book then. The scroll therefore comes here, after both are up to date.
  scrollToRow(row);
  viewport()->update();
}

bool CoverGrid::moveByKey(const QKeyEvent& event) {
  const int count = rows_.rowCount();
  // An empty grid leaves the key to others, and it also keeps the clamp below from getting an
  // upper bound of -1.
  if (count == 0) return false;
  const int from = currentRow();
  // A page is the number of whole rows that fit, counted without status lines, and at least one.
  // With 4 columns, a 900 high viewport and rows of about 297, it is 3 rows or 12 books.
  const int page = columns_ * std::max(1, viewport()->height() / std::max(1, cellBase_ + kRowSpacing));
  int to = 0;
  switch (event.key()) {
    case Qt::Key_Left: to = from - 1; break;
    case Qt::Key_Right: to = from + 1; break;
    case Qt::Key_Up: to = from - columns_; break;
    case Qt::Key_Down: to = from + columns_; break;
    case Qt::Key_PageUp: to = from - page; break;
    case Qt::Key_PageDown: to = from + page; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    default: return false;
  }
  // With no book yet in hand, any move takes the first.
  if (from < 0 && event.key() != Qt::Key_End) to = 0;
  // Moves past either end stop at the first or last book. With 10 books in 4 columns, Down from
  // row 8 aims at 12 and lands on 9.
  selectByKey(std::clamp(to, 0, count - 1), event.modifiers() & Qt::ShiftModifier);
  return true;
}

void CoverGrid::click(int row, Qt::KeyboardModifiers modifiers) {
  auto& model = rows_.appModel();
  const QScopedValueRollback<bool> choosing(choosing_, true);
  // A click on empty space clears the selection but keeps current_ and the anchor, so the arrow
  // keys go on from the book last used.
  if (row < 0) {
    model.setSelection({});
    return;
  }
  const QString& id = rows_.book(row).id;
  current_ = id;
  if (modifiers & Qt::ControlModifier) {
    QSet<QString> next = model.selection();
    // remove() tells whether the id was there, which makes this a toggle. Ctrl is tested first and
    // so wins when Shift is held too.
    if (!next.remove(id)) next.insert(id);
    model.setSelection(next);
    anchor_ = id;
    return;
  }
  // As with the keys, a range replaces the selection and keeps the anchor. When the anchor's book
  // is no longer listed, the click falls through to a plain one.
  if (modifiers & Qt::ShiftModifier && anchor_) {
    if (const int from = rows_.rowOf(*anchor_); from >= 0) {
      QSet<QString> range;
      for (int i = std::min(from, row); i <= std::max(from, row); ++i) range.insert(rows_.book(i).id);
      model.setSelection(range);
      return;
    }
  }
  model.setSelection({id});
  anchor_ = id;
}

void CoverGrid::doubleClick(int row) {
  if (row < 0) return;
  auto& model = rows_.appModel();
  // choosing_ is not set here, so the selection handler may scroll the book fully into view.
  model.setSelection({rows_.book(row).id});
  model.setShowInspector(true);
}

// The books a context menu acts on: the whole selection when the clicked book is part of it,
// otherwise that book alone. The selection itself is left unchanged.
QSet<QString> CoverGrid::contextIds(int row) const {
  if (row < 0) return {};
  const QString& id = rows_.book(row).id;
  const QSet<QString>& selection = rows_.appModel().selection();
  return selection.contains(id) ? selection : QSet<QString>{id};
}

void CoverGrid::selectAll() {
  QSet<QString> all;
  all.reserve(rows_.rowCount());
  for (int row = 0; row < rows_.rowCount(); ++row) all.insert(rows_.book(row).id);
  const QScopedValueRollback<bool> choosing(choosing_, true);  // the grid stays where it is
  rows_.appModel().setSelection(all);
}

void CoverGrid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;  // a right click never selects
  click(bookAt(event->position().toPoint()), event->modifiers());
}

void CoverGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  doubleClick(bookAt(event->position().toPoint()));
}

void CoverGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
    selectAll();
    event->accept();
    return;
  }
  // When moveToTrashFrom() returns false, the key goes on to the checks below.
  if (isTrashKey(*event) && shell::LibraryCommands::moveToTrashFrom(*this)) return;
  // Combinations with Ctrl or Alt don't move the current book. Shift is let through because
  // moveByKey() uses it to extend.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && moveByKey(*event)) {
    event->accept();
    return;
  }
  // Return opens the selected books in the inspector, as a double click does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !rows_.appModel().selection().isEmpty()) {
    rows_.appModel().setShowInspector(true);
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void CoverGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  scrollToRow(currentRow());
  viewport()->update();
}

void CoverGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void CoverGrid::contextMenuEvent(QContextMenuEvent* event) {
  const int row = bookAt(event->pos());
  if (row < 0) return;
  QMenu* menu = bookActionsMenu(rows_.appModel(), actions_, contextIds(row), this);
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace vesk::libraryviews
