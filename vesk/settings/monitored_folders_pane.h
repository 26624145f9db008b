#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"

class QPushButton;

namespace vesk::settings {

// The Folders tab: the monitored folders with their state, and adding, scanning, pausing,
// showing and removing them. Every change comes back through the model's monitoring.
class MonitoredFoldersPane final : public FormPane {
  Q_OBJECT
 public:
  explicit MonitoredFoldersPane(const SettingsContext& context, QWidget* parent = nullptr);

  QPushButton* addButton() const { return add_; }
  // The folder's row (by id), or none.
  QWidget* row(const QString& id) const;
  // A row's button by its text.
  QPushButton* rowButton(const QString& id, const QString& text) const;
  QString statusText(const QString& id) const;
  bool showsEmptyText() const;

 private:
  void refresh();

  shell::AppModel& model_;
  FormSection* section_;
  QWidget* rows_;
  QPushButton* add_;
};

}  // namespace vesk::settings
