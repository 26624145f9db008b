#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"

#include <optional>
#include <string>

class QPushButton;

namespace vesk::settings {

// "2.1.0+b7" → "2.1.0"; none or empty → "None in this build".
QString carriedFirmwareText(const std::optional<std::string>& version);
// The version of the manifest in `folder`, when it can be read and has one.
std::optional<std::string> carriedFirmwareVersion(const std::filesystem::path& folder);
// "/home/al/x" with home "/home/al" → "~/x"; another volume's path whole.
QString libraryPathText(const QString& root, const QString& home);

// The General tab: where the library lives, the sidebar's backup line, updates, versions and
// what goes over the network.
class GeneralPane final : public FormPane {
  Q_OBJECT
 public:
  explicit GeneralPane(const SettingsContext& context, QWidget* parent = nullptr);

  QString libraryText() const { return path_->path(); }
  QPushButton* showInFiles() const { return showInFiles_; }
  ToggleSwitch* statusSwitch() const { return status_; }
  ToggleSwitch* updatesSwitch() const { return updates_; }
  QPushButton* checkNow() const { return checkNow_; }
  QString firmwareText() const { return firmware_->text(); }
  QString versionText() const { return version_->text(); }

 private:
  SettingsContext context_;
  PathLabel* path_;
  QPushButton* showInFiles_;
  ToggleSwitch* status_;
  ToggleSwitch* updates_;
  QPushButton* checkNow_ = nullptr;
  QLabel* firmware_;
  QLabel* version_;
};

}  // namespace vesk::settings
