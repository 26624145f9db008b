#pragma once

#include "vesk/shell/app_model.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace vesk::settings {

// The four tiles of the review step: counts and labels.
struct RestoreTile {
  qint64 count = 0;
  QString label;
  bool operator==(const RestoreTile&) const = default;
};
std::vector<RestoreTile> restoreTiles(const std::optional<backup::RestoreService::Preview>& preview,
                                      shell::AppModel::RestoreHow how);
// Whether merging the previewed backup would bring back no book, file, saved item or collection.
bool restoreBringsNothing(const std::optional<backup::RestoreService::Preview>& preview);
// The review step's title: the backup whole, or part of it to bring back, or a backup that lost
// files and holds nothing else this library lacks.
QString restoreReviewTitle(const std::optional<backup::RestoreService::Preview>& preview);
// "Merge 4 Books", "Bring Back 2 Files" when only files come back, or "Replace Library"; empty
// for a merge that brings nothing back.
QString restoreConfirmTitle(const std::optional<backup::RestoreService::Preview>& preview,
                            shell::AppModel::RestoreHow how);
// The review's sentence naming the books here whose original the backup's whole copy replaces;
// empty when there are none.
QString restoreMendsText(const std::optional<backup::RestoreService::Preview>& preview);
// The review's line under each way of restoring: what a merge brings back or mends, and what a
// replace does, or why it can't.
QString restoreMergeText(const std::optional<backup::RestoreService::Preview>& preview);
QString restoreReplaceText(const std::optional<backup::RestoreService::Preview>& preview);
// The done step's sentence for a real library: the books brought back and the books whose
// original came back (`filesBack`, by title), or that nothing came back; then what the backup
// couldn't give back (`leftBehind`), and the books of this library a replace `removed`. Books
// brought back without their file (`withoutFile`) are named after those brought back.
QString restoredText(int books, const std::vector<QString>& filesBack, shell::AppModel::RestoreHow how,
                     const QString& leftBehind = {}, qint64 removed = 0, const std::vector<QString>& withoutFile = {},
                     const QString& withoutFileRemedy = {});

// The guided restore or merge of a backup: choose, check, review, done. Shows what the
// model's restore state says; its buttons call the model's restore operations.
class RestoreSheet final : public QDialog {
  Q_OBJECT
 public:
  // `showLibrary` brings the Library window to the front once the person asks to see it.
  explicit RestoreSheet(shell::AppModel& model, QWidget* parent = nullptr, std::function<void()> showLibrary = {});

  int stepNumber() const;
  QString title() const;
  QStringList texts() const;  // every label's text, in order
  std::vector<RestoreTile> tiles() const;
  QPushButton* button(const QString& text) const;
  QProgressBar* progress() const { return progress_; }
  QRadioButton* replaceOption() const { return replace_; }
  QRadioButton* mergeOption() const { return merge_; }
  // The review's choice of the folder's libraries; none where the folder holds one library's.
  QComboBox* libraryChoice() const { return libraryChoice_; }

 protected:
  // Escape and the close button do nothing while a merge or replacement runs.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void rebuild();
  QWidget* stepRow(int current);

  shell::AppModel& model_;
  std::function<void()> showLibrary_;
  QWidget* body_ = nullptr;
  int builtStep_ = 0;
  QProgressBar* progress_ = nullptr;
  QRadioButton* merge_ = nullptr;
  QRadioButton* replace_ = nullptr;
  QComboBox* libraryChoice_ = nullptr;
  bool libraryChosen_ = false;  // the review comes back to that choice
};

// Presents the restore sheet over `host`'s window while the model's restore step is set and
// the host is on screen; dismissing it by any means closes the restore.
void presentRestoreSheet(QWidget& host, shell::AppModel& model, std::function<void()> showLibrary = {});

}  // namespace vesk::settings
