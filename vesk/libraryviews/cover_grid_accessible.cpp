/*
 * Presents the cover grid to screen readers as a list with one item per book. The factory at the
 * end wraps a CoverGrid, and the wrapper makes an item when its index is first asked for and keeps
 * its id in cells_. Items hold nothing but the grid and a row number, and they ask the grid for
 * title, place and selection on every call. Pressing an item goes through the grid's own click
 * rules.
 */
#include "vesk/libraryviews/cover_grid_accessible.h"

#include "vesk/libraryviews/cover_grid.h"
#include "vesk/window/reader_status_list.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QScrollBar>

namespace vesk::libraryviews {

namespace {

// One book of the grid. Its row is read afresh on every question, so a rebuilt list needs
// no new interfaces.
class CoverCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  CoverCellAccessible(CoverGrid* grid, int row) : grid_(grid), row_(row) {}

  // An interface can outlive both the grid and its row: the QPointer turns null when the grid is
  // destroyed, and the row is checked against the present count. The methods below that read a
  // book test this first.
  bool isValid() const override { return grid_ && row_ < grid_->rows().rowCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  // The name is the title followed by the short status lines, joined by commas, so the item is
  // read out with the same status text that is painted under the cover. Other kinds of text are
  // empty.
  QString text(QAccessible::Text t) const override {
    if (!isValid() || t != QAccessible::Name) return {};
    const library::Book& book = grid_->rows().book(row_);
    QStringList parts{book.title};
    for (const auto& line : window::statusListRows(book, window::StatusListStyle::short_)) parts << line.text;
    return parts.join(QStringLiteral(", "));
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect cell = grid_->cellRect(row_);
    // cellRect() is in viewport coordinates, while accessibility wants screen coordinates.
    return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.multiSelectable = true;
    s.selected = grid_->rows().appModel().selection().contains(grid_->rows().book(row_).id);
    // Items scrolled out of view remain in the list and are marked as invisible and offscreen.
    s.invisible = !grid_->viewport()->rect().intersects(grid_->cellRect(row_));
    s.offscreen = s.invisible;
    return s;
  }

  // Qt finds the press action through this cast. Without it the action methods below would not be
  // reached.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // A press acts as a click without modifiers: it selects this book alone and makes it the
    // anchor.
    if (name == pressAction() && isValid()) grid_->click(row_, Qt::NoModifier);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<CoverGrid> grid_;
  int row_;
};

class CoverGridAccessible final : public QAccessibleWidget {
 public:
  explicit CoverGridAccessible(CoverGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
  // The items were registered with Qt's accessibility cache under these ids, so they are deleted
  // through it and not with delete.
  ~CoverGridAccessible() override {
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return grid()->rows().rowCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // An index keeps its interface once made, which gives clients a stable object and lets
    // indexOfChild() compare pointers. When the list shrinks, entries past its end stay here and
    // report themselves invalid until the rows return.
    if (const auto found = cells_.constFind(index); found != cells_.constEnd())
      return QAccessible::accessibleInterface(*found);
    auto* cell = new CoverCellAccessible(grid(), index);
    cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = cells_.constBegin(); it != cells_.constEnd(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    return -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // bookAt() expects viewport coordinates, so the screen point is mapped first. A point in a gap
    // gives -1 and thus no child.
    const int row = grid()->bookAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
    return row >= 0 ? child(row) : nullptr;
  }

 private:
  CoverGrid* grid() const { return static_cast<CoverGrid*>(widget()); }
  // Mutable because child() is const in Qt's interface but fills this map on demand.
  mutable QHash<int, QAccessible::Id> cells_;
};

}  // namespace

// Qt calls this for other objects too. Null means that the object is not a cover grid and leaves
// it to other factories.
QAccessibleInterface* coverGridAccessible(const QString&, QObject* object) {
  if (auto* grid = qobject_cast<CoverGrid*>(object)) return new CoverGridAccessible(grid);
  return nullptr;
}

}  // namespace vesk::libraryviews
