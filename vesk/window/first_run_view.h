#pragma once

#include "vesk/window/sidebar.h"

#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vesk::window {

class FileDropTarget;
class ImportItemsModel;
class ImportList;
struct ImportStep;

// While files are added on the first run: every file with its state, then what was done and
// the next steps. The rows change in place as the import moves on.
class ImportPanel final : public QWidget {
  Q_OBJECT
 public:
  ImportPanel(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  QStringList texts() const;
  QPushButton* goToLibrary() const { return goToLibrary_; }
  QPushButton* addMore() const { return addMore_; }
  // What Return does once finished: go to the library, or other files when there is none.
  QPushButton* defaultButton() const;
  ImportList* list() const { return list_; }
  QLabel* progress() const { return progress_; }
  // The height the panel may take before the page scrolls: the list gives way to fit it.
  void setAvailableHeight(int height);

 private:
  void refresh();
  void fitList();
  void showFinished(const std::vector<ImportStep>& steps, const std::optional<QString>& previewBook, bool addedNothing,
                    bool libraryEmpty);

  shell::AppModel& model_;
  WindowActions actions_;
  ImportItemsModel* rows_;
  QVBoxLayout* body_;
  QLabel* title_;
  QLabel* progress_;
  QLabel* subtitle_;
  ImportList* list_;
  QWidget* finished_ = nullptr;
  QString finishedKey_;
  int available_ = -1;
  QPushButton* goToLibrary_ = nullptr;
  QPushButton* addMore_ = nullptr;
};

// The detail column of a new library: what vesk does, and where the first books go in.
class FirstRunView final : public QWidget {
  Q_OBJECT
 public:
  FirstRunView(shell::AppModel& model, WindowActions actions, QWidget* parent = nullptr);

  bool wide() const { return wide_; }
  QPushButton* addBooks() const { return addBooks_; }
  QPushButton* chooseBooks() const { return chooseBooks_; }
  QWidget* alternatives() const { return alternatives_; }
  ImportPanel* panel() const { return panel_; }
  FileDropTarget* dropTarget() const { return drop_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* dropZone() const { return dropZone_; }

  // The column's width decides the arrangement: side by side only above 900.
  void setColumnWidth(int width);

  void openSampleBook();
  void restoreFromBackup();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void showImportColumn();
  void updateTitle();
  bool acceptsImport() const;
  bool pressDefaultButton(const QKeyEvent& key);

  shell::AppModel& model_;
  WindowActions actions_;
  bool wide_ = true;
  QScrollArea* scroll_;
  QBoxLayout* columns_;
  QWidget* intro_;
  QStackedWidget* importColumn_;
  QWidget* dropZone_;
  QWidget* alternatives_;
  ImportPanel* panel_ = nullptr;
  QPushButton* addBooks_;
  QPushButton* chooseBooks_;
  FileDropTarget* drop_;
};

// Files from a chooser or a drop, as the model takes them.
std::vector<std::filesystem::path> localPaths(const QList<QUrl>& urls);

}  // namespace vesk::window
