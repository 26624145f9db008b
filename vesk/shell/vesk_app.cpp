#include "vesk/shell/vesk_app.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QUndoStack>
#include <QUrl>

#include "vesk/platform/updates.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/key_repeats.h"
#include "vesk/shell/library_commands.h"
#include "vesk/shell/quit_gate.h"
#include "vesk/shell/scene_registry.h"
#include "vesk/shell/scene_window.h"
#include "vesk/shell/screen_fit.h"

namespace vesk::shell {
namespace {

QAction* addAction(QObject* owner, const QString& title, const QKeySequence& keys, std::function<void()> run) {
  auto* action = new QAction(title, owner);
  action->setShortcut(keys);
  // A key held down repeats its press, and so does one a busy desktop lets go of late: each of
  // these commands runs once a press (Ctrl+N opened a window for every repeat, and Ctrl+W went
  // on closing the windows left until vesk quit). KeyRepeats holds back the repeats Qt doesn't flag.
  action->setAutoRepeat(false);
  QObject::connect(action, &QAction::triggered, owner, std::move(run));
  return action;
}

}  // namespace

VeskApp::VeskApp(ModelFactory makeModel, QObject* parent) : QObject(parent), makeModel_(std::move(makeModel)) {
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/vesk/org.vesk.Vesk.svg")));
  new ScreenFit(this);  // no window opens taller or wider than the screen
  newWindow_ = addAction(this, tr("New Window"), QKeySequence::New, [this] { newMainWindow(); });
  settings_ = addAction(this, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                        [this] { openWindow(QStringLiteral("settings")); });
  // Ctrl+Alt+L locks the screen on several desktops.
  activity_ = addAction(this, tr("Activity"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
                        [this] { openWindow(QStringLiteral("activity")); });
  quit_ = addAction(this, tr("Quit vesk"), QKeySequence::Quit, [this] { quit(); });
  quit_->setObjectName(QStringLiteral("quit"));  // a sheet over a window answers it too
  new KeyRepeats(
      [this](QKeyCombination keys) {
        const QKeySequence pressed(keys);
        for (const QAction* a : {newWindow_, settings_, activity_, quit_})
          if (a->shortcuts().contains(pressed)) return true;
        return QKeySequence::keyBindings(QKeySequence::Close).contains(pressed);
      },
      this);
}

VeskApp::~VeskApp() {
  for (const QPointer<SceneWindow>& w : windows_) delete w.data();
}

AppModel& VeskApp::model() {
  if (!model_) {
    model_ = makeModel_();
    quitGate_ = new QuitGate(*model_);
  }
  return *model_;
}

void VeskApp::quit() {
  model();
  if (quitGate_) quitGate_->quit();
}

Updates& VeskApp::updates() {
  if (!updates_) updates_ = std::make_unique<Updates>();
  return *updates_;
}

void VeskApp::setWebAddress(const QUrl& address) {
  // Only a secure address is opened.
  webAddress_ = address.scheme() == QLatin1String("https") && address.isValid() ? address : QUrl();
}

SceneWindow* VeskApp::openWindow(const QString& scene) {
  const SceneSpec* spec = SceneSpec::find(scene);
  if (!spec) return nullptr;
  if (spec->single) {
    if (SceneWindow* open = window(scene)) {
      open->showNormal();
      open->raise();
      open->activateWindow();
      return open;
    }
  }
  model();  // the launch runs before the first window's content is built
  auto* w = new SceneWindow(*spec, *this);
  windows_.append(w);
  if (spec->centred) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      w->move(screen->availableGeometry().center() - w->rect().center());
  }
  w->show();
  w->raise();
  w->activateWindow();
  emit windowOpened(w);
  return w;
}

SceneWindow* VeskApp::newMainWindow() { return openWindow(QStringLiteral("main")); }

QList<SceneWindow*> VeskApp::windows() const {
  QList<SceneWindow*> open;
  for (const QPointer<SceneWindow>& w : windows_)
    if (w) open.append(w.data());
  return open;
}

SceneWindow* VeskApp::window(const QString& scene) const {
  for (SceneWindow* w : windows())
    if (w->sceneId() == scene) return w;
  return nullptr;
}

void VeskApp::installCommands(SceneWindow& window) {
  QWidget* w = &window;
  AppActions actions;
  actions.newWindow = newWindow_;
  actions.close = addAction(w, tr("Close"), QKeySequence::Close, [w] { w->close(); });
  actions.quit = quit_;
  actions.settings = settings_;
  actions.activity = activity_;
  actions.undo = window.undoStack()->createUndoAction(w, tr("Undo"));
  actions.undo->setShortcut(QKeySequence::Undo);
  actions.redo = window.undoStack()->createRedoAction(w, tr("Redo"));
  actions.redo->setShortcut(QKeySequence::Redo);
  actions.checkForUpdates = UpdateCommands{updates()}.makeAction(w);

  if (window.sceneId() == QStringLiteral("main")) {
    LibraryCommands::install(window, model(), *this, actions);
  } else {
    // Windows without a menu bar still answer the application's shortcuts.
    for (QAction* a : {actions.newWindow, actions.close, actions.quit, actions.settings, actions.activity,
                       actions.undo, actions.redo})
      w->addAction(a);
  }
}

QStringList VeskApp::writeScreenshots(const QString& folder, QString* error) const {
  QStringList written;
  if (!QDir().mkpath(folder)) {
    if (error) *error = tr("The folder %1 couldn’t be made.").arg(folder);
    return written;
  }
  // Scene windows in the order they opened, then dialogs and other top-level windows.
  QList<QWidget*> tops;
  for (SceneWindow* w : windows()) tops.append(w);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (!qobject_cast<SceneWindow*>(top)) tops.append(top);
  QHash<QString, int> seen;
  // Views rebuilt from a change drop their old widgets later: those must not show in a picture.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* top : tops) {
    if (!top->isVisible() || top->isMinimized()) continue;
    QString name = top->objectName();
    if (auto* scene = qobject_cast<SceneWindow*>(top)) name = scene->sceneId();
    if (name.isEmpty()) name = QString::fromLatin1(top->metaObject()->className()).section(QLatin1String("::"), -1);
    const int n = ++seen[name];
    const QString file = QDir(folder).filePath(n == 1 ? name + ".png" : QStringLiteral("%1-%2.png").arg(name).arg(n));
    if (!top->grab().save(file, "PNG")) {
      if (error) *error = tr("The picture %1 couldn’t be written.").arg(file);
      continue;
    }
    written.append(file);
    auto* window = qobject_cast<SceneWindow*>(top);
    auto* pages = window ? dynamic_cast<ScreenshotPages*>(window->content()) : nullptr;
    if (!pages) continue;
    const QString shown = pages->currentScreenshotPage();
    for (const QString& page : pages->screenshotPages()) {
      pages->showScreenshotPage(page);
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      const QString pageFile = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, page));
      if (top->grab().save(pageFile, "PNG"))
        written.append(pageFile);
      else if (error)
        *error = tr("The picture %1 couldn’t be written.").arg(pageFile);
    }
    pages->showScreenshotPage(shown);
  }
  return written;
}

}  // namespace vesk::shell
