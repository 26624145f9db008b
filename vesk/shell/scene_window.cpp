#include "vesk/shell/scene_window.h"

#include <QCoreApplication>
#include <QLabel>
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
  if (!spec.minimum.isEmpty()) setMinimumSize(spec.minimum);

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
  resize(spec.defaultSize.isEmpty() ? content->sizeHint().expandedTo(minimumSize()) : spec.defaultSize);
  app.installCommands(*this);
}

bool SceneWindow::focusNextPrevChild(bool next) {
  return moveFocusAlong(this, next) || QMainWindow::focusNextPrevChild(next);
}

}  // namespace vesk::shell
