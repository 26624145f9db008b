/*
 * Builds the content of the Settings window: a tab widget whose pages depend on whether the model
 * has no environment, a prototype one or a real library. rebuild() drops the old pages and makes
 * new ones, at construction and again on environmentChanged. A page's tag is kept as its object
 * name, and tags(), currentTag(), pane() and select() read it back from there. While rebuilding_
 * is set, a change of tab is the program's own and isn't stored. Each change of tab ends in
 * fitToPane(), which sets the height limits that sizeHint() and the window go by.
 */
#include "vesk/settings/settings_view.h"

#include "vesk/settings/backups_pane.h"
#include "vesk/settings/general_pane.h"
#include "vesk/settings/library_backups_pane.h"
#include "vesk/settings/monitored_folders_pane.h"
#include "vesk/settings/reading_pane.h"
#include "vesk/settings/sync_pane.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/vesk_app.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/preferences.h"

#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vesk::settings {

using shell::AppModel;

namespace {

// False both without an environment and for a prototype; the pointer is tested first because
// mode() is read through it.
bool realLibrary(const AppModel& model) {
  return model.environment() && model.environment()->mode() == shell::AppEnvironment::Mode::library;
}

}  // namespace

QStringList settingsTags(const AppModel& model) {
  if (realLibrary(model))
    return {QStringLiteral("general"), QStringLiteral("backups"), QStringLiteral("folders"), QStringLiteral("reading")};
  return {QStringLiteral("general"), QStringLiteral("backups"), QStringLiteral("sync"), QStringLiteral("reading")};
}

// "folders" stored and a prototype open gives "backups". That fallback must be a tag rebuild()
// makes a page for in all three modes, as "backups" is, or the index looked up there would be -1.
QString shownTag(const QStringList& offered, const QString& stored) {
  return offered.contains(stored) ? stored : QStringLiteral("backups");
}

SettingsView::SettingsView(const SettingsContext& context, QWidget* parent)
    : QWidget(parent), context_(context), tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("settingsView"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 0);
  column->addWidget(tabs_);
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->setExpanding(false);
  rebuild();
  // Reached when a tab is picked by hand, by select() or by the preference handler below. If
  // storing the tag comes back as settingsPaneChanged, that handler finds it current already and
  // stops, so the two don't chase each other.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (rebuilding_) return;
    window::Preferences::shared().setSettingsPane(currentTag());
    fitToPane();
  });
  connect(context.model, &AppModel::environmentChanged, this, &SettingsView::rebuild);
  // A tag without a tab here is ignored, and the shown tab stays.
  connect(&window::Preferences::shared(), &window::Preferences::settingsPaneChanged, this, [this](const QString& tag) {
    if (!rebuilding_ && tag != currentTag() && tags().contains(tag)) tabs_->setCurrentIndex(int(tags().indexOf(tag)));
  });
}

void SettingsView::rebuild() {
  // Removing and adding tabs moves the current index and emits currentChanged; without the flag
  // those moves would overwrite the stored tag.
  rebuilding_ = true;
  while (tabs_->count() > 0) {
    // removeTab() doesn't delete the page, so it is fetched first and deleted here. deleteLater()
    // lets a page whose own signal led to this rebuild return from it first.
    QWidget* old = tabs_->widget(0);
    tabs_->removeTab(0);
    old->deleteLater();
  }
  // Three modes: real, none, and neither of them, which is the prototype.
  const bool real = realLibrary(*context_.model);
  const bool none = !context_.model->environment();
  struct Tab {
    QString tag, title, symbol;
  };
  // The order here is the order of the tabs; entries that get no page in this mode are left out
  // below.
  const std::vector<Tab> table = {
      {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape")},
      {QStringLiteral("backups"), QStringLiteral("Backups"), QStringLiteral("clock.arrow.circlepath")},
      {QStringLiteral("sync"), QStringLiteral("Sync"), QStringLiteral("arrow.triangle.2.circlepath")},
      {QStringLiteral("folders"), QStringLiteral("Folders"), QStringLiteral("folder.badge.gearshape")},
      {QStringLiteral("reading"), QStringLiteral("Reading"), QStringLiteral("textformat.size")},
  };
  for (const Tab& tab : table) {
    QWidget* page = nullptr;
    if (tab.tag == QLatin1String("general"))
      page = new GeneralPane(context_);
    else if (tab.tag == QLatin1String("backups"))
      page = real ? static_cast<QWidget*>(new LibraryBackupsPane(context_))
             : none ? static_cast<QWidget*>(new NoLibraryPane)
                    : static_cast<QWidget*>(new BackupsPane(context_));
    else if (tab.tag == QLatin1String("sync") && !real && !none)
      page = new SyncPane(context_);
    else if (tab.tag == QLatin1String("folders") && real)
      page = new MonitoredFoldersPane(context_);
    else if (tab.tag == QLatin1String("reading"))
      page = new ReadingPane(context_);
    // "sync" gets a page only in the prototype and "folders" only with a real library, so without
    // an environment three tabs remain.
    if (!page) continue;
    page->setObjectName(tab.tag);
    tabs_->addTab(page, window::icons::icon(tab.symbol, std::nullopt), tab.title);
  }
  // A stored tag this mode lacks shows Backups and stays stored.
  const QString shown = shownTag(tags(), window::Preferences::shared().settingsPane());
  // tags() lists the tabs in order, so a position in it is also a tab index.
  tabs_->setCurrentIndex(int(tags().indexOf(shown)));
  rebuilding_ = false;
  fitToPane();
}

// An Ignored page doesn't count in the tab widget's size; otherwise the tallest page would hold
// the window at its height whichever tab is shown.
void SettingsView::fitToPane() {
  // Only the selected pane counts, so the window takes its height.
  for (int i = 0; i < tabs_->count(); ++i)
    tabs_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == tabs_->currentIndex() ? QSizePolicy::Fixed : QSizePolicy::Ignored);
  QWidget* current = tabs_->currentWidget();
  if (!current) return;
  // The window takes the pane's height where the screen has it; on a shorter one the pane scrolls.
  const int around = layout()->contentsMargins().top() + tabs_->tabBar()->sizeHint().height() + 4;
  // With the top margin of 8 and a tab bar of, say, 30, around is 42, and a pane at most 400 high
  // limits the view to 442.
  setMinimumHeight(around + current->minimumHeight());
  setMaximumHeight(around + current->maximumHeight());
  // Inside a SceneWindow the frame does the resizing; a view that is itself a window, as in the
  // tests, resizes itself.
  if (auto* frame = qobject_cast<shell::SceneWindow*>(window()); frame) frame->fitToContent();
  else if (isWindow()) resize(sizeHint());
}

// Relies on fitToPane() having set the maximum height, which the constructor sees to through
// rebuild(); before that it is Qt's 16777215.
QSize SettingsView::sizeHint() const { return {kWidth, maximumHeight()}; }

QStringList SettingsView::tags() const {
  QStringList out;
  for (int i = 0; i < tabs_->count(); ++i) out << tabs_->widget(i)->objectName();
  return out;
}

QString SettingsView::currentTag() const { return tabs_->currentWidget() ? tabs_->currentWidget()->objectName() : QString(); }

// Null for a tag without a tab. The page lives only until the next rebuild(), so don't keep the
// pointer.
QWidget* SettingsView::pane(const QString& tag) const {
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->widget(i)->objectName() == tag) return tabs_->widget(i);
  return nullptr;
}

// An unknown tag is ignored. Storing happens through currentChanged, so selecting the tab already
// shown stores nothing.
void SettingsView::select(const QString& tag) {
  const int index = int(tags().indexOf(tag));
  if (index >= 0) tabs_->setCurrentIndex(index);
}

void SettingsView::showScreenshotPage(const QString& page) {
  const int index = int(tags().indexOf(page));
  if (index < 0) return;
  // With the flag set the currentChanged handler returns early, so the tag isn't stored and the
  // fitting is done here by hand.
  rebuilding_ = true;
  tabs_->setCurrentIndex(index);
  rebuilding_ = false;
  fitToPane();
}

void bringLibraryForward(QWidget& library) {
  // Clears only the minimized bit: minimized and maximized becomes maximized, minimized alone
  // becomes normal.
  library.setWindowState(library.windowState() & ~Qt::WindowMinimized);
  library.show();
  library.raise();
  library.activateWindow();
}

void registerSettingsScene() {
  shell::setSceneContent(shell::scene::settings, [](const shell::SceneContext& context) -> QWidget* {
    SettingsContext settings;
    settings.model = context.model;
    settings.updates = context.app ? &context.app->updates() : nullptr;
    // The callbacks below can run long after this function returns, so they hold a guarded pointer
    // and do nothing once the app is gone.
    QPointer<shell::VeskApp> app = context.app;
    settings.openWindow = [app](const QString& scene) {
      if (app) app->openWindow(scene);
    };
    settings.showLibrary = [app] {
      if (shell::SceneWindow* library = app ? app->window(shell::scene::main) : nullptr) bringLibraryForward(*library);
    };
    auto* view = new SettingsView(settings);
    if (context.window) context.window->setWindowTitle(QStringLiteral("Settings"));
    return view;
  });
}

}  // namespace vesk::settings
