#pragma once

#include "vesk/firmware/install_model.h"

namespace vesk::shell {

class AppModel;

// What the install session asks of the application model, answered from the open library and
// its reader hub, which lends the session its ports. Without a hub (no library, the
// prototype, a test host) the session finds no reader outside the prototype's simulation.
class AppInstallModel final : public firmware::InstallModel {
 public:
  explicit AppInstallModel(AppModel& model) : model_(model) {}

  std::optional<Environment> environment() const override;
  firmware::InstallHub* hub() const override;
  std::optional<QString> readerName(const QString& id) const override;
  void renameReader(const QString& id, const QString& name) override;
  void selectReader(const QString& id) override;

 private:
  AppModel& model_;
};

}  // namespace vesk::shell
