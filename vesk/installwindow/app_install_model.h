#pragma once

#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/install_model.h"

#include <QPointer>

#include <vector>

namespace vesk::shell {
class AppModel;
}

namespace vesk::installwindow {

// What the install session asks of the application model, answered from the open library.
// Without a hub that can hand its ports over, the session finds no reader outside the
// prototype.
class AppInstallModel final : public firmware::InstallModel {
 public:
  explicit AppInstallModel(shell::AppModel* model) : model_(model) {}

  std::optional<Environment> environment() const override;
  firmware::InstallHub* hub() const override { return nullptr; }
  std::optional<QString> readerName(const QString& id) const override;
  void renameReader(const QString& id, const QString& name) override;
  void selectReader(const QString& id) override;

  // Every stored full-flash backup, newest first; none without a library or when the read fails.
  std::vector<FirmwareBackupRecord> backups() const;

 private:
  QPointer<shell::AppModel> model_;
};

}  // namespace vesk::installwindow
