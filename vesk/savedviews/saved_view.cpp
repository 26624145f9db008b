/*
 * Shows saved items grouped by book in a scrolling column and keeps that page in step with the
 * model. SavedView listens to the model's change signals and rebuilds groups in refresh();
 * SavedList flattens them into entries, gives each a y and height, and builds widgets just for
 * entries near the viewport. Heights start as estimates: layoutEntries() positions, placeWidgets()
 * builds and measures, and a wrong estimate sends control back to layoutEntries(). The hashes of
 * widgets and heights share one key per entry, so a row survives regrouping and rescrolling.
 * Groups point into the item list, so the two are handed over together.
 */
#include "vesk/savedviews/saved_view.h"

#include "vesk/savedviews/saved_filter_bar.h"
#include "vesk/library/saved_item_exports.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/activity_list.h"
#include "vesk/window/appearance.h"
#include "vesk/window/find_shortcut.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/link_button.h"
#include "vesk/window/palette.h"
#include "vesk/window/symbol_label.h"
#include "vesk/window/undo_redo_buttons.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::savedviews {
namespace {

using window::PaletteColor;

// Taken off both sides of the column: at the full 860 pixels the rows are 796 wide.
constexpr int kSideInset = 32;
constexpr int kTopInset = 20;
constexpr int kGroupGap = 28;
constexpr int kRowGap = 12;
// Built beyond the viewport, so a short scroll finds its rows ready.
constexpr int kBuildMargin = 600;
// Used until an entry has been measured at the current width. A wrong guess costs another layout
// pass and shifts the scroll range, but does not leave a built row at the wrong height.
constexpr int kEstimatedRow = 170;
constexpr int kEstimatedHeader = 48;

// Headers and rows share the same hashes, so the prefix keeps a book title from meeting an item id
// under one key.
QString headerKey(const QString& title) { return QStringLiteral("book:") + title; }

// Later: the change may come from the row itself, a note typed away from the filter still inside
// its keystroke.
void drop(QWidget* widget, QObject* filter) {
  // Deletion waits for the event loop, and until then the widget could still report layout
  // requests. Its key may already belong to a new widget, whose remembered height they would
  // discard.
  widget->removeEventFilter(filter);
  // The widget stays a child of the viewport until it is deleted, so without this it would keep
  // painting over the rows that take its place.
  widget->hide();
  widget->deleteLater();
}

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // QLabel otherwise guesses the format, and text holding something like a tag would be rendered
  // as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  window::followTint(label);
  return label;
}

// A book's heading: its title, the author and count, and "Book Details", over a divider.
class GroupHeader final : public QWidget {
 public:
  // The divider is painted rather than laid out: the bottom margin of 8 leaves the strip that
  // paintEvent() draws it in.
  GroupHeader(const library::BookGroupItems& group, std::function<void()> details, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(10);
    title_ = new QLabel(group.book, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(window::serifFont(26));
    count_ = secondaryLabel(library::groupCountLine(group), window::textFont(window::TextStyle::callout), this);
    // A long title wraps in a narrow column rather than pushing Book Details out of it.
    title_->setWordWrap(true);
    count_->setWordWrap(true);
    auto* button = new window::LinkButton(tr("Book Details"), this);
    // The callback runs with the header as context, so it cannot fire once the header is gone.
    connect(button, &QPushButton::clicked, this, std::move(details));
    row->addWidget(title_, 0, Qt::AlignBaseline);
    row->addWidget(count_, 0, Qt::AlignBaseline);
    row->addStretch(1);
    row->addWidget(button, 0, Qt::AlignBaseline);
  }
  // The title needs no update because it is part of the key: a different title gets a different
  // header. A changed count can wrap differently, and the label's layout request then has the
  // header measured again.
  void setGroup(const library::BookGroupItems& group) { count_->setText(library::groupCountLine(group)); }
  bool hasHeightForWidth() const override { return true; }
  // Both labels wrap, so the height depends on the column; SavedList::measuredHeight() asks for it
  // here.
  int heightForWidth(int width) const override { return layoutHeightFor(layout(), width); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // One pixel high and one above the bottom edge: a header 48 high has its content end at 40 and
    // its line at 46.
    painter.fillRect(QRect(0, height() - 2, width(), 1), window::paletteColor(PaletteColor::line));
  }

 private:
  QLabel* title_;
  QLabel* count_;
};

}  // namespace

// --- SavedList ---

SavedList::SavedList(shell::AppModel& model, QUndoStack* undo, SavedRow::OpenWindow openWindow, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), undo_(undo), openWindow_(std::move(openWindow)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(24);
  // Rows are built beyond the viewport's edges: the view follows the focus into them.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The signal covers the whole application, and `now` is null when no widget holds the focus,
    // so changes outside this list must be filtered out.
    if (now && viewport()->isAncestorOf(now)) showFocused(now);
  });
}

// Works in viewport coordinates and keeps kRowGap free at the edge. With a viewport of 600, a
// widget from 590 to 619 passes the limit of 588, so the list scrolls by 31.
void SavedList::showFocused(QWidget* focused) {
  const QRect shown(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
  const int room = viewport()->height();
  int by = 0;
  // A widget too tall to fit with both gaps is aligned by its top, so its beginning is what shows.
  if (shown.top() < kRowGap || shown.height() + 2 * kRowGap > room) by = shown.top() - kRowGap;
  else if (shown.bottom() > room - kRowGap) by = shown.bottom() - (room - kRowGap);
  if (by != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
}

int SavedList::columnWidth() const {
  // A viewport of 1000 gives 860 - 64 = 796, one of 500 gives 436. The floor of 0 keeps a very
  // narrow viewport from producing a negative width.
  return std::max(0, std::min(viewport()->width(), maxColumnWidth) - 2 * kSideInset);
}

int SavedList::columnLeft() const {
  // Centers the capped column, then adds the inset: a viewport of 1000 gives 70 + 32 = 102, and
  // one of 860 or less gives 32. It must use the same cap as columnWidth().
  return std::max(0, (viewport()->width() - std::min(viewport()->width(), maxColumnWidth)) / 2) + kSideInset;
}

void SavedList::setGroups(std::vector<library::BookGroupItems> groups,
                          std::shared_ptr<const std::vector<library::SavedItem>> items) {
  // The old groups go first, while the list they point into is still held.
  groups_ = std::move(groups);
  items_ = std::move(items);
  entries_.clear();
  // One entry per header plus one per item: two books with 3 and 4 items make 9 entries.
  std::size_t count = groups_.size();
  for (const auto& group : groups_) count += group.items.size();
  entries_.reserve(count);
  for (int g = 0; g < static_cast<int>(groups_.size()); ++g) {
    entries_.push_back({headerKey(groups_[g].book), g, -1});
    for (int i = 0; i < static_cast<int>(groups_[g].items.size()); ++i)
      entries_.push_back({groups_[g].items[i]->id, g, i});
  }
  // Rows still listed are updated in place; the others go. Only built rows are looked up: a
  // handful near the viewport, however long the list.
  QSet<QString> listed;
  for (const auto& entry : entries_) {
    QWidget* widget = widgets_.value(entry.key);
    if (!widget) continue;
    listed.insert(entry.key);
    const auto& group = groups_[entry.group];
    // The casts rest on build(), which makes a GroupHeader exactly when the item index is -1, and
    // on keys that tell the two kinds apart.
    if (entry.item < 0) {
      static_cast<GroupHeader*>(widget)->setGroup(group);
    } else {
      auto* row = static_cast<SavedRow*>(widget);
      // An unchanged row is left alone and keeps its measured height. A changed one loses it and
      // is laid out at the estimate until placeWidgets() measures it again.
      if (!(row->item() == *group.items[entry.item])) {
        row->setItem(*group.items[entry.item]);
        heights_.remove(entry.key);
      }
    }
  }
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (!listed.contains(it.key())) {
      drop(it.value(), this);
      it = widgets_.erase(it);
    } else {
      ++it;
    }
  }
  layoutEntries();
}

// One measurement is kept per key, for the latest width: going from 796 to 700 and back measures
// three times. A new width overwrites the old, so the hash does not grow with resizing.
int SavedList::measuredHeight(const Entry& entry, QWidget* widget) {
  const int width = columnWidth();
  const auto known = heights_.find(entry.key);
  if (known != heights_.end() && known->first == width) return known->second;
  const int height = widget->heightForWidth(width);
  heights_.insert(entry.key, {width, height});
  return height;
}

// Positions every entry, built or not, from cached heights or estimates. With nothing measured,
// the first header sits at 20, its first row at 20 + 48 + 12 = 80 and the second at 80 + 170 + 12
// = 262.
void SavedList::layoutEntries() {
  const int width = columnWidth();
  int y = kTopInset;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto& entry = entries_[i];
    if (i > 0) y += entry.item < 0 ? kGroupGap : kRowGap;
    entry.y = y;
    const auto known = heights_.find(entry.key);
    entry.height = known != heights_.end() && known->first == width ? known->second
                                                                      : (entry.item < 0 ? kEstimatedHeader : kEstimatedRow);
    y += entry.height;
  }
  contentHeight_ = y + kTopInset;
  verticalScrollBar()->setPageStep(viewport()->height());
  // Content shorter than the viewport gives the range 0 to 0, so there is nothing to scroll.
  verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
  // Changing the range reaches scrollContentsBy() just when it clamps the current value, so the
  // widgets are placed explicitly for the other cases.
  placeWidgets();
}

QWidget* SavedList::build(const Entry& entry) {
  const auto& group = groups_[entry.group];
  QWidget* widget = nullptr;
  if (entry.item < 0) {
    // Copied for the callback, because `group` refers into groups_, which setGroups() replaces
    // while this header may live on.
    const QString title = group.book;
    widget = new GroupHeader(group, [this, title] {
      // The list's parent is the stacked widget and the next one up is the view. Under a
      // grandparent of another type the click does nothing, so a change of nesting must be
      // followed here.
      if (auto* view = qobject_cast<SavedView*>(parentWidget()->parentWidget())) view->showBookDetails(title);
    }, viewport());
  } else {
    widget = new SavedRow(model_, undo_, openWindow_, *group.items[entry.item], viewport());
  }
  // Lets eventFilter() and placeWidgets() get from a widget back to its entry without searching
  // the hash by value.
  widget->setProperty("savedKey", entry.key);
  widget->installEventFilter(this);
  widgets_.insert(entry.key, widget);
  return widget;
}

void SavedList::placeWidgets() {
  // Building, showing and dropping widgets can lead back here. A nested run would change widgets_
  // under the loops below, so it returns at once.
  if (placing_) return;
  placing_ = true;
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  const int left = columnLeft();
  const int width = columnWidth();
  bool heightsMoved = false;
  QSet<QString> shown;
  std::vector<QWidget*> inOrder;
  for (auto& entry : entries_) {
    // With the scroll position at 1000 and a viewport of 600, entries touching 400 to 2200 are
    // built. Entries are tested by their laid-out height, which may still be an estimate.
    if (entry.y + entry.height < top - kBuildMargin || entry.y > bottom + kBuildMargin) continue;
    QWidget* widget = widgets_.value(entry.key);
    if (!widget) widget = build(entry);
    const int height = measuredHeight(entry, widget);
    // The positions of later entries were computed from the old height, so they are wrong by the
    // difference until the layout runs again below.
    if (height != entry.height) heightsMoved = true;
    widget->setGeometry(left, entry.y - top, width, height);
    widget->show();
    shown.insert(entry.key);
    inOrder.push_back(widget);
  }
  // Tab goes through the viewport's children in their order, which is the order they were
  // built in: rows built above the others while scrolling up are put back in reading order.
  std::vector<QWidget*> children;
  for (QObject* child : viewport()->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && shown.contains(w->property("savedKey").toString()))
      children.push_back(w);
  // raise() moves a widget to the end of its parent's children, so raising each in entry order
  // sorts them: C, D, B becomes B, C, D. The comparison skips this work when the order already
  // holds.
  if (children != inOrder)
    for (QWidget* widget : inOrder) widget->raise();
  // Rows far from the viewport go, unless one holds the focus (a note being typed).
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && it.value()->isAncestorOf(focus);
    if (!shown.contains(it.key()) && !focused) {
      drop(it.value(), this);
      it = widgets_.erase(it);
    } else {
      ++it;
    }
  }
  // Cleared before the layout below, which calls this method again and would otherwise be turned
  // away. Each pass remembers what it measured, so the repetition ends when no newly reached entry
  // differs from its estimate.
  placing_ = false;
  // At the very top there is no earlier content whose height could push the view, so no anchor is
  // needed.
  if (heightsMoved && top == 0) {
    layoutEntries();
  } else if (heightsMoved) {
    // Keep the first entry in view where it was while measured heights replace estimates.
    const auto anchor = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& entry) { return entry.y + entry.height >= top; });
    // How far the view has scrolled into the anchor. With the top at 500 and the anchor at 450
    // this is 50; if measured heights above move the anchor to 480, the view goes to 530.
    const int offset = anchor != entries_.end() ? top - anchor->y : 0;
    const QString key = anchor != entries_.end() ? anchor->key : QString();
    layoutEntries();
    if (!key.isEmpty()) {
      const auto moved = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
      if (moved != entries_.end() && moved->y + offset != top) verticalScrollBar()->setValue(moved->y + offset);
    }
  }
}

// Gives null for an item that is not built, and for a header's key, since the cast fails there.
SavedRow* SavedList::row(const QString& itemID) const { return qobject_cast<SavedRow*>(widgets_.value(itemID)); }

QWidget* SavedList::header(const QString& title) const { return widgets_.value(headerKey(title)); }

void SavedList::reveal(const QString& itemID) {
  for (const auto& entry : entries_) {
    if (entry.key == itemID) {
      // Leaves the top inset free above the row; near the end of the list the scroll bar clamps
      // the value, so the row sits lower. An unknown id leaves the view as it is.
      verticalScrollBar()->setValue(entry.y - kTopInset);
      // Setting the value places widgets just when it changes. This call covers a list that
      // already stands there.
      placeWidgets();
      return;
    }
  }
}

bool SavedList::eventFilter(QObject* watched, QEvent* event) {
  // A row whose content changed height (a note growing, a conflict settled) is measured again.
  if (event->type() == QEvent::LayoutRequest) {
    heights_.remove(watched->property("savedKey").toString());
    // One change can send several requests from several rows; the flag folds them into one layout.
    // The zero timer runs it after the current event, when the row has dealt with its own request.
    if (!remeasureQueued_) {
      remeasureQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        remeasureQueued_ = false;
        layoutEntries();
      });
    }
  }
  // The request is observed, not consumed: the row's own layout still has to receive it.
  return QAbstractScrollArea::eventFilter(watched, event);
}

void SavedList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width makes the remembered heights stop matching, so entries fall back to estimates
  // until measured. A change of height alone still alters the scroll range and the band of built
  // rows.
  layoutEntries();
}

// The deltas are not needed: placeWidgets() computes each position from the scroll bar's value,
// and builds and drops rows on the way.
void SavedList::scrollContentsBy(int, int) { placeWidgets(); }

void SavedList::mousePressEvent(QMouseEvent* event) {
  // A click that no row takes empties the selection.
  if (event->button() == Qt::LeftButton) model_.setSavedSelection({});
  QAbstractScrollArea::mousePressEvent(event);
}

bool SavedList::viewportEvent(QEvent* event) {
  // Qt passes a mouse press that a child ignores on to its parent, so presses on a row can arrive
  // here as well as those on the bare viewport.
  if (event->type() == QEvent::MouseButtonPress) {
    mousePressEvent(static_cast<QMouseEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// --- SavedView ---

SavedView::SavedView(shell::AppModel& model, QUndoStack* undo, SavedRow::OpenWindow openWindow, QWidget* parent)
    : QWidget(parent),
      model_(model),
      undo_(undo),
      filterBar_(new SavedFilterBar(model, this)),
      content_(new QStackedWidget(this)),
      list_(new SavedList(model, undo, std::move(openWindow), content_)),
      empty_(new QWidget(content_)),
      toolbar_(new QWidget(this)),
      search_(new QLineEdit(toolbar_)),
      export_(new QToolButton(toolbar_)) {
  // The initializers above run in the order the header declares the members: content_ must stay
  // declared before list_ and empty_, and toolbar_ before search_ and export_, because they are
  // passed as parents.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Title, subtitle and the toolbar items, until a window frame takes the items into its toolbar.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 10, 16, 6);
  header->setSpacing(10);
  auto* heading = new QLabel(title(), this);
  heading->setFont(window::textFont(window::TextStyle::title3, QFont::DemiBold));
  subtitle_ = secondaryLabel(QString(), window::textFont(window::TextStyle::callout), this);
  header->addWidget(heading, 0, Qt::AlignBaseline);
  header->addWidget(subtitle_, 0, Qt::AlignBaseline);
  header->addStretch(1);
  header->addWidget(toolbar_);
  layout->addLayout(header);
  layout->addWidget(filterBar_);
  layout->addWidget(content_, 1);

  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->addStretch(1);
  auto* symbol = new window::SymbolLabel(QStringLiteral("quote.opening"), 40, std::nullopt, empty_);
  symbol->setAlignment(Qt::AlignCenter);
  emptySymbol_ = symbol;
  auto* emptyTitle = emptyTitle_ = new QLabel(empty_);
  emptyTitle->setFont(window::textFont(window::TextStyle::title3, QFont::DemiBold));
  emptyTitle->setAlignment(Qt::AlignCenter);
  auto* description = secondaryLabel(tr("Passages and bookmarks you save on a reader arrive here the next time it connects."),
                                     window::textFont(window::TextStyle::body), empty_);
  description->setAlignment(Qt::AlignCenter);
  description->setWordWrap(true);
  auto* showAll = showAll_ = new QPushButton(tr("Show All Saved Items"), empty_);
  connect(showAll, &QPushButton::clicked, this, &SavedView::showAllSavedItems);
  emptyLayout->addWidget(symbol);
  emptyLayout->addWidget(emptyTitle);
  emptyLayout->addWidget(description);
  emptyLayout->addWidget(showAll, 0, Qt::AlignCenter);
  emptyLayout->addStretch(1);
  content_->addWidget(list_);
  content_->addWidget(empty_);

  auto* tools = new QHBoxLayout(toolbar_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(8);
  search_->setPlaceholderText(tr("Passages, notes, titles and authors"));
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(220);
  // textEdited fires for the user's edits and not for setText(), so refresh() can write the
  // model's search into the field without sending it back.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSavedSearch(text); });
  window::addFindShortcut(*search_);
  tools->addWidget(search_);
  tools->addWidget(new window::UndoRedoButtons(undo_, toolbar_));
  activity_ = new window::ActivityToolbarButton(model_, toolbar_);
  tools->addWidget(activity_);
  tools->addSpacing(12);
  export_->setText(tr("Export"));
  export_->setIcon(window::icons::icon(QStringLiteral("square.and.arrow.up")));
  export_->setToolTip(tr("Export saved passages and notes"));
  export_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(export_);
  // The section header depends on the selection, so the menu is refilled each time it opens; the
  // call below fills it once beforehand.
  connect(menu, &QMenu::aboutToShow, this, &SavedView::fillExportMenu);
  export_->setMenu(menu);
  fillExportMenu();
  tools->addWidget(export_);

  for (const auto& keys : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
    // Limited to this view and its children, so the keys do nothing here while the focus is
    // elsewhere in the window. A QLineEdit such as the search field claims both keys for editing
    // before a shortcut sees them.
    auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &SavedView::removeSelection);
  }

  // The list holds pointers of one type, so a signal added here must have the same signature as
  // the others.
  for (auto signal : {&shell::AppModel::savedItemsChanged, &shell::AppModel::noteDraftsChanged,
                      &shell::AppModel::savedFilterChanged, &shell::AppModel::savedBookChanged,
                      &shell::AppModel::savedReaderChanged, &shell::AppModel::savedToCheckChanged,
                      &shell::AppModel::savedSearchChanged}) {
    connect(&model_, signal, this, &SavedView::refresh);
  }
  // The model may already hold items, and no signal announces those.
  refresh();
}

QString SavedView::subtitle() const { return library::savedSubtitle(static_cast<int>(model_.visibleSavedItemRefs().size())); }

bool SavedView::showsEmptyState() const { return content_->currentWidget() == empty_; }

QString SavedView::exportHeader() const {
  // Three selected items read "3 Selected"; an empty selection reads "Everything".
  const auto count = model_.savedSelection().size();
  return count > 0 ? QString::number(count) + tr(" Selected") : tr("Everything");
}

void SavedView::refresh() {
  // The visible items refer into the active list, which the list keeps alive with its groups.
  auto active = model_.sharedActiveSavedItems();
  const auto visible = model_.visibleSavedItemRefs();
  // setText() moves the cursor to the end, so the field is left alone when it already matches, as
  // it does while the user types.
  if (search_->text() != model_.savedSearch()) search_->setText(model_.savedSearch());
  // The cast gives both branches one type, which the conditional needs.
  content_->setCurrentWidget(visible.empty() ? empty_ : static_cast<QWidget*>(list_));
  // With nothing saved at all, no choice hides anything: the page says so, and offers no way to show more.
  const bool nothingSaved = active->empty();
  emptyTitle_->setText(nothingSaved ? tr("No Saved Items") : tr("Nothing Matches"));
  showAll_->setVisible(!nothingSaved);
  // Called for an empty result too, so that old rows are dropped. `active` is moved away here, so
  // any use of it has to come before this line.
  list_->setGroups(library::bookGroups(visible), std::move(active));
  const QString text = library::savedSubtitle(static_cast<int>(visible.size()));
  subtitle_->setText(text);
  setWindowTitle(title() + QStringLiteral(" \u2014 ") + text);
  // Lets a frame that shows the subtitle itself follow each refresh.
  emit subtitleChanged(text);
}

void SavedView::fillExportMenu() {
  QMenu* menu = export_->menu();
  // Without clearing, each opening would add the entries again.
  menu->clear();
  menu->addSection(exportHeader());
  // The flag chooses the format: false for Markdown, true for JSON.
  menu->addAction(tr("Export as Markdown…"), this, [this] { model_.exportSavedItems(false); });
  menu->addAction(tr("Export as Web Annotation JSON…"), this, [this] { model_.exportSavedItems(true); });
  menu->addAction(tr("Copy as Quotes"), this, [this] { model_.copyPassage(std::nullopt); });
}

void SavedView::showAllSavedItems() {
  model_.setSavedSearch(QString());
  model_.setSavedBook(std::nullopt);
  model_.setSavedFilter(library::SavedFilter::all);
  model_.setSavedToCheck(false);
}

void SavedView::removeSelection() {
  // With nothing selected the keys do nothing. Otherwise the undo stack goes along with the
  // request.
  if (!model_.savedSelection().isEmpty()) model_.removeSavedItems(model_.savedSelection(), undo_);
}

void SavedView::showBookDetails(const QString& title) {
  const auto& books = model_.books();
  // A group knows its book by title, not by id, so the library is searched with sameTitle() and
  // the first match wins. Without a match the method returns before it changes the sidebar,
  // selection or inspector.
  const auto book = std::find_if(books.begin(), books.end(), [&](const auto& b) { return library::sameTitle(b.title, title); });
  if (book == books.end()) return;
  model_.setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
  model_.setSelection({book->id});
  model_.setShowInspector(true);
}

}  // namespace vesk::savedviews
