/*
 * Shows the library's books in a QTableView and keeps its selection, sort and columns in step with
 * the app model and the stored settings. Model changes arrive through signals connected in the
 * constructor, and the table's own selection goes back through selectionEdited; syncing_ keeps
 * either direction from echoing into the other. Column layout runs from the stored customization
 * through applyColumns to fitColumns, and applying_ marks the header changes made there so that
 * they aren't stored as the user's. A new list is bracketed by aboutToReplace, which remembers the
 * top and current books, and replaced, which puts them back.
 */
#include "vesk/libraryviews/book_table.h"

#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/book_cells.h"
#include "vesk/libraryviews/book_cover.h"
#include "vesk/libraryviews/cover_pixmaps.h"
#include "vesk/preparation/cover_cache.h"
#include "vesk/shell/library_commands.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/palette.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace vesk::libraryviews {

using library::Book;

namespace {

// Answers only for columns whose visibility the user hasn't stored; ColumnCustomization::shown
// asks here for its fallback.
bool defaultShown(BookColumn column, bool compact) {
  switch (column) {
    case BookColumn::title:
    case BookColumn::reading:
    case BookColumn::copy: return true;
    case BookColumn::author: return compact;
    case BookColumn::added:
    case BookColumn::format: return false;
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new column is left out of the switch.
  return false;
}

// These ids are the keys in the stored JSON. Renaming one drops what users have stored for that
// column, since fromJson skips ids it doesn't know.
QString idOf(BookColumn column) { return QString::fromLatin1(bookColumn(column).id); }

}  // namespace

// --- Column customization ---

ColumnCustomization ColumnCustomization::fromJson(const QByteArray& json) {
  ColumnCustomization out;
  // Empty or malformed JSON gives an empty object here, so the loops below add nothing and each
  // column falls back to its defaults.
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  for (const auto& value : root.value(QStringLiteral("order")).toArray())
    if (bookColumnFromId(value.toString())) out.order.push_back(value.toString());
  const QJsonObject widths = root.value(QStringLiteral("widths")).toObject();
  // Widths below the column's minimum are raised to it: a stored 20 for a column with minimum 160
  // is read as 160. toInt() gives 0 for a number that isn't whole, so that ends at the minimum
  // too.
  for (auto it = widths.begin(); it != widths.end(); ++it)
    if (const auto column = bookColumnFromId(it.key()); column && it.value().isDouble())
      out.widths.insert(it.key(), std::max(bookColumn(*column).minimumWidth, it.value().toInt()));
  const QJsonObject visible = root.value(QStringLiteral("visible")).toObject();
  // Values that aren't booleans are skipped rather than read as false, which would hide the
  // column.
  for (auto it = visible.begin(); it != visible.end(); ++it)
    if (bookColumnFromId(it.key()) && it.value().isBool()) out.visible.insert(it.key(), it.value().toBool());
  return out;
}

// Only widths and visibilities that were set are written. A column missing from them keeps
// following the defaults, which differ between the two densities.
QByteArray ColumnCustomization::toJson() const {
  QJsonArray order;
  // The this-> is needed here and below: the local variables hide the members of the same names.
  for (const QString& id : this->order) order.append(id);
  QJsonObject widths, visible;
  for (auto it = this->widths.begin(); it != this->widths.end(); ++it) widths.insert(it.key(), it.value());
  for (auto it = this->visible.begin(); it != this->visible.end(); ++it) visible.insert(it.key(), it.value());
  return QJsonDocument(QJsonObject{{QStringLiteral("order"), order},
                                   {QStringLiteral("widths"), widths},
                                   {QStringLiteral("visible"), visible}})
      .toJson(QJsonDocument::Compact);
}

// With nothing stored the byte array is empty, and fromJson makes a customization without any
// entries of it.
ColumnCustomization ColumnCustomization::load() {
  return fromJson(QSettings().value(QLatin1String(kKey)).toByteArray());
}

void ColumnCustomization::save() const { QSettings().setValue(QLatin1String(kKey), toJson()); }

// A stored choice holds for both densities; only the fallback depends on compact. Title is
// answered before the lookup, so even a stored false can't hide it.
bool ColumnCustomization::shown(BookColumn column, bool compact) const {
  if (column == BookColumn::title) return true;
  return visible.value(idOf(column), defaultShown(column, compact));
}

// As with visibility, one stored width serves both densities, and the spec's two widths count only
// until there is one.
int ColumnCustomization::width(BookColumn column, bool compact) const {
  const auto& spec = bookColumn(column);
  return widths.value(idOf(column), compact ? spec.compactWidth : spec.listWidth);
}

// Worked example: wishes 330, 230 and 250 over minimums 220, 120 and 160, the last keeping longer,
// in a room of 712. The total is 810, so 98 are missing. The first two have 110 each to give, and
// 110 * 98 / 220 takes 49 from each: 281, 181, 250.
std::vector<int> shareColumnRoom(const std::vector<ColumnRoom>& columns, int room) {
  std::vector<int> widths;
  int total = 0;
  for (const ColumnRoom& c : columns) {
    // A wish below the minimum counts as the minimum, so no column starts with negative slack.
    widths.push_back(std::max(c.wanted, c.minimum));
    total += widths.back();
  }
  if (widths.empty()) return widths;
  if (total <= room) {
    widths.back() += room - total;
    return widths;
  }
  int short_ = total - room;
  // The first pass takes from the ordinary columns, the second from those that keep longer, and
  // only for what the first couldn't cover.
  for (bool keepsLonger : {false, true}) {
    int slack = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].keepsLonger == keepsLonger) slack += widths[i] - columns[i].minimum;
    // Also keeps the division by slack below from dividing by zero, for instance when a pass has
    // no columns.
    if (slack <= 0) continue;
    const int taken = std::min(short_, slack);
    // Whole pixels in proportion, the remainder from the first columns that still have some.
    int left = taken;
    std::vector<int> shares(columns.size(), 0);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].keepsLonger == keepsLonger) {
        // The product is formed in 64 bits so it can't overflow int. Division rounds down, and
        // taken is at most slack, so no share exceeds what its column has above the minimum.
        shares[i] = int(qint64(widths[i] - columns[i].minimum) * taken / slack);
        left -= shares[i];
      }
    // One pixel each is enough: rounding loses less than one pixel per column, and a column that
    // lost a fraction is still above its minimum. With three slacks of 10 and 10 to take, the
    // shares are 3 each and the first column gives the tenth pixel.
    for (std::size_t i = 0; i < columns.size() && left > 0; ++i)
      if (columns[i].keepsLonger == keepsLonger && widths[i] - shares[i] > columns[i].minimum) {
        ++shares[i];
        --left;
      }
    for (std::size_t i = 0; i < columns.size(); ++i) widths[i] -= shares[i];
    short_ -= taken;
    if (short_ == 0) break;
  }
  // If short_ is still above zero here, the columns all stand at their minimums and their sum is
  // wider than room.
  return widths;
}

// --- Table ---

BookTable::BookTable(BookListModel& rows, window::WindowActions actions, QWidget* parent)
    : QTableView(parent), rows_(rows), actions_(std::move(actions)),
      delegate_(new BookCellDelegate(&rows.appModel().covers(), this)), columns_(ColumnCustomization::load()),
      ring_(new QTimer(this)) {
  ring_->setInterval(100);  // 6° a tick: one turn in 6 s
  connect(ring_, &QTimer::timeout, this, &BookTable::turnRings);
  // Has to come before the connections below. It creates the selection model they use, and it
  // connects the view and its headers to the model first, so the vertical header already has its
  // new sections when fitRowHeights resizes them after a reset or an insertion.
  setModel(&rows_);
  setItemDelegate(delegate_);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  // Tab leaves the list for the window's next region; only arrows, clicks and searches select.
  setTabKeyNavigation(false);
  setEditTriggers(NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(ScrollPerPixel);
  setHorizontalScrollMode(ScrollPerPixel);
  setDragEnabled(false);
  setAcceptDrops(false);
  viewport()->setAcceptDrops(false);
  setMouseTracking(true);
  verticalHeader()->hide();
  // Row heights are set by fitRowHeights alone; resizeSection still works in Fixed mode.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The library column's background shows through.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);

  QHeaderView* header = horizontalHeader();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  header->setHighlightSections(false);
  // fitColumns gives the last column the room left over. Qt's own stretching would set the same
  // section a second time.
  header->setStretchLastSection(false);
  // One floor for the whole header. The columns' own minimums are enforced in sectionResized.
  header->setMinimumSectionSize(40);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& pos) { headerMenu(this)->popup(horizontalHeader()->mapToGlobal(pos)); });
  connect(header, &QHeaderView::sectionClicked, this, &BookTable::headerClicked);
  styleHeader();
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &BookTable::styleHeader);
  // Connected before the first layout at the end of this constructor, so it is applying_ that
  // keeps the initial sizes and moves from being saved.
  connect(header, &QHeaderView::sectionResized, this, &BookTable::sectionResized);
  connect(header, &QHeaderView::sectionMoved, this, &BookTable::sectionMoved);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &BookTable::selectionEdited);
  auto& model = rows_.appModel();
  connect(&model, &shell::AppModel::selectionChanged, this, [this] {
    if (syncing_) return;  // the table's own edit: its current row is where the person left it
    applySelection();
    revealSelection();
  });
  connect(&model, &shell::AppModel::sortChanged, this, &BookTable::applySortIndicator);
  // From here until replaced, syncing_ stays set: rows that go away change the view's selection,
  // and selectionEdited would otherwise send that to the model as if the person had deselected
  // them.
  connect(&rows_, &BookListModel::aboutToReplace, this, [this] {
    syncing_ = true;
    const QModelIndex first = indexAt(QPoint(0, 0));
    firstShown_ = first.isValid() ? rows_.book(first.row()).id : QString();
    // Remembered only if the current row is selected and its title cell is at least partly in
    // view. A row the person scrolled away from leaves followed_ empty and isn't pulled back.
    const QModelIndex current = currentIndex();
    followed_ = current.isValid() && selectionModel()->isRowSelected(current.row(), {}) &&
                        viewport()->rect().intersects(visualRect(rows_.index(current.row(), int(BookColumn::title))))
                    ? rows_.book(current.row()).id
                    : QString();
  });
  // A changed book may need more or fewer lines in its tallest cell, so its row is measured again.
  connect(&rows_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to) { fitRowHeights(from.row(), to.row()); });
  // New rows come at the density's height: only they and a reset's rows are measured.
  connect(&rows_, &QAbstractItemModel::modelReset, this, [this] { fitRowHeights(); });
  connect(&rows_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { fitRowHeights(first, last); });
  connect(&rows_, &BookListModel::replaced, this, [this] {
    // Cleared first, since applySelection returns at once while it is set.
    syncing_ = false;
    applySelection();
    // The top row is found again by its book, because row numbers may have shifted. If that book
    // has left the list, the view goes to the start.
    if (const int row = rows_.rowOf(firstShown_); row >= 0) scrollTo(rows_.index(row, 0), PositionAtTop);
    else verticalScrollBar()->setValue(0);
    // Selected books that were still waiting for rows take precedence over the place just
    // restored.
    if (unlisted_ > 0) return revealSelection();
    // A selected book in view that moves in the order (a new book whose author arrives after it
    // under Sort By Author) stays in view, and the keys go on from it.
    if (const int row = rows_.rowOf(followed_); row >= 0 && rows_.appModel().selection().contains(followed_)) {
      const QModelIndex index = rows_.index(row, int(BookColumn::title));
      syncing_ = true;
      // NoUpdate moves the keyboard's place alone. The view's own setCurrentIndex would select
      // this row and drop the other selected ones.
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      syncing_ = false;
      scrollTo(index, EnsureVisible);
    }
  });
  // Only this book's rows repaint when its picture comes.
  auto repaintBook = [this](const QString& sha256) {
    // The compact list shows text only, so a new picture changes nothing in it.
    if (compact_) return;
    const int first = rowAt(0), last = rowAt(viewport()->height() - 1);
    if (first < 0) return;
    // rowAt gives -1 below the last row, so a list that ends above the viewport's bottom is walked
    // to its last row.
    for (int row = first; row <= (last < 0 ? rows_.rowCount() - 1 : last); ++row)
      if (coverConcerns(rows_.book(row), sha256)) viewport()->update(visualRect(rows_.index(row, 0)));
  };
  connect(&model.covers(), &CoverCache::colourChanged, this, repaintBook);
  connect(&model.covers(), &CoverCache::imagesChanged, this, repaintBook);
  // This signal names a book, not a picture, so one lookup replaces the walk over the visible
  // rows.
  connect(&delegate_->composedCovers(), &CoverPixmaps::composed, this, [this](const QString& id) {
    if (const int row = rows_.rowOf(id); row >= 0 && !compact_)
      viewport()->update(visualRect(rows_.index(row, int(BookColumn::title))));
  });

  // The signals above report only later changes, so the starting state is taken over by hand: rows
  // and columns first, then the model's present sort and selection.
  setCompact(false);
  applySortIndicator();
  applySelection();
}

// The colours are written into the sheet's text, so it has to be built again at each change of
// appearance. HexArgb keeps the secondary colour's alpha, which the plain name() would drop.
void BookTable::styleHeader() {
  // Flat, on the column's background, its titles level with the cells' text.
  horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView { background: transparent; } QHeaderView::section { background: transparent; border: none; border-bottom: 1px solid %1;"
                     " padding: 4px %2px 4px %2px; color: %3; }")
          .arg(window::paletteColor(window::PaletteColor::line).name(), QString::number(BookCellDelegate::kPadding),
               window::secondaryColor().name(QColor::HexArgb)));
}

void BookTable::setCompact(bool compact) {
  // Set before the calls below, because fitRowHeights and applyColumns read it.
  compact_ = compact;
  delegate_->setCompact(compact);
  setAlternatingRowColors(compact);
  // The minimum first: a default below the old minimum would be raised to it.
  verticalHeader()->setMinimumSectionSize(compact ? 24 : 54);
  verticalHeader()->setDefaultSectionSize(compact ? 24 : 54);
  fitRowHeights();
  applyColumns();
  viewport()->update();
}

// A negative last means up to the end, and both ends are clamped to the rows there are. With 61
// rows, first and last 21 measure that row alone, while the defaults measure rows 0 to 60.
// Unchanged heights are skipped to spare the header the work.
void BookTable::fitRowHeights(int first, int last) {
  QHeaderView* rows = verticalHeader();
  const int end = last < 0 ? rows_.rowCount() : std::min(last + 1, rows_.rowCount());
  for (int row = std::max(first, 0); row < end; ++row)
    if (const int height = bookRowHeight(rows_.book(row), compact_); rows->sectionSize(row) != height)
      rows->resizeSection(row, height);
}

void BookTable::applyColumns() {
  // Moving and resizing sections from code emits the same signals as a drag; without this flag the
  // slots would save each step as the user's.
  applying_ = true;
  QHeaderView* header = horizontalHeader();
  // Stored order first, then any column it doesn't name, in the default order.
  std::vector<int> order;
  for (const QString& id : columns_.order)
    if (const auto column = bookColumnFromId(id)) order.push_back(int(*column));
  // A stored order of copy, title becomes copy, title, then the remaining columns as the enum
  // lists them. This also places a column that was added after the order was saved.
  for (int logical = 0; logical < kBookColumnCount; ++logical)
    if (std::find(order.begin(), order.end(), logical) == order.end()) order.push_back(logical);
  // Works from left to right: the sections before visual are already in place, and taking one from
  // further right doesn't disturb them.
  for (int visual = 0; visual < kBookColumnCount; ++visual) {
    const int from = header->visualIndex(order[static_cast<std::size_t>(visual)]);
    if (from != visual) header->moveSection(from, visual);
  }
  for (int logical = 0; logical < kBookColumnCount; ++logical) {
    const auto column = static_cast<BookColumn>(logical);
    // A hidden section remembers the size given to it on the next line and has it when it is
    // shown.
    header->setSectionHidden(logical, !columns_.shown(column, compact_));
    header->resizeSection(logical, columns_.width(column, compact_));
  }
  // The flag is a plain bool that fitColumns clears at its end, so fitColumns must not be called
  // while the steps above still need it.
  applying_ = false;
  updateGeometry();  // the columns' minimums changed with them
  fitColumns();
}

// Walks the visual order from the right but returns a logical index, which is what the header's
// signals carry. The -1 is for a header with no section shown.
int BookTable::lastShownColumn() const {
  const QHeaderView* header = horizontalHeader();
  for (int visual = header->count() - 1; visual >= 0; --visual)
    if (const int logical = header->logicalIndex(visual); !header->isSectionHidden(logical)) return logical;
  return -1;
}

void BookTable::fitColumns(int pinned) {
  QHeaderView* header = horizontalHeader();
  std::vector<int> shown;
  std::vector<ColumnRoom> rooms;
  for (int visual = 0; visual < header->count(); ++visual) {
    const int logical = header->logicalIndex(visual);
    if (header->isSectionHidden(logical)) continue;
    const auto column = static_cast<BookColumn>(logical);
    // The wish comes from the customization, not from the section's present size. Columns squeezed
    // in a narrow window thus grow back when it widens.
    const int wanted = logical == pinned ? header->sectionSize(logical) : columns_.width(column, compact_);
    shown.push_back(logical);
    // A pinned column has its wish as its minimum, so it has nothing to give. Pinned at 300 beside
    // 230 (minimum 120) and On Readers at 250 (minimum 160) in a room of 600, the result is 300,
    // 120, 180.
    rooms.push_back({wanted, logical == pinned ? wanted : bookColumn(column).minimumWidth, column == BookColumn::copy});
  }
  const std::vector<int> widths = shareColumnRoom(rooms, viewport()->width());
  applying_ = true;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (header->sectionSize(shown[i]) != widths[i]) header->resizeSection(shown[i], widths[i]);
  applying_ = false;
}

QSize BookTable::minimumSizeHint() const {
  const QHeaderView* header = horizontalHeader();
  // The scroll bar counts even while it is hidden, so its coming in doesn't take room from the
  // columns' minimums.
  int width = verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
  for (int logical = 0; logical < header->count(); ++logical)
    if (!header->isSectionHidden(logical)) width += bookColumn(static_cast<BookColumn>(logical)).minimumWidth;
  return {width, QTableView::minimumSizeHint().height()};
}

// Sorting isn't enabled on the view, so this only draws the arrow; the rows' order comes from the
// model.
void BookTable::applySortIndicator() {
  const SortIndicator indicator = sortIndicator(rows_.appModel().sort());
  horizontalHeader()->setSortIndicator(int(indicator.column), indicator.order);
}

void BookTable::applySelection() {
  // Either the change started in this table or its rows are being replaced; the replaced handler
  // calls this again afterwards.
  if (syncing_) return;
  syncing_ = true;
  const QItemSelection wanted = rows_.selection(rows_.appModel().selection());
  // select() leaves the current index alone. Moving the keyboard's place is left to
  // revealSelection.
  if (wanted != selectionModel()->selection())
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncing_ = false;
}

void BookTable::revealSelection() {
  const QSet<QString>& ids = rows_.appModel().selection();
  // Waiting for rows: only a list that brings some of them moves the view.
  const qsizetype waited = unlisted_ > 0 ? unlisted_ : -1;
  // Reset before the early return, so an emptied selection also stops the wait for rows.
  unlisted_ = 0;
  if (ids.isEmpty()) return;
  // The books' rows may come with later lists, a few at a time: each list shows those it brings.
  unlisted_ = std::count_if(ids.begin(), ids.end(), [this](const QString& id) { return rows_.rowOf(id) < 0; });
  const int row = rows_.firstRowOf(ids);
  // With two selected books that have no rows, the first call leaves unlisted_ at 2 and stops
  // here. A list that brings one lowers it to 1 and the view moves; a later list that brings none
  // finds 1 again and leaves the scroll position alone.
  if (row < 0 || (waited >= 0 && unlisted_ == waited)) return;
  const QModelIndex current = currentIndex();
  // The keyboard's place is already on a selected book, so it stays. The view moves only if rows
  // that were waited for have come.
  if (current.isValid() && ids.contains(rows_.book(current.row()).id)) {
    if (waited >= 0) showSelectedRows();
    return;
  }
  const QModelIndex index = rows_.index(row, int(BookColumn::title));
  syncing_ = true;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  syncing_ = false;
  showSelectedRows();
}

void BookTable::showSelectedRows() {
  // The last selected row first: books added together then show together when they fit, and the
  // first of them shows in any case.
  const QSet<QString>& ids = rows_.appModel().selection();
  int last = -1;
  // Books without a row give a negative number, which max passes over; if none has a row, last
  // stays -1.
  for (const QString& id : ids) last = std::max(last, rows_.rowOf(id));
  if (last < 0) return;
  scrollTo(rows_.index(last, int(BookColumn::title)), EnsureVisible);
  scrollTo(rows_.index(rows_.firstRowOf(ids), int(BookColumn::title)), EnsureVisible);
}

void BookTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);  // the scroll range follows the new height first
  // Made shorter (the import banner comes in above), the table keeps showing the selected rows it
  // showed, as long as the keyboard's place is among them.
  const int shorter = event->oldSize().height() - event->size().height();
  const QModelIndex current = currentIndex();
  if (shorter <= 0 || !current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) return;
  const int height = viewport()->height();
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    // The lowest row of each selected run is tested, since a shorter viewport cuts that one off
    // first.
    const QRect row = visualRect(rows_.index(range.bottom(), 0));
    // True for a row that was wholly in view and no longer is. If the height falls from 350 to
    // 300, a row ending at 330 passes, as 330 is below 350 but not below 300; one ending at 360
    // was cut off before and doesn't.
    if (row.top() >= 0 && row.bottom() < height + shorter && row.bottom() >= height) return showSelectedRows();
  }
}

void BookTable::selectionEdited() {
  if (syncing_) return;
  // A selection made in the table ends the wait for other books' rows, so a later list doesn't
  // scroll away from it.
  unlisted_ = 0;
  // The model answers setSelection with its own signal; the flag makes the handler in the
  // constructor ignore it.
  syncing_ = true;
  rows_.appModel().setSelection(rows_.ids(selectionModel()->selection()));
  syncing_ = false;
}

// Some columns have no sort of their own: in the tests Format and On Readers both lead to the
// added sort, whose arrow belongs to Added rather than to the clicked column. A second click
// doesn't reverse the order.
void BookTable::headerClicked(int logical) {
  const library::LibrarySort sort = sortForColumn(static_cast<BookColumn>(logical));
  rows_.appModel().setSort(sort);  // an equal value changes nothing
  applySortIndicator();            // the header flips its own indicator on a click: put ours back
}

void BookTable::sectionResized(int logical, int, int newSize) {
  if (applying_) return;
  const auto column = static_cast<BookColumn>(logical);
  // Hiding a section is reported as a resize to 0, which must not be stored as a width.
  if (horizontalHeader()->isSectionHidden(logical) || newSize == 0) return;
  // The last column's width is the room left: only the others' are the user's.
  if (logical == lastShownColumn()) {
    fitColumns();
    return;
  }
  const int minimum = bookColumn(column).minimumWidth;
  if (newSize < minimum) {
    // The flag keeps this correction from entering the slot again. A drag to 20 is first raised to
    // the header's floor of 40, then here to the column's minimum, and that minimum is what gets
    // stored.
    applying_ = true;
    horizontalHeader()->resizeSection(logical, minimum);
    applying_ = false;
    newSize = minimum;
  }
  columns_.widths.insert(idOf(column), newSize);
  columns_.save();
  // Pinned, so that the others give way and the dragged edge stays where the user put it.
  fitColumns(logical);
}

void BookTable::sectionMoved() {
  if (applying_) return;
  columns_.order.clear();
  // Hidden columns are stored in their places too, so one that is shown again comes back where it
  // was.
  for (int visual = 0; visual < kBookColumnCount; ++visual)
    columns_.order.push_back(idOf(static_cast<BookColumn>(horizontalHeader()->logicalIndex(visual))));
  columns_.save();
  // Another column may be the last one now; it takes the spare room and the former last one goes
  // back to its own width.
  fitColumns();
}

void BookTable::setColumnShown(BookColumn column, bool shown) {
  if (column == BookColumn::title) return;
  columns_ = ColumnCustomization::load();  // another window may have changed the others
  columns_.visible.insert(idOf(column), shown);
  columns_.save();
  // Lays out the whole reloaded customization, so an order or width changed in another window
  // takes effect here as well.
  applyColumns();
}

// The menu deletes itself once it closes; a caller that doesn't pop it up has to delete it.
QMenu* BookTable::headerMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (int logical = 0; logical < kBookColumnCount; ++logical) {
    const auto column = static_cast<BookColumn>(logical);
    if (column == BookColumn::title) continue;
    QAction* action = menu->addAction(QString::fromUtf8(bookColumn(column).header));
    action->setCheckable(true);
    // Checked before toggled is connected; the other way round, filling the menu would call
    // setColumnShown.
    action->setChecked(columns_.shown(column, compact_));
    connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnShown(column, on); });
  }
  return menu;
}

QSet<QString> BookTable::contextIds(const QPoint& viewportPos) const {
  const QModelIndex index = indexAt(viewportPos);
  if (!index.isValid()) return {};
  const QString& id = rows_.book(index.row()).id;
  // A click inside the selection acts on all of it, a click outside on that row alone. Neither
  // changes the selection.
  if (selectionModel()->isRowSelected(index.row(), {})) return rows_.ids(selectionModel()->selection());
  return {id};
}

void BookTable::primaryAction(const QSet<QString>& ids) {
  if (ids.isEmpty()) return;
  auto& model = rows_.appModel();
  // syncing_ isn't set here, so the model's signal comes back and selects and reveals these rows
  // in the table.
  model.setSelection(ids);
  model.setShowInspector(true);
}

bool BookTable::onCheckbox(const QPoint& pos, QModelIndex* found) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid() || index.column() != int(BookColumn::copy)) return false;
  // Filled for a hit anywhere in an On Readers cell, even when the result is false because the
  // point misses the box; callers use it only after true.
  if (found) *found = index;
  return onReadersCheckRect(visualRect(index), rows_.book(index.row()), compact_).contains(pos);
}

void BookTable::mousePressEvent(QMouseEvent* event) {
  // A right click opens the menu without touching the selection.
  if (event->button() == Qt::RightButton) return;
  QModelIndex index;
  if (event->button() == Qt::LeftButton && onCheckbox(event->position().toPoint(), &index)) {
    const Book& book = rows_.book(index.row());
    // This book alone, whatever else is selected.
    rows_.appModel().setOnReaders({book.id}, !book.onReaders, actions_.undo);
    // The base class doesn't see this press, so it can't select the row.
    return;
  }
  QTableView::mousePressEvent(event);
}

void BookTable::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // The second press of a quick double click comes here instead of to mousePressEvent. Dropping it
  // on the checkbox keeps the box from also opening the inspector.
  if (event->button() != Qt::LeftButton || onCheckbox(pos)) return;
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return;
  primaryAction(contextIds(pos));
}

QModelIndex BookTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Home and End go to the first and last book, as in any list; a table's own go to the row's
  // first and last column unless Ctrl is held.
  if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
  return QTableView::moveCursor(action, modifiers);
}

void BookTable::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectionModel()->hasSelection()) {
    primaryAction(rows_.ids(selectionModel()->selection()));
    return;
  }
  // If the command doesn't take the key, it goes on to the base class.
  if (isTrashKey(*event) && shell::LibraryCommands::moveToTrashFrom(*this)) return;
  QTableView::keyPressEvent(event);
}

void BookTable::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint pos = event->pos();  // the viewport's own, as the scroll area passes it on
  QMenu* menu = bookActionsMenu(rows_.appModel(), actions_, contextIds(pos), this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (menu->isEmpty()) {
    // An empty menu is never popped up, so it never closes and WA_DeleteOnClose would not free it.
    delete menu;
    return;
  }
  menu->popup(event->globalPos());
}

std::vector<int> BookTable::turningRows() const {
  std::vector<int> out;
  const int first = rowAt(0);
  // No row at the top edge means the list is empty.
  if (first < 0) return out;
  int last = rowAt(viewport()->height() - 1);
  if (last < 0) last = rows_.rowCount() - 1;
  for (int row = first; row <= last; ++row)
    if (showsTurningRing(rows_.book(row))) out.push_back(row);
  return out;
}

void BookTable::turnRings() {
  const auto rows = turningRows();
  if (rows.empty() || window::Appearance::current().reduceMotion()) {
    // The timer stops itself once no ring is in view or motion is reduced; paintEvent starts it
    // again.
    ring_->stop();
    return;
  }
  // Keeps the angle below 360: 354 is followed by 0.
  ringAngle_ = std::fmod(ringAngle_ + 6, 360);
  delegate_->setRingAngle(ringAngle_);
  for (int row : rows) viewport()->update(visualRect(rows_.index(row, int(BookColumn::copy))));
}

QRect BookTable::rowRect(const QModelIndex& index) const {
  // Callers pass the result straight to update(), where an empty rectangle repaints nothing.
  if (!index.isValid()) return {};
  return QRect(0, rowViewportPosition(index.row()), viewport()->width(), rowHeight(index.row()));
}

void BookTable::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  // The keyboard's place: a selected row shows it in the focused selection's colour; another
  // current row wears the ring.
  if (hasFocus() && currentIndex().isValid() && !selectionModel()->isRowSelected(currentIndex().row(), {})) {
    QPainter p(viewport());
    window::paintFocusRing(p, QRectF(rowRect(currentIndex())).adjusted(1.25, 1.25, -1.25, -1.25), 4, palette());
  }
  // A ring comes into view by being painted, whether after a scroll or a status change, so this is
  // where the timer starts. The visible rows are searched only while it isn't running.
  if (!ring_->isActive() && !window::Appearance::current().reduceMotion() && !turningRows().empty()) ring_->start();
}

void BookTable::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // The focus ring depends on hasFocus(), so the row has to be painted again when focus comes and,
  // below, when it goes.
  viewport()->update(rowRect(currentIndex()));
}

void BookTable::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update(rowRect(currentIndex()));
}

void BookTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The ring spans the row, not the one cell Qt repaints.
  viewport()->update(rowRect(previous));
  viewport()->update(rowRect(current));
}

bool BookTable::viewportEvent(QEvent* event) {
  // The viewport already has its new size here. Fitting before the base class handles the event
  // lets it compute the scroll range from the new widths.
  if (event->type() == QEvent::Resize) fitColumns();
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QModelIndex index;
    if (onCheckbox(help->pos(), &index)) QToolTip::showText(help->globalPos(), onReadersHelp(rows_.book(index.row()).onReaders), viewport());
    else QToolTip::hideText();
    // Handled here in both cases, so the base class never shows a tooltip of its own for a cell.
    return true;
  }
  return QTableView::viewportEvent(event);
}

}  // namespace vesk::libraryviews
