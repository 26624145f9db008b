#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"

class QPushButton;

namespace vesk::settings {

class ProtectionGrid;
class StorageBarView;

// The Backups tab without a real library: the same four sections with sample content; the
// backup is the model's simulation. With no library at all it says why instead.
class BackupsPane final : public FormPane {
  Q_OBJECT
 public:
  explicit BackupsPane(const SettingsContext& context, QWidget* parent = nullptr);

  QPushButton* primaryButton() const { return primary_; }
  QPushButton* restoreButton() const { return restore_; }
  QPushButton* trashButton() const { return trash_; }
  QWidget* spinner() const { return spinner_; }
  ToneLabel* statusLine() const { return status_; }
  ToggleSwitch* autoSwitch() const { return auto_; }
  ProtectionGrid* table() const { return table_; }
  StorageBarView* storage() const { return storage_; }
  // The buttons that do nothing.
  QList<QPushButton*> inertButtons() const { return inert_; }

 private:
  void refresh();

  std::function<void()> showLibrary_;
  shell::AppModel& model_;
  ProtectionGrid* table_;
  QPushButton* primary_;
  QPushButton* restore_;
  QWidget* spinner_;
  ToneLabel* status_;
  ToggleSwitch* auto_;
  StorageBarView* storage_;
  QPushButton* trash_;
  QList<QPushButton*> inert_;
};

// The Backups tab when no library could be opened: one sentence.
class NoLibraryPane final : public FormPane {
  Q_OBJECT
 public:
  explicit NoLibraryPane(QWidget* parent = nullptr);
  static QString sentence() {
    return QStringLiteral("No library is open. The Library window shows why and the ways back.");
  }
};

}  // namespace vesk::settings
