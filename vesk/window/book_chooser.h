#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>

namespace vesk::window {

// The "Add Books…" chooser: book files, and folders of books or unpacked EPUBs. In Qt's own
// dialog, folders selected in its list are chosen when Open is clicked; typing a folder's name
// and Return, a double click or Return in the list still open the folder. A native or portal
// chooser, which can't mix files and folders, offers the files. Read the choice with
// `chosenUrls()` once the dialog is accepted.
class BookChooser final : public QFileDialog {
  Q_OBJECT
 public:
  explicit BookChooser(QWidget* parent = nullptr);

  void accept() override;
  // What was chosen: the list's selection when it held folders, else the dialog's own choice.
  QList<QUrl> chosenUrls() const;

 private:
  QList<QUrl> folderChoice_;
};

}  // namespace vesk::window
