#include "vesk/shell/scene_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QUndoStack>

#include "vesk/shell/scene_registry.h"
#include "vesk/shell/tab_order.h"
#include "vesk/shell/vesk_app.h"

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("VeskApp", text); }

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
  setCentralWidget(content);
  app.installCommands(*this);
  fitMinimum();
  resize((spec.defaultSize.isEmpty() ? content->sizeHint() : spec.defaultSize).expandedTo(minimumSize()));
}

bool SceneWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The content's needs change with what it shows (a page, the inspector): a layout request
  // comes up to the window each time.
  if (event->type() == QEvent::LayoutRequest && !minimum_.isEmpty()) fitMinimum();
  return handled;
}

void SceneWindow::fitMinimum() {
  if (minimum_.isEmpty() || !layout()) return;
  const QSize wanted = minimum_.expandedTo(layout()->totalMinimumSize());
  if (wanted != minimumSize()) setMinimumSize(wanted);
}

bool SceneWindow::focusNextPrevChild(bool next) {
  return moveFocusAlong(this, next) || QMainWindow::focusNextPrevChild(next);
}

}  // namespace vesk::shell
