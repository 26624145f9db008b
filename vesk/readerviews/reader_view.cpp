/*
 * Shows one reader's page under a toolbar and swaps the page when the reader's state calls for
 * another kind. The model's signals and a change of appearance all lead to refresh(), which reads
 * the state, picks the page, sets the toolbar and then hands the state to the page. A page is kept
 * while its kind stays the same, so its widgets survive the frequent updates of a running sync.
 */
#include "vesk/readerviews/reader_view.h"

#include "vesk/readerviews/away_reader_view.h"
#include "vesk/readerviews/connected_reader_view.h"
#include "vesk/readerviews/reader_toolbar.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/symbol_label.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace vesk::readerviews {

using shell::AppModel;

namespace {

// "No Such Reader", centred under its symbol.
QWidget* noSuchReader() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  // The spare height splits one to two: of 300 spare pixels, 100 go above the symbol and 200 below
  // the title.
  column->addStretch(1);
  auto* symbol = new window::SymbolLabel(QStringLiteral("rectangle.portrait"), 40, std::nullopt, page);
  symbol->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  auto* title = textLabel(QObject::tr("No Such Reader"), window::textFont(window::TextStyle::title3, QFont::DemiBold), true);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addStretch(2);
  return page;
}

}  // namespace

ReaderView::ReaderView(const window::PaneContext& context, QWidget* parent)
    : QWidget(parent), model_(context.model), readerID_(context.argument), toolbar_(new ReaderToolbar(context, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(toolbar_);
  stack_ = new QStackedLayout;
  column->addLayout(stack_, 1);
  if (model_) {
    // The list deduces one type for its elements, so a signal with other parameters can't join it
    // and needs its own connect().
    for (auto signal : {&AppModel::readersChanged, &AppModel::booksChanged, &AppModel::snapshotChanged,
                        &AppModel::hubChanged, &AppModel::connectedChanged, &AppModel::simPhaseChanged,
                        &AppModel::stageChanged, &AppModel::syncPercentChanged, &AppModel::simLogChanged,
                        &AppModel::simAddTitlesChanged})
      connect(model_, signal, this, &ReaderView::refresh);
  }
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] {
    refresh();
    update();
  });
  refresh();
}

ConnectedReaderView* ReaderView::connectedPage() const { return qobject_cast<ConnectedReaderView*>(current_); }
AwayReaderView* ReaderView::awayPage() const { return qobject_cast<AwayReaderView*>(current_); }

// The order matters: the page is swapped first, because the subtitle is chosen by page_, and the
// toolbar is set before the early return, so an unknown reader gets one too.
void ReaderView::refresh() {
  if (!model_) return;
  const auto state = pageState(*model_, readerID_);
  const auto known = model_->reader(readerID_);
  const SyncPhase phase = state ? state->sync.phase : model_->sync(readerID_).phase;
  const Page wanted = !state ? Page::none : showsConnectedPage(state->detail, phase) ? Page::connected : Page::away;
  // page_ starts as none, so for an unknown reader only the test of current_ gets the first page
  // built.
  if (wanted != page_ || !current_) {
    QWidget* next = wanted == Page::connected ? static_cast<QWidget*>(new ConnectedReaderView(*model_))
                    : wanted == Page::away    ? static_cast<QWidget*>(new AwayReaderView(*model_))
                                              : noSuchReader();
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    if (current_) {
      stack_->removeWidget(current_);
      // A click inside the old page can lead here through the model's signals. Deleting the page
      // at once would destroy the button while its click is still being handled.
      current_->deleteLater();
    }
    current_ = next;
    page_ = wanted;
  }
  QString subtitle;
  if (state && page_ == Page::connected) subtitle = connectedSubtitle(state->detail, link(state->detail, state->hub));
  else if (state) subtitle = awaySubtitle(state->detail.reader);
  toolbar_->set(known ? known->name : tr("Reader"), subtitle,
                toolbarButton(known, model_->connectedReaderIDs().contains(readerID_), phase), readerID_);
  // The page for an unknown reader has nothing to fill in.
  if (!state) return;
  if (auto* page = connectedPage()) page->set(*state);
  else if (auto* away = awayPage()) away->set(*state);
}

}  // namespace vesk::readerviews
