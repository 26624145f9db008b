/*
 * Answers the install session by forwarding to the application model, looking up the environment
 * and hub afresh at each call and keeping nothing of its own.
 */
#include "vesk/shell/app_install_model.h"

#include "vesk/shell/app_model.h"

namespace vesk::shell {

std::optional<firmware::InstallModel::Environment> AppInstallModel::environment() const {
  const std::shared_ptr<AppEnvironment> env = model_.environment();
  if (!env) return std::nullopt;
  // The clock function shares ownership of the environment, so the library stays open while a copy
  // of that function lives.
  return Environment{env->mode() == AppEnvironment::Mode::prototype, env->database(), env->objects(),
                     [env] { return env->now(); }};
}

// Null without a hub or when the hub lacks this interface; the pointer is borrowed.
firmware::InstallHub* AppInstallModel::hub() const {
  // The hub stands aside for the install through its own interface.
  return dynamic_cast<firmware::InstallHub*>(model_.hub().get());
}

std::optional<QString> AppInstallModel::readerName(const QString& id) const {
  if (const auto reader = model_.reader(id)) return reader->name;
  return std::nullopt;
}

void AppInstallModel::renameReader(const QString& id, const QString& name) {
  // A blank name changes nothing; "  Desk " is stored as "Desk".
  if (!name.trimmed().isEmpty()) model_.renameReader(id, name.trimmed());
}

void AppInstallModel::selectReader(const QString& id) { model_.setSidebar(library::SidebarItem::ofReader(id)); }

}  // namespace vesk::shell
