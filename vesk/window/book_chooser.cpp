#include "vesk/window/book_chooser.h"

#include "vesk/window/import_texts.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>

namespace vesk::window {

BookChooser::BookChooser(QWidget* parent) : QFileDialog(parent, QStringLiteral("Add Books")) {
  setFileMode(QFileDialog::ExistingFiles);
  setNameFilter(importNameFilter());
}

void BookChooser::accept() {
  folderChoice_.clear();
  // Only Qt's own dialog has these; a native one never hands over a folder.
  const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const auto* list = findChild<QListView*>(QStringLiteral("listView"));
  // A name being typed keeps the dialog's habits: a folder's name and Return opens it. The
  // list's selection then only echoes the typing.
  if (!field || !list || field->hasFocus() || !list->selectionModel()) return QFileDialog::accept();
  QList<QUrl> selected;
  bool folders = false;
  // Only what the list shows: typing a path selects each folder it passes through, "/" too. Told
  // by the model's rows, not by resolving paths: a thousand chosen files cost no path walks.
  const QModelIndex shown = list->rootIndex();
  for (const QModelIndex& row : list->selectionModel()->selectedRows()) {
    if (row.parent() != shown) return QFileDialog::accept();
    const QFileInfo item(row.data(QFileSystemModel::FilePathRole).toString());
    if (!item.exists()) return QFileDialog::accept();
    folders = folders || item.isDir();
    selected << QUrl::fromLocalFile(item.absoluteFilePath());
  }
  // The dialog itself would open the first folder instead of choosing it.
  if (!folders) return QFileDialog::accept();
  folderChoice_ = selected;
  QDialog::accept();
}

QList<QUrl> BookChooser::chosenUrls() const { return folderChoice_.isEmpty() ? selectedUrls() : folderChoice_; }

}  // namespace vesk::window
