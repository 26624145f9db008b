#include "vesk/installwindow/install_scene.h"

#include "vesk/installwindow/install_window.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

namespace vesk::installwindow {

namespace {

constexpr const char* kQuitFollowsStep = "vesk.quitFollowsStep";

}  // namespace

InstallSession& installSession(shell::AppModel* model) { return model->install(); }

void registerInstallScene() {
  shell::setSceneContent(shell::scene::install, [](const shell::SceneContext& context) -> QWidget* {
    QPointer<QMainWindow> frame = context.window;
    // The model's session outlives the window: closing it leaves the install running.
    InstallSession& session = context.model->install();
    if (!session.property(kQuitFollowsStep).toBool()) {
      session.setProperty(kQuitFollowsStep, true);
      // Past the first step the session works on with its window closed: the application
      // stays until it ends.
      QPointer<InstallSession> watched(&session);
      QObject::connect(&session, &InstallSession::stepChanged, qApp, [watched] {
        if (watched) QApplication::setQuitOnLastWindowClosed(watched->step() == InstallSession::Step::model);
      });
    }
    QPointer<shell::AppModel> model = context.model;
    auto* view = new InstallWindow(
        session, [frame] { if (frame) frame->close(); },
        [model] { return model ? model->firmwareBackups() : std::vector<FirmwareBackupRecord>{}; });
    if (frame) {
      frame->setWindowTitle(windowTitle(session.mode()));
      QObject::connect(view, &InstallWindow::titleChanged, frame, &QMainWindow::setWindowTitle);
      frame->setFixedSize(860, 560);
    }
    return view;
  });
}

}  // namespace vesk::installwindow
