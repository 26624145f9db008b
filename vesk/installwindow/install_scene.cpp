#include "vesk/installwindow/install_scene.h"

#include "vesk/installwindow/app_install_model.h"
#include "vesk/installwindow/install_window.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

namespace vesk::installwindow {

namespace {

// The one session of the process: it outlives the window, so closing the window leaves the
// install running.
InstallSession& processSession(shell::AppModel* model) {
  static QPointer<InstallSession> session;
  static std::unique_ptr<AppInstallModel> answers;
  if (!session) {
    answers = std::make_unique<AppInstallModel>(model);
    session = new InstallSession(qApp);
    session->setModel(answers.get());
    // Past the first step the session works on with its window closed: the application
    // stays until it ends.
    QObject::connect(session, &InstallSession::stepChanged, qApp, [] {
      if (session) QApplication::setQuitOnLastWindowClosed(session->step() == InstallSession::Step::model);
    });
  }
  return *session;
}

}  // namespace

InstallSession& installSession(shell::AppModel* model) { return processSession(model); }

void registerInstallScene() {
  shell::setSceneContent(shell::scene::install, [](const shell::SceneContext& context) -> QWidget* {
    QPointer<QMainWindow> frame = context.window;
    InstallSession& session = processSession(context.model);
    QPointer<shell::AppModel> model = context.model;
    auto* view = new InstallWindow(
        session, [frame] { if (frame) frame->close(); },
        [model] { return AppInstallModel(model).backups(); });
    if (frame) {
      frame->setWindowTitle(windowTitle(session.mode()));
      QObject::connect(view, &InstallWindow::titleChanged, frame, &QMainWindow::setWindowTitle);
      frame->setFixedSize(860, 560);
    }
    return view;
  });
}

}  // namespace vesk::installwindow
