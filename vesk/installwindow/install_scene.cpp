#include "vesk/installwindow/install_scene.h"

#include "vesk/installwindow/install_window.h"
#include "vesk/shell/scene_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

namespace vesk::installwindow {

namespace {

// The one session of the process: it outlives the window, so closing the window leaves the
// install running.
InstallSession& processSession() {
  static QPointer<InstallSession> session;
  if (!session) session = new InstallSession(qApp);
  return *session;
}

}  // namespace

void registerInstallScene() {
  shell::setSceneContent(shell::scene::install, [](const shell::SceneContext& context) -> QWidget* {
    QPointer<QMainWindow> frame = context.window;
    auto* view = new InstallWindow(
        processSession(), [frame] { if (frame) frame->close(); }, [] { return false; });
    if (frame) {
      frame->setWindowTitle(windowTitle(processSession().mode()));
      QObject::connect(view, &InstallWindow::titleChanged, frame, &QMainWindow::setWindowTitle);
      frame->setFixedSize(860, 560);
    }
    return view;
  });
}

}  // namespace vesk::installwindow
