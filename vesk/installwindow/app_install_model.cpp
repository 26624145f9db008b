/*
 * Answers the install session from the application model, which is held by a QPointer that turns
 * null when the model goes, so each method checks it first. Backups are read through the same
 * environment the session gets.
 */
#include "vesk/installwindow/app_install_model.h"

#include "vesk/shell/app_model.h"

#include <algorithm>

namespace vesk::installwindow {

std::optional<firmware::InstallModel::Environment> AppInstallModel::environment() const {
  if (!model_ || !model_->environment()) return std::nullopt;
  const std::shared_ptr<shell::AppEnvironment> env = model_->environment();
  // The clock function holds its own share of the environment, which stays alive as long as the
  // function does.
  return Environment{env->mode() == shell::AppEnvironment::Mode::prototype, env->database(), env->objects(),
                     [env] { return env->now(); }};
}

std::optional<QString> AppInstallModel::readerName(const QString& id) const {
  if (!model_) return std::nullopt;
  for (const auto& reader : model_->readers())
    if (reader.id == id) return reader.name;
  return std::nullopt;
}

void AppInstallModel::renameReader(const QString& id, const QString& name) {
  // A name of nothing but spaces is ignored, and the reader keeps its old one.
  if (model_ && !name.trimmed().isEmpty()) model_->renameReader(id, name.trimmed());
}

void AppInstallModel::selectReader(const QString& id) {
  if (model_) model_->setSidebar(library::SidebarItem::ofReader(id));
}

std::vector<FirmwareBackupRecord> AppInstallModel::backups() const {
  const auto env = environment();
  if (!env) return {};
  try {
    auto rows = env->database.writer->read(
        [](DatabaseConnection& c) { return c.fetchAll<FirmwareBackupRecord>(); });
    // Stable, so backups captured at the same moment stay in the order they were fetched.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.capturedAt > b.capturedAt; });
    return rows;
  } catch (...) {
    return {};  // a failed read offers nothing to put back
  }
}

}  // namespace vesk::installwindow
