/*
 * Builds a window around one scene's content and keeps its size limits in step with that content.
 * The constructor looks up the scene's factory in the registry, wraps the widget it makes in a
 * scroll area and sizes the window. From then on, layout requests and screen changes lead to
 * fitMinimum, which recomputes the minimum and maximum from the content, the menu bar and the room
 * on the screen.
 */
#include "vesk/shell/scene_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QUndoStack>

#include "vesk/shell/scene_registry.h"
#include "vesk/shell/screen_fit.h"
#include "vesk/shell/tab_order.h"
#include "vesk/shell/vesk_app.h"

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("VeskApp", text); }

// Built on the first call, so titles keep the language in force then. The table never changes
// afterwards, which keeps the pointers from find() valid.
const std::vector<SceneSpec>& specs() {
  static const std::vector<SceneSpec> table = {
      {scene::main, tr("Library"), false, {860, 560}, {1280, 820}, false},
      {scene::appearance, tr("Reading Appearance"), true, {900, 640}, {1240, 860}, false},
      {scene::install, tr("Install vesk"), true, {}, {}, true},
      {scene::activity, tr("Activity"), true, {360, 300}, {400, 520}, false},
      {scene::settings, tr("Settings"), true, {}, {}, false},
  };
  return table;
}

}  // namespace

const SceneSpec* SceneSpec::find(const QString& id) {
  for (const SceneSpec& spec : specs())
    if (spec.id == id) return &spec;
  return nullptr;
}

SceneWindow::SceneWindow(const SceneSpec& spec, VeskApp& app)
    : sceneId_(spec.id), app_(app), undoStack_(new QUndoStack(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(spec.id);
  setWindowTitle(spec.title);
  setUnifiedTitleAndToolBarOnMac(true);
  minimum_ = spec.minimum;
  if (!minimum_.isEmpty()) setMinimumSize(minimum_);

  QWidget* content = nullptr;
  // The placeholder below covers both an unregistered scene and a factory that returns null.
  if (SceneContentFactory make = sceneContent(spec.id)) {
    SceneContext context{&app.model(), &app, this, undoStack_};
    content = make(context);
  }
  if (!content) {
    auto* placeholder = new QLabel(spec.title);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setEnabled(false);
    content = placeholder;
  }
  content_ = content;
  // The content keeps its own minimum: on a screen smaller than that, the window is given the
  // screen and the content scrolls within it, every control still in reach.
  auto* frame = new QScrollArea(this);
  frame->setFrameShape(QFrame::NoFrame);
  frame->setWidgetResizable(true);
  frame->setFocusPolicy(Qt::NoFocus);
  frame->setWidget(content);
  setCentralWidget(frame);
  content->installEventFilter(this);
  // Comes before the sizing, so that a menu bar set here is counted by chrome().
  app.installCommands(*this);
  fitMinimum();
  const QSize wanted = spec.defaultSize.isEmpty() ? content->sizeHint() + chrome() : spec.defaultSize;
  resize(wanted.expandedTo(minimumSize()));
}

bool SceneWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ScreenChangeInternal) fitMinimum();
  return handled;
}

bool SceneWindow::eventFilter(QObject* watched, QEvent* event) {
  // The content's needs change with what it shows (a page, the inspector): a layout request
  // comes to it each time.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) fitMinimum();
  return QMainWindow::eventFilter(watched, event);
}

void SceneWindow::fitToContent() {
  fitMinimum();
  resize((content_->sizeHint() + chrome()).expandedTo(minimumSize()).boundedTo(maximumSize()).boundedTo(roomOnScreen(this)));
}

QSize SceneWindow::chrome() const {
  const QWidget* bar = menuWidget();
  // Asks isHidden() rather than isVisible(): in the constructor the window isn't shown yet, so its
  // bar isn't visible either and would count as nothing.
  return {0, bar && !bar->isHidden() ? bar->sizeHint().height() : 0};
}

void SceneWindow::fitMinimum() {
  if (!content_) return;
  const QSize needs = content_->minimumSizeHint().expandedTo(content_->minimumSize()).expandedTo({0, 0}) + chrome();
  // With a scene minimum of 860 × 560, needs of 900 × 524 give 900 × 560; if the screen has room
  // for only 800 × 600, the result is 800 × 560 and the content scrolls.
  const QSize wanted = minimum_.expandedTo(needs).boundedTo(roomOnScreen(this));
  if (wanted != minimumSize()) setMinimumSize(wanted);
  // A content of fixed size holds the window to it, as it would without the scrolling frame.
  QSize most = content_->maximumSize();
  // QWIDGETSIZE_MAX means no limit, so only a real limit grows by the chrome.
  if (most.width() < QWIDGETSIZE_MAX) most.rwidth() += chrome().width();
  if (most.height() < QWIDGETSIZE_MAX) most.rheight() += chrome().height();
  // Raised to the minimum just set, so the two limits can't cross.
  if (most != maximumSize()) setMaximumSize(most.expandedTo(wanted));
}

bool SceneWindow::focusNextPrevChild(bool next) {
  // Qt's own tab order takes over when moveFocusAlong returns false.
  return moveFocusAlong(this, next) || QMainWindow::focusNextPrevChild(next);
}

}  // namespace vesk::shell
