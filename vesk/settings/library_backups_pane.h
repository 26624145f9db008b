#pragma once

#include "vesk/backup/folder_backup.h"
#include "vesk/library/display_texts.h"
#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"
#include "vesk/shell/library_check.h"

#include <QHash>

#include <optional>
#include <vector>

class QComboBox;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vesk::settings {

class LibraryProtectionTable;
class LibraryStorageBar;

// The newest backup that finished; an unfinished one never counts.
std::optional<backup::FolderBackup::Snapshot> latestSnapshot(const std::vector<backup::FolderBackup::Snapshot>& snapshots);
// "3 snapshots, the oldest 14 Aug 2026": complete backups only.
QString keptText(const std::vector<backup::FolderBackup::Snapshot>& snapshots, const library::Calendar& calendar);
// Why backups past the count are still there, one line each, newest first: "<date> · Kept beyond
// 12: it holds the only copy of “…”", the books named by `titles` (by original's fingerprint).
QString keptBeyondText(const std::vector<backup::FolderBackup::Kept>& kept,
                       const std::vector<backup::FolderBackup::Snapshot>& snapshots, qint64 keep,
                       const QHash<QString, QString>& titles, const library::Calendar& calendar);
// The status line under the buttons, and whether it is the error.
struct BackupStatus {
  QString text;
  bool error = false;
  bool operator==(const BackupStatus&) const = default;
};
// A backup folder that can't be found, when no failure is kept; else, each that holds: the last
// failure, what a check found wrong with the latest backup, the last run's message (a failure
// clears what came before it) and, when no failure is kept, what the last finished backup couldn't
// hold; else the latest's day.
struct BackupStatusFacts {
  std::optional<QString> error;
  std::optional<QString> folderGone;  // the chosen folder, as shown, when it can't be found
  std::optional<shell::SnapshotCheck> latestDamage;
  std::optional<QString> leftOut;
  std::optional<QString> message;
  bool messageWarns = false;
  std::optional<backup::FolderBackup::Snapshot> latest;
  // Where the only whole copies of originals the library lacks are in an unfinished backup.
  std::optional<QString> unfinishedCopies;
  bool folderChosen = false;
  bool backingUp = false;  // a backup runs, not a check
};
BackupStatus backupStatus(const BackupStatusFacts& facts, const QDateTime& now, const library::Calendar& calendar);
// The question asked before a backup lets go any backup of a library this one was restored from:
// the headline and what it goes on to say.
std::pair<QString, QString> placeQuestionText(const backup::FolderBackup::PlaceQuestion& question,
                                              const library::Calendar& calendar);
// The value of the "Latest snapshot" row: its date and what is known of its files.
QString latestSnapshotText(const backup::FolderBackup::Snapshot& latest,
                           const std::optional<shell::SnapshotCheck>& damage, const library::Calendar& calendar);

// The radio group "Contents" bound to the model's backup scope.
QWidget* backupScopeChoice(shell::AppModel& model, const QString& completeDetail, QWidget* parent = nullptr);

// The Backups tab of an open library: what is protected where, the backup folder, a backup
// file, storage, the check of every file and earlier versions.
class LibraryBackupsPane final : public FormPane {
  Q_OBJECT
 public:
  explicit LibraryBackupsPane(const SettingsContext& context, QWidget* parent = nullptr);

  QPushButton* primaryButton() const { return primary_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* folderButton() const { return folderButton_; }
  QPushButton* saveElsewhereButton() const { return saveElsewhere_; }
  QPushButton* checkButton() const { return check_; }
  QPushButton* trashButton() const { return trash_; }
  QToolButton* versionsButton() const { return versions_; }
  ToggleSwitch* autoSwitch() const { return auto_; }
  QProgressBar* progressBar() const { return progress_; }
  QWidget* spinner() const { return spinner_; }
  ToneLabel* statusLine() const { return status_; }
  QString folderText() const;
  QString latestText() const;  // empty when the row is hidden
  QString keptRowText() const;
  QString keptBeyondRowText() const;  // empty when none is kept beyond the count
  LibraryProtectionTable* table() const { return table_; }
  LibraryStorageBar* storage() const { return storage_; }
  // Fills the earlier versions' menu as it opens.
  void fillVersions(QMenu* menu);

  void refresh();
  void refreshStatus();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  // The storage bar from the figures last measured.
  void showStorage();

  SettingsContext context_;
  shell::AppModel& model_;
  LibraryProtectionTable* table_;
  QPushButton* primary_;
  QPushButton* restore_;
  QProgressBar* progress_;
  QWidget* spinner_;
  ToneLabel* status_;
  PathLabel* folder_;
  QPushButton* folderButton_;
  QWidget* latestRow_;
  ToneLabel* latest_;
  QWidget* keptRow_;
  QLabel* kept_;
  // What was said of the library this one was restored from, changeable here.
  QWidget* restoredRow_;
  QComboBox* restoredAnswer_;
  QLabel* restoredFrom_;
  void askPlaceQuestion();
  ToneLabel* keptBeyond_;
  ToggleSwitch* auto_;
  QPushButton* saveElsewhere_;
  LibraryStorageBar* storage_;
  QPushButton* check_;
  QToolButton* versions_;
  QPushButton* trash_;
};

// A small indeterminate busy mark.
QProgressBar* busySpinner();
// The "Open Trash" link.
QPushButton* linkButton(const QString& text);

}  // namespace vesk::settings
