#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>

namespace vesk::window {

// The "Add Books…" chooser: book files, and folders of books or unpacked EPUBs. Qt's own dialog
// opens a folder on a double click or Return in its list, and takes the folders that are
// selected (or typed) when Open is pressed; a native or portal chooser, which can't mix files
// and folders, offers the files. The choice is read with `selectedUrls()` once it is accepted,
// which every kind of dialog honours.
class BookChooser final : public QFileDialog {
  Q_OBJECT
 public:
  explicit BookChooser(QWidget* parent = nullptr);

  void accept() override;
};

}  // namespace vesk::window
