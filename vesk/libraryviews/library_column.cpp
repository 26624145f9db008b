#include "vesk/libraryviews/library_column.h"

#include "vesk/libraryviews/book_list_model.h"
#include "vesk/libraryviews/book_table.h"
#include "vesk/libraryviews/cover_grid.h"
#include "vesk/libraryviews/filter_bar.h"
#include "vesk/libraryviews/import_banner.h"
#include "vesk/libraryviews/library_toolbar.h"
#include "vesk/window/appearance.h"
#include "vesk/window/drop_highlight.h"
#include "vesk/window/first_run_view.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/window_panes.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using library::LibraryViewMode;
using library::SidebarItem;

namespace {

bool trashSelected(const shell::AppModel& model) {
  return model.sidebar() && model.sidebar()->kind == SidebarItem::Case::trash;
}

}  // namespace

QString LibraryColumn::windowTitle(const QString& listTitle) {
  QString title = listTitle;
  return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

LibraryColumn::LibraryColumn(shell::AppModel& model, window::WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), rows_(new BookListModel(model, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toolbar_ = new LibraryToolbar(model_, actions_, this);
  column->addWidget(toolbar_);
  filterBar_ = new FilterBar(model_, this);
  column->addWidget(filterBar_);

  bannerBox_ = new QWidget(this);
  auto* boxLayout = new QVBoxLayout(bannerBox_);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  banner_ = new ImportBanner(model_, actions_, bannerBox_);
  boxLayout->addWidget(banner_);
  bannerBox_->setMaximumHeight(0);
  bannerBox_->hide();
  column->addWidget(bannerBox_);
  slide_ = new QPropertyAnimation(bannerBox_, "maximumHeight", this);
  slide_->setDuration(500);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QPropertyAnimation::finished, this, [this] {
    if (!bannerShown_) bannerBox_->hide();
    else bannerBox_->setMaximumHeight(QWIDGETSIZE_MAX);
  });

  stack_ = new QStackedWidget(this);
  table_ = new BookTable(*rows_, actions_, stack_);
  empty_ = new EmptyState(stack_);
  stack_->addWidget(table_);
  stack_->addWidget(empty_);
  column->addWidget(stack_, 1);
  connect(empty_->action(), &QPushButton::clicked, this, [this] { model_.clearSearchAndFilters(); });

  // Dropped files are imported; while an import runs the drag is refused.
  drop_ = new window::FileDropTarget(this, [this] { return !model_.importing(); });
  connect(drop_, &window::FileDropTarget::dropped, this,
          [this](const QList<QUrl>& files) { model_.importFiles(window::localPaths(files)); });
  connect(drop_, &window::FileDropTarget::refused, this, [this](const QList<QUrl>&) {
    if (model_.importing()) model_.setProblemAlert(window::kStillAddingBooks);
  });

  using M = shell::AppModel;
  connect(rows_, &BookListModel::replaced, this, &LibraryColumn::refresh);
  connect(&model_, &M::viewModeChanged, this, &LibraryColumn::refresh);
  connect(&model_, &M::sidebarChanged, this, &LibraryColumn::refresh);
  // The summary belongs to the list it was shown over: moving to another row dismisses it.
  connect(&model_, &M::sidebarChanged, this, [this] {
    if (bannerShown_) model_.setImportSummaryShown(false);
  });
  connect(&model_, &M::sidebarChanged, this, &LibraryColumn::refreshTopBar);
  connect(&model_, &M::importSummaryShownChanged, this, &LibraryColumn::refreshTopBar);
  for (auto signal : {&M::sidebarChanged, &M::booksChanged, &M::searchChanged, &M::filterAttentionChanged,
                      &M::filterOnReadersChanged, &M::filterLibraryOnlyChanged})
    connect(&model_, signal, this, &LibraryColumn::refreshTitle);
  refresh();
  refreshTopBar();
}

LibraryColumn::~LibraryColumn() {
  // The views read the rows to the end: they go before the rows do.
  delete stack_;
}

void LibraryColumn::refresh() {
  Content next;
  if (rows_->rowCount() > 0) next = model_.viewMode() == LibraryViewMode::covers ? Content::grid : Content::table;
  else next = trashSelected(model_) ? Content::trashEmpty : Content::noMatch;

  if (next == Content::grid) {
    if (!grid_) {
      // A grid shown anew starts without an anchor.
      grid_ = new CoverGrid(*rows_, actions_, stack_);
      stack_->addWidget(grid_);
    }
    stack_->setCurrentWidget(grid_);
  } else {
    if (next == Content::table) {
      // Only a change of density measures every row again.
      if (const bool compact = model_.viewMode() == LibraryViewMode::compact; compact != table_->compact())
        table_->setCompact(compact);
      stack_->setCurrentWidget(table_);
    } else if (next == Content::trashEmpty) {
      empty_->set(QStringLiteral("trash"), QStringLiteral("Trash Is Empty"),
                  QStringLiteral("Books you move to Trash stay here, with their originals and notes, until you "
                                 "empty it. They come off readers at their next sync."),
                  QString());
      stack_->setCurrentWidget(empty_);
    } else {
      empty_->set(QStringLiteral("magnifyingglass"), QStringLiteral("No Books Match"),
                  QStringLiteral("Try fewer words, or search everything instead of this shelf."),
                  QStringLiteral("Clear Search and Filters"));
      stack_->setCurrentWidget(empty_);
    }
    if (grid_) {
      // Out of the stack at once: the list may come back within this turn and needs a new grid.
      // Only once the next page is current: a stack losing its current page shows another one
      // meanwhile, and the empty state shown so, without its texts, would be laid out.
      stack_->removeWidget(grid_);
      grid_->hide();
      grid_->deleteLater();
      grid_ = nullptr;
    }
  }
  content_ = next;
}

void LibraryColumn::refreshTopBar() {
  filterBar_->setVisible(!trashSelected(model_));
  slideBanner(model_.importSummaryShown());
}

void LibraryColumn::slideBanner(bool shown) {
  if (shown == bannerShown_) return;
  bannerShown_ = shown;
  slide_->stop();
  const int full = bannerBox_->sizeHint().height();
  if (window::Appearance::current().reduceMotion() || !isVisible()) {
    bannerBox_->setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
    bannerBox_->setVisible(shown);
    return;
  }
  bannerBox_->show();
  slide_->setStartValue(std::min(bannerBox_->height(), full));
  slide_->setEndValue(shown ? full : 0);
  slide_->start();
}

void LibraryColumn::refreshTitle() {
  if (!isVisible() || !window()) return;
  window()->setWindowTitle(windowTitle(model_.listTitle()));
}

void LibraryColumn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The frame names the window when it swaps its detail column: ours comes after.
  QTimer::singleShot(0, this, &LibraryColumn::refreshTitle);
}

void registerLibraryPane() {
  window::registerPane(QStringLiteral("library"), [](const window::PaneContext& context) -> QWidget* {
    return new LibraryColumn(*context.model, context.actions);
  });
}

}  // namespace vesk::libraryviews
