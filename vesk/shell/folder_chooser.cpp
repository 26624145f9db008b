#include "vesk/shell/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "vesk/shell/warning_box.h"

#include <algorithm>
#include <vector>

namespace vesk::shell {

namespace {

// Qt's own dialog has no line for a message: it is put above everything else in its grid.
bool putMessageAbove(QFileDialog& dialog, const QString& message) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return false;
  struct Placed {
    QLayoutItem* item;
    int row, column, rows, columns;
  };
  std::vector<Placed> placed;
  while (grid->count() > 0) {
    Placed p{nullptr, 0, 0, 0, 0};
    grid->getItemPosition(0, &p.row, &p.column, &p.rows, &p.columns);
    p.item = grid->takeAt(0);
    placed.push_back(p);
  }
  int columns = 1;
  for (const Placed& p : placed) {
    grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    columns = std::max(columns, p.column + p.columns);
  }
  auto* label = new QLabel(breakingLongWords(message), &dialog);
  label->setObjectName(QStringLiteral("chooserMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  grid->addWidget(label, 0, 0, 1, columns);
  return true;
}

}  // namespace

std::optional<QString> chooseOneFolder(const QString& prompt, const QString& title, const std::optional<QString>& startIn,
                                       const QString& message) {
  // Never untitled: Qt's dialog would then name itself after its mode ("Find Directory").
  QFileDialog dialog(QApplication::activeWindow(), title.isEmpty() ? prompt : title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!message.isEmpty() && !putMessageAbove(dialog, message)) dialog.setWindowTitle(message);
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
