#include "vesk/libraryviews/book_inspector.h"

#include "vesk/libraryviews/inspector_copies_tab.h"
#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/book_cover.h"
#include "vesk/libraryviews/empty_state.h"
#include "vesk/libraryviews/inspector_overview_tab.h"
#include "vesk/libraryviews/inspector_saved_tab.h"
#include "vesk/libraryviews/inspector_tab_picker.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/libraryviews/several_books.h"
#include "vesk/shell/kept_focus.h"
#include "vesk/window/appearance.h"
#include "vesk/window/flow_row.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/reader_status_list.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using library::InspectorTab;
using window::PaletteColor;

namespace {

const QMargins kShadow = coverShadowMargins(CoverSize::detail);

QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout) {
  auto* w = new QWidget(parent);
  *layout = new QVBoxLayout(w);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(spacing);
  return w;
}

// Nothing selected: a symbol, a title and what selecting does.
QWidget* emptyState(QWidget* parent) {
  auto* empty = new EmptyState(parent);
  empty->setObjectName(QStringLiteral("noBook"));
  empty->set(QStringLiteral("book.closed"), QStringLiteral("No Book Selected"),
             QStringLiteral("Select a book to see where it is, how it reads and what you saved."), QString());
  return empty;
}

// "⋯" says that it opens a menu, so no menu arrow is drawn beside it. Its face, outline and
// focus ring are read from the palette when it is painted, so it follows a switch between light
// and dark.
class MoreButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(window::paletteColor(PaletteColor::line), 1));
    p.setBrush(window::paletteColor(isDown() ? PaletteColor::line : PaletteColor::shelf));
    p.drawRoundedRect(box, 4, 4);
    icon().paint(&p, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (hasFocus()) window::paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 4, palette());
  }
};

}  // namespace

SingleBookInspector::SingleBookInspector(shell::AppModel& model, const window::WindowActions& actions,
                                         const library::Book& book, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions), bookID_(book.id), trashed_(book.trashed),
      scroll_(new QScrollArea(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Its controls take the focus, and it scrolls to the one that has it: no stop of its own.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);

  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(std::max(0, 16 - kShadow.left()), std::max(0, 16 - kShadow.top()), 16, 16);
  layout->setSpacing(0);
  layout->addWidget(header(book, body));
  QWidget* restColumn = column(body, 16, &rest_);
  // The header's room below its texts and cover stands for the spacing.
  rest_->setContentsMargins(16 - layout->contentsMargins().left(), std::max(0, 16 - kShadow.bottom()), 0, 0);
  rest_->addWidget(trashed_ ? trashBlock(restColumn) : actionsRow(restColumn));
  picker_ = new InspectorTabPicker(model_, book.savedCount, restColumn);
  rest_->addWidget(picker_);
  layout->addWidget(restColumn);
  layout->addStretch(1);
  scroll_->setWidget(body);
  setBook(book);
}

QLabel* SingleBookInspector::series() const { return series_->isHidden() ? nullptr : series_; }

void SingleBookInspector::setBook(const library::Book& book) {
  // Another book starts at its top; the same book keeps its place in the scroll.
  if (book.id != bookID_) scroll_->verticalScrollBar()->setValue(0);
  bookID_ = book.id;
  cover_->setBook(book);
  title_->setText(book.title);
  author_->setText(book.author);
  series_->setText(book.series);
  series_->setHidden(book.series.isEmpty());
  status_->setBook(book);
  if (preview_) {
    preview_->setText(menuText(previewButtonText(model_.focusedReader())));
    onReaders_->setChecked(book.onReaders);
    onReaders_->setToolTip(plainTooltip(onReadersTooltip(book.onReaders)));
    more_->setToolTip(plainTooltip(moreActionsTooltip(book.title)));
  }
  picker_->setSavedCount(book.savedCount);
  showTab(book);
}

// The open tab takes the book; another tab is made in its place.
void SingleBookInspector::showTab(const library::Book& book) {
  const InspectorTab wanted = model_.inspectorTab();
  if (tab_ && wanted == shownTab_) {
    switch (wanted) {
      case InspectorTab::overview: static_cast<OverviewTab*>(tab_)->setBook(book); break;
      case InspectorTab::saved: static_cast<SavedTab*>(tab_)->setBook(book); break;
      case InspectorTab::copies: static_cast<CopiesTab*>(tab_)->setBook(book); break;
    }
    return;
  }
  QWidget* parent = picker_->parentWidget();
  QWidget* next = nullptr;
  switch (wanted) {
    case InspectorTab::overview: next = new OverviewTab(model_, book, parent); break;
    case InspectorTab::saved: next = new SavedTab(model_, book, parent); break;
    case InspectorTab::copies: next = new CopiesTab(model_, book, parent); break;
  }
  if (tab_) {
    delete rest_->replaceWidget(tab_, next);
    retire(tab_);
  } else {
    rest_->addWidget(next);
  }
  tab_ = next;
  tab_->show();
  shownTab_ = wanted;
}

QWidget* SingleBookInspector::header(const library::Book& book, QWidget* parent) {
  // The cover's shadows take room around its frame: the header starts that much up and left,
  // and the texts keep the same room below, so the frame lines up with the column's edges.
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(std::max(0, 14 - kShadow.right()));
  cover_ = new BookCover(book, CoverSize::detail, &model_.covers(), w);
  row->addWidget(cover_, 0, Qt::AlignTop);
  QVBoxLayout* texts = nullptr;
  QWidget* textColumn = column(w, 4, &texts);
  texts->setContentsMargins(0, kShadow.top(), 0, kShadow.bottom());
  title_ = textLabel(book.title, window::serifFont(22), textColumn);
  makeSelectable(title_);
  texts->addWidget(title_);
  author_ = secondaryLabel(book.author, window::textFont(window::TextStyle::body), textColumn);
  texts->addWidget(author_);
  series_ = textLabel(book.series, window::textFont(window::TextStyle::callout), textColumn);
  followTextColor(series_, [] {
    QColor tertiary = window::secondaryColor();
    tertiary.setAlphaF(tertiary.alphaF() * 0.7);
    return tertiary;
  });
  texts->addWidget(series_);
  texts->addSpacing(6);
  status_ = new window::ReaderStatusList(book, window::StatusListStyle::full, textColumn);
  texts->addWidget(status_);
  texts->addStretch(1);
  row->addWidget(textColumn, 1);
  return w;
}

QWidget* SingleBookInspector::trashBlock(QWidget* parent) {
  QVBoxLayout* layout = nullptr;
  QWidget* w = column(parent, 6, &layout);
  putBack_ = new QPushButton(QStringLiteral("Put Back"), w);
  putBack_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  QPointer<shell::AppModel> m(&model_);
  connect(putBack_, &QPushButton::clicked, this, [this, m] {
    if (m) m->putBack({bookID_}, actions_.undo);
  });
  layout->addWidget(putBack_);
  QLabel* text = secondaryLabel(QStringLiteral("In Trash, with its original and notes, until you empty it. It comes "
                                               "off readers at their next sync."),
                                window::textFont(window::TextStyle::caption), w);
  text->setObjectName(QStringLiteral("trashText"));
  layout->addWidget(text);
  return w;
}

QWidget* SingleBookInspector::actionsRow(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* flow = new window::FlowRow(8, w);
  QPointer<shell::AppModel> m(&model_);

  preview_ = new QPushButton(w);
  connect(preview_, &QPushButton::clicked, this, [this, m] {
    if (!m) return;
    m->setAppearanceBookID(bookID_);
    const auto reader = m->focusedReader();  // looked up again: the readers may have changed
    m->setAppearanceReader(reader ? std::optional(reader->id) : std::nullopt);
    if (actions_.openWindow) actions_.openWindow(QStringLiteral("appearance"));
  });
  flow->addWidget(preview_);

  auto* toggle = new SwitchButton(QStringLiteral("On Readers"), w);
  connect(toggle, &QAbstractButton::clicked, this, [this, m](bool on) {
    if (m) m->setOnReaders({bookID_}, on, actions_.undo);
  });
  onReaders_ = toggle;
  flow->addWidget(toggle);

  more_ = new MoreButton(w);
  more_->setAccessibleName(QStringLiteral("More"));
  const auto drawMore = [more = more_] {
    more->setIcon(QIcon(symbol(QStringLiteral("ellipsis"), 16, window::paletteColor(PaletteColor::ink),
                               more->devicePixelRatioF())));
  };
  drawMore();
  connect(&window::Appearance::current(), &window::Appearance::changed, more_, drawMore);
  more_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(more_);
  connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
    menu->clear();
    addBookActions(menu, model_, actions_, {bookID_});
    menu->addSeparator();
    QPointer<shell::AppModel> m(&model_);
    menu->addAction(QStringLiteral("Preparation Report"), menu, [m, id = bookID_] {
      if (m) m->setReportSheet(id);
    });
  });
  more_->setMenu(menu);
  flow->addWidget(more_);
  return w;
}

BookInspector::BookInspector(shell::AppModel& model, window::WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  using M = shell::AppModel;
  for (auto signal : {&M::selectionChanged, &M::inspectorTabChanged, &M::readersChanged, &M::collectionsChanged,
                      &M::savedItemsChanged, &M::noteDraftsChanged, &M::monitoringChanged, &M::sidebarChanged,
                      &M::problemAlertChanged, &M::originalsSinceBackupChanged, &M::originalsHeldNowChanged,
                      &M::backupSnapshotsChanged})
    connect(&model_, signal, this, &BookInspector::refresh);
  // Every preparation step of any book is a change of the books: most leave these alone. A search
  // or a filter may hide the selected books.
  for (auto signal : {&M::booksChanged, &M::searchChanged, &M::filterAttentionChanged, &M::filterOnReadersChanged,
                      &M::filterLibraryOnlyChanged})
    connect(&model_, signal, this, &BookInspector::booksChanged);
  refresh();
}

void BookInspector::booksChanged() {
  const auto books = model_.selectedBookRefs();
  const bool same = books.size() == shown_.size() &&
                    std::equal(books.begin(), books.end(), shown_.begin(),
                               [](const library::Book* now, const library::Book& shown) { return *now == shown; });
  if (!same) refresh();
}

bool BookInspector::eventFilter(QObject* watched, QEvent* event) {
  if (watched == waitingFor_ && event->type() == QEvent::Hide) {
    watched->removeEventFilter(this);
    waitingFor_ = nullptr;
    QTimer::singleShot(0, this, &BookInspector::refresh);
  }
  return false;
}

void BookInspector::refresh() {
  // Never under an open pop-up: rebuilding would take its menu or list away from the user.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    if (popup != waitingFor_) {
      if (waitingFor_) waitingFor_->removeEventFilter(this);
      waitingFor_ = popup;
      popup->installEventFilter(this);
    }
    return;
  }
  const auto books = model_.selectedBookRefs();
  shown_.clear();
  for (const library::Book* book : books) shown_.push_back(*book);

  // The same kind of content takes the change in place: its controls, the focus among them
  // and the scroll stay. A focused control that goes with the change (a tab, a saved row)
  // leaves the focus to its like in what is shown now, never to a neighbouring view.
  auto* single = qobject_cast<SingleBookInspector*>(content_.data());
  auto* several = qobject_cast<SeveralBooksInspector*>(content_.data());
  if ((single && books.size() == 1 && single->canShow(*books.front())) || (several && books.size() > 1)) {
    QWidget* focused = QApplication::focusWidget();
    const bool focusInside = focused && content_->isAncestorOf(focused);
    const shell::KeptFocus kept = focusInside ? shell::KeptFocus::in(content_) : shell::KeptFocus();
    if (single) single->setBook(*books.front());
    else several->setBooks(books);
    focused = QApplication::focusWidget();
    if (focusInside && !(focused && content_->isAncestorOf(focused))) kept.restoreIn(content_);
    return;
  }
  if (books.empty() && content_ && content_->objectName() == QLatin1String("noBook")) return;

  QWidget* next = nullptr;
  if (books.empty()) next = emptyState(this);
  else if (books.size() == 1) next = new SingleBookInspector(model_, actions_, *books.front(), this);
  else next = new SeveralBooksInspector(model_, actions_, books, this);
  layout_->addWidget(next);
  next->show();
  if (content_) {
    // The focus moves into the new content before the old goes, so it never passes to a
    // neighbouring view; the old is deleted later: the change may come from one of its controls.
    shell::KeptFocus::in(content_).restoreIn(next);
    content_->hide();
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = next;
}

}  // namespace vesk::libraryviews
