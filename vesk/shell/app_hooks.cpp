/*
 * Fills the model's hooks with dialogs and builds the two factories that make a model. A dialog
 * hook blocks until the person answers and hands the answer back as a value, with an empty
 * optional or false for a cancelled dialog. Each factory holds its own copy of the services and
 * opens its library only when called, then gives the model both the outcome and those services.
 */
#include "vesk/shell/app_hooks.h"

#include "vesk/import/monitoring_operations.h"
#include "vesk/shell/folder_chooser.h"
#include "vesk/shell/warning_box.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vesk::shell {

AppModelHooks dialogHooks() {
  AppModelHooks hooks;
  hooks.chooseFolder = []() -> std::optional<std::filesystem::path> {
    const std::optional<QString> folder = chooseOneFolder(import::MonitoringOperations::chooserPrompt(),
                                                          import::MonitoringOperations::chooserMessage(), std::nullopt);
    if (!folder) return std::nullopt;
    return std::filesystem::path(folder->toStdString());
  };
  hooks.confirm = [](const QString& message, const QString& informative) {
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    // Escape counts as Cancel, so only a press of OK answers true.
    return box.exec() == QMessageBox::Ok;
  };
  hooks.confirmAction = [](const QString& message, const QString& informative, const QString& accept,
                           bool cancelIsDefault) {
    const std::unique_ptr<QMessageBox> box =
        warningBox(message, informative, accept, QApplication::activeWindow(), cancelIsDefault);
    box->exec();
    // The pressed button's role decides, so the answer depends neither on the wording of `accept`
    // nor on which button is the default. No clicked button counts as a refusal.
    return box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
  };
  // The file manager opens on the item's folder with the item selected.
  hooks.reveal = &import::MonitoringOperations::revealInFiles;
  hooks.chooseSaveFile = [](const QString& name, const QString& message) -> std::optional<QString> {
    QFileDialog dialog(QApplication::activeWindow(), message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(name);
    // front() needs a non-empty list, so an accepted dialog without a selection is answered like a
    // cancelled one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  hooks.chooseDirectory = [](const QString& prompt, const std::optional<QString>& startIn) {
    return chooseOneFolder(prompt, QString(), startIn);
  };
  // Titled by what it does; the message, however long, above its folders.
  hooks.chooseDestination = [](const QString& prompt, const QString& message) {
    return chooseOneFolder(prompt, prompt, std::nullopt, message);
  };
  return hooks;
}

VeskApp::ModelFactory libraryModel(AppModelServices services) {
  // The library opens on the model's clock, now and when a recovery step opens it again.
  if (!services.launch) {
    // Only the clock is captured; the other settings keep their defaults, among them the default
    // library folder. A caller's own launch function is left in place.
    services.launch = [clock = services.clock] {
      LaunchSettings settings;
      settings.clock = clock;
      return launchLibrary(settings);
    };
  }
  return [services]() mutable { return std::make_shared<AppModel>(services.launch(), services); };
}

VeskApp::ModelFactory prototypeModel(const PrototypeLibrary& sample, AppModelServices services) {
  services.install.firmwareFolder = sample.firmwareFolder();
  // `sample` is held by reference and read at each call, so it must outlive the factory; the
  // services are a copy.
  return [&sample, services]() mutable {
    // A failure to build the environment leaves here as an exception, where launchLibrary would
    // answer a problem.
    auto environment = std::make_shared<AppEnvironment>(AppEnvironment::Mode::prototype, sample.location(), nullptr,
                                                        services.clock, AppEnvironment::Options{.watchSystem = false});
    auto model = std::make_shared<AppModel>(LaunchResult(environment), services);
    // The model's start leaves the scenario alone outside a real library: the sample names it.
    if (sample.scenario() != library::Scenario::everyday) model->setScenario(sample.scenario());
    return model;
  };
}

}  // namespace vesk::shell
