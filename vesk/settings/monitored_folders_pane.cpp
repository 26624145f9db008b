/*
 * Shows the monitored folders as rows in a settings form and turns the buttons into calls on the
 * model's monitoring operations. The constructor lays out the fixed parts once and connects the
 * change signals to refresh, which throws the rows away and builds them again from the current
 * snapshot. A click starts an operation and leaves the widgets alone; the rows follow when a
 * change signal arrives. The object names set in refresh (the folder's id, "status", "empty") are
 * what the lookup methods at the end search by, so both ends must agree.
 */
#include "vesk/settings/monitored_folders_pane.h"

#include "vesk/import/monitoring_operations.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/kept_focus.h"
#include "vesk/window/appearance.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/sidebar_texts.h"
#include "vesk/window/symbol_label.h"
#include "vesk/core/detached_task.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::settings {

using shell::AppModel;

namespace {


}  // namespace

MonitoredFoldersPane::MonitoredFoldersPane(const SettingsContext& context, QWidget* parent)
    : FormPane(520, parent), model_(*context.model) {
  section_ = addSection(QStringLiteral("Monitored Folders"),
                        QStringLiteral("EPUB, HTML and Markdown files in these folders, and their subfolders, become "
                                       "books while vesk is open. New books stay in your library until you turn on On "
                                       "Readers; a changed file updates its book, and books on readers sync when a reader "
                                       "is available. A script should write to a temporary name and then rename it into "
                                       "place. Images and stylesheets beside an HTML or Markdown file aren’t followed: use "
                                       "EPUB for those."));
  // The rows get a container of their own, so refresh can empty its layout without touching the
  // Add button.
  rows_ = new QWidget;
  auto* column = new QVBoxLayout(rows_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  section_->addRow(rows_);
  add_ = new QPushButton(QStringLiteral("Add Folder…"));
  // In a dialog a push button is auto-default unless told otherwise, and Return could then open
  // the folder chooser.
  add_->setAutoDefault(false);
  section_->addRow(buttonRow({add_}));
  connect(add_, &QPushButton::clicked, this, [this] {
    // The operations are asked for at the click, not held from construction, and may be null; the
    // click then does nothing.
    if (auto* operations = model_.monitoring()) operations->chooseMonitoredFolder();
  });
  finish();
  connect(&model_, &AppModel::monitoringChanged, this, &MonitoredFoldersPane::refresh);
  connect(&model_, &AppModel::environmentChanged, this, &MonitoredFoldersPane::refresh);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &MonitoredFoldersPane::refresh);
  // The signals report later changes only, so the first rows are built by hand.
  refresh();
}

void MonitoredFoldersPane::refresh() {
  // Rows are built anew: a button pressed from the keyboard (Pause, say) keeps the focus.
  const shell::KeptFocus kept = shell::KeptFocus::in(rows_);
  QLayout* column = rows_->layout();
  // Taking an item shifts the rest down, so index 0 is right until the layout is empty.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Detached at once, so a lookup by id can't find the old row beside its replacement; deleted
      // later, because this may run while a button in that row is still handling its click.
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it leaves its widget alone.
    delete item;
  }
  import::MonitoringOperations* operations = model_.monitoring();
  // A copy of the list; having no operations counts as having no folders.
  const std::vector<import::MonitoringSnapshot::Folder> folders =
      operations ? operations->monitoring().folders : std::vector<import::MonitoringSnapshot::Folder>{};
  if (folders.empty()) {
    auto* empty = new ToneLabel(QStringLiteral("No folders yet."), Tone::secondary);
    empty->setObjectName(QStringLiteral("empty"));
    column->addWidget(empty);
    // A widget added to a visible parent isn't shown until the event loop runs again, so it is
    // shown here.
    if (rows_->isVisible()) empty->show();
    return;
  }
  // One moment serves all the rows, so their notes agree with each other.
  const QDateTime now = model_.now();
  for (const auto& folder : folders) {
    auto* row = new QWidget;
    row->setObjectName(folder.id);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(6);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(
        new window::SymbolLabel(folder.enabled ? QStringLiteral("folder") : QStringLiteral("folder.badge.minus"), 14));
    // cleanPath drops a trailing slash: "/data/Books/" would otherwise give an empty file name
    // instead of "Books".
    auto* name = new ToneLabel(QFileInfo(QDir::cleanPath(folder.path)).fileName());
    name->setFont(window::textFont(window::TextStyle::body, QFont::DemiBold));
    line->addWidget(name);
    line->addStretch(1);
    // The click handlers outlive this loop, so they capture copies. Pause sends the opposite of
    // the state its row was built with: enabled true sends false.
    const QString id = folder.id;
    const bool enabled = folder.enabled;
    auto* scan = smallButton(QStringLiteral("Scan Now"));
    scan->setEnabled(enabled);
    auto* pause = smallButton(enabled ? QStringLiteral("Pause") : QStringLiteral("Resume"));
    auto* show = smallButton(QStringLiteral("Show in Files"));
    auto* remove = smallButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("destructive"));
    for (QPushButton* b : {scan, pause, show, remove}) line->addWidget(b);
    // Without a library environment these do nothing: the operations exist only with one.
    connect(scan, &QPushButton::clicked, this, [this, id] {
      if (auto* ops = model_.environment() ? model_.monitoring() : nullptr) detach(ops->rescanMonitoredFolder(id));
    });
    connect(pause, &QPushButton::clicked, this, [this, id, enabled] {
      if (auto* ops = model_.environment() ? model_.monitoring() : nullptr) detach(ops->setMonitoredFolder(id, !enabled));
    });
    connect(show, &QPushButton::clicked, this, [this, id] {
      if (auto* ops = model_.monitoring()) ops->revealMonitoredFolder(id);
    });
    connect(remove, &QPushButton::clicked, this, [this, id] {
      if (auto* ops = model_.environment() ? model_.monitoring() : nullptr) detach(ops->removeMonitoredFolder(id));
    });
    stack->addLayout(line);

    auto* path = new PathLabel(window::homeAbbreviated(folder.path), Tone::secondary);
    stack->addWidget(path);
    auto* status = new ToneLabel(folder.note(now), folder.error ? Tone::rust : Tone::secondary, window::TextStyle::callout);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    stack->addWidget(status);
    row->setAccessibleName(name->text());
    column->addWidget(row);
    if (rows_->isVisible()) row->show();
  }
  kept.restoreIn(rows_);
}

// Only direct children are searched, so an id can't match a widget inside a row, such as its
// status label.
QWidget* MonitoredFoldersPane::row(const QString& id) const { return rows_->findChild<QWidget*>(id, Qt::FindDirectChildrenOnly); }

// The text is compared exactly, and the same button reads Pause or Resume by state, so no result
// for "Pause" can also mean a paused folder. The pointer goes stale at the next refresh.
QPushButton* MonitoredFoldersPane::rowButton(const QString& id, const QString& text) const {
  if (QWidget* r = row(id))
    for (QPushButton* b : r->findChildren<QPushButton*>())
      if (b->text() == text) return b;
  return nullptr;
}

// An unknown id gives an empty text.
QString MonitoredFoldersPane::statusText(const QString& id) const {
  if (QWidget* r = row(id))
    if (auto* status = r->findChild<QLabel*>(QStringLiteral("status"))) return status->text();
  return {};
}

bool MonitoredFoldersPane::showsEmptyText() const {
  return rows_->findChild<QWidget*>(QStringLiteral("empty"), Qt::FindDirectChildrenOnly) != nullptr;
}

}  // namespace vesk::settings
