#include "vesk/window/root_view.h"

#include "vesk/shell/app_model.h"
#include "vesk/shell/inspector_rule.h"
#include "vesk/shell/warning_box.h"
#include "vesk/window/appearance.h"
#include "vesk/window/book_chooser.h"
#include "vesk/window/first_run_view.h"
#include "vesk/window/fonts.h"
#include "vesk/window/import_texts.h"
#include "vesk/window/new_collection_sheet.h"
#include "vesk/window/recovery_view.h"
#include "vesk/window/sidebar_status.h"
#include "vesk/window/window_panes.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::window {

using shell::AppModel;
using library::Scenario;
using library::SidebarItem;

namespace {

constexpr int kSidebarMin = 200, kSidebarIdeal = 230, kSidebarMax = 320;
// The inspector's least width shows its three tabs in full ("Copies & Versions") beside a scroll bar.
constexpr int kInspectorMin = 310, kInspectorIdeal = 320, kInspectorMax = 420;

bool isSaved(const std::optional<SidebarItem>& item) { return item && item->kind == SidebarItem::Case::saved; }

void paintPaper(QWidget* widget) {
  auto apply = [widget] {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, paletteColor(PaletteColor::paper));
    widget->setPalette(pal);
  };
  widget->setAutoFillBackground(true);
  apply();
  QObject::connect(&Appearance::current(), &Appearance::changed, widget, apply);
}

}  // namespace

MainSplitView::MainSplitView(AppModel& model, WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), splitter_(new QSplitter(Qt::Horizontal, this)),
      sidebar_(new Sidebar(model, actions_, storage_, splitter_)), detailStack_(new QStackedWidget(splitter_)),
      inspectorHost_(new QWidget(splitter_)), foot_(new SidebarStatus(this, SidebarStatus::Shape::row)) {
  foot_->hide();
  // Laid out by hand: the columns are fitted to the width before the splitter is given it.
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(1);
  sidebar_->setMinimumWidth(kSidebarMin);
  sidebar_->setMaximumWidth(kSidebarMax);
  inspectorHost_->setMinimumWidth(kInspectorMin);
  inspectorHost_->setMaximumWidth(kInspectorMax);
  new QVBoxLayout(inspectorHost_);
  inspectorHost_->layout()->setContentsMargins(0, 0, 0, 0);
  paintPaper(detailStack_);
  paintPaper(inspectorHost_);
  splitter_->addWidget(sidebar_);
  splitter_->addWidget(detailStack_);
  splitter_->addWidget(inspectorHost_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setStretchFactor(2, 0);
  splitter_->setSizes({kSidebarIdeal, 1280 - kSidebarIdeal - kInspectorIdeal, kInspectorIdeal});

  // Opened by the person, the inspector is the column kept in a narrow window. Connected first:
  // the inspector's new content lays the columns out again.
  connect(&model_, &AppModel::showInspectorChanged, this, [this] {
    if (model_.showInspector()) sidebarYields_ = true;
    fitColumns();
  });
  for (auto signal : {&AppModel::scenarioChanged, &AppModel::sidebarChanged})
    connect(&model_, signal, this, &MainSplitView::updateDetail);
  for (auto signal : {&AppModel::scenarioChanged, &AppModel::sidebarChanged, &AppModel::showInspectorChanged})
    connect(&model_, signal, this, &MainSplitView::updateInspector);
  for (auto signal : {&AppModel::newCollectionSheetChanged, &AppModel::bookInfoSheetChanged, &AppModel::reportSheetChanged,
                      &AppModel::connectSheetChanged})
    connect(&model_, signal, this, &MainSplitView::updateSheets);
  followStatusLines(model_, this, [this] { updateFoot(); });
  connect(&Preferences::shared(), &Preferences::sidebarStatusChanged, this, &MainSplitView::updateFoot);
  connect(foot_, &SidebarStatus::openSettings, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  connect(&model_, &AppModel::problemAlertChanged, this, &MainSplitView::updateAlert);
  connect(&model_, &AppModel::problemAlertBooksChanged, this, &MainSplitView::updateAlert);
  connect(&model_, &AppModel::fileImporterShownChanged, this, &MainSplitView::updateChooser);
  updateDetail();
  updateInspector();
  updateSheets();
  updateAlert();
  updateChooser();
  updateFoot();
}

bool MainSplitView::sidebarShown() const { return sidebar_->isVisibleTo(this); }

void MainSplitView::setSidebarShown(bool shown) {
  sidebarWished_ = shown;
  if (shown) sidebarYields_ = false;
  fitColumns();
}

bool MainSplitView::inspectorShown() const { return shell::inspectorPresented(model_); }

void MainSplitView::setInspectorShown(bool shown) { shell::setInspectorPresented(model_, shown); }

int MainSplitView::columnNeed(const QWidget* column) const {
  return column->minimumWidth() > 0 ? column->minimumWidth() : column->minimumSizeHint().width();
}

QSize MainSplitView::minimumSizeHint() const {
  const int handle = splitter_->handleWidth();
  int width = columnNeed(detailStack_);
  const bool inspector = inspectorShown();
  if (sidebarWished_ && (!inspector || !sidebarYields_)) width += handle + columnNeed(sidebar_);
  else if (inspector) width += handle + columnNeed(inspectorHost_);
  return {width, splitter_->minimumSizeHint().height() + footHeight()};
}

QSize MainSplitView::sizeHint() const { return splitter_->sizeHint() + QSize(0, footHeight()); }

bool MainSplitView::event(QEvent* event) {
  // A column's needs changed (the inspector's book, the detail's page).
  if (event->type() == QEvent::LayoutRequest) fitColumns();
  return QWidget::event(event);
}

void MainSplitView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitColumns();
  placeChildren();
}

int MainSplitView::footHeight() const { return foot_->isVisibleTo(this) ? foot_->sizeHint().height() : 0; }

void MainSplitView::placeChildren() {
  const int foot = footHeight();
  splitter_->setGeometry(0, 0, width(), height() - foot);
  foot_->setGeometry(0, height() - foot, width(), foot);
}

void MainSplitView::updateFoot() {
  // Runs on every resize: the lines are worked out only where the sidebar can't show them.
  const bool wanted = !sidebar_->isVisibleTo(this) && Preferences::shared().sidebarStatus();
  const std::vector<StatusLine> lines = wanted ? statusLines(model_) : std::vector<StatusLine>{};
  const bool shown = !lines.empty() && backupLineWarns(lines.front());
  if (shown) foot_->setLines({lines.front()});
  if (shown == foot_->isVisibleTo(this)) return;
  foot_->setVisible(shown);
  placeChildren();
  updateGeometry();
}

void MainSplitView::fitColumns() {
  bool sidebar = sidebarWished_, inspector = inspectorShown();
  const int handle = splitter_->handleWidth();
  const int all = columnNeed(sidebar_) + columnNeed(detailStack_) + columnNeed(inspectorHost_) + 2 * handle;
  if (sidebar && inspector && width() < all) (sidebarYields_ ? sidebar : inspector) = false;
  const bool changed = sidebar != sidebar_->isVisibleTo(this) || inspector != inspectorHost_->isVisibleTo(this);
  sidebar_->setVisible(sidebar);
  inspectorHost_->setVisible(inspector);
  if (changed) updateGeometry();
  updateFoot();
  // An inspector pushed out by the sidebar is closed, not kept wished: its toggle and menu then
  // offer to show it, and one press does.
  if (!inspector && inspectorShown()) setInspectorShown(false);
}

void MainSplitView::updateDetail() {
  PaneContext context{&model_, actions_, {}};
  QString key;
  const auto& item = model_.sidebar();
  if (model_.scenario() == Scenario::firstRun) key = QStringLiteral("firstRun");
  else if (item && item->kind == SidebarItem::Case::reader) key = QStringLiteral("reader:") + item->text;
  else if (isSaved(item)) key = QStringLiteral("saved");
  else key = QStringLiteral("library");
  if (key == detailKey_ && detail_) return;
  detailKey_ = key;
  // The library's and Saved's pages are made once and kept while another shows: a change of row
  // (the person's, or one the model makes) leaves their toolbars, an Activity list open over
  // one, the scroll and the selection as they were. A reader's page and the first run are made
  // anew for each.
  const bool keeps = key == QLatin1String("library") || key == QLatin1String("saved");
  QWidget* next = keeps ? keptPages_.value(key).data() : nullptr;
  if (!next && key == QLatin1String("firstRun")) {
    next = new FirstRunView(model_, actions_, detailStack_);
  } else if (!next && key.startsWith(QLatin1String("reader:"))) {
    context.argument = item->text;
    next = makePane(QStringLiteral("reader"), context, detailStack_);
  } else if (!next) {
    next = makePane(key, context, detailStack_);
    if (keeps) keptPages_.insert(key, next);
  }
  if (detailStack_->indexOf(next) < 0) detailStack_->addWidget(next);
  detailStack_->setCurrentWidget(next);
  if (detail_ && std::find(keptPages_.cbegin(), keptPages_.cend(), detail_) != keptPages_.cend()) {
    // Out of the stack while hidden: its needs don't set the column's.
    detailStack_->removeWidget(detail_);
    detail_->hide();
  } else if (detail_) {
    detail_->deleteLater();
  }
  detail_ = next;
  if (key != QLatin1String("firstRun") && window()) window()->setWindowTitle(QStringLiteral("Library"));
}

void MainSplitView::updateInspector() {
  const bool shown = inspectorShown();
  fitColumns();
  if (!shown) return;
  const auto& item = model_.sidebar();
  const bool reader = item && item->kind == SidebarItem::Case::reader;
  const QString key = reader ? QStringLiteral("readerInspector:") + item->text : QStringLiteral("bookInspector");
  if (key == inspectorKey_ && inspectorContent_) return;
  inspectorKey_ = key;
  PaneContext context{&model_, actions_, reader ? item->text : QString()};
  QWidget* next = makePane(reader ? QStringLiteral("readerInspector") : QStringLiteral("bookInspector"), context,
                           inspectorHost_);
  inspectorHost_->layout()->addWidget(next);
  if (inspectorContent_) inspectorContent_->deleteLater();
  inspectorContent_ = next;
}

void MainSplitView::openSheet(QDialog* dialog, std::function<void()> clear) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, clear = std::move(clear)] {
    sheetKey_.clear();
    clear();
  });
  sheet_ = dialog;
  dialog->open();
}

void MainSplitView::updateSheets() {
  // The first wanted sheet in the window's order; a sheet whose property was cleared closes.
  QString wanted;
  if (model_.newCollectionSheet()) wanted = QStringLiteral("newCollection");
  else if (model_.bookInfoSheet()) wanted = QStringLiteral("bookInfo:") + *model_.bookInfoSheet();
  else if (model_.reportSheet()) wanted = QStringLiteral("report:") + *model_.reportSheet();
  else if (model_.connectSheet()) wanted = QStringLiteral("connect");
  if (wanted == sheetKey_ && (sheet_ || wanted.isEmpty())) return;
  if (sheet_) {
    QDialog* old = sheet_;
    sheet_ = nullptr;
    sheetKey_.clear();
    old->disconnect(this);
    old->close();
  }
  sheetKey_ = wanted;
  if (wanted.isEmpty()) return;
  QPointer<AppModel> model(&model_);
  if (wanted == QLatin1String("newCollection")) {
    openSheet(new NewCollectionSheet(model_, this), [model] {
      if (model) model->setNewCollectionSheet(false);
    });
    return;
  }
  // The other sheets belong to the library and reader views; until they land, an empty one.
  const QString pane = wanted.startsWith(QLatin1String("bookInfo")) ? QStringLiteral("bookInfoSheet")
                       : wanted.startsWith(QLatin1String("report")) ? QStringLiteral("reportSheet")
                                                                     : QStringLiteral("connectSheet");
  auto* dialog = new QDialog(this);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(makePane(pane, {&model_, actions_, wanted.section(QLatin1Char(':'), 1)}, dialog));
  // The pane chose its default button before the sheet was its parent: chosen again, the sheet
  // knows it, and Return still presses it after the focus has passed the sheet's other buttons.
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (!button->isDefault()) continue;
    button->setDefault(false);
    button->setDefault(true);
  }
  dialog->resize(420, 320);
  openSheet(dialog, [model, pane] {
    if (!model) return;
    if (pane == QLatin1String("bookInfoSheet")) model->setBookInfoSheet(std::nullopt);
    else if (pane == QLatin1String("reportSheet")) model->setReportSheet(std::nullopt);
    else model->setConnectSheet(false);
  });
}

namespace {

// The books an alert names one by one, in a list that scrolls between its sentences and its
// button: however many, the alert keeps to the screen with its button in reach.
void showAlertBooks(QMessageBox& box, const std::vector<QString>& lines) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* list = box.findChild<QPlainTextEdit*>(QStringLiteral("alertBooks"));
  if (lines.empty() || !grid) {
    delete list;
    return;
  }
  if (!list) {
    auto* buttons = box.findChild<QDialogButtonBox*>();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int at = buttons ? grid->indexOf(buttons) : -1;
    if (at < 0 || !label) return;
    int row = 0, column = 0, rows = 0, columns = 0, textColumn = 0;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->getItemPosition(grid->indexOf(label), &rows, &textColumn, &rows, &rows);
    list = new QPlainTextEdit(&box);
    list->setObjectName(QStringLiteral("alertBooks"));
    list->setReadOnly(true);
    list->setTabChangesFocus(true);
    list->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    const int line = list->fontMetrics().lineSpacing();
    list->setFixedHeight(line * 9 + 2 * list->frameWidth() + 8);
    grid->removeWidget(buttons);
    grid->addWidget(list, row, textColumn, 1, grid->columnCount() - textColumn);
    grid->addWidget(buttons, row + 1, column, 1, columns);
  }
  QString text;
  for (const QString& line : lines) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + line;
  list->setPlainText(text);
}

}  // namespace

void MainSplitView::updateAlert() {
  const auto& text = model_.problemAlert();
  if (!text) {
    if (alert_) {
      alert_->disconnect(this);
      alert_->close();
    }
    return;
  }
  if (!alert_) {
    alert_ = new QMessageBox(this);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setTextFormat(Qt::PlainText);
    alert_->setIcon(QMessageBox::Warning);
    alert_->addButton(QMessageBox::Ok);
    QPointer<AppModel> model(&model_);
    connect(alert_, &QMessageBox::finished, this, [model] {
      if (!model) return;
      model->setProblemAlertBooks(std::nullopt);
      model->setProblemAlert(std::nullopt);
    });
    alert_->open();
  }
  // Before its text: setting that sizes the alert to what it holds.
  const auto& books = model_.problemAlertBooks();
  showAlertBooks(*alert_, books && books->of == *text ? books->lines : std::vector<QString>{});
  // A title of one long word wraps rather than widen the alert past the screen.
  alert_->setText(shell::breakingLongWords(*text));
  // The box sized itself before its layout counted the list.
  if (alert_->findChild<QPlainTextEdit*>(QStringLiteral("alertBooks")) && alert_->layout())
    alert_->setFixedHeight(alert_->layout()->totalHeightForWidth(alert_->width()));
}

void MainSplitView::updateChooser() {
  if (!model_.fileImporterShown()) {
    if (chooser_) {
      chooser_->disconnect(this);
      chooser_->close();
    }
    return;
  }
  if (chooser_) return;
  auto* dialog = new BookChooser(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  chooser_ = dialog;
  QPointer<AppModel> model(&model_);
  // Read from the dialog once accepted: Qt's own dialog never emits `urlsSelected`.
  connect(dialog, &QDialog::accepted, this, [model, dialog] {
    const QList<QUrl> urls = dialog->chosenUrls();
    if (!model || urls.isEmpty()) return;
    if (model->importing()) model->setProblemAlert(kStillAddingBooks);
    else model->importFiles(localPaths(urls));
  });
  connect(dialog, &QDialog::finished, this, [model] {
    if (model) model->setFileImporterShown(false);
  });
  dialog->open();
}

RootView::RootView(AppModel& model, WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), stack_(new QStackedWidget(this)) {
  // Read before the first title in letters no installed font holds is shown, not as it is.
  readInstalledLetters();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  // No minimum of its own: the window's is raised to what the shown columns need.
  connect(&model_, &AppModel::scenarioChanged, this, &RootView::update);
  update();
}

void RootView::update() {
  const bool recovery = model_.scenario() == Scenario::recovery;
  if (recovery && !recovery_) {
    recovery_ = new RecoveryView(model_, actions_, stack_);
    stack_->addWidget(recovery_);
  }
  if (!recovery && !split_) {
    split_ = new MainSplitView(model_, actions_, stack_);
    stack_->addWidget(split_);
  }
  // Only one of the two lives: the split view, its sheets and alert go with it.
  if (recovery && split_) split_->deleteLater();
  if (!recovery && recovery_) recovery_->deleteLater();
  stack_->setCurrentWidget(recovery ? recovery_.data() : static_cast<QWidget*>(split_.data()));
}

}  // namespace vesk::window
