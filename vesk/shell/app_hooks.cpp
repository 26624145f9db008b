#include "vesk/shell/app_hooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace vesk::shell {

AppModelHooks dialogHooks() {
  AppModelHooks hooks;
  hooks.chooseFolder = []() -> std::optional<std::filesystem::path> {
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow());
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path(folder.toStdString());
  };
  hooks.confirm = [](const QString& message, const QString& informative) {
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setInformativeText(informative);
    return box.exec() == QMessageBox::Ok;
  };
  hooks.reveal = [](const QUrl& url) { QDesktopServices::openUrl(url.adjusted(QUrl::RemoveFilename)); };
  hooks.chooseSaveFile = [](const QString& name, const QString& message) -> std::optional<QString> {
    QFileDialog dialog(QApplication::activeWindow(), message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  hooks.chooseDirectory = [](const QString& prompt, const std::optional<QString>& startIn) -> std::optional<QString> {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (startIn) dialog.setDirectory(*startIn);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  return hooks;
}

VeskApp::ModelFactory libraryModel(AppModelServices services) {
  return [services]() mutable { return std::make_shared<AppModel>(AppModel::launch(), services); };
}

VeskApp::ModelFactory prototypeModel(const PrototypeLibrary& sample, AppModelServices services) {
  services.install.firmwareFolder = sample.firmwareFolder();
  return [&sample, services]() mutable {
    auto environment = std::make_shared<AppEnvironment>(AppEnvironment::Mode::prototype, sample.location(), nullptr,
                                                        services.clock, AppEnvironment::Options{.watchSystem = false});
    auto model = std::make_shared<AppModel>(LaunchResult(environment), services);
    // The model's start leaves the scenario alone outside a real library: the sample names it.
    if (sample.scenario() != library::Scenario::everyday) model->setScenario(sample.scenario());
    return model;
  };
}

}  // namespace vesk::shell
