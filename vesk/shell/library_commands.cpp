#include "vesk/shell/library_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>

#include "vesk/shell/scene_window.h"

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("LibraryCommands", text); }

}  // namespace

void LibraryCommands::install(SceneWindow& window, AppModel&, VeskApp&, const AppActions& actions) {
  QMenuBar* bar = window.menuBar();
  QMenu* file = bar->addMenu(tr("&File"));
  file->addAction(actions.newWindow);
  file->addSeparator();
  file->addAction(actions.close);
  file->addAction(actions.quit);
  QMenu* edit = bar->addMenu(tr("&Edit"));
  edit->addAction(actions.undo);
  edit->addAction(actions.redo);
  edit->addSeparator();
  edit->addAction(actions.settings);
  QMenu* windowMenu = bar->addMenu(tr("&Window"));
  windowMenu->addAction(actions.activity);
  QMenu* help = bar->addMenu(tr("&Help"));
  help->addAction(actions.checkForUpdates);
}

}  // namespace vesk::shell
