#include "vesk/shell/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace vesk::shell {

std::optional<QString> chooseOneFolder(const QString& prompt, const QString& title, const std::optional<QString>& startIn) {
  // Never untitled: Qt's dialog would then name itself after its mode ("Find Directory").
  QFileDialog dialog(QApplication::activeWindow(), title.isEmpty() ? prompt : title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, prompt);
  if (startIn) dialog.setDirectory(*startIn);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return chosenFolder(dialog);
}

QString chosenFolder(const QFileDialog& dialog) {
  // Only Qt's own dialog has the field; a native one answers what it was given.
  if (const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QString typed = field->text().trimmed();
    if (!typed.isEmpty()) {
      const QFileInfo folder(dialog.directory(), typed);
      if (folder.isDir()) return QDir::cleanPath(folder.absoluteFilePath());
    }
  }
  return dialog.selectedFiles().front();
}

}  // namespace vesk::shell
