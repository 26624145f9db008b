#include "vesk/window/book_chooser.h"

#include "vesk/window/import_texts.h"

#include <QFileInfo>
#include <algorithm>
#include <QLineEdit>

namespace vesk::window {

BookChooser::BookChooser(QWidget* parent) : QFileDialog(parent, QStringLiteral("Add Books")) {
  setFileMode(QFileDialog::ExistingFiles);
  setNameFilter(importNameFilter());
}

void BookChooser::accept() {
  // ".." typed into the name field goes up a folder, as the dialog's own accept does.
  const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name && name->text() == QLatin1String("..")) return QFileDialog::accept();
  const QStringList chosen = selectedFiles();
  const bool folders = std::any_of(chosen.begin(), chosen.end(), [](const QString& path) {
    return QFileInfo(path).isDir();
  });
  const bool allThere = std::all_of(chosen.begin(), chosen.end(), [](const QString& path) {
    return QFileInfo::exists(path);
  });
  // The dialog itself would open the first folder instead of choosing it.
  if (folders && allThere) return QDialog::accept();
  QFileDialog::accept();
}

}  // namespace vesk::window
