#include "vesk/libraryviews/library_toolbar.h"

#include "vesk/window/activity_list.h"
#include "vesk/window/appearance.h"
#include "vesk/window/elided_label.h"
#include "vesk/window/find_shortcut.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/undo_redo_buttons.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using library::LibrarySort;
using library::LibraryViewMode;

namespace {

constexpr std::array<LibrarySort, 4> kSorts{LibrarySort::added, LibrarySort::read, LibrarySort::title,
                                            LibrarySort::author};

QLabel* plain(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The search field asks for the same width with text as without: its clear button comes with the
// text, and a field that grew by it pushed the controls beside it along as one typed.
class LibrarySearchField final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize sizeHint() const override { return {maximumWidth(), QLineEdit::sizeHint().height()}; }
};

}  // namespace

QString sortText(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::added: return QStringLiteral("Recently Added");
    case LibrarySort::read: return QStringLiteral("Recently Read");
    case LibrarySort::title: return QStringLiteral("Title");
    case LibrarySort::author: return QStringLiteral("Author");
  }
  return {};
}

QString sortHelp(LibrarySort sort) { return QStringLiteral("Sort by ") + sortText(sort).toLower(); }

LibraryToolbar::LibraryToolbar(shell::AppModel& model, const window::WindowActions& actions, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(12, 6, 8, 6);
  rows->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  rows->addLayout(row);

  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  // A long collection name ends in "…" rather than pushing the controls out of their room.
  title_ = new window::ElidedLabel(QString(), this);
  title_->setFont(window::textFont(window::TextStyle::headline));
  subtitle_ = plain(QString(), this);
  subtitle_->setFont(window::textFont(window::TextStyle::caption));
  // Trash's sentence is longer than the room beside the controls: it wraps rather than being cut,
  // and where the room is narrow it takes the bar's whole width under the controls.
  subtitle_->setWordWrap(true);
  wideSubtitle_ = plain(QString(), this);
  wideSubtitle_->setFont(subtitle_->font());
  wideSubtitle_->setWordWrap(true);
  wideSubtitle_->hide();
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  titles->addStretch(1);
  row->addLayout(titles, 1);

  // View picker: three symbols, one pressed.
  auto* picker = new QButtonGroup(this);
  picker->setExclusive(true);
  const std::array<std::pair<const char*, const char*>, 3> views{
      {{"List", "list.bullet"}, {"Covers", "square.grid.2x2"}, {"Compact", "list.dash"}}};
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  for (std::size_t i = 0; i < views.size(); ++i) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setText(QString::fromUtf8(views[i].first));
    button->setAccessibleName(button->text());
    button->setIcon(window::icons::icon(QString::fromUtf8(views[i].second)));
    button->setToolTip(QStringLiteral("View as list, covers or compact list"));
    picker->addButton(button, static_cast<int>(i));
    segments->addWidget(button);
    views_[i] = button;
  }
  connect(picker, &QButtonGroup::idClicked, this,
          [this](int id) { model_.setViewMode(static_cast<LibraryViewMode>(id)); });
  row->addLayout(segments);

  // Sort menu with its one picker.
  sort_ = new QToolButton(this);
  sort_->setText(QStringLiteral("Sort"));
  sort_->setAccessibleName(sort_->text());
  sort_->setIcon(window::icons::icon(QStringLiteral("arrow.up.arrow.down")));
  sort_->setAutoRaise(true);
  sort_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(sort_);
  menu->addSection(QStringLiteral("Sort By"));
  auto* sorts = new QActionGroup(menu);
  for (LibrarySort sort : kSorts) {
    QAction* action = menu->addAction(sortText(sort));
    action->setCheckable(true);
    action->setData(static_cast<int>(sort));
    sorts->addAction(action);
    connect(action, &QAction::triggered, this, [this, sort] { model_.setSort(sort); });
  }
  sort_->setMenu(menu);
  row->addWidget(sort_);
  row->addSpacing(12);

  row->addWidget(new window::UndoRedoButtons(actions.undo, this));
  row->addWidget(new window::ActivityToolbarButton(model_, this));
  row->addSpacing(12);

  search_ = new LibrarySearchField(this);
  search_->setPlaceholderText(QStringLiteral("Title, author or file"));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(220);
  search_->setMinimumWidth(120);
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearch(text); });
  // A search in letters no installed font holds is shown without Qt's search through every font.
  connect(search_, &QLineEdit::textChanged, search_, [search = search_, font = search_->font()](const QString& text) {
    search->setFont(window::shownFont(font, text));
  });
  window::addFindShortcut(*search_);
  row->addWidget(search_);

  addBooks_ = new QPushButton(window::icons::icon(QStringLiteral("plus")), QStringLiteral("Add Books"), this);
  addBooks_->setToolTip(QStringLiteral("Add EPUB, Markdown or HTML files (Ctrl+O)"));
  connect(addBooks_, &QPushButton::clicked, this, [this] { model_.setFileImporterShown(true); });
  row->addWidget(addBooks_);
  inspector_ = new InspectorToggle(model_, this);
  row->addWidget(inspector_);
  rows->addWidget(wideSubtitle_);

  using M = shell::AppModel;
  for (auto signal : {&M::viewModeChanged, &M::sortChanged, &M::searchChanged})
    connect(&model_, signal, this, &LibraryToolbar::refresh);
  // The subtitle counts the visible books: read again only when they may change.
  for (auto signal : {&M::searchChanged, &M::booksChanged, &M::sidebarChanged, &M::filterAttentionChanged,
                      &M::filterOnReadersChanged, &M::filterLibraryOnlyChanged})
    connect(&model_, signal, this, &LibraryToolbar::refreshTitles);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &LibraryToolbar::refreshTitles);
  refresh();
  refreshTitles();
}

void LibraryToolbar::refresh() {
  views_[static_cast<std::size_t>(model_.viewMode())]->setChecked(true);
  for (QAction* action : sort_->menu()->actions())
    if (action->isCheckable()) action->setChecked(action->data().toInt() == static_cast<int>(model_.sort()));
  sort_->setToolTip(sortHelp(model_.sort()));
  if (search_->text() != model_.search()) search_->setText(model_.search());
}

void LibraryToolbar::refreshTitles() {
  QPalette dim = subtitle_->palette();
  dim.setColor(QPalette::WindowText, window::secondaryColor());
  subtitle_->setPalette(dim);
  wideSubtitle_->setPalette(dim);
  title_->setText(model_.listTitle());
  placeSubtitle();
}

void LibraryToolbar::placeSubtitle() {
  const QString text = model_.listSubtitle();
  // Beside the controls while it takes two lines there at most; more would make a tall bar.
  subtitle_->setText(text);
  const int room = title_->width();
  const bool wide = !text.isEmpty() && room > 0 &&
                    subtitle_->heightForWidth(room) > 5 * subtitle_->fontMetrics().lineSpacing() / 2;
  if (wide) subtitle_->clear();
  subtitle_->setVisible(!wide && !text.isEmpty());
  wideSubtitle_->setText(wide ? text : QString());
  // Its height set for the bar's width: the column lays the bar out by its size hint, which a
  // wrapping label's height for a width doesn't change.
  const QMargins margins = layout()->contentsMargins();
  if (wide) wideSubtitle_->setFixedHeight(wideSubtitle_->heightForWidth(std::max(1, width() - margins.left() - margins.right())));
  wideSubtitle_->setVisible(wide);
}

void LibraryToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The title's room is the column's, laid out by now; only a new width can change the place.
  if (event->size().width() != event->oldSize().width()) placeSubtitle();
}

}  // namespace vesk::libraryviews
